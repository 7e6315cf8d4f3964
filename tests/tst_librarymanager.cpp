// The library manager on real folders and a real list file: start-up choice,
// adding, activating (order, published services, log lines), removing, the
// list file's form, and the hand-over to the db.json import.

#include "library/filewatcher.h"
#include "library/librarymanager.h"
#include "library/scannerservice.h"
#include "library/thumbnailloader.h"
#include "library/thumbnailservice.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/Database.h>

#include <QCoroFuture>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// Counts the folders handed to the db.json import. An import that "crashes"
// never clears the database's pending mark, as a kill -9 during it would not.
class RecordingManager : public LibraryManager
{
public:
    using LibraryManager::LibraryManager;
    QStringList imported;
    bool crashDuringImport = false;

protected:
    QCoro::Task<> importDbJson(QString libraryURL, std::shared_ptr<DatabaseService> database) override
    {
        imported << libraryURL;
        if (!crashDuringImport)
            co_await database->clearFirstImportPending();
    }
};

QJsonObject entry(const QString &id, const QString &path, std::optional<double> lastOpened)
{
    QJsonObject o{{"id", id}, {"name", QFileInfo(path).fileName()}, {"path", path}};
    if (lastOpened)
        o.insert("lastOpened", *lastOpened);
    return o;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int mediaCount(LibraryManager &manager)
{
    return int(await(manager.database()->getAllMedia()).size());
}

} // namespace

