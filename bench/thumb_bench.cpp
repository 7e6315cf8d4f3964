// Thumbnail making speed.
//
//   thumb_bench make N DIR   writes N 12-megapixel JPEG photos and N 6-megapixel
//                            PNG images with some texture into DIR
//   thumb_bench DIR          makes the thumbnail of every JPEG, PNG, WebP and GIF in DIR through
//                            ThumbnailService with no stored thumbnails, once on one
//                            thread and once through ThumbnailLoader, and prints images
//                            per second and milliseconds per image for each format;
//                            with vipsthumbnail on the PATH, its figures for the same
//                            files beside them (one thread: VIPS_CONCURRENCY=1).
//                            The one-thread pass works in DIR itself, as the application
//                            would: it first deletes the stored thumbnails of those
//                            images and leaves the new ones in DIR/.thumbnails.

#include "library/thumbnailloader.h"
#include "library/thumbnailservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>

namespace {

QImage texture(int width, int height, quint32 seed)
{
    // Gradients, shapes and a little noise: compresses like a photo, not like a flat fill.
    QImage image(width, height, QImage::Format_RGB32);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv(int(seed * 37 % 360), 160, 230));
    gradient.setColorAt(1, QColor::fromHsv(int(seed * 91 % 360), 200, 60));
    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(seed);
    for (int i = 0; i < 300; ++i) {
        painter.setBrush(QColor::fromRgb(random.generate()));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(random.bounded(width), random.bounded(height)), random.bounded(20, 300),
                            random.bounded(20, 300));
    }
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(16)) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255), qBound(0, qBlue(p) + n, 255));
        }
    }
    return image;
}

int make(int n, const QString &dir)
{
    QDir().mkpath(dir);
    for (int i = 0; i < n; ++i) {
        QImageWriter jpeg(QDir(dir).filePath(QStringLiteral("photo%1.jpg").arg(i)), "jpeg");
        jpeg.setQuality(90);
        QImageWriter png(QDir(dir).filePath(QStringLiteral("image%1.png").arg(i)), "png");
        if (!jpeg.write(texture(4000, 3000, quint32(i + 1))) || !png.write(texture(3000, 2000, quint32(i + 101)))) {
            std::fprintf(stderr, "cannot write into %s\n", qPrintable(dir));
            return 1;
        }
    }
    std::printf("made %d JPEG and %d PNG images in %s\n", n, n, qPrintable(dir));
    return 0;
}

MediaItem itemFor(const QFileInfo &file)
{
    MediaItem item;
    item.setId(file.fileName());
    item.setFilename(file.completeBaseName());
    item.setImagePath(file.fileName());
    item.setImageExtension(file.suffix().toLower());
    return item;
}

void report(const char *format, const char *how, int count, double ms)
{
    std::printf("%-4s %-28s %3d images  %7.1f images/s  %7.1f ms/image\n", format, how, count, count * 1000.0 / ms,
                ms / count);
}

// Links the images into a fresh folder, where no thumbnail is stored yet.
QString coldCopy(QTemporaryDir &scratch, const QFileInfoList &files, const char *label)
{
    const QString dir = scratch.filePath(QString::fromLatin1(label));
    QDir().mkpath(dir);
    for (const QFileInfo &f : files)
        QFile::link(f.absoluteFilePath(), QDir(dir).filePath(f.fileName()));
    return dir;
}

void benchFormat(const char *format, const QFileInfoList &files, QTemporaryDir &scratch)
{
    if (files.isEmpty())
        return;
    const int count = int(files.size());

    {  // one thread: the calling one, in the library folder itself
        auto service = std::make_shared<ThumbnailService>(files.first().absolutePath());
        for (const QFileInfo &f : files)
            QFile::remove(service->thumbnailPath(itemFor(f)));
        QElapsedTimer clock;
        clock.start();
        for (const QFileInfo &f : files)
            if (!service->makeThumbnail(itemFor(f)))
                std::fprintf(stderr, "failed: %s\n", qPrintable(f.fileName()));
        report(format, "ThumbnailService, 1 thread", count, clock.nsecsElapsed() / 1e6);
    }
    {  // the loader: up to 4 at once on the background executor
        auto service = std::make_shared<ThumbnailService>(coldCopy(scratch, files, "loader"));
        ThumbnailLoader loader(service);
        QElapsedTimer clock;
        clock.start();
        QList<QFuture<std::optional<QImage>>> futures;
        for (const QFileInfo &f : files)
            futures << loader.load(itemFor(f));
        for (auto &future : futures)
            while (!future.isFinished())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const QString how = QStringLiteral("ThumbnailLoader, %1 threads").arg(QThreadPool::globalInstance()->maxThreadCount());
        report(format, qPrintable(how), count, clock.nsecsElapsed() / 1e6);
    }

    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (vips.isEmpty())
        return;
    for (const bool oneThread : {true, false}) {
        const QString out = scratch.filePath(oneThread ? "vips1" : "vipsN");
        QDir().mkpath(out);
        QStringList args{"-s", "344", "-o", out + "/%s.jpg[Q=80]"};
        for (const QFileInfo &f : files)
            args << f.absoluteFilePath();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (oneThread)
            env.insert("VIPS_CONCURRENCY", "1");
        process.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        process.start(vips, args);
        process.waitForFinished(-1);
        report(format, oneThread ? "vipsthumbnail, 1 thread" : "vipsthumbnail, default threads", count,
               clock.nsecsElapsed() / 1e6);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "make")
        return make(args[2].toInt(), args[3]);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: thumb_bench make N DIR | thumb_bench DIR\n");
        return 2;
    }
    const QDir dir(args[1]);
    const QFileInfoList jpegs = dir.entryInfoList({"*.jpg", "*.jpeg", "*.JPG", "*.JPEG"}, QDir::Files, QDir::Name);
    const QFileInfoList pngs = dir.entryInfoList({"*.png", "*.PNG"}, QDir::Files, QDir::Name);
    const QFileInfoList webps = dir.entryInfoList({"*.webp", "*.WEBP"}, QDir::Files, QDir::Name);
    const QFileInfoList gifs = dir.entryInfoList({"*.gif", "*.GIF"}, QDir::Files, QDir::Name);
    QTemporaryDir scratch;
    benchFormat("JPEG", jpegs, scratch);
    benchFormat("PNG", pngs, scratch);
    benchFormat("WebP", webps, scratch);
    benchFormat("GIF", gifs, scratch);
    return 0;
}
