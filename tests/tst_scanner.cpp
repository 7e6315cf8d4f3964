// The scanner on real folders: which files become items and how they pair
// (a table of folder fixtures), what a rescan carries over, the one-second
// rule, the gate under concurrent triggers, and failures.

#include "library/filewatcher.h"
#include "library/scannerservice.h"
#include "shared/background.h"
#include "shared/timestamps.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QRegularExpression>
#include <QSet>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>

#include <algorithm>
#include <functional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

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
            if (m.filename() == filename)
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
    // Rows written through the database's connection since it opened.
    int totalChanges()
    {
        return await(db->connection().run([](SQLite::Database &d) { return sqlite3_total_changes(d.getHandle()); }));
    }

    QTemporaryDir tmp;
    std::shared_ptr<DatabaseService> db;
};

// "filename|imagePath|imageExtension|videoPath" for each item, sorted.
QStringList describe(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &m : items) {
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(m.filename(), m.imagePath(), m.imageExtension(), m.videoPath().value_or("-"));
        if (m.hasVideo != m.videoPath().has_value() || m.videoSize().has_value() != m.videoPath().has_value())
            out << QStringLiteral("broken video invariant on ") + m.filename();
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
        // Paths are the names on disk; only the extension column is lower case.
        QTest::newRow("upper-case extension") << QStringList{"A.PNG", "A.MOV"} << QStringList{"A|A.PNG|png|A.MOV"};
        QTest::newRow("camera names") << QStringList{"IMG_0001.JPG", "IMG_0001.MP4", "IMG_0002.Jpeg"}
                                      << QStringList{"IMG_0001|IMG_0001.JPG|jpg|IMG_0001.MP4",
                                                     "IMG_0002|IMG_0002.Jpeg|jpeg|-"};
        QTest::newRow("upper-case HD video") << QStringList{"b.png", "b.mp4", "b-HD.MOV"}
                                             << QStringList{"b|b.png|png|b-HD.MOV"};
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
        const QList<MediaItem> items = await(lib.db->getAllMedia());
        QCOMPARE(describe(items), expected);
        for (const MediaItem &m : items) {  // every path names a file
            QVERIFY2(QFile::exists(lib.path(m.imagePath())), qPrintable(m.imagePath()));
            QVERIFY(!m.videoPath() || QFile::exists(lib.path(*m.videoPath())));
        }
    }

    void namesThatAreNotUtf8AreSkipped()
    {
        // Both decode to the same replacement characters: indexed, they would
        // merge into one item whose path names no file.
        Library lib;
        for (const char *raw : {"\xff\xfe.png", "\xff\xfd.png", "\xff\xfe.mp4"}) {
            const QByteArray path = QFile::encodeName(lib.tmp.path()) + '/' + raw;
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
            const timespec old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
            QCOMPARE(utimensat(AT_FDCWD, path.constData(), old, 0), 0);
        }
        writeFile(lib.tmp.path(), "fine.png");
        QCOMPARE(*lib.scan(), (ScanResult{1, 1, 0}));
        QCOMPARE(describe(await(lib.db->getAllMedia())), QStringList{"fine|fine.png|png|-"});
    }

    void rowsWithLowerCasedPathsHeal()
    {
        // Rows written when paths were built from the lower-cased extension.
        Library lib;
        writeFile(lib.tmp.path(), "IMG_7.JPG");
        writeFile(lib.tmp.path(), "IMG_7.MOV");
        MediaItem old = makeItem("IMG_7");
        old.setImagePath("IMG_7.jpg");
        old.setImageExtension("jpg");
        old.imageSize = 1;
        old.setVideoPath("IMG_7.mov");
        old.hasVideo = true;
        old.setVideoSize(1);
        old.hidden = true;
        await(lib.db->setMedia({old}));
        QCOMPARE(*lib.scan(), (ScanResult{1, 0, 0}));
        const MediaItem healed = lib.item("IMG_7");
        QCOMPARE(healed.id(), old.id());
        QCOMPARE(healed.imagePath(), QStringLiteral("IMG_7.JPG"));
        QCOMPARE(healed.videoPath(), QStringLiteral("IMG_7.MOV"));
        QCOMPARE(healed.hidden, true);
    }
    void newItemFields()
    {
        Library lib;
        writeFile(lib.tmp.path(), "a.png", QByteArray(1000, 'i'), 3600);
        writeFile(lib.tmp.path(), "a.mp4", QByteArray(2500, 'v'));
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(lib.scan());
        const MediaItem a = lib.item("a");
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(a.id()).hasMatch());
        QCOMPARE(a.imageSize, 1000);
        QCOMPARE(a.videoSize(), 2500);
        QCOMPARE(a.hidden, false);
        const QDateTime fileDate = QDateTime::fromString(a.fileDate(), Qt::ISODate);
        QCOMPARE(a.fileDate().size(), 20);
        QVERIFY(a.fileDate().endsWith(u'Z'));
        QVERIFY(qAbs(fileDate.toSecsSinceEpoch() - (before - 3600)) <= 1);
        QVERIFY(QDateTime::fromString(a.indexedAt(), Qt::ISODate).toSecsSinceEpoch() >= before);
    }

    void rescanCarriesOver()
    {
        Library lib;
        writeFile(lib.tmp.path(), "a.jpg", "old", 600);
        writeFile(lib.tmp.path(), "gone.png");
        QVERIFY(lib.scan());
        const MediaItem first = lib.item("a");
        await(lib.db->updateMediaItem(first.id(), true));
        lib.tag(first.id(), "kept");
        lib.tag(lib.item("gone").id(), "lost");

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
        QCOMPARE(now.id(), first.id());
        QCOMPARE(now.hidden, true);
        QCOMPARE(now.fileDate(), first.fileDate());  // not refreshed by a changed file
        QCOMPARE(now.indexedAt(), first.indexedAt());
        QCOMPARE(now.imagePath(), QStringLiteral("a.png"));
        QCOMPARE(now.imageSize, 11);
        QCOMPARE(now.videoPath(), QStringLiteral("a.mp4"));
        QCOMPARE(lib.tagCount(), 1);

        // The video goes: the item loses it.
        QFile::remove(lib.path("a.mp4"));
        QVERIFY(lib.scan());
        QCOMPARE(lib.item("a").hasVideo, false);
        QCOMPARE(lib.item("a").videoSize(), std::nullopt);
    }

    // A rescan writes only what changed: with nothing changed, no row is
    // touched and nobody observing the table hears of it; one changed file
    // is one row written.
    void rescanWritesOnlyWhatChanged()
    {
        Library lib;
        for (int i = 0; i < 50; ++i)
            writeFile(lib.tmp.path(), QString("img%1.png").arg(i), "x", 600 + i);
        writeFile(lib.tmp.path(), "img7.mp4", "v", 600);
        QCOMPARE(*lib.scan(), (ScanResult{50, 50, 0}));
        const int before = lib.totalChanges();
        QCOMPARE(*lib.scan(), (ScanResult{50, 0, 0}));
        QCOMPARE(lib.totalChanges(), before);

        writeFile(lib.tmp.path(), "img3.png", "grown", 600);
        QFile::remove(lib.path("img7.mp4"));
        QFile::remove(lib.path("img9.png"));
        QCOMPARE(*lib.scan(), (ScanResult{49, 0, 1}));
        QCOMPARE(lib.totalChanges(), before + 3);
        QCOMPARE(lib.item("img3").imageSize, 5);
        QVERIFY(!lib.item("img7").hasVideo);
    }

    // A rescan compares every column it owns with the folder: a row that
    // differs from the folder in any one of them is written back, and only
    // that row.
    void rescanSeesEachColumn_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("image path") << "imagePath = 'a.PNG'";
        QTest::newRow("extension") << "imageExtension = 'jpg'";
        QTest::newRow("image size") << "imageSize = 4";
        QTest::newRow("video path") << "videoPath = 'a-HD.mp4'";
        QTest::newRow("no video") << "videoPath = NULL, hasVideo = 0, videoSize = NULL";
        QTest::newRow("video flag") << "hasVideo = 0";
        QTest::newRow("video size") << "videoSize = 7";
        QTest::newRow("video size gone") << "videoSize = NULL";
    }
    void rescanSeesEachColumn()
    {
        QFETCH(QString, change);
        Library lib;
        writeFile(lib.tmp.path(), "a.png", "image", 600);
        writeFile(lib.tmp.path(), "a.mp4", "video!", 600);
        writeFile(lib.tmp.path(), "b.png", "other", 600);
        QVERIFY(lib.scan());
        const MediaItem folder = lib.item("a");
        await(lib.db->connection().run([change](SQLite::Database &d) {
            d.exec(("UPDATE media SET " + change + " WHERE filename = 'a'").toStdString());
        }));
        QVERIFY(lib.item("a") != folder);
        const int before = lib.totalChanges();
        QCOMPARE(*lib.scan(), (ScanResult{2, 0, 0}));
        QCOMPARE(lib.item("a"), folder);
        QCOMPARE(lib.totalChanges(), before + 1);
    }

    // New rows go into the table newest first, whatever order the folder
    // lists them in, each with an id of its own.
    void newRowsGoInNewestFirst()
    {
        Library lib;
        QList<int> ages;
        for (int i = 0; i < 300; ++i)
            ages << 100 + (i * 7919) % 1000;  // every age once, in a scrambled order
        for (int i = 0; i < ages.size(); ++i)
            writeFile(lib.tmp.path(), QString("n%1.png").arg(i), "x", ages[i]);
        QVERIFY(lib.scan());
        const QList<QString> dates = await(lib.db->connection().run([](SQLite::Database &d) {
            QList<QString> dates;
            SQLite::Statement q(d, "SELECT fileDate FROM media ORDER BY rowid");
            while (q.executeStep())
                dates << QString::fromStdString(q.getColumn(0).getString());
            return dates;
        }));
        QCOMPARE(dates.size(), 300);
        QVERIFY(std::is_sorted(dates.cbegin(), dates.cend(), std::greater<>()));
        QSet<QString> ids;
        for (const MediaItem &item : await(lib.db->getAllMedia()))
            ids.insert(item.id());
        QCOMPARE(ids.size(), 300);
    }

    // The texts the scanner stamps rows with, made by hand for speed, against
    // Qt's own calendar.
    void timestampTexts()
    {
        for (const qint64 seconds : {qint64(0), qint64(-1), qint64(-86401), qint64(951782400) /* 2000-02-29 */,
                                     qint64(4107542399) /* 2100-02-28T23:59:59 */, qint64(1700000000),
                                     qint64(253402300799) /* 9999-12-31T23:59:59 */, qint64(-62135596800)}) {
            const QString expected = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
            QCOMPARE(isoTimestamp(seconds), expected);
            QCOMPARE(QString::fromStdString(isoTimestampUtf8(seconds)), expected);
        }
        for (qint64 seconds = -400LL * 366 * 86400; seconds < 400LL * 366 * 86400; seconds += 86400 * 37 + 3601)
            QCOMPARE(isoTimestamp(seconds), QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate));
    }

    void idsAreRandomVersion4()
    {
        const std::vector<std::string> ids = newUuidStrings(2000);
        QCOMPARE(ids.size(), size_t(2000));
        const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
        QSet<QString> distinct;
        for (const std::string &id : ids) {
            QVERIFY2(form.match(QString::fromStdString(id)).hasMatch(), id.c_str());
            distinct.insert(QString::fromStdString(id));
        }
        QCOMPARE(distinct.size(), 2000);
        QVERIFY(newUuidStrings(0).empty());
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

    void halfSecondOldFileWaits()
    {
        Library lib;
        const QString file = writeFile(lib.tmp.path(), "half.png", "x", 0);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        timespec halfAgo = now;
        halfAgo.tv_nsec -= 500'000'000;
        if (halfAgo.tv_nsec < 0) {
            halfAgo.tv_nsec += 1'000'000'000;
            --halfAgo.tv_sec;
        }
        const timespec times[2] = {halfAgo, halfAgo};
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        QCOMPARE(*lib.scan(), (ScanResult{0, 0, 0}));
        QTest::qWait(600);
        QCOMPARE(*lib.scan(), (ScanResult{1, 1, 0}));
    }

    void replacedFileKeepsItsItem_data()
    {
        QTest::addColumn<QString>("replaced");
        QTest::newRow("image renamed over") << "a.png";
        QTest::newRow("video renamed over") << "a-HD.mp4";
        QTest::newRow("image dated in the future") << "future";
    }

    void replacedFileKeepsItsItem()
    {
        // An editor or `mv new.png a.png` replaces the file by renaming a new
        // one over it; the watcher's scan then finds it younger than a second.
        QFETCH(QString, replaced);
        Library lib;
        writeFile(lib.tmp.path(), "a.png", "old", 600);
        writeFile(lib.tmp.path(), "a-HD.mp4", "old video", 600);
        writeFile(lib.tmp.path(), "b.png", "b", 600);
        QVERIFY(lib.scan());
        const MediaItem before = lib.item("a");
        await(lib.db->updateMediaItem(before.id(), true));
        lib.tag(before.id(), "kept");

        if (replaced == "future") {
            setAge(lib.path("a.png"), -3600);
        } else {
            const QString fresh = writeFile(lib.tmp.path(), "incoming.tmp", "new bytes!", 0);
            QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(lib.path(replaced)).constData()) == 0);
        }
        QCOMPARE(*lib.scan(), (ScanResult{2, 0, 0}));
        MediaItem kept = lib.item("a");
        QCOMPARE(kept.id(), before.id());
        QCOMPARE(kept.hidden, true);
        QCOMPARE(kept.imageSize, before.imageSize);  // untouched in this scan
        QCOMPARE(kept.videoPath(), before.videoPath());
        QCOMPARE(lib.tagCount(), 1);

        // Once settled, the next scan takes the new file into the same item.
        if (replaced != "future") {
            setAge(lib.path(replaced), 2);
            QCOMPARE(*lib.scan(), (ScanResult{2, 0, 0}));
            kept = lib.item("a");
            QCOMPARE(kept.id(), before.id());
            QCOMPARE(replaced == "a.png" ? kept.imageSize : *kept.videoSize(), 10);
            QCOMPARE(lib.tagCount(), 1);
        }
    }

    void youngFileWithoutARowWaits()
    {
        // Only names that already have a row are kept; a new one waits, and a
        // row whose files are all gone still goes.
        Library lib;
        writeFile(lib.tmp.path(), "gone.png", "x", 600);
        QVERIFY(lib.scan());
        QFile::remove(lib.path("gone.png"));
        writeFile(lib.tmp.path(), "new.png", "x", 0);
        QCOMPARE(*lib.scan(), (ScanResult{0, 0, 1}));
    }

    void scanNeverRevertsAnotherWriter()
    {
        // A hidden flag (a toggle, a db.json import) written after the scan
        // read the rows and before it writes its list survives the write.
        Library lib;
        writeFile(lib.tmp.path(), "a.png", "a", 600);
        writeFile(lib.tmp.path(), "b.png", "b", 600);
        QVERIFY(lib.scan());
        const QString a = lib.item("a").id();
        writeFile(lib.tmp.path(), "a.png", "bigger a", 600);  // so the scan rewrites a's row

        auto scanner = std::make_shared<ScannerService>(lib.tmp.path(), lib.db);
        scanner->setBetweenReadAndWrite([&] { await(lib.db->updateMediaItem(a, true)); });
        QCOMPARE(*awaitResult(scanner->scan()), (ScanResult{2, 0, 0}));
        QCOMPARE(lib.item("a").hidden, true);
        QCOMPARE(lib.item("a").imageSize, 8);
    }

    void waitsForAnotherProgramsLock()
    {
        // Another program (a backup, the sqlite3 shell) reads the database for
        // a moment while a scan wants to write: the scan waits instead of
        // failing with "database is locked".
        Library lib;
        writeFile(lib.tmp.path(), "a.png");
        QSemaphore locked, release;
        std::thread reader([&] {
            SQLite::Database other(lib.db->path().toStdString(), SQLite::OPEN_READONLY);
            other.exec("BEGIN");
            SQLite::Statement read(other, "SELECT COUNT(*) FROM media");
            read.executeStep();  // holds a shared lock until the transaction ends
            locked.release();
            release.tryAcquire(1, 1000);
            read.reset();
            other.exec("COMMIT");
        });
        locked.acquire();
        auto scan = std::make_shared<ScannerService>(lib.tmp.path(), lib.db)->scan();
        const Result<ScanResult> result = awaitResult(scan);  // the reader lets go after a second
        reader.join();
        QVERIFY2(result, result ? "" : qPrintable(result.error().message));
        QCOMPARE(result->added, 1);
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
        FileWatcher watcher(lib.tmp.path(), std::chrono::milliseconds(500), FileWatcher::Handler([scanner] {
            return scanner->scan().then([scanner](const Result<ScanResult> &) { return scanner->followUpDelay(); });
        }));
        watcher.setIgnoredNamePrefixes({DatabaseService::fileName});
        watcher.start();
        writeFile(lib.tmp.path(), "copied.png", "x", 0);
        QTRY_COMPARE_WITH_TIMEOUT(await(lib.db->getAllMedia()).size(), 1, 8000);
    }

    void scanNowIgnoresTheCooldown()
    {
        Library lib;
        auto scanner = std::make_shared<ScannerService>(lib.tmp.path(), lib.db);
        QVERIFY(awaitResult(scanner->scan()));
        writeFile(lib.tmp.path(), "moved-in.png");
        QCOMPARE(*awaitResult(scanner->scan()), ScanResult{});  // inside the cooldown
        QCOMPARE(*awaitResult(scanner->scanNow()), (ScanResult{1, 1, 0}));
    }

    // Scans run below the window, and the threads they lowered serve no
    // other work; a thread that waits for a scan and so runs it itself (as
    // Qt lets a waiting thread do) is not lowered.
    void scansRunBelowTheWindow()
    {
        Library lib;
        auto scanner = std::make_shared<ScannerService>(lib.tmp.path(), lib.db);
        const auto niceHere = [] { return getpriority(PRIO_PROCESS, pid_t(gettid())); };
        std::atomic<int> scanNice = -100;
        scanner->setOnScanEnded([&](const Result<ScanResult> &) { scanNice = niceHere(); });
        const int windowNice = niceHere();
        const int lowered = std::min(19, windowNice + Background::niceSteps);
        for (QFuture<Result<ScanResult>> scan : {scanner->scan(), scanner->scanNow()}) {
            QTRY_VERIFY(scan.isFinished());  // as the application awaits it, without taking the work
            QVERIFY(scan.result());
            QCOMPARE(scanNice.load(), lowered);
        }
        for (int i = 0; i < 3; ++i)
            QVERIFY(awaitResult(scanner->scanNow()));  // a wait that may run the scan here
        QCOMPARE(niceHere(), windowNice);
        // Every thread of the shared pool at once, each held until all run.
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        QSemaphore started;
        QList<QFuture<int>> nices;
        for (int i = 0; i < threads; ++i)
            nices << QtConcurrent::run([&] {
                started.release();
                started.acquire(threads);
                started.release(threads);
                return niceHere();
            });
        for (const QFuture<int> &nice : nices)
            QCOMPARE(nice.result(), windowNice);
    }

    void failedScanIsTriedAgainLater()
    {
        Library lib;
        const QString notAFolder = writeFile(lib.tmp.path(), "plain-file");
        auto scanner = std::make_shared<ScannerService>(notAFolder, lib.db);
        QVERIFY(!awaitResult(scanner->scanNow()));
        const auto first = scanner->followUpDelay();
        QVERIFY(first && *first > ScannerService::scanCooldown);
        QVERIFY(!awaitResult(scanner->scanNow()));
        QVERIFY(scanner->followUpDelay() > first);  // backing off while it keeps failing
        for (int i = 0; i < 12; ++i)
            (void)awaitResult(scanner->scanNow());
        QCOMPARE(scanner->followUpDelay(), std::chrono::milliseconds(ScannerService::maxRetryDelay));

        // Once it succeeds, nothing more is asked for.
        QFile::remove(notAFolder);
        QVERIFY(QDir().mkpath(notAFolder));
        QVERIFY(awaitResult(scanner->scanNow()));
        QCOMPARE(scanner->followUpDelay(), std::nullopt);
    }

    // Files that are away for a while, or that cannot be examined, keep
    // their items, tags and hidden flags; only a name gone from a folder that
    // was read removes one.
    void filesAwayForAWhileKeepTheirItems_data()
    {
        QTest::addColumn<QString>("image");  // how a.png is made unreadable
        QTest::addColumn<QString>("video");  // how a-HD.mp4 is
        QTest::newRow("links into a drive that is gone") << "dangling" << "dangling";
        QTest::newRow("a link that loops") << "loop" << "real";
        QTest::newRow("a video link that dangles") << "real" << "dangling";
    }

    void filesAwayForAWhileKeepTheirItems()
    {
        QFETCH(QString, image);
        QFETCH(QString, video);
        Library lib;
        QTemporaryDir drive;  // where the links point
        const auto place = [&](const QString &name) {
            writeFile(drive.path(), name, "bytes", 60);
            QVERIFY(QFile::link(drive.filePath(name), lib.path(name)));
        };
        place("a.png");
        place("a-HD.mp4");
        writeFile(lib.tmp.path(), "b.png");
        QVERIFY(lib.scan());
        const MediaItem before = lib.item("a");
        QCOMPARE(before.videoPath(), QStringLiteral("a-HD.mp4"));
        await(lib.db->updateMediaItem(before.id(), true));
        lib.tag(before.id(), "kept");

        const auto breakLink = [&](const QString &how, const QString &name) {
            if (how == "dangling") {
                QVERIFY(QFile::remove(drive.filePath(name)));
            } else if (how == "loop") {
                QVERIFY(QFile::remove(lib.path(name)));
                QVERIFY(QFile::link(lib.path(name), lib.path(name)));  // ELOOP
            }
        };
        breakLink(image, "a.png");
        breakLink(video, "a-HD.mp4");
        QFile::remove(lib.path("b.png"));  // truly gone
        const Result<ScanResult> result = lib.scan();
        QVERIFY(result);
        QCOMPARE(result->removed, 1);  // b only
        QCOMPARE(lib.item("a").imagePath(), before.imagePath());
        QCOMPARE(lib.item("a").id(), before.id());
        QCOMPARE(lib.item("a").videoPath(), before.videoPath());
        QVERIFY(lib.item("a").hidden);
        QCOMPARE(lib.tagCount(), 1);

        // The drive is back: the item is as it was.
        if (image == "loop")
            QVERIFY(QFile::remove(lib.path("a.png")) && QFile::link(drive.filePath("a.png"), lib.path("a.png")));
        for (const QString &name : {QStringLiteral("a.png"), QStringLiteral("a-HD.mp4")})
            if (!QFileInfo::exists(drive.filePath(name)))
                writeFile(drive.path(), name, "bytes", 60);
        QVERIFY(lib.scan());
        QCOMPARE(lib.item("a").id(), before.id());
        QCOMPARE(lib.item("a").videoPath(), before.videoPath());
        QCOMPARE(lib.tagCount(), 1);
    }

    // A library folder that is missing is never created, and a folder that
    // is not the one the library was opened on (renamed away and another made
    // in its place) is never compared: its rows stay.
    void missingOrReplacedFolderKeepsTheRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("renamed away") << "renamed";
        QTest::newRow("another folder in its place") << "replaced";
        QTest::newRow("a file in its place") << "file";
    }

    void missingOrReplacedFolderKeepsTheRows()
    {
        QFETCH(QString, change);
        Library lib;
        const QString folder = lib.path("media");
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder, "a.png");
        auto scanner = std::make_shared<ScannerService>(folder, lib.db);
        QVERIFY(awaitResult(scanner->scanNow()));
        lib.tag(lib.item("a").id(), "kept");

        if (change == "deleted")
            QVERIFY(QDir(folder).removeRecursively());
        else
            QVERIFY(QDir().rename(folder, lib.path("elsewhere")));
        if (change == "replaced")
            QVERIFY(QDir().mkpath(folder));
        if (change == "file")
            writeFile(lib.tmp.path(), "media");
        const Result<ScanResult> result = awaitResult(scanner->scanNow());
        QVERIFY(!result);
        QCOMPARE(QFileInfo(folder).isDir(), change == "replaced");  // never made anew
        QVERIFY(!QFileInfo::exists(folder + "/a.png"));
        QCOMPARE(await(lib.db->getAllMedia()).size(), 1);
        QCOMPARE(lib.tagCount(), 1);
    }

    // A drive unmounted under a running program (a lazy unmount) leaves the
    // empty mount point at the library's path: every item would look deleted.
    void unmountedDriveKeepsTheRows()
    {
        Library lib;
        Tmpfs drive(lib.path("drive"));
        if (!drive.mounted)
            QSKIP("mounting a tmpfs needs root");
        const QString &mountPoint = drive.folder;
        writeFile(mountPoint, "a.png");
        auto scanner = std::make_shared<ScannerService>(mountPoint, lib.db);
        QVERIFY(awaitResult(scanner->scanNow()));
        lib.tag(lib.item("a").id(), "kept");

        QVERIFY(drive.unmount());
        QVERIFY(QDir(mountPoint).isEmpty());
        const Result<ScanResult> result = awaitResult(scanner->scanNow());
        QVERIFY(!result);
        QCOMPARE(result.error(), ScannerService::folderReplaced(mountPoint));
        QCOMPARE(await(lib.db->getAllMedia()).size(), 1);
        QCOMPARE(lib.tagCount(), 1);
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