class TestLibraryManager : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_support = m_tmp->filePath("support/Lumivane");
        for (const char *name : {"one", "two", "three"}) {
            QVERIFY(QDir().mkpath(m_tmp->filePath(name)));
            writeFile(m_tmp->filePath(name), QStringLiteral("%1.png").arg(name));
        }
    }

    void firstLaunch()
    {
        LibraryManager manager(m_support);
        QVERIFY(QFileInfo(m_support).isDir());
        QVERIFY(manager.libraries().isEmpty());
        QVERIFY(!manager.activeLibrary());
        QVERIFY(!manager.database() && !manager.scanner() && !manager.thumbnails() && !manager.thumbnailLoader()
                && !manager.fileWatcher());
        QVERIFY(!QFile::exists(listFile()));
    }

    void startUpChoosesTheLatest_data()
    {
        QTest::addColumn<QList<std::optional<double>>>("lastOpened");
        QTest::addColumn<QString>("expected");
        QTest::newRow("later wins") << QList<std::optional<double>>{100.0, 300.5, 200.0} << "two";
        QTest::newRow("never opened loses") << QList<std::optional<double>>{std::nullopt, 5.0, std::nullopt} << "two";
        QTest::newRow("none opened: first") << QList<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt}
                                            << "one";
        QTest::newRow("tie: earlier entry") << QList<std::optional<double>>{std::nullopt, 7.0, 7.0} << "two";
    }

    void startUpChoosesTheLatest()
    {
        QFETCH(QList<std::optional<double>>, lastOpened);
        QFETCH(QString, expected);
        QJsonArray list;
        const QStringList names{"one", "two", "three"};
        for (int i = 0; i < 3; ++i)
            list.append(entry(names[i].toUpper(), m_tmp->filePath(names[i]), lastOpened[i]));
        writeList(QJsonDocument(list).toJson());

        LibraryManager manager(m_support);
        QCOMPARE(manager.libraries().size(), 3);
        QVERIFY(manager.activeLibrary());
        QCOMPARE(manager.activeLibrary()->id, expected.toUpper());
        QCOMPARE(manager.database()->path(), m_tmp->filePath(expected + "/.image-library.db"));
        QTRY_COMPARE(mediaCount(manager), 1);  // scanned

        // Opening stamps lastOpened in the list, not in the published value.
        const Library stored = *std::find_if(manager.libraries().begin(), manager.libraries().end(),
                                             [&](const Library &l) { return l.id == expected.toUpper(); });
        QVERIFY(stored.lastOpened && stored.lastOpened->secsTo(QDateTime::currentDateTimeUtc()) < 5);
        QCOMPARE(manager.activeLibrary()->lastOpened.has_value(), lastOpened[names.indexOf(expected)].has_value());
    }

    // A list file that is damaged loses only what cannot be read: every sound
    // entry is kept, the window and the log say so once, and the file as it
    // was is kept aside before the list is written again.
    void damagedListKeepsWhatCanBeRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("kept");  // ids, in order
        const QByteArray one = "{\"id\":\"ONE\",\"name\":\"one\",\"path\":\"ONE_PATH\",\"lastOpened\":10}";
        const QByteArray two = "{\"id\":\"TWO\",\"name\":\"two\",\"path\":\"TWO_PATH\"}";
        QTest::newRow("cut short") << "[" + one + "," + two + ",{\"id\":\"THREE\",\"na" << QStringList{"ONE", "TWO"};
        QTest::newRow("a date of the wrong type") << "[" + one + ",{\"id\":\"TWO\",\"name\":\"two\",\"path\":\"TWO_PATH\",\"lastOpened\":\"yesterday\"}]"
                                                  << QStringList{"ONE", "TWO"};
        QTest::newRow("a null entry") << "[null," + one + "]" << QStringList{"ONE"};
        QTest::newRow("an id of the wrong type") << "[" + one + ",{\"id\":1,\"name\":\"b\",\"path\":\"/tmp\"}]"
                                                 << QStringList{"ONE"};
        QTest::newRow("broken in the middle") << "[" + one + ",{\"id\":\"X\" \"name\":}," + two + "]"
                                              << QStringList{"ONE", "TWO"};
        QTest::newRow("not a list at all") << QByteArray("this is { not json") << QStringList{};
    }

    void damagedListKeepsWhatCanBeRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, kept);
        json.replace("ONE_PATH", m_tmp->filePath("one").toUtf8()).replace("TWO_PATH", m_tmp->filePath("two").toUtf8());
        writeList(json);

        std::unique_ptr<LibraryManager> manager;
        const QByteArray log = captureStdout([&] { manager = std::make_unique<LibraryManager>(m_support); });
        QStringList ids;
        for (const Library &library : manager->libraries())
            ids << library.id;
        QCOMPARE(ids, kept);
        QVERIFY(!manager->listNotice().isEmpty());
        QVERIFY2(log.contains("LibraryManager: The list of libraries"), log.constData());

        // Before the first write, the file as it was goes aside.
        QVERIFY(manager->addLibrary("three", m_tmp->filePath("three")));
        const QStringList aside = QDir(m_support).entryList({"libraries.json.bad-*"});
        QCOMPARE(aside.size(), 1);
        QFile keptFile(m_support + "/" + aside.first());
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), json);
        QVERIFY(manager->listNotice().contains(aside.first()));
        const DecodedLibraries now = decodeLibraries(readList());
        QCOMPARE(now.unreadable, 0);
        QCOMPARE(now.libraries.size(), kept.size() + 1);

        // Only once.
        manager->removeLibrary(manager->libraries().last().id);
        QCOMPARE(QDir(m_support).entryList({"libraries.json.bad-*"}).size(), 1);
        manager->dismissListNotice();
        QVERIFY(manager->listNotice().isEmpty());
    }

    void soundListSaysNothing()
    {
        writeList(QJsonDocument(QJsonArray{entry("ONE", m_tmp->filePath("one"), 10.0)}).toJson());
        LibraryManager manager(m_support);
        QCOMPARE(manager.libraries().size(), 1);
        QVERIFY(manager.listNotice().isEmpty());
        QVERIFY(manager.addLibrary("two", m_tmp->filePath("two")));
        QVERIFY(QDir(m_support).entryList({"libraries.json.bad-*"}).isEmpty());
    }

    void addingSavesAndActivates()
    {
        RecordingManager manager(m_support);
        const QString folder = m_tmp->filePath("one");
        QVERIFY(manager.addLibrary("one", folder));

        QCOMPARE(manager.libraries().size(), 1);
        const Library added = manager.libraries().first();
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(added.id).hasMatch());
        QCOMPARE(added.path, folder);
        QCOMPARE(manager.activeLibrary()->id, added.id);
        QTRY_COMPARE(mediaCount(manager), 1);
        QTRY_COMPARE(manager.imported, QStringList({folder}));  // new folder: handed to the import once

        // The list file: compact, base64 bookmark, seconds since 2001.
        const QByteArray raw = readList();
        QVERIFY(!raw.contains('\n') && !raw.contains(": "));
        const QJsonObject o = QJsonDocument::fromJson(raw).array().first().toObject();
        QCOMPARE(QByteArray::fromBase64(o.value("bookmarkData").toString().toLatin1()), folder.toUtf8());
        const double since2001 = double(QDateTime::currentSecsSinceEpoch() - 978307200);
        QVERIFY(qAbs(o.value("lastOpened").toDouble() - since2001) < 10);
        QCOMPARE(o.value("name").toString(), QStringLiteral("one"));

        // A missing folder cannot be added.
        QVERIFY(!manager.addLibrary("gone", m_tmp->filePath("gone")));
        QCOMPARE(manager.libraries().size(), 1);

        // The screen's folder dialog hands over a URL.
        manager.showAddLibraryPanel(QUrl::fromLocalFile(m_tmp->filePath("two")));
        QCOMPARE(manager.libraries().size(), 2);
        QCOMPARE(manager.libraries().last().name, QStringLiteral("two"));
        manager.showAddLibraryPanel(QUrl());  // cancelled
        QCOMPARE(manager.libraries().size(), 2);
    }

    void importHappensOnlyForNewFolders()
    {
        const QString folder = m_tmp->filePath("one");
        {
            RecordingManager manager(m_support);
            QVERIFY(manager.addLibrary("one", folder));
            QTRY_COMPARE(manager.imported.size(), 1);
        }
        RecordingManager later(m_support);  // activates the same folder at start-up
        QVERIFY(later.activeLibrary());
        QTRY_COMPARE(mediaCount(later), 1);
        QTest::qWait(100);
        QVERIFY(later.imported.isEmpty());
        later.activateLibrary(later.libraries().first());
        QTest::qWait(100);
        QVERIFY(later.imported.isEmpty());
    }

    void importCutShortRunsAgain()
    {
        // Killed during the first activation's import: the database exists,
        // but still says its import is pending, so the next start imports.
        const QString folder = m_tmp->filePath("one");
        {
            RecordingManager manager(m_support);
            manager.crashDuringImport = true;
            QVERIFY(manager.addLibrary("one", folder));
            QTRY_COMPARE(manager.imported.size(), 1);
        }
        QVERIFY(QFile::exists(folder + "/.image-library.db"));
        {
            RecordingManager restarted(m_support);
            QTRY_COMPARE(restarted.imported, QStringList{folder});
        }
        RecordingManager afterThat(m_support);  // the import ran to its end
        QTRY_COMPARE(mediaCount(afterThat), 1);
        QTest::qWait(100);
        QVERIFY(afterThat.imported.isEmpty());

        // A database that was never a first activation's (made by a move, or
        // by an older version) carries no mark and is not new.
        const QString other = m_tmp->filePath("other");
        QVERIFY(QDir().mkpath(other));
        (void)*DatabaseService::open(other + "/.image-library.db");
        QVERIFY(afterThat.addLibrary("other", other));
        QTRY_COMPARE(mediaCount(afterThat), 0);
        QTest::qWait(100);
        QVERIFY(afterThat.imported.isEmpty());
    }

    void killedBeforeTheSchemaWasWritten()
    {
        // The file was created, but the process died before the tables were:
        // the first real open creates them, and the mark with them.
        const QString folder = m_tmp->filePath("one");
        QFile empty(folder + "/.image-library.db");
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        RecordingManager manager(m_support);
        QVERIFY(manager.addLibrary("one", folder));
        QTRY_COMPARE(manager.imported.size(), 1);
    }

    void activationOrder()
    {
        LibraryManager manager(m_support);
        QVERIFY(manager.addLibrary("one", m_tmp->filePath("one")));
        QVERIFY(manager.addLibrary("two", m_tmp->filePath("two")));
        const std::shared_ptr<DatabaseService> twoDb = manager.database();
        std::weak_ptr<DatabaseService> oneDb;

        QStringList order;
        const auto record = [&](const char *signal, auto method) {
            connect(&manager, method, this, [&order, signal] { order << signal; });
        };
        record("database", &LibraryManager::databaseChanged);
        record("scanner", &LibraryManager::scannerChanged);
        record("thumbnails", &LibraryManager::thumbnailsChanged);
        record("thumbnailLoader", &LibraryManager::thumbnailLoaderChanged);
        record("activeLibrary", &LibraryManager::activeLibraryChanged);
        record("fileWatcher", &LibraryManager::fileWatcherChanged);
        manager.activateLibrary(manager.libraries().first());
        QCOMPARE(order, QStringList({"database", "scanner", "thumbnails", "thumbnailLoader", "activeLibrary",
                                     "fileWatcher"}));

        // Every service belongs to the one folder.
        const QString folder = m_tmp->filePath("one");
        QCOMPARE(manager.database()->path(), folder + "/.image-library.db");
        QCOMPARE(manager.scanner()->mediaDirectory(), folder);
        QCOMPARE(manager.thumbnails()->mediaDirectory(), folder);
        QCOMPARE(manager.thumbnailLoader()->thumbnailService(), manager.thumbnails());
        QCOMPARE(manager.fileWatcher()->directory(), folder);
        QCOMPARE(manager.securityScopedURL(), folder);
        QVERIFY(QFileInfo(folder + "/.thumbnails").isDir());
        QVERIFY(manager.database() != twoDb);
    }

    void watcherRescansTheActiveFolder()
    {
        LibraryManager manager(m_support);
        QVERIFY(manager.addLibrary("one", m_tmp->filePath("one")));
        QTRY_COMPARE(mediaCount(manager), 1);
        // A copy lands with a fresh date: indexed once it has settled.
        writeFile(m_tmp->filePath("one"), "copied.jpg", "x", 0);
        QTRY_COMPARE_WITH_TIMEOUT(mediaCount(manager), 2, 10000);
    }

    // At start-up the first scan may wait for the window: until released, or
    // until the hold's limit has passed. A library left meanwhile is not
    // scanned; the one opened instead is, once released.
    void firstScanWaitsWhileHeld_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("release");
        QTest::addColumn<bool>("switchFirst");
        QTest::newRow("until released") << 3600000 << true << false;
        QTest::newRow("until the limit") << 3000 << false << false;
        QTest::newRow("another library opened meanwhile") << 3600000 << true << true;
    }

    void firstScanWaitsWhileHeld()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, release);
        QFETCH(bool, switchFirst);
        writeList(QJsonDocument(QJsonArray{entry("ONE", m_tmp->filePath("one"), 2.0),
                                           entry("TWO", m_tmp->filePath("two"), 1.0)})
                      .toJson());
        LibraryManager manager(m_support, nullptr, std::chrono::milliseconds(holdMs));
        QCOMPARE(manager.activeLibraryId(), QStringLiteral("ONE"));
        const std::shared_ptr<DatabaseService> first = manager.database();
        if (switchFirst)
            manager.activateLibraryWithId("TWO");
        QTest::qWait(500);
        QCOMPARE(mediaCount(manager), 0);
        if (release)
            manager.releaseScans();
        QTRY_COMPARE_WITH_TIMEOUT(mediaCount(manager), 1, 10000);
        if (switchFirst)
            QCOMPARE(await(first->getAllMedia()).size(), 0);
    }

    void stoppingDoesNotWaitForAWatcherScan_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("activating another library") << "activate";
        QTest::newRow("removing the library") << "remove";
        QTest::newRow("quitting") << "quit";
    }

    void stoppingDoesNotWaitForAWatcherScan()
    {
        // A watcher-triggered scan is held up (its database is busy elsewhere);
        // whatever the GUI thread does meanwhile returns without waiting for it.
        QFETCH(QString, how);
        auto manager = std::make_unique<LibraryManager>(m_support);
        QVERIFY(manager->addLibrary("two", m_tmp->filePath("two")));
        QVERIFY(manager->addLibrary("one", m_tmp->filePath("one")));
        QTRY_COMPARE(mediaCount(*manager), 1);
        const std::shared_ptr<ScannerService> scanner = manager->scanner();

        // The database stays busy until the test lets it go, however long a
        // loaded machine takes to get the scan going.
        QSemaphore release;
        const auto releaseOnExit = qScopeGuard([&] { release.release(); });
        manager->database()->connection().run([&](SQLite::Database &) { release.acquire(); });
        writeFile(m_tmp->filePath("one"), "new.png");
        QTRY_VERIFY_WITH_TIMEOUT(scanner->isScanning(), 30000);

        if (how == "activate")
            manager->activateLibrary(manager->libraries().first());
        else if (how == "remove")
            manager->removeLibrary(manager->activeLibrary()->id);
        else
            manager.reset();
        QVERIFY(scanner->isScanning());  // returned while the scan still runs
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(!scanner->isScanning(), 30000);
    }

    void removingTheActiveLibrary()
    {
        LibraryManager manager(m_support);
        QVERIFY(manager.addLibrary("one", m_tmp->filePath("one")));
        QVERIFY(manager.addLibrary("two", m_tmp->filePath("two")));
        QTRY_COMPARE(mediaCount(manager), 1);
        const QString removed = manager.activeLibrary()->id;
        manager.removeLibrary(removed);

        QVERIFY(!manager.activeLibrary());
        QVERIFY(!manager.database() && !manager.scanner() && !manager.thumbnails() && !manager.thumbnailLoader()
                && !manager.fileWatcher());
        QVERIFY(manager.securityScopedURL().isEmpty());
        QCOMPARE(manager.libraries().size(), 1);
        QCOMPARE(decodeLibraries(readList()).libraries.size(), 1);
        // Nothing on disk is touched.
        QVERIFY(QFile::exists(m_tmp->filePath("two/.image-library.db")));
        QVERIFY(QFile::exists(m_tmp->filePath("two/two.png")));

        // Removing another library leaves the active one alone.
        manager.activateLibrary(manager.libraries().first());
        manager.removeLibrary("NOT-THERE");
        QVERIFY(manager.activeLibrary());
    }

    // A library whose folder is missing at start-up is shown as missing: the
    // folder is not made anew, nothing is opened, the other libraries stay
    // in the list; "Locate..." opens it where it went, with its id and tags.
    void missingFolderIsSaidAndCanBeLocated()
    {
        const QString folder = m_tmp->filePath("photos");
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder, "a.png");
        QString id;
        {
            LibraryManager manager(m_support);
            QVERIFY(manager.addLibrary("photos", folder));
            QTRY_COMPARE(mediaCount(manager), 1);
            id = manager.activeLibrary()->id;
            const QString itemId = await(manager.database()->getAllMedia()).first().id();
            await(manager.database()->bulkUpdateTags({itemId}, TagAction::add, {"kept"}));
            QVERIFY(manager.addLibrary("one", m_tmp->filePath("one")));
            manager.activateLibraryWithId(id);  // opened last
        }
        const QString moved = m_tmp->filePath("renamed photos");
        QVERIFY(QDir().rename(folder, moved));

        std::unique_ptr<LibraryManager> manager;
        const QByteArray log = captureStdout([&] { manager = std::make_unique<LibraryManager>(m_support); });
        QVERIFY2(log.contains("Failed to activate library: The folder of this library is missing: " + folder.toUtf8()),
                 log.constData());
        QCOMPARE(manager->activeLibraryId(), id);
        QVERIFY(manager->unavailable() && manager->folderMissing());
        QCOMPARE(manager->unavailableMessage(), QStringLiteral("The folder of this library is missing"));
        QCOMPARE(manager->unavailablePath(), folder);
        QVERIFY(!manager->database() && !manager->scanner() && !manager->fileWatcher());
        QVERIFY(!QFileInfo::exists(folder));  // never made anew
        QCOMPARE(manager->libraries().size(), 2);

        // Another library opens as usual, and the missing one is missing again.
        manager->activateLibrary(manager->libraries().last());
        QVERIFY(!manager->unavailable());
        QVERIFY(manager->database());
        manager->activateLibraryWithId(id);
        QVERIFY(manager->folderMissing());

        // Located where it went: same id, same items and tags.
        QVERIFY(manager->locateLibrary(moved));
        QVERIFY(!manager->unavailable());
        QCOMPARE(manager->activeLibraryId(), id);
        QCOMPARE(manager->libraries().first().path, moved);
        QCOMPARE(manager->libraries().first().id, id);
        QTRY_COMPARE(mediaCount(*manager), 1);
        QCOMPARE(await(manager->database()->getAllTags()).size(), 1);
        QCOMPARE(decodeLibraries(readList()).libraries.first().path, moved);
    }

    // The folder goes away while the library is open, and comes back: the
    // library is said missing, then opens again by itself, nothing lost.
    void folderThatGoesAndComesBack()
    {
        const QString folder = m_tmp->filePath("one");
        LibraryManager manager(m_support);
        QVERIFY(manager.addLibrary("one", folder));
        QTRY_COMPARE(mediaCount(manager), 1);
        const QString itemId = await(manager.database()->getAllMedia()).first().id();
        await(manager.database()->bulkUpdateTags({itemId}, TagAction::add, {"kept"}));

        const QString away = m_tmp->filePath("away");
        QVERIFY(QDir().rename(folder, away));
        QTest::qWait(2100);  // past the scanner's cooldown
        manager.rescan();
        QTRY_VERIFY(manager.folderMissing());
        QVERIFY(!manager.database());
        QVERIFY(!QFileInfo::exists(folder));

        QVERIFY(QDir().rename(away, folder));
        QTRY_VERIFY_WITH_TIMEOUT(!manager.unavailable(), 10000);
        QVERIFY(manager.database());
        QTRY_COMPARE(mediaCount(manager), 1);
        QCOMPARE(await(manager.database()->getAllMedia()).first().id(), itemId);
        QCOMPARE(await(manager.database()->getAllTags()).size(), 1);
    }

    // An index that cannot be opened is said, with "Try Again".
    void indexThatCannotBeOpened()
    {
        const QString folder = m_tmp->filePath("one");
        writeFile(folder, DatabaseService::fileName, QByteArray(8192, 'z'));
        writeList(QJsonDocument(QJsonArray{entry("ONE", folder, 10.0)}).toJson());
        std::unique_ptr<LibraryManager> manager;
        const QByteArray log = captureStdout([&] { manager = std::make_unique<LibraryManager>(m_support); });
        QVERIFY2(log.contains("Failed to activate library: SQLite error 26"), log.constData());
        QVERIFY(manager->unavailable() && !manager->folderMissing());
        QVERIFY2(manager->unavailableMessage().startsWith("The library's index is damaged"),
                 qPrintable(manager->unavailableMessage()));
        QCOMPARE(manager->unavailablePath(), folder + "/" + DatabaseService::fileName);
        QCOMPARE(readFile(folder + "/" + DatabaseService::fileName), QByteArray(8192, 'z'));  // left as it is

        QVERIFY(QFile::remove(folder + "/" + DatabaseService::fileName));
        manager->retryActivation();
        QVERIFY(!manager->unavailable());
        QTRY_COMPARE(mediaCount(*manager), 1);
    }

    // A damaged page under an open library: the bar says so, once in the log.
    void damagedIndexIsSaid()
    {
        const QString folder = m_tmp->filePath("one");
        const QString path = folder + "/" + DatabaseService::fileName;
        int mediaRoot = 0;
        {
            LibraryManager manager(m_support);
            QVERIFY(manager.addLibrary("one", folder));
            QTRY_COMPARE(mediaCount(manager), 1);
            mediaRoot = await(manager.database()->connection().run([](SQLite::Database &db) {
                return db.execAndGet("SELECT rootpage FROM sqlite_schema WHERE name = 'media'").getInt();
            }));
        }
        {
            QFile db(path);
            QVERIFY(db.open(QIODevice::ReadWrite));
            QVERIFY(db.seek(qint64(mediaRoot - 1) * 4096));
            db.write(QByteArray(4096, char(0x5a)));
        }
        std::unique_ptr<LibraryManager> manager;
        const QByteArray log = captureStdout([&] {
            manager = std::make_unique<LibraryManager>(m_support);
            QTRY_VERIFY(!manager->health()->message().isEmpty());
        });
        QVERIFY2(manager->health()->message().startsWith("The library's index is damaged"),
                 qPrintable(manager->health()->message()));
        QCOMPARE(manager->health()->path(), path);
        QCOMPARE(log.count("LibraryHealth: The library's index is damaged"), 1);
    }

    // Read-only and full file systems, on a real tmpfs: each is said while it
    // lasts, once in the log, and the bar goes once it has ended.
    void readOnlyFileSystemIsSaid()
    {
        const Tmpfs drive(m_tmp->filePath("mounted"));
        if (!drive.mounted)
            QSKIP("mounting a tmpfs needs root");
        const QString &folder = drive.folder;
        {
            LibraryManager manager(m_support);
            addOneItemLibrary(manager, folder);
        }
        // The drive is mounted read-only: said at once, before a change fails.
        // (Busy while the last scan's thread still lets go of the index.)
        QTRY_COMPARE(QProcess::execute("mount", {"-o", "remount,ro", folder}), 0);
        std::unique_ptr<LibraryManager> manager;
        QByteArray log = captureStdout([&] {
            manager = std::make_unique<LibraryManager>(m_support);
            QTRY_VERIFY(!manager->health()->message().isEmpty());
        });
        LibraryHealth &health = *manager->health();
        QCOMPARE(health.message(), QStringLiteral("This library's folder is read-only: changes to tags and hidden "
                                                  "items cannot be saved."));
        QCOMPARE(health.path(), folder);
        QCOMPARE(mediaCount(*manager), 1);  // still shown
        log += captureStdout([&] {
            const QString id = await(manager->database()->getAllMedia()).first().id();
            QVERIFY(!awaitResult(manager->database()->updateMediaItem(id, true)));
            QTest::qWait(200);
        });
        QCOMPARE(log.count("LibraryHealth: This library's folder is read-only"), 1);

        // Writable again: the library is opened again to write, and the bar goes.
        QCOMPARE(QProcess::execute("mount", {"-o", "remount,rw", folder}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(health.message().isEmpty(), 3 * LibraryHealth::recheckInterval.count());
        const QString id = await(manager->database()->getAllMedia()).first().id();
        QVERIFY(awaitResult(manager->database()->updateMediaItem(id, true)));
    }

    // A new library on a read-only drive: its index cannot be made, and the
    // window says why in place of the gallery.
    void readOnlyFolderWithoutAnIndex()
    {
        const Tmpfs drive(m_tmp->filePath("mounted"));
        if (!drive.mounted)
            QSKIP("mounting a tmpfs needs root");
        writeFile(drive.folder, "a.png");
        QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", drive.folder}), 0);
        LibraryManager manager(m_support);
        captureStdout([&] { QVERIFY(manager.addLibrary("mounted", drive.folder)); });
        QVERIFY(manager.unavailable() && !manager.folderMissing());
        QCOMPARE(manager.unavailableMessage(),
                 QStringLiteral("This library's folder is read-only: its index cannot be made there."));
        QCOMPARE(manager.libraries().size(), 1);
    }

    void fullDiskIsSaid()
    {
        const Tmpfs drive(m_tmp->filePath("mounted"));
        if (!drive.mounted)
            QSKIP("mounting a tmpfs needs root");
        const QString &folder = drive.folder;
        LibraryManager manager(m_support);
        addOneItemLibrary(manager, folder);
        LibraryHealth &health = *manager.health();
        QVERIFY(health.message().isEmpty());

        // A new file is not indexed, and the bar says so until space is freed.
        writeFile(folder, "b.png", "b", 5);
        {
            QFile filler(folder + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        QTest::qWait(2100);  // past the scanner's cooldown
        manager.rescan();
        QTRY_VERIFY_WITH_TIMEOUT(health.message().startsWith("The disk is full"), 10000);
        QCOMPARE(health.message(), QStringLiteral("The disk is full: new files are not indexed until space is freed."));
        QCOMPARE(health.path(), folder);
        QCOMPARE(mediaCount(manager), 1);
        QVERIFY(QFile::remove(folder + "/filler"));
        QTRY_VERIFY_WITH_TIMEOUT(health.message().isEmpty(), 3 * LibraryHealth::recheckInterval.count());
        QTRY_COMPARE(mediaCount(manager), 2);  // indexed once there was room
    }

private:
    // A library of one picture in `folder`, added and indexed.
    static void addOneItemLibrary(LibraryManager &manager, const QString &folder)
    {
        writeFile(folder, "a.png");
        QVERIFY(manager.addLibrary(QFileInfo(folder).fileName(), folder));
        QTRY_COMPARE(mediaCount(manager), 1);
    }
    QString listFile() const { return m_support + "/libraries.json"; }
    void writeList(const QByteArray &json)
    {
        QDir().mkpath(m_support);
        QFile f(listFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    QByteArray readList() const
    {
        QFile f(listFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_support;
};

QTEST_GUILESS_MAIN(TestLibraryManager)
#include "tst_librarymanager.moc"
