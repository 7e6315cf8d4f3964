// The scanner on real folders: which files become items and how they pair
// (a table of folder fixtures), what a rescan carries over, the one-second
// rule, the gate under concurrent triggers, and failures.

#include "library/filewatcher.h"
#include "library/scannerservice.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

struct Library
{
    Library()
    {
        QVERIFY(tmp.isValid());
        db = *DatabaseService::open(QDir(tmp.path()).filePath(DatabaseService::fileName));
    }
    // A fresh scanner has no cooldown behind it.
    Result<ScanResult> scan()
    {
        return awaitResult(std::make_shared<ScannerService>(tmp.path(), db)->scan());
    }
    MediaItem item(const QString &filename)
    {
        for (const MediaItem &m : await(db->getAllMedia()))
            if (m.filename == filename)
                return m;
        return {};
    }
    void tag(const QString &mediaId, const QString &tag)
    {
        await(db->connection().run([=](SQLite::Database &d) {
            SQLite::Statement s(d, "INSERT INTO tags VALUES (?, ?, 'x', 'x')");
            s.bind(1, mediaId.toStdString());
            s.bind(2, tag.toStdString());
            s.exec();
        }));
    }
    int tagCount()
    {
        return await(db->connection().run(
            [](SQLite::Database &d) { return d.execAndGet("SELECT COUNT(*) FROM tags").getInt(); }));
    }
    QString path(const QString &name) const { return QDir(tmp.path()).filePath(name); }

    QTemporaryDir tmp;
    std::shared_ptr<DatabaseService> db;
};

// "filename|imagePath|imageExtension|videoPath" for each item, sorted.
QStringList describe(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &m : items) {
        out << QStringLiteral("%1|%2|%3|%4").arg(m.filename, m.imagePath, m.imageExtension, m.videoPath.value_or("-"));
        if (m.hasVideo != m.videoPath.has_value() || m.videoSize.has_value() != m.videoPath.has_value())
            out << QStringLiteral("broken video invariant on ") + m.filename;
    }
    out.sort();
    return out;
}

} // namespace

