// The library database on a real file: schema and migration bookkeeping,
// synchronising the media table, hiding, and row round trips.

#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoroFuture>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace testsupport;

namespace {

// A second, plain connection to inspect the file as the sqlite3 tool would.
struct Inspector
{
    // OPEN_READWRITE without OPEN_CREATE throws when the file does not exist, so a test has to
    // open the service on the path before building an Inspector.
    explicit Inspector(const QString &path)
        : db(path.toStdString(), SQLite::OPEN_READWRITE)
    {
        // SQLite keeps this setting per connection and normally starts with it off. With it on,
        // addTag cannot insert a tag for a media id that has no row.
        db.exec("PRAGMA foreign_keys = ON");
    }
    // Reads the first column of the first row. A NULL comes back as 0, so a SUM over an empty
    // table looks the same as a real zero.
    int count(const std::string &sql) { return db.execAndGet(sql).getInt(); }
    std::string text(const std::string &sql) { return db.execAndGet(sql).getString(); }
    SQLite::Database db;
};

// Writes through a short-lived connection of its own, in autocommit, so the tag is on disk when
// this returns. The media row must already exist, or the foreign key rejects the insert.
void addTag(const QString &path, const QString &mediaId, const QString &tag)
{
    Inspector inspector(path);
    // The values are positional and follow the column order mediaId, tag, createdAt, updatedAt
    // that schemaAndBookkeeping checks. The timestamps are fixed because no test reads them.
    SQLite::Statement insert(inspector.db, "INSERT INTO tags VALUES (?, ?, '2025-01-01T00:00:00Z', "
                                           "'2025-01-01T00:00:00Z')");
    insert.bind(1, mediaId.toStdString());
    insert.bind(2, tag.toStdString());
    insert.exec();
}

// Parameters by value: the coroutine outlives the caller's frame. (GCC 12
// rejects braced lists inside a coroutine body, hence the plain append.)
QCoro::Task<QString> writeHideAndCount(std::shared_ptr<DatabaseService> db, MediaItem item)
{
    QList<MediaItem> items;
    items.append(item);
    const VoidResult written = co_await db->setMedia(items);
    if (!written)
        co_return written.error().message;
    const auto hidden = co_await db->updateMediaItem(item.id(), true);
    const auto all = co_await db->getAllMedia();
    co_return QString::fromLatin1("%1 %2").arg(all->size()).arg(hidden->value().hidden);
}

} // namespace

