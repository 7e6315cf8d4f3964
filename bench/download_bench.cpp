// Import downloads against the local favourites site on 127.0.0.1.
//
//   download_bench files [COUNT, default 100] [MIB, default 2]
//     COUNT files of MIB each in one run: the total time against the floor
//     the pacing sets (0.3 s before every start after the first).
//   download_bench large [MIB, default 1024]
//     one video of MIB: the time, and how much the process's peak memory
//     grew over what it held before the run (site and all; the site streams
//     its answer as the socket drains).
// Files land in a temporary folder that is removed afterwards.

#include "favouritessite.h"
#include "import/grokfiledownloadservice.h"
#include "processfigures.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using Result = GrokFileDownloadService::DownloadResult;

Result run(FavouritesSite &site, const QList<GrokFileDownloadService::Item> &items, const QString &folder)
{
    GrokFileDownloadService service;
    const auto result = QCoro::waitFor(service.download(items, folder, {site.sessionCookie()}, {}, {}));
    if (!result || result->failed != 0)
        qFatal("the download run failed");
    return *result;
}

QUrl address(const FavouritesSite &site, const QString &path)
{
    return site.baseUrl().resolved(QUrl(path));
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    FavouritesSite site;
    QTemporaryDir folder;
    if (!site.listen() || !folder.isValid())
        qFatal("cannot start the site or make the folder");

    if (mode == QLatin1String("files")) {
        const int count = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100;
        const qint64 mib = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 2;
        const QByteArray body(mib * 1024 * 1024, 'x');  // shared by every route, held once
        QList<GrokFileDownloadService::Item> items;
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("/users/u/generated/%1/image.png").arg(i);
            site.serve(path, 200, body);
            items << GrokFileDownloadService::Item{address(site, path), QStringLiteral("post-%1.png").arg(i)};
        }
        QElapsedTimer clock;
        clock.start();
        run(site, items, folder.path());
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double floor = (count - 1) * GrokFileDownloadService::rateLimitNs / 1e9;
        std::printf("%d files of %lld MiB: %.2f s; floor set by the pacing %.2f s; %.1f %% over it\n", count,
                    static_cast<long long>(mib), seconds, floor, (seconds / floor - 1.0) * 100.0);
        return 0;
    }
    if (mode == QLatin1String("large")) {
        const qint64 mib = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLongLong() : 1024;
        const qint64 size = mib * 1024 * 1024;
        site.serveGenerated(QStringLiteral("/users/u/generated/big/generated_video.mp4"), size);
        const double before = processfigures::currentRssMiB();
        QElapsedTimer clock;
        clock.start();
        run(site, {{address(site, QStringLiteral("/users/u/generated/big/generated_video.mp4")), "big.mp4"}},
            folder.path());
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (QFileInfo(QDir(folder.path()).filePath("big.mp4")).size() != size)
            qFatal("the file has the wrong size");
        std::printf("one video of %lld MiB: %.2f s (%.0f MiB/s); memory before %.0f MiB, peak %.0f MiB, "
                    "growth %.0f MiB\n",
                    static_cast<long long>(mib), seconds, mib / seconds, before, processfigures::peakRssMiB(),
                    processfigures::peakRssMiB() - before);
        return 0;
    }
    std::fprintf(stderr, "usage: %s files [COUNT] [MIB] | large [MIB]\n", argv[0]);
    return 2;
}
