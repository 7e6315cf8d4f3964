// Taking over tags from a db.json file: decoding, where the file is looked
// for, matching entries to items, the batched write with its progress, and
// the import a new library runs through the library manager.

#include "library/dbjsonimporter.h"
#include "library/librarymanager.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// This has to stand at global scope: the macro specialises a Qt template that lives there, which
// the unnamed namespace below could not do.
Q_DECLARE_METATYPE(ImportState)

namespace {

// Flattens a state into one line, so that a whole run of states can be compared as a QStringList.
// A completed import of 250 entries with 500 tags and 10 hidden reads "complete 250 500 10". The
// message of a failed state is left out, so a test that cares about it reads the state itself.
QString describe(const ImportState &s)
{
    // There is no default branch, so a compiler that checks switches can point out a kind added
    // later. The kind none leaves by the break and gets its text after the switch.
    switch (s.kind) {
    case ImportState::Kind::importing:
        return QStringLiteral("importing %1/%2").arg(s.completed).arg(s.total);
    case ImportState::Kind::complete:
        return QStringLiteral("complete %1 %2 %3").arg(s.matched).arg(s.tags).arg(s.hidden);
    case ImportState::Kind::failed:
        return QStringLiteral("failed");
    case ImportState::Kind::none:
        break;
    }
    return QStringLiteral("none");
}

// QVERIFY leaves by a bare return, so this helper has to be void, and a failed open ends only the
// helper while the calling test goes on. The QFile closes when it goes out of scope, so the whole
// text is on disk by the time the caller continues.
void writeJson(const QString &path, const QByteArray &json)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(json);
}

} // namespace

