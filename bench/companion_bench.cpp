// A companion server to measure from outside (bench/companion_load.sh).
//
//   companion_bench make DIR         a library with one 4000x3000 JPEG and a
//                                    1 GiB video of the same base name
//   companion_bench serve DIR PORT   indexes DIR and makes its thumbnails as the
//                                    application does, serves it on PORT without
//                                    DNS-SD, pairs one device and prints
//                                    "token=", "thumbnail=", "video=" lines and
//                                    "ready", then serves until killed

#include "companion/companionserver.h"
#include "library/scannerservice.h"
#include "library/thumbnailservice.h"
#include "store/databaseservice.h"

#include <QDir>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Sets both the access and the modification time of an existing file to one hour before now, so at
// 10:00 the file reads 09:00; false when the system call fails.
bool backdate(const QString &path)
{
    const timespec when{std::time(nullptr) - 3600, 0};
    const timespec times[2] = {when, when};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Returns the process's exit status. A failure part way leaves behind whatever was already
// written.
int make(const QString &dir)
{
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return 1;
    }
    // The pixels start uninitialised; the gradient fill covers the whole rectangle, so none of
    // them reaches the JPEG.
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    // Painting has to be finished before the image is saved.
    painter.end();
    const QString imagePath = QDir(dir).filePath("clip.jpg"), videoPath = QDir(dir).filePath("clip.mp4");
    if (!image.save(imagePath, "JPEG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(imagePath));
        return 1;
    }
    // The bytes only need to be varied enough not to compress away anywhere.
    QFile video(videoPath);
    if (!video.open(QIODevice::WriteOnly))
        return 1;
    // One buffer of 1 MiB is refilled and written 1024 times, which makes 1 GiB without holding
    // more than a chunk.
    QByteArray chunk(1 << 20, '\0');
    // The xorshift state must not be zero, as zero would only ever yield zero. It runs on from
    // chunk to chunk, and the fixed start gives the same bytes on each run.
    quint32 state = 2463534242u;
    for (int i = 0; i < 1024; ++i) {
        for (char &byte : chunk) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = char(state);
        }
        if (video.write(chunk) != chunk.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(videoPath));
            return 1;
        }
    }
    // Closing flushes what is still buffered; a write after backdate() would renew the
    // modification time.
    video.close();
    if (!backdate(imagePath) || !backdate(videoPath))
        return 1;
    std::printf("made %s and a 1 GiB %s\n", qPrintable(imagePath), qPrintable(videoPath));
    return 0;
}

// Everything up to the "ready" line blocks in turn, so scanning and thumbnails are over before a
// client is told to begin.
int serve(QCoreApplication &app, const QString &dir, quint16 port)
{
    auto db = DatabaseService::open(QDir(dir).filePath(DatabaseService::fileName));
    if (!db) {
        std::fprintf(stderr, "cannot open database: %s\n", qPrintable(db.error().message));
        return 1;
    }
    // The temporary shared pointer lives to the end of this statement, and result() waits within
    // it, so the scanner is held until the scan is done.
    const Result<ScanResult> scanned = std::make_shared<ScannerService>(dir, *db)->scan().result();
    if (!scanned) {
        std::fprintf(stderr, "scan failed: %s\n", qPrintable(scanned.error().message));
        return 1;
    }
    // A failed read counts as an empty list.
    const QList<MediaItem> items = (*db)->getAllMedia().result().value_or(QList<MediaItem>());
    auto thumbnails = std::make_shared<ThumbnailService>(dir);
    QString thumbnailId, videoId;
    for (const MediaItem &item : items) {
        thumbnails->generateThumbnail(item).waitForFinished();
        // The first item gives the thumbnail's id and the first with a video gives the video's;
        // both may be the same item.
        if (thumbnailId.isEmpty())
            thumbnailId = item.id();
        if (videoId.isEmpty() && item.hasVideo)
            videoId = item.id();
    }

    CompanionServer server(QDir(dir).filePath(u'.' + CompanionServer::devicesFileName), nullptr, port);
    server.setAdvertising(false);
    server.configure(*db, dir, thumbnails);
    server.start();
    if (!server.isRunning())
        return 1;
    // Pairs in-process with the server's own current code, so no pairing request goes over the
    // network.
    const Result<QString> token = server.pairingManager().validateCode(
        server.activePairingCode(), QStringLiteral("companion_bench"), QStringLiteral("127.0.0.1"));
    if (!token)
        return 1;
    std::printf("token=%s\nthumbnail=/media/%s/thumbnail\nvideo=/media/%s/video\nready\n", qPrintable(*token),
                qPrintable(thumbnailId), qPrintable(videoId));
    // Output to a pipe or file is buffered in full, and exec() does not return while serving, so
    // without the flush a waiting script would not see "ready".
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's name counts as args[0]; the size is tested first so that the indexing stays in
    // range.
    if (args.size() == 3 && args[1] == QLatin1String("make"))
        return make(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("serve"))
        return serve(app, args[2], quint16(args[3].toUInt()));
    std::fprintf(stderr, "usage: companion_bench make DIR | serve DIR PORT\n");
    return 2;
}
