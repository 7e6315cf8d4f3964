// Synthetic libraries and the timing of indexing them.
//
//   scan_bench make N DIR [uuid]
//                           creates N images (every second one with a video,
//                           every tenth of those an "-HD" video), each with its
//                           own modification time in the past; named img_000123,
//                           or with random UUIDs as the generation site names them
//   scan_bench scan DIR     indexes DIR into DIR/.image-library.db with the
//                           application's services; prints the counts, then timings
//   scan_bench observe DIR  times how long after a committed change the media
//                           observation delivers the full list on the main thread
//   scan_bench watch DIR    indexes DIR, then watches it as the application does
//                           (0.5 s debounce, then a rescan) and prints each result
//                           until interrupted

#include "library/filewatcher.h"
#include "library/scannerservice.h"
#include "store/databaseservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUuid>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

bool writeDated(const QByteArray &path, const QByteArray &bytes, std::time_t when)
{
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    const timespec times[2] = {{when, 0}, {when, 0}};
    futimens(fd, times);
    close(fd);
    return ok;
}

int make(int n, const QString &dir, bool uuidNames)
{
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return 1;
    }
    const QByteArray image(2048, 'i'), video(4096, 'v');
    const QByteArray base = QFile::encodeName(dir) + "/";
    const std::time_t start = std::time(nullptr) - 86400;
    int videos = 0;
    for (int i = 0; i < n; ++i) {
        const QByteArray name = uuidNames ? QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
                                          : "img_" + QByteArray::number(i).rightJustified(6, '0');
        const std::time_t when = start - i;
        const char *ext = i % 7 == 0 ? ".jpg" : ".png";
        if (!writeDated(base + name + ext, image, when))
            return 1;
        if (i % 2 == 0) {
            const bool hd = i % 20 == 0;
            if (!writeDated(base + name + (hd ? "-HD.mp4" : ".mp4"), video, when))
                return 1;
            ++videos;
        }
    }
    std::printf("made %d images, %d videos in %s\n", n, videos, qPrintable(dir));
    return 0;
}

std::shared_ptr<DatabaseService> openDatabase(const QString &dir)
{
    auto db = DatabaseService::open(QDir(dir).filePath(DatabaseService::fileName));
    if (!db) {
        std::fprintf(stderr, "cannot open database: %s\n", qPrintable(db.error().message));
        return {};
    }
    return *db;
}

int scan(const QString &dir)
{
    QElapsedTimer clock;
    clock.start();
    auto db = openDatabase(dir);
    if (!db)
        return 1;
    const double openMs = clock.nsecsElapsed() / 1e6;

    clock.restart();
    auto scanner = std::make_shared<ScannerService>(dir, db);
    QFuture<Result<ScanResult>> future = scanner->scan();
    future.waitForFinished();
    const Result<ScanResult> result = future.result();
    const double scanMs = clock.nsecsElapsed() / 1e6;
    if (!result) {
        std::fprintf(stderr, "scan failed: %s\n", qPrintable(result.error().message));
        return 1;
    }
    std::printf("total=%d added=%d removed=%d\n", result->total, result->added, result->removed);
    std::printf("open_ms=%.1f\nscan_ms=%.1f\npeak_rss_mib=%.1f\n", openMs, scanMs, peakMiB());
    return 0;
}

int observe(QCoreApplication &app, const QString &dir)
{
    auto db = openDatabase(dir);
    if (!db)
        return 1;
    constexpr int rounds = 11;
    QElapsedTimer clock;
    QList<double> delays, writes;
    std::atomic<qint64> committedAt{0};  // ns on `clock`, set on the database thread
    qsizetype rows = 0;
    QString flipId;
    bool flip = false;

    // Each round flips one hidden flag and times the full list's arrival here.
    const auto nextRound = [&] {
        flip = !flip;
        clock.restart();
        // The continuation runs on the database thread as soon as the write
        // has committed, before the observation re-reads the table.
        db->updateMediaItem(flipId, flip).then(QtFuture::Launch::Sync, [&](const auto &) {
            committedAt = clock.nsecsElapsed();
        });
    };
    clock.start();
    DatabaseObservation observation = db->observeMedia(&app, [&](const Result<QList<MediaItem>> &value) {
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!value) {
            std::fprintf(stderr, "observation failed: %s\n", qPrintable(value.error().message));
            app.exit(1);
            return;
        }
        rows = value->size();
        if (flipId.isEmpty()) {
            if (value->isEmpty()) {
                std::fprintf(stderr, "no rows: scan the folder first\n");
                app.exit(1);
                return;
            }
            std::printf("first_value_ms=%.1f\n", ms);
            flipId = value->first().id();
        } else {
            writes.append(committedAt / 1e6);
            delays.append(ms - committedAt / 1e6);
        }
        if (delays.size() == rounds) {
            std::sort(delays.begin(), delays.end());
            std::sort(writes.begin(), writes.end());
            std::printf("rows=%lld\nwrite_commit_ms median=%.1f\n"
                        "delivery_after_commit_ms median=%.1f min=%.1f max=%.1f\npeak_rss_mib=%.1f\n",
                        qlonglong(rows), writes[rounds / 2], delays[rounds / 2], delays.first(), delays.last(),
                        peakMiB());
            app.exit(0);
            return;
        }
        QTimer::singleShot(20, &app, nextRound);
    });
    return app.exec();
}

int watch(QCoreApplication &app, const QString &dir)
{
    auto db = openDatabase(dir);
    if (!db)
        return 1;
    auto scanner = std::make_shared<ScannerService>(dir, db);
    const auto report = [](const char *what, const Result<ScanResult> &result) {
        if (result)
            std::printf("%s: total=%d added=%d removed=%d\n", what, result->total, result->added, result->removed);
        else
            std::printf("%s: failed: %s\n", what, qPrintable(result.error().message));
        std::fflush(stdout);
    };
    report("scan", scanner->scan().result());
    // The application's handler, with each result printed when its scan ends.
    FileWatcher watcher(dir, std::chrono::milliseconds(500), FileWatcher::Handler([scanner, report] {
        return scanner->scan().then([scanner, report](const Result<ScanResult> &result) {
            report("rescan", result);
            return scanner->followUpDelay();
        });
    }));
    watcher.setIgnoredNamePrefixes({DatabaseService::fileName});
    watcher.start();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 4 || (args.size() == 5 && args[4] == "uuid")) && args[1] == "make")
        return make(args[2].toInt(), args[3], args.size() == 5);
    if (args.size() == 3 && args[1] == "scan")
        return scan(args[2]);
    if (args.size() == 3 && args[1] == "observe")
        return observe(app, args[2]);
    if (args.size() == 3 && args[1] == "watch")
        return watch(app, args[2]);
    std::fprintf(stderr, "usage: scan_bench make N DIR [uuid] | scan DIR | observe DIR | watch DIR\n");
    return 2;
}