class TestDatabaseService : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function. Assigning the new directory destroys the
    // previous one and removes its files.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
    }

    void schemaAndBookkeeping()
    {
        const QString path = m_dir().filePath(DatabaseService::fileName);
        QVERIFY(DatabaseService::open(path).has_value());
        QVERIFY(QFile::exists(path));

        Inspector first(path);
        // Sorting by name keeps the text comparable between two reads. Automatic indexes have NULL
        // as their sql, which group_concat skips.
        const std::string schema =
            first.text("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)");
        QCOMPARE(first.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                             "('media', 'tags', 'settings')"),
                 3);
        // A second applied migration would show up here as a longer, comma-separated list.
        QCOMPARE(first.text("SELECT group_concat(identifier) FROM schema_migrations"), std::string("v1"));
        // Only the indexes implied by primary keys and UNIQUE.
        QCOMPARE(first.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 0);

        const auto columns = [&](const char *table) {
            QStringList out;
            SQLite::Statement info(first.db, std::string("PRAGMA table_info(") + table + ")");
            while (info.executeStep())
                out << QStringLiteral("%1 %2 %3 %4")
                           .arg(info.getColumn(1).getText(), info.getColumn(2).getText())
                           .arg(info.getColumn(3).getInt())
                           .arg(info.getColumn(5).getInt());
            return out.join(u',');
        };
        QCOMPARE(columns("media"),
                 QStringLiteral("id TEXT 1 1,filename TEXT 1 0,imagePath TEXT 1 0,imageExtension TEXT 1 0,"
                                "imageSize INTEGER 1 0,videoPath TEXT 0 0,hasVideo BOOLEAN 1 0,"
                                "videoSize INTEGER 0 0,fileDate TEXT 1 0,indexedAt TEXT 1 0,hidden BOOLEAN 1 0"));
        QCOMPARE(columns("tags"),
                 QStringLiteral("mediaId TEXT 1 1,tag TEXT 1 2,createdAt TEXT 1 0,updatedAt TEXT 1 0"));
        QCOMPARE(columns("settings"), QStringLiteral("key TEXT 1 1,value TEXT 1 0"));
        QCOMPARE(first.text("SELECT \"on_delete\" || '/' || \"on_update\" || '/' || \"table\" FROM "
                            "pragma_foreign_key_list('tags')"),
                 std::string("CASCADE/NO ACTION/media"));

        // Opening again applies nothing and changes nothing.
        QVERIFY(DatabaseService::open(path).has_value());
        // A fresh connection reads the file after the second open, to compare with the schema text
        // captured after the first.
        Inspector second(path);
        QCOMPARE(second.text("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)"),
                 schema);
        QCOMPARE(second.count("SELECT COUNT(*) FROM schema_migrations"), 1);
    }

    void openFailures()
    {
        // The content matters: SQLite takes an empty file for a new database, while 4096 bytes
        // without its header are refused.
        const QString garbage = writeFile(m_dir().path(), QStringLiteral("garbage.db"), QByteArray(4096, 'z'));
        const auto notADatabase = DatabaseService::open(garbage);
        QVERIFY(!notADatabase);
        QCOMPARE(notADatabase.error().domain, QStringLiteral("SQLite"));
        QCOMPARE(notADatabase.error().code, 26);  // SQLITE_NOTADB, with SQLite's own text
        QVERIFY(!notADatabase.error().message.isEmpty());

        // SQLite can create a missing file but not the directories above it.
        QVERIFY(!DatabaseService::open(m_dir().filePath(QStringLiteral("missing/dir/x.db"))));
    }

    void roundTripsEveryField()
    {
        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        MediaItem plain = makeItem(QStringLiteral("plain"));
        MediaItem withVideo = makeItem(QStringLiteral("émoji 🎞 name"));
        withVideo.setVideoPath(QStringLiteral("émoji 🎞 name-HD.mp4"));
        withVideo.hasVideo = true;
        withVideo.setVideoSize(qint64(5) << 33);  // beyond 32 bits
        withVideo.imageSize = qint64(3) << 32;
        withVideo.hidden = true;
        await(db->setMedia({plain, withVideo}));

        QList<MediaItem> stored = await(db->getAllMedia());
        std::sort(stored.begin(), stored.end(), [](auto &a, auto &b) { return a.filename() > b.filename(); });
        QCOMPARE(stored.size(), 2);
        QVERIFY(stored[0] == withVideo);
        QVERIFY(stored[1] == plain);

        Inspector inspector(db->path());
        QCOMPARE(inspector.count("SELECT COUNT(*) FROM media WHERE videoPath IS NULL AND videoSize IS NULL"), 1);
        QCOMPARE(inspector.count("SELECT SUM(hidden) + SUM(hasVideo) FROM media"), 2);
    }

    // An item keeps of its file names only what follows its base name when
    // they begin with it; every name must come back exactly as it was set,
    // in the item and through the database.
    void fileNamesComeBackAsSet_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("imagePath");
        QTest::addColumn<QString>("videoPath");  // empty: none
        QTest::newRow("plain") << "sunset" << "sunset.png" << "sunset.mp4";
        QTest::newRow("upper-case endings") << "IMG_1" << "IMG_1.JPG" << "IMG_1.MOV";
        QTest::newRow("HD video") << "a" << "a.png" << "a-HD.mp4";
        QTest::newRow("dots in the name") << "a.b" << "a.b.png" << "";
        QTest::newRow("names of their own") << "ab" << "a.png" << "other.mp4";
        QTest::newRow("a long ending") << "a" << "a-with-a-very-long-ending.png" << "a-and-another-long-one.mp4";
        QTest::newRow("no base name") << "" << ".png" << ".mp4";
        QTest::newRow("non-ASCII") << "émoji 🎞" << "émoji 🎞.webp" << "émoji 🎞-HD.mp4";
    }

    void fileNamesComeBackAsSet()
    {
        QFETCH(QString, filename);
        QFETCH(QString, imagePath);
        QFETCH(QString, videoPath);
        const std::optional<QString> video = videoPath.isEmpty() ? std::nullopt : std::optional(videoPath);
        MediaItem item = makeItem(filename);
        item.setImagePath(imagePath);
        item.setVideoPath(video);
        item.hasVideo = video.has_value();
        QCOMPARE(item.imagePath(), imagePath);
        QCOMPARE(item.videoPath(), video);

        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        await(db->setMedia({item}));
        const QList<MediaItem> stored = await(db->getAllMedia());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].imagePath(), imagePath);
        QCOMPARE(stored[0].videoPath(), video);
        QVERIFY(stored[0] == item);
        QCOMPARE(qHash(stored[0]), qHash(item));
        // A name set again replaces the first, the video's too.
        item.setImagePath(filename + QStringLiteral(".jpg"));
        item.setVideoPath(std::nullopt);
        QCOMPARE(item.imagePath(), filename + QStringLiteral(".jpg"));
        QCOMPARE(item.videoPath(), std::nullopt);
        QVERIFY(!(stored[0] == item));
    }

    // Ids and base names that are UUIDs are held as their bytes and case; any
    // text must come back exactly as it was set, in the item, through the
    // database and as the key of the item's tags, where ids differing only
    // in case are different items.
    void idsAndNamesComeBackAsSet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("lower case UUID") << "1f309d37-9ae3-4692-8560-d57cd9f3d2a6";
        QTest::newRow("upper case UUID") << "00003A86-E385-445C-BD53-6AB1CCB71289";
        QTest::newRow("digits only") << "00000000-0000-0000-0000-000000000000";
        QTest::newRow("mixed case") << "1F309d37-9ae3-4692-8560-d57cd9f3d2a6";
        QTest::newRow("braces") << "{1f309d37-9ae3-4692-8560-d57cd9f3d2a6}";
        QTest::newRow("hyphen moved") << "1f309d3-79ae3-4692-8560-d57cd9f3d2a6";
        QTest::newRow("not hexadecimal") << "1f309d37-9ae3-4692-8560-d57cd9f3d2g6";
        QTest::newRow("one short") << "1f309d37-9ae3-4692-8560-d57cd9f3d2a";
        QTest::newRow("full-width digit") << QString("1f309d37-9ae3-4692-8560-d57cd9f3d2a") + QChar(0xff16);
        QTest::newRow("plain name") << "sunset";
    }

    void idsAndNamesComeBackAsSet()
    {
        QFETCH(QString, text);
        MediaItem item = makeItem(text);
        item.setId(text);
        // Where there is one, the same id in the other case.
        MediaItem other = makeItem(QStringLiteral("other"));
        const QString flipped = text.toUpper() == text ? text.toLower() : text.toUpper();
        other.setId(flipped == text ? QStringLiteral("other") : flipped);
        QCOMPARE(item.id(), text);
        QCOMPARE(item.filename(), text);
        QCOMPARE(item.imagePath(), text + QStringLiteral(".png"));

        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        await(db->setMedia({item, other}));
        const std::optional<MediaItem> stored = await(db->getMedia(text));
        QVERIFY(stored && *stored == item);
        QCOMPARE(stored->id(), text);
        QCOMPARE(stored->filename(), text);
        QCOMPARE(qHash(*stored), qHash(item));

        // A copy given another id and name leaves the original as it was.
        MediaItem copy = item;
        copy.setId(QStringLiteral("plain"));
        copy.setFilename(QStringLiteral("ab8e9e0e-1b7a-4c84-a4b1-0d6f1c0a7e55"));
        QCOMPARE(item.id(), text);
        QCOMPARE(item.filename(), text);
        QCOMPARE(copy.id(), QStringLiteral("plain"));
        QVERIFY(!(copy == item));

        await(db->bulkUpdateTags({text}, TagAction::add, {"mine"}));
        await(db->bulkUpdateTags({other.id()}, TagAction::add, {"theirs"}));
        const ItemTags tags = await(db->getAllMediaTags());
        QCOMPARE(tags.of(text), QStringList{"mine"});
        QCOMPARE(tags.of(other.id()), QStringList{"theirs"});
        QCOMPARE(tags.numbersOf(*stored).size(), size_t(1));
        QCOMPARE(tags.numbersOf(*stored)[0], quint32(tags.numberOf("mine")));
        QStringList keys;
        tags.forEach([&](const QString &id, ItemTags::Numbers) { keys << id; });
        keys.sort();
        QStringList expected{text, other.id()};
        expected.sort();
        QCOMPARE(keys, expected);
    }

    // Endings are held in one table for the whole program, filled from any
    // thread; past its capacity names are kept whole. Every item reads back
    // its own names and date, and a copy changed leaves the original as it was.
    void endingsOfManyItemsAndCopies()
    {
        QList<MediaItem> items(600, makeItem(QStringLiteral("n")));
        QtConcurrent::blockingMap(items, [&](MediaItem &item) {
            const qsizetype i = &item - items.data();
            item.setImagePath(QStringLiteral("n.x%1").arg(i % 300));  // each ending set twice
            item.setVideoPath(QStringLiteral("other %1.mp4").arg(i));
            item.setFileDate(QStringLiteral("day %1").arg(i));
            item.setImageExtension(QStringLiteral("x%1").arg(i % 300));
        });
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i].imagePath(), QStringLiteral("n.x%1").arg(i % 300));
            QCOMPARE(items[i].videoPath(), QStringLiteral("other %1.mp4").arg(i));
            QCOMPARE(items[i].fileDate(), QStringLiteral("day %1").arg(i));
            QCOMPARE(items[i].imageExtension(), QStringLiteral("x%1").arg(i % 300));
        }
        QVERIFY(items[1] == items[1] && !(items[1] == items[301]));

        MediaItem copy = items[0];
        copy.setImagePath(QStringLiteral("elsewhere.png"));
        copy.setVideoPath(std::nullopt);
        copy.setFileDate(QStringLiteral("2025-03-07T14:05:09Z"));
        QCOMPARE(items[0].imagePath(), QStringLiteral("n.x0"));
        QCOMPARE(items[0].videoPath(), QStringLiteral("other 0.mp4"));
        QCOMPARE(items[0].fileDate(), QStringLiteral("day 0"));
        QCOMPARE(copy.imagePath(), QStringLiteral("elsewhere.png"));
        QCOMPARE(copy.videoPath(), std::nullopt);
        QCOMPARE(copy.fileDate(), QStringLiteral("2025-03-07T14:05:09Z"));

        MediaItem fresh;  // no names set: the image is its base name, no video
        fresh.setFilename(QStringLiteral("f"));
        QCOMPARE(fresh.imagePath(), QStringLiteral("f"));
        QCOMPARE(fresh.videoPath(), std::nullopt);
        QCOMPARE(fresh.fileDate(), QString());
        QCOMPARE(fresh.indexedAt(), QString());
        QCOMPARE(fresh.imageExtension(), QString());
    }

    // A date in the usual form is kept as a number; every date must come
    // back as the text it was, and dates compare as their texts do, whatever
    // the form of each.
    void fileDatesComeBackAsSetAndCompareAsTexts()
    {
        const QStringList dates = {
            "2025-03-07T14:05:09Z", "2025-03-07T14:05:10Z", "1999-12-31T23:59:59Z",
            "2025-13-99T99:99:99Z",      // the usual form, though no real time: kept as it is
            "2025-03-07T14:05:09.500Z",  // fractions, an offset, a space: kept as texts
            "2025-03-07T14:05:09+01:00", "2025-03-07 14:05:09", "",
            "２０２５-03-07T14:05:09Z",  // digits, but not ASCII ones
            "9999-99-99T99:99:99Z", "0000-00-00T00:00:00Z"};
        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        QList<MediaItem> items;
        for (const QString &date : dates) {
            items.append(makeItem(QStringLiteral("item %1").arg(items.size()), date));
            items.last().setIndexedAt(dates[(items.size() + 3) % dates.size()]);  // held the same way
            QCOMPARE(items.constLast().fileDate(), date);
        }
        await(db->setMedia(items));
        QList<MediaItem> stored = await(db->getAllMedia());
        QCOMPARE(stored.size(), dates.size());
        for (const MediaItem &item : stored) {
            const qsizetype i = item.filename().mid(5).toInt();
            QCOMPARE(item.fileDate(), dates[i]);
            QCOMPARE(item.indexedAt(), dates[(i + 4) % dates.size()]);
            QVERIFY(item == items[i]);
        }
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        for (const MediaItem &a : items)
            for (const MediaItem &b : items)
                QCOMPARE(sign(a.compareFileDate(b)), sign(a.fileDate().compare(b.fileDate())));
    }

    void setMediaKeepsAndCascadesTags()
    {
        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        const MediaItem a = makeItem(QStringLiteral("a")), b = makeItem(QStringLiteral("b")),
                        c = makeItem(QStringLiteral("c"));
        await(db->setMedia({a, b, c}));
        addTag(db->path(), a.id(), QStringLiteral("cat"));
        addTag(db->path(), b.id(), QStringLiteral("cat"));
        addTag(db->path(), b.id(), QStringLiteral("dog"));
        Inspector inspector(db->path());

        // Same ids, changed fields: every tag stays.
        MediaItem a2 = a;
        a2.setImageExtension(QStringLiteral("jpg"));
        a2.setImagePath(QStringLiteral("a.jpg"));
        await(db->setMedia({c, b, a2}));
        QCOMPARE(inspector.count("SELECT COUNT(*) FROM tags"), 3);
        QCOMPARE(inspector.text("SELECT imagePath FROM media WHERE filename = 'a'"), std::string("a.jpg"));

        // b leaves: its row and its tags go.
        await(db->setMedia({a2, c}));
        QCOMPARE(inspector.count("SELECT COUNT(*) FROM media"), 2);
        QCOMPARE(inspector.count("SELECT COUNT(*) FROM tags"), 1);

        // The empty list empties both tables.
        await(db->setMedia({}));
        QCOMPARE(inspector.count("SELECT COUNT(*) FROM media"), 0);
        QCOMPARE(inspector.count("SELECT COUNT(*) FROM tags"), 0);
    }

    void failedSetMediaChangesNothing()
    {
        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        const MediaItem a = makeItem(QStringLiteral("a")), b = makeItem(QStringLiteral("b"));
        await(db->setMedia({a, b}));
        addTag(db->path(), a.id(), QStringLiteral("keep"));

        // A new id reusing the base name "b" that is kept under another id: the
        // deletion of a happened first inside the transaction and must roll back.
        const MediaItem clash = makeItem(QStringLiteral("b"));
        const auto failed = awaitResult(db->setMedia({b, clash}));
        QVERIFY(!failed);
        QCOMPARE(failed.error().domain, QStringLiteral("SQLite"));
        QVERIFY2(failed.error().message.contains(QStringLiteral("UNIQUE")), qPrintable(failed.error().message));

        Inspector inspector(db->path());
        QCOMPARE(inspector.count("SELECT COUNT(*) FROM media"), 2);
        QCOMPARE(inspector.count("SELECT COUNT(*) FROM tags"), 1);
    }

    void deletesMoreIdsThanOneStatementTakes()
    {
        // SQLite caps the parameters of one statement (32766 by default).
        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        QList<MediaItem> many;
        for (int i = 0; i < 33000; ++i)
            many.append(makeItem(QString::number(i)));
        await(db->setMedia(many));
        const MediaItem survivor = many[16];
        // Keeping one of 33000 rows leaves 32999 ids to remove, more than the 32766 parameters one
        // statement takes.
        await(db->setMedia({survivor}));
        Inspector inspector(db->path());
        QCOMPARE(inspector.count("SELECT COUNT(*) FROM media"), 1);
    }

    void idsWithQuotesAreData()
    {
        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        MediaItem odd = makeItem(QStringLiteral("odd"));
        odd.setId(QStringLiteral("x') OR 1=1 --"));
        const MediaItem normal = makeItem(QStringLiteral("normal"));
        await(db->setMedia({odd, normal}));
        await(db->setMedia({normal}));
        const QList<MediaItem> left = await(db->getAllMedia());
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].id(), normal.id());
    }

    void updateMediaItem()
    {
        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        const MediaItem a = makeItem(QStringLiteral("a"));
        await(db->setMedia({a}));

        const std::optional<MediaItem> none = await(db->updateMediaItem(QStringLiteral("NO-SUCH-ID"), true));
        QVERIFY(!none);
        Inspector inspector(db->path());
        QCOMPARE(inspector.count("SELECT SUM(hidden) FROM media"), 0);

        const std::optional<MediaItem> hidden = await(db->updateMediaItem(a.id(), true));
        QVERIFY(hidden);
        MediaItem expected = a;
        expected.hidden = true;
        QVERIFY(*hidden == expected);
        QCOMPARE(inspector.count("SELECT hidden FROM media"), 1);
    }

    void awaitedFromACoroutine()
    {
        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        const MediaItem a = makeItem(QStringLiteral("a"));
        // waitFor spins an event loop until the coroutine ends. "1 1" means one stored row, and
        // that row hidden.
        QCOMPARE(QCoro::waitFor(writeHideAndCount(db, a)), QStringLiteral("1 1"));
    }

    void operationsRunInOrderAcrossThreads()
    {
        // Writers on other threads and the GUI thread share one serial connection.
        auto db = *DatabaseService::open(m_dir().filePath(DatabaseService::fileName));
        const MediaItem a = makeItem(QStringLiteral("a"));
        await(db->setMedia({a}));
        QList<QFuture<Result<std::optional<MediaItem>>>> flips;
        for (int i = 0; i < 50; ++i)
            flips.append(db->updateMediaItem(a.id(), i % 2 == 0));
        for (auto &f : flips)
            QVERIFY(awaitResult(f).has_value());
        QCOMPARE(await(db->getAllMedia()).value(0).hidden, false);  // the 50th set it false
    }

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Valid only once init has run, since the pointer is null before that.
    QTemporaryDir &m_dir() { return *m_tmp; }
};

QTEST_GUILESS_MAIN(TestDatabaseService)
#include "tst_databaseservice.moc"