class TestScanner : public QObject
{
    Q_OBJECT

private slots:
    void pairing_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("HD video preferred") << QStringList{"a.png", "a.mp4", "a-HD.mp4"}
                                            << QStringList{"a|a.png|png|a-HD.mp4"};
        QTest::newRow("plain video") << QStringList{"a.jpg", "a.webm"} << QStringList{"a|a.jpg|jpg|a.webm"};
        QTest::newRow("extension priority") << QStringList{"a.gif", "a.jpg"} << QStringList{"a|a.jpg|jpg|-"};
        QTest::newRow("priority whatever the order")
            << QStringList{"a.webp", "a.png", "a.jpeg"} << QStringList{"a|a.png|png|-"};
        QTest::newRow("upper-case extension") << QStringList{"A.PNG", "A.MOV"} << QStringList{"A|A.png|png|A.mov"};
        QTest::newRow("lone video") << QStringList{"b.mp4", "b-HD.mp4"} << QStringList{};
        QTest::newRow("last dot only") << QStringList{"photo.final.png", "photo.final-HD.mp4"}
                                       << QStringList{"photo.final|photo.final.png|png|photo.final-HD.mp4"};
        QTest::newRow("HD-named image is its own item")
            << QStringList{"a.png", "a-HD.png", "a-HD.mp4"}
            << QStringList{"a-HD|a-HD.png|png|a-HD.mp4", "a|a.png|png|a-HD.mp4"};
        QTest::newRow("base names are case-sensitive") << QStringList{"a.png", "A.mp4"} << QStringList{"a|a.png|png|-"};
        QTest::newRow("other files ignored")
            << QStringList{"notes.txt", "README", ".hidden", ".png", "x.", "db.json", "c.png"}
            << QStringList{"c|c.png|png|-"};
        QTest::newRow("spaces and unicode") << QStringList{"été 1.webp", "été 1.mp4"}
                                            << QStringList{"été 1|été 1.webp|webp|été 1.mp4"};
    }

    void pairing()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        Library lib;
        for (const QString &f : files)
            writeFile(lib.tmp.path(), f);
        const Result<ScanResult> result = lib.scan();
        QVERIFY(result);
        QCOMPARE(result->total, expected.size());
        QCOMPARE(result->added, expected.size());
        QCOMPARE(describe(await(lib.db->getAllMedia())), expected);
    }

    void newItemFields()
    {
        Library lib;
        writeFile(lib.tmp.path(), "a.png", QByteArray(1000, 'i'), 3600);
        writeFile(lib.tmp.path(), "a.mp4", QByteArray(2500, 'v'));
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(lib.scan());
        const MediaItem a = lib.item("a");
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(a.id).hasMatch());
        QCOMPARE(a.imageSize, 1000);
        QCOMPARE(a.videoSize, 2500);
        QCOMPARE(a.hidden, false);
        const QDateTime fileDate = QDateTime::fromString(a.fileDate, Qt::ISODate);
        QCOMPARE(a.fileDate.size(), 20);
        QVERIFY(a.fileDate.endsWith(u'Z'));
        QVERIFY(qAbs(fileDate.toSecsSinceEpoch() - (before - 3600)) <= 1);
        QVERIFY(QDateTime::fromString(a.indexedAt, Qt::ISODate).toSecsSinceEpoch() >= before);
    }

    void rescanCarriesOver()
    {
        Library lib;
        writeFile(lib.tmp.path(), "a.jpg", "old", 600);
        writeFile(lib.tmp.path(), "gone.png");
        QVERIFY(lib.scan());
        const MediaItem first = lib.item("a");
        await(lib.db->updateMediaItem(first.id, true));
        lib.tag(first.id, "kept");
        lib.tag(lib.item("gone").id, "lost");

        // a.jpg becomes a.png with new bytes and a new date, and gains a video;
        // gone.png goes.
        QFile::remove(lib.path("a.jpg"));
        QFile::remove(lib.path("gone.png"));
        writeFile(lib.tmp.path(), "a.png", "newer bytes", 5);
        writeFile(lib.tmp.path(), "a.mp4", "video");
        const Result<ScanResult> result = lib.scan();
        QVERIFY(result);
        QCOMPARE(*result, (ScanResult{1, 0, 1}));

        const MediaItem now = lib.item("a");
        QCOMPARE(now.id, first.id);
        QCOMPARE(now.hidden, true);
        QCOMPARE(now.fileDate, first.fileDate);  // not refreshed by a changed file
        QCOMPARE(now.indexedAt, first.indexedAt);
        QCOMPARE(now.imagePath, QStringLiteral("a.png"));
        QCOMPARE(now.imageSize, 11);
        QCOMPARE(now.videoPath, QStringLiteral("a.mp4"));
        QCOMPARE(lib.tagCount(), 1);

        // The video goes: the item loses it.
        QFile::remove(lib.path("a.mp4"));
        QVERIFY(lib.scan());
        QCOMPARE(lib.item("a").hasVideo, false);
        QCOMPARE(lib.item("a").videoSize, std::nullopt);
    }

    void youngFilesWaitForALaterScan()
    {
        Library lib;
        writeFile(lib.tmp.path(), "old.png");
        const QString young = writeFile(lib.tmp.path(), "young.png", "x", 0);
        writeFile(lib.tmp.path(), "future.png", "x", -3600);
        QCOMPARE(*lib.scan(), (ScanResult{1, 1, 0}));
        setAge(young, 2);
        QCOMPARE(*lib.scan(), (ScanResult{2, 1, 0}));
    }

    void folderNamedLikeAnImageIsIgnored()
    {
        Library lib;
        QVERIFY(QDir(lib.tmp.path()).mkdir("album.png"));
        setAge(lib.path("album.png"), 60);
        writeFile(lib.tmp.path(), "real.png");
        QCOMPARE(*lib.scan(), (ScanResult{1, 1, 0}));
    }

    void gate()
    {
        Library lib;
        for (int i = 0; i < 300; ++i)
            writeFile(lib.tmp.path(), QStringLiteral("img%1.png").arg(i));
        auto scanner = std::make_shared<ScannerService>(lib.tmp.path(), lib.db);

        // Two triggers at once: exactly one passes.
        auto first = scanner->scan();
        auto second = scanner->scan();
        const ScanResult a = *awaitResult(first), b = *awaitResult(second);
        QCOMPARE(a.total + b.total, 300);
        QCOMPARE(a.added + b.added, 300);
        QVERIFY(a == ScanResult{} || b == ScanResult{});
        QVERIFY(!scanner->isScanning());

        // Inside the cooldown nothing happens, even with a new file.
        writeFile(lib.tmp.path(), "late.png");
        QCOMPARE(*awaitResult(scanner->scan()), ScanResult{});
        QCOMPARE(await(lib.db->getAllMedia()).size(), 300);
        QTest::qWait(1000);
        QCOMPARE(*awaitResult(scanner->scan()), ScanResult{});  // an ignored trigger does not move the window

        QTest::qWait(1100);
        QCOMPARE(*awaitResult(scanner->scan()), (ScanResult{301, 1, 0}));
    }

    void threadsRacingForTheGate()
    {
        Library lib;
        writeFile(lib.tmp.path(), "a.png");
        auto scanner = std::make_shared<ScannerService>(lib.tmp.path(), lib.db);
        QList<QFuture<Result<ScanResult>>> futures;
        QMutex mutex;
        QList<QThread *> threads;
        for (int i = 0; i < 8; ++i)
            threads << QThread::create([&] {
                auto f = scanner->scan();
                QMutexLocker lock(&mutex);
                futures << f;
            });
        for (QThread *t : threads)
            t->start();
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
        int passed = 0;
        for (auto &f : futures)
            passed += awaitResult(f)->total;
        QCOMPARE(passed, 1);
    }

    void followUpDelay()
    {
        Library lib;
        writeFile(lib.tmp.path(), "settled.png");
        writeFile(lib.tmp.path(), "future.png", "x", -3600);
        auto scanner = std::make_shared<ScannerService>(lib.tmp.path(), lib.db);
        QVERIFY(awaitResult(scanner->scan()));
        QCOMPARE(scanner->followUpDelay(), std::nullopt);  // a future date is no reason to come back

        awaitResult(scanner->scan());  // absorbed by the cooldown
        QVERIFY(scanner->followUpDelay() > ScannerService::scanCooldown);

        auto fresh = std::make_shared<ScannerService>(lib.tmp.path(), lib.db);
        writeFile(lib.tmp.path(), "young.png", "x", 0);
        QVERIFY(awaitResult(fresh->scan()));
        QVERIFY(fresh->followUpDelay().has_value());
    }

    void copiedFileIsIndexedWithoutAnotherChange()
    {
        // The watcher fires half a second after a copy, when the new file is
        // still too young to index; the follow-up scan takes it.
        Library lib;
        auto scanner = std::make_shared<ScannerService>(lib.tmp.path(), lib.db);
        QVERIFY(awaitResult(scanner->scan()));
        FileWatcher watcher(lib.tmp.path(), std::chrono::milliseconds(500), [scanner]() -> FileWatcher::FollowUp {
            scanner->scan().waitForFinished();
            return scanner->followUpDelay();
        });
        watcher.setIgnoredNamePrefixes({DatabaseService::fileName});
        watcher.start();
        writeFile(lib.tmp.path(), "copied.png", "x", 0);
        QTRY_COMPARE_WITH_TIMEOUT(await(lib.db->getAllMedia()).size(), 1, 8000);
    }

    void missingFolderIsCreated()
    {
        Library lib;
        const QString inner = lib.path("not/yet/there");
        auto scanner = std::make_shared<ScannerService>(inner, lib.db);
        QCOMPARE(*awaitResult(scanner->scan()), ScanResult{});
        QVERIFY(QFileInfo(inner).isDir());
    }

    void unlistableFolderFails()
    {
        Library lib;
        writeFile(lib.tmp.path(), "a.png");
        QVERIFY(lib.scan());
        const QString notAFolder = writeFile(lib.tmp.path(), "plain-file");
        auto scanner = std::make_shared<ScannerService>(notAFolder, lib.db);
        const Result<ScanResult> result = awaitResult(scanner->scan());
        QVERIFY(!result);
        QCOMPARE(result.error().domain, QStringLiteral("FileSystem"));
        QVERIFY(!scanner->isScanning());
        QCOMPARE(await(lib.db->getAllMedia()).size(), 1);  // nothing written
    }
};

QTEST_GUILESS_MAIN(TestScanner)
#include "tst_scanner.moc"