// The tests climb through the layers: decoding bytes, finding the file, matching against items in
// memory, writing to a real database, and last the whole import run by a LibraryManager. Each test
// that touches the disk declares its QTemporaryDir first, so the folder is removed only after the
// database or manager declared later has been destroyed.
class TestDbJson : public QObject
{
    Q_OBJECT

private slots:
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("entries");  // -1: unreadable
        QTest::newRow("full") << QByteArray(R"({"media":[{"filename":"a.png","tags":["x"],"hidden":true}]})") << 1;
        // The second entry sets both optional keys to null and the object carries a key nobody
        // asks for; both are accepted, so the count is 2.
        QTest::newRow("optional keys absent or null")
            << QByteArray(R"({"media":[{"filename":"a"},{"filename":"b","tags":null,"hidden":null}],"other":1})")
            << 2;
        // An empty list is a valid file with 0 entries, unlike the next row, where the missing
        // "media" key makes the file unreadable.
        QTest::newRow("empty list") << QByteArray(R"({"media":[]})") << 0;
        QTest::newRow("no media") << QByteArray(R"({"items":[]})") << -1;
        QTest::newRow("no filename") << QByteArray(R"({"media":[{"tags":["x"]}]})") << -1;
        QTest::newRow("filename not a string") << QByteArray(R"({"media":[{"filename":5}]})") << -1;
        // One wrong type inside an entry refuses the whole file; the entry is not dropped on its
        // own.
        QTest::newRow("tags not strings") << QByteArray(R"({"media":[{"filename":"a","tags":[1]}]})") << -1;
        QTest::newRow("hidden not a flag") << QByteArray(R"({"media":[{"filename":"a","hidden":"yes"}]})") << -1;
        QTest::newRow("top level array") << QByteArray(R"([{"filename":"a"}])") << -1;
        QTest::newRow("not JSON") << QByteArray("{\"media\": [") << -1;
    }

    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, entries);
        const Result<DbJsonDatabase> decoded = DbJsonDatabase::decode(json);
        // The comparison includes 0, since the "empty list" row has to decode successfully and
        // yield no entries.
        QCOMPARE(decoded.has_value(), entries >= 0);
        if (decoded)
            QCOMPARE(decoded->media.size(), entries);
        else
            QVERIFY(!decoded.error().message.isEmpty());
    }

    // The three lookups build on each other: no file, then one in the parent folder, then one in
    // the library as well. The parent's file is still there at the last lookup, which shows that
    // the library's own file wins.
    void findingTheFile()
    {
        QTemporaryDir tmp;
        const QString library = tmp.filePath("parent/library");
        QVERIFY(QDir().mkpath(library));
        QCOMPARE(DbJsonImporter::findDbJson(library), std::nullopt);
        writeFile(tmp.filePath("parent"), "db.json", "{}");
        QCOMPARE(DbJsonImporter::findDbJson(library), tmp.filePath("parent/db.json"));
        writeFile(library, "db.json", "{}");
        QCOMPARE(DbJsonImporter::findDbJson(library), library + "/db.json");
    }

    void matching()
    {
        QList<MediaItem> items;
        for (const char *name : {"a", "b.c", "photo.final", "x", "x.png", "y.png"}) {
            items << makeItem(name);
            // The id is the name in capitals, so the list of ids compared below tells which item
            // each entry found.
            items.last().setId(QString(name).toUpper());
        }
        // Expected course: "a.png" finds item "a" without its suffix, and "a" finds the same item
        // again, so A comes twice. "b.c.jpg" loses only its last suffix. "x.png" goes to "x"
        // although an item "x.png" exists, because the base name is tried first; "y.png" has no
        // item "y" and falls back to the whole name. "missing.png" and "dir/a.png" find nothing.
        const auto decoded = DbJsonDatabase::decode(R"({"media":[
            {"filename":"a.png","tags":["Cat","cat"],"hidden":true},
            {"filename":"a","tags":["dog"]},
            {"filename":"b.c.jpg"},
            {"filename":"photo.final.webp","hidden":false},
            {"filename":"x.png","tags":["base name first"]},
            {"filename":"y.png","tags":["whole name"]},
            {"filename":"missing.png","tags":["never"],"hidden":true},
            {"filename":"dir/a.png"}
        ]})");
        QVERIFY(decoded);
        const DbJsonImporter::Matches m = DbJsonImporter::match(*decoded, items);
        QStringList ids;
        for (const auto &item : m.items)
            ids << item.id;
        QCOMPARE(ids, QStringList({"A", "A", "B.C", "PHOTO.FINAL", "X", "Y.PNG"}));
        // Cat, cat, dog, "base name first" and "whole name" make 5. Spellings that differ only in
        // case still count separately here, and the tag of the unmatched entry is left out.
        QCOMPARE(m.tags, 5);
        // Only the first entry counts; "missing.png" is hidden too but matched no item.
        QCOMPARE(m.hidden, 1);
        QCOMPARE(m.items[0].tags, QStringList({"Cat", "cat"}));
    }

    void batchedWrite()
    {
        QTemporaryDir tmp;
        auto db = *DatabaseService::open(tmp.filePath(DatabaseService::fileName));
        QList<MediaItem> items;
        QList<DbJsonImportItem> imports;
        for (int i = 0; i < 250; ++i) {
            items << makeItem(QString::number(i));
            // The three tags come down to one stored tag: " Cat " is trimmed and lowercased to
            // "cat", the second repeats it, and the blank one is dropped. Every even item is
            // marked hidden.
            imports.append({items.last().id(), {" Cat ", "cat", "  "}, i % 2 == 0});
        }
        items[1].hidden = true;  // "hidden": false must not show it again
        await(db->setMedia(items));
        // Item 3 already has the tag before the import, so the import meets an existing row there.
        await(db->bulkUpdateTags({items[3].id()}, TagAction::add, {"cat"}));
        // The table holds a single row at this point, so the query needs no condition to find the
        // creation time of item 3's tag.
        const QString kept = await(db->connection().run([&](SQLite::Database &d) {
            SQLite::Statement q(d, "SELECT createdAt FROM tags");
            q.executeStep();
            return QString::fromStdString(q.getColumn(0).getString());
        }));

        QList<int> progress;
        QMutex mutex;
        // The lock lets the callback append from whichever thread reports the progress.
        await(db->importDbJsonData(imports, [&](int n) {
            QMutexLocker lock(&mutex);
            progress << n;
        }));
        // The callback gets running totals, not batch sizes: 250 entries are written as 100, 100
        // and 50.
        QCOMPARE(progress, QList<int>({100, 200, 250}));
        const auto count = [&](const char *sql) {
            return await(db->connection().run([sql](SQLite::Database &d) { return d.execAndGet(sql).getInt(); }));
        };
        // Both counts being 250 means that each item has exactly one tag and that no blank or
        // differently spelled row was stored.
        QCOMPARE(count("SELECT COUNT(*) FROM tags WHERE tag = 'cat'"), 250);
        QCOMPARE(count("SELECT COUNT(*) FROM tags"), 250);
        QCOMPARE(count("SELECT SUM(hidden) FROM media"), 126);  // 125 even ones, and 1 kept
        QCOMPARE(count("SELECT hidden FROM media WHERE filename = '1'"), 1);
        QCOMPARE(await(db->connection().run([&](SQLite::Database &d) {
                     SQLite::Statement q(d, "SELECT createdAt FROM tags WHERE mediaId = ?");
                     q.bind(1, items[3].id().toStdString());
                     q.executeStep();
                     return QString::fromStdString(q.getColumn(0).getString());
                 })),
                 kept);  // an existing tag is left as it is
    }

    void failedBatchStopsTheRest()
    {
        QTemporaryDir tmp;
        auto db = *DatabaseService::open(tmp.filePath(DatabaseService::fileName));
        QList<MediaItem> items;
        QList<DbJsonImportItem> imports;
        for (int i = 0; i < 250; ++i) {
            items << makeItem(QString::number(i));
            imports.append({items.last().id(), {"t"}, false});
        }
        await(db->setMedia(items));
        // A statement of the second batch fails.
        await(db->connection().run([](SQLite::Database &d) {
            d.exec("CREATE TRIGGER refuse BEFORE INSERT ON tags WHEN NEW.tag = 'boom' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }));
        // Entry 150 lies in the second batch, entries 100 to 199. Entries 100 to 149 go in before
        // it without trouble, yet have to be undone with it.
        imports[150].tags = QStringList{"boom"};
        QList<int> progress;
        const VoidResult result = awaitResult(db->importDbJsonData(imports, [&](int n) { progress << n; }));
        QVERIFY(!result);
        // The failed batch reports no progress and the third one is never started.
        QCOMPARE(progress, QList<int>({100}));
        QCOMPARE(await(db->getAllTags()).value(0).count, 100);  // the first batch stays
    }

    void itemGoneSinceTheRowsWereReadIsSkipped()
    {
        // A scan deleted an item between the import's read and its batch.
        QTemporaryDir tmp;
        auto db = *DatabaseService::open(tmp.filePath(DatabaseService::fileName));
        const MediaItem kept = makeItem("kept"), gone = makeItem("gone");
        await(db->setMedia({kept, gone}));
        // setMedia takes the complete set of items, so leaving "gone" out deletes it while its id
        // is still in the import list below.
        await(db->setMedia({kept}));
        const QList<DbJsonImportItem> imports{{gone.id(), {"t"}, true}, {kept.id(), {"t"}, true}};
        QList<int> progress;
        await(db->importDbJsonData(imports, [&](int n) { progress << n; }));
        // Progress counts the entries dealt with, the skipped one included. The missing item comes
        // first in the list, so the checks below also show that skipping it does not end the
        // batch.
        QCOMPARE(progress, QList<int>({2}));
        QCOMPARE(await(db->getTagsForMedia(kept.id())), QStringList{"t"});
        QCOMPARE(await(db->getAllMedia()).value(0).hidden, true);
    }

    void textWithANulCharacterIsStoredWhole()
    {
        QTemporaryDir tmp;
        auto db = *DatabaseService::open(tmp.filePath(DatabaseService::fileName));
        const MediaItem item = makeItem("a");
        await(db->setMedia({item}));
        // The NUL is joined on as a QChar, because a plain C string would end at it.
        const QString withNul = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
        await(db->importDbJsonData({{item.id(), {withNul, QString(QChar(0)) + "x"}, false}}, {}));
        QStringList expected{withNul, QString(QChar(0)) + "x"};
        // The tags are expected back in sorted order; the one that begins with NUL comes first.
        expected.sort();
        QCOMPARE(await(db->getTagsForMedia(item.id())), expected);
        // Removal has to compare the whole text too: only the named tag goes, and the other one
        // containing a NUL stays.
        await(db->bulkUpdateTags({item.id()}, TagAction::remove, {withNul}));
        QCOMPARE(await(db->getTagsForMedia(item.id())), QStringList{QString(QChar(0)) + "x"});
    }

    void importThroughTheLibraryManager()
    {
        QTemporaryDir tmp;
        const QString library = tmp.filePath("parent/library");
        QVERIFY(QDir().mkpath(library));
        QJsonArray media;
        // Of 260 images, the first 250 are listed in the file and the last ten are not, so the
        // totals below must follow the matched entries and not the size of the library.
        for (int i = 0; i < 260; ++i) {
            writeFile(library, QStringLiteral("img%1.png").arg(i));
            if (i < 250)
                media.append(QJsonObject{{"filename", QStringLiteral("img%1.png").arg(i)},
                                         {"tags", QJsonArray{"Beach", "sun"}},
                                         {"hidden", i < 10}});
        }
        // This entry matches no image, so it raises neither the total nor the number of tags.
        media.append(QJsonObject{{"filename", "elsewhere.png"}, {"tags", QJsonArray{"x"}}});
        writeJson(tmp.filePath("parent/db.json"), QJsonDocument(QJsonObject{{"media", media}}).toJson());

        LibraryManager manager(tmp.filePath("support"));
        QStringList states;
        connect(&manager, &LibraryManager::importStateChanged, this,
                [&] { states << describe(manager.importState()); });
        QVERIFY(manager.addLibrary("library", library));
        // Five states are due: the start at 0, one after each of the three batches, and the
        // completion. The sums are 250 entries, two tags each making 500, and 10 hidden.
        QTRY_COMPARE_WITH_TIMEOUT(states.size(), 5, 10000);
        QCOMPARE(states, QStringList({"importing 0/250", "importing 100/250", "importing 200/250", "importing 250/250",
                                      "complete 250 500 10"}));
        QCOMPARE(await(manager.database()->getAllTags()).size(), 2);
        // The completed state clears itself after a while, which arrives as a sixth change.
        QTRY_COMPARE_WITH_TIMEOUT(states.size(), 6, 8000);
        QCOMPARE(states.last(), QStringLiteral("none"));

        // Opened again later, the folder has its database: no second import.
        states.clear();
        manager.activateLibrary(manager.libraries().first());
        // That nothing happens cannot be waited for, so the event loop runs for half a second to
        // give an unwanted import time to show itself.
        QTest::qWait(500);
        QVERIFY(states.isEmpty());
    }

    void failedImportRunsAgainAtTheNextActivation()
    {
        // The import stops at its second batch (as if the program died there);
        // the database still says the import is pending, so the next
        // activation imports again, and the whole file ends up taken over.
        QTemporaryDir tmp;
        QJsonArray media;
        for (int i = 0; i < 150; ++i) {
            writeFile(tmp.path(), QStringLiteral("img%1.png").arg(i));
            media.append(QJsonObject{{"filename", QStringLiteral("img%1.png").arg(i)},
                                     {"tags", QJsonArray{i == 120 ? "boom" : "sun"}},
                                     {"hidden", true}});
        }
        writeJson(tmp.filePath("db.json"), QJsonDocument(QJsonObject{{"media", media}}).toJson());
        {
            // The database is made beforehand to hold the trigger. It has to be marked pending,
            // since a folder that already has its database would otherwise not be imported. The
            // block closes it before the manager opens the same file.
            auto db = *DatabaseService::open(tmp.filePath(DatabaseService::fileName),
                                             DatabaseService::FirstImport::pending);
            await(db->connection().run([](SQLite::Database &d) {
                d.exec("CREATE TRIGGER refuse BEFORE INSERT ON tags WHEN NEW.tag = 'boom' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
            }));
        }
        LibraryManager manager(tmp.filePath("support"));
        QVERIFY(manager.addLibrary("library", tmp.path()));
        QTRY_COMPARE(manager.importState().kind, ImportState::Kind::failed);
        // Entry 120 carries "boom" and falls into the second batch, so only the first 100 "sun"
        // tags are there.
        QCOMPARE(await(manager.database()->getAllTags()).value(0).count, 100);  // the first batch
        QVERIFY(await(manager.database()->isFirstImportPending()));

        await(manager.database()->connection().run([](SQLite::Database &d) { d.exec("DROP TRIGGER refuse"); }));
        manager.activateLibrary(manager.libraries().first());
        QTRY_COMPARE(manager.importState().kind, ImportState::Kind::complete);
        // The totals count what the file held for matched items, not new rows: 100 of the 150 tags
        // were already stored by the first attempt.
        QCOMPARE(describe(manager.importState()), QStringLiteral("complete 150 150 150"));
        int hidden = 0;
        for (const MediaItem &m : await(manager.database()->getAllMedia()))
            hidden += m.hidden ? 1 : 0;
        QCOMPARE(hidden, 150);
        QCOMPARE(await(manager.database()->getAllTags()).size(), 2);
        QVERIFY(!await(manager.database()->isFirstImportPending()));
    }

    // The filename matches a real image, yet the text where a flag belongs makes the whole file
    // unreadable, and the library ends in the failed state with a message.
    void malformedFileFails()
    {
        QTemporaryDir tmp;
        writeFile(tmp.path(), "a.png");
        writeJson(tmp.filePath("db.json"), R"({"media":[{"filename":"a.png","hidden":"no"}]})");
        LibraryManager manager(tmp.filePath("support"));
        QVERIFY(manager.addLibrary("lib", tmp.path()));
        QTRY_COMPARE(manager.importState().kind, ImportState::Kind::failed);
        QVERIFY(!manager.importState().message.isEmpty());
        QTest::qWait(200);
        QCOMPARE(manager.importState().kind, ImportState::Kind::failed);  // stays
    }

    void nothingMatchedChangesNothing()
    {
        QTemporaryDir tmp;
        writeFile(tmp.path(), "a.png");
        writeJson(tmp.filePath("db.json"), R"({"media":[{"filename":"other.png","tags":["x"]}]})");
        LibraryManager manager(tmp.filePath("support"));
        int changes = 0;
        connect(&manager, &LibraryManager::importStateChanged, this, [&] { ++changes; });
        QVERIFY(manager.addLibrary("lib", tmp.path()));
        // Waiting until the image is indexed makes sure the scan has taken place before the
        // absence of an import is judged. Each try runs a fresh query.
        QTRY_COMPARE(await(manager.database()->getAllMedia()).size(), 1);
        QTest::qWait(200);
        // With no match there is not even an "importing 0/0" announcement.
        QCOMPARE(changes, 0);
    }
};

// No window system is needed: this main sets up a QCoreApplication, whose event loop the waiting
// macros run. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestDbJson)
#include "tst_dbjson.moc"
