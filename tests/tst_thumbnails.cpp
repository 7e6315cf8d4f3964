// Thumbnails: size, orientation, formats, the cache and file reuse, and the
// loader's throttling and cancellation.

#include "library/thumbnailloader.h"
#include "library/thumbnailservice.h"
#include "testsupport.h"

#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

using namespace testsupport;

namespace {

MediaItem itemFor(const QString &fileName)
{
    const QString base = fileName.section(u'.', 0, -2);
    MediaItem item = makeItem(base);
    item.setImageExtension(fileName.section(u'.', -1).toLower());
    item.setImagePath(fileName);
    return item;
}

// A landscape image, left half red and right half blue.
QImage twoColours(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

void writeImage(const QString &path, const QImage &image, const char *format)
{
    QImageWriter writer(path, format);
    writer.setQuality(95);
    QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
}

// A 1x1 GIF with two frames: red, then blue.
QByteArray twoFrameGif()
{
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);  // 2-colour global table
    gif += QByteArray("\xff\x00\x00\x00\x00\xff", 6);           // red, blue
    const QByteArray frame("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    gif += frame + QByteArray("\x02\x02\x44\x01\x00", 5);  // index 0
    gif += frame + QByteArray("\x02\x02\x4c\x01\x00", 5);  // index 1
    gif += ';';
    return gif;
}

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

// Generations that finish only when the test says so.
class ControlledService : public ThumbnailService
{
public:
    using ThumbnailService::ThumbnailService;
    QFuture<std::optional<QImage>> generateThumbnail(MediaItem item) override
    {
        started << item.id();
        auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
        promise->start();
        running.insert(item.id(), promise);
        return promise->future();
    }
    void complete(const QString &id)
    {
        const auto promise = running.take(id);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::green);
        promise->addResult(image);
        promise->finish();
    }
    QStringList started;
    QHash<QString, std::shared_ptr<QPromise<std::optional<QImage>>>> running;
};

// Six loads asked of one loader over controlled generations.
struct SixLoads
{
    explicit SixLoads(const QString &folder)
        : service(std::make_shared<ControlledService>(folder))
        , loader(service)
    {
        for (int i = 0; i < 6; ++i) {
            items << makeItem(QString::number(i));
            futures << loader.load(items.last());
        }
    }
    std::shared_ptr<ControlledService> service;
    ThumbnailLoader loader;
    QList<MediaItem> items;
    QList<QFuture<std::optional<QImage>>> futures;
};

} // namespace

class TestThumbnails : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
    }

    void sizesAndFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("4000x3000 JPEG") << "photo.jpg" << QSize(4000, 3000) << QSize(344, 258);
        QTest::newRow("portrait PNG") << "tall.png" << QSize(600, 1200) << QSize(172, 344);
        QTest::newRow("small is not enlarged") << "small.png" << QSize(100, 50) << QSize(100, 50);
        QTest::newRow("WebP") << "pic.webp" << QSize(688, 344) << QSize(344, 172);
    }

    void sizesAndFile()
    {
        QFETCH(QString, file);
        QFETCH(QSize, original);
        QFETCH(QSize, expected);
        const QByteArray format = QFileInfo(file).suffix().toLatin1();
        if (!QImageWriter::supportedImageFormats().contains(format))
            QSKIP("no image plugin for this format");
        writeImage(m_tmp->filePath(file), twoColours(original.width(), original.height()), format.constData());

        auto service = std::make_shared<ThumbnailService>(m_tmp->path());
        const MediaItem item = itemFor(file);
        const std::optional<QImage> thumb = service->makeThumbnail(item);
        QVERIFY(thumb);
        QCOMPARE(thumb->size(), expected);
        QVERIFY(near(thumb->pixelColor(2, expected.height() / 2), Qt::red));
        QVERIFY(near(thumb->pixelColor(expected.width() - 3, expected.height() / 2), Qt::blue));

        // The stored file: a JPEG of the same size, named after the base name.
        const QString stored = m_tmp->filePath(".thumbnails/" + item.filename() + ".jpg");
        QCOMPARE(service->thumbnailPath(item), stored);
        QImageReader reader(stored);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), expected);
    }

    void orientationIsApplied()
    {
        // Stored 400x200 (red left, blue right) with "rotate 90 clockwise":
        // upright it is 200x400 with red on top.
        QFile file(m_tmp->filePath("turned.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jpegWithExif(twoColours(400, 200), 6));
        file.close();

        auto service = std::make_shared<ThumbnailService>(m_tmp->path());
        const std::optional<QImage> thumb = service->makeThumbnail(itemFor("turned.jpg"));
        QVERIFY(thumb);
        QCOMPARE(thumb->size(), QSize(172, 344));
        QVERIFY(near(thumb->pixelColor(86, 10), Qt::red));
        QVERIFY(near(thumb->pixelColor(86, 334), Qt::blue));
        QCOMPARE(QImageReader(service->thumbnailPath(itemFor("turned.jpg"))).size(), QSize(172, 344));
    }

    void gifGivesItsFirstFrame()
    {
        QFile file(m_tmp->filePath("anim.gif"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(twoFrameGif());
        file.close();
        QCOMPARE(QImageReader(file.fileName()).imageCount(), 2);

        auto service = std::make_shared<ThumbnailService>(m_tmp->path());
        const std::optional<QImage> thumb = service->makeThumbnail(itemFor("anim.gif"));
        QVERIFY(thumb);
        QCOMPARE(thumb->size(), QSize(1, 1));
        QVERIFY(near(thumb->pixelColor(0, 0), Qt::red));
    }

    void largeImages_data()
    {
        // Qt refuses images over 128 MB decoded by default; these are over it
        // and cannot be decoded at a reduced scale.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("100-megapixel greyscale PNG") << "large-100mp-gray.png" << QSize(344, 241);
        QTest::newRow("40-megapixel WebP") << "large-40mp.webp" << QSize(344, 215);
        QTest::newRow("40-megapixel GIF") << "large-40mp.gif" << QSize(344, 215);
    }

    void largeImages()
    {
        QFETCH(QString, file);
        QFETCH(QSize, expected);
        const QString data = qEnvironmentVariable("LUMIVANE_TEST_DATA");
        if (!QImageReader::supportedImageFormats().contains(QFileInfo(file).suffix().toLatin1()))
            QSKIP("no image plugin for this format");
        QVERIFY(QFile::copy(data + '/' + file, m_tmp->filePath(file)));
        auto service = std::make_shared<ThumbnailService>(m_tmp->path());
        const std::optional<QImage> thumb = service->makeThumbnail(itemFor(file));
        QVERIFY(thumb);
        QCOMPARE(thumb->size(), expected);
        QVERIFY(QFile::exists(service->thumbnailPath(itemFor(file))));
    }

    void imageClaimingTooManyPixelsIsRefused()
    {
        // 20000 x 20000 in a 139-byte file: not decoded at all.
        const QString file = "claims-400mp.png";
        QVERIFY(QFile::copy(qEnvironmentVariable("LUMIVANE_TEST_DATA") + '/' + file, m_tmp->filePath(file)));
        auto service = std::make_shared<ThumbnailService>(m_tmp->path());
        QVERIFY(!service->makeThumbnail(itemFor(file)));
    }

    void reuseWithoutDecoding()
    {
        writeImage(m_tmp->filePath("a.png"), twoColours(800, 400), "png");
        const MediaItem item = itemFor("a.png");
        auto service = std::make_shared<ThumbnailService>(m_tmp->path());
        QVERIFY(service->makeThumbnail(item));

        // The image becomes unreadable: the memory cache still answers...
        writeFile(m_tmp->path(), "a.png", "not an image any more");
        QCOMPARE(service->makeThumbnail(item)->size(), QSize(344, 172));
        // ...and so does the file, for a service with an empty cache.
        auto fresh = std::make_shared<ThumbnailService>(m_tmp->path());
        QVERIFY(!fresh->cached(item.id()));
        const std::optional<QImage> fromFile = awaitValue(fresh->generateThumbnail(item));
        QVERIFY(fromFile);
        QCOMPARE(fromFile->size(), QSize(344, 172));
        QVERIFY(fresh->cached(item.id()));
    }

    void unreadableGivesNothing()
    {
        auto service = std::make_shared<ThumbnailService>(m_tmp->path());
        QVERIFY(!service->makeThumbnail(itemFor("missing.png")));
        writeFile(m_tmp->path(), "broken.png", "garbage");
        QVERIFY(!service->makeThumbnail(itemFor("broken.png")));
        QVERIFY(!QFile::exists(m_tmp->filePath(".thumbnails/broken.jpg")));
    }

    void loaderQueuesInArrivalOrder()
    {
        SixLoads six(m_tmp->path());
        auto &[service, loader, items, futures] = six;
        QCOMPARE(service->started, ids(items.mid(0, 4)));
        QCOMPARE(loader.activeCount(), 4);
        QCOMPARE(loader.pendingCount(), 2);

        service->complete(items[2].id());
        QTRY_VERIFY(futures[2].isFinished());
        QVERIFY(futures[2].result().has_value());
        QCOMPARE(service->started, ids(items.mid(0, 5)));  // the oldest waiting one

        service->complete(items[0].id());
        QTRY_COMPARE(service->started, ids(items));
        for (int i : {1, 3, 4, 5})
            service->complete(items[i].id());
        for (auto &f : futures) {
            QTRY_VERIFY(f.isFinished());
            QVERIFY(f.result().has_value());
        }
        QCOMPARE(loader.activeCount(), 0);
    }

    void loaderCancellation()
    {
        SixLoads six(m_tmp->path());
        auto &[service, loader, items, futures] = six;

        // A queued request ends at once with nothing and never generates.
        loader.cancel(items[5].id());
        QVERIFY(futures[5].isFinished());
        QVERIFY(!futures[5].result().has_value());
        QCOMPARE(loader.pendingCount(), 1);

        // A running one completes, but its caller gets nothing.
        loader.cancel(items[0].id());
        service->complete(items[0].id());
        QTRY_VERIFY(futures[0].isFinished());
        QVERIFY(!futures[0].result().has_value());
        QCOMPARE(service->started, ids(items.mid(0, 5)));  // 4 took the freed place, 5 never started

        // Asked for again, it is served (queued until a place frees up).
        auto again = loader.load(items[5]);
        QCOMPARE(loader.pendingCount(), 1);
        service->complete(items[1].id());
        QTRY_COMPARE(service->started.last(), items[5].id());
        service->complete(items[5].id());
        QTRY_VERIFY(again.isFinished());
        QVERIFY(again.result().has_value());
    }

    // Cells leaving the view quickly (their requests cancelled) mean the view
    // is moving: one generation at a time, newest request first; once it has
    // rested, several again, oldest first.
    void loaderFollowsTheViewsPace()
    {
        auto service = std::make_shared<ControlledService>(m_tmp->path());
        ThumbnailLoader loader(service);
        QList<MediaItem> items;
        QList<QFuture<std::optional<QImage>>> futures;
        const auto load = [&](const QString &name) {
            items << makeItem(name);
            items.last().setId(name.toUpper());
            futures << loader.load(items.last());
        };
        for (const char *id : {"a", "b", "c", "d", "e", "f", "g"})
            load(id);
        QCOMPARE(service->started, QStringList({"A", "B", "C", "D"}));
        for (const char *id : {"E", "F", "G"})
            loader.cancel(id);  // scrolled past before they started
        QVERIFY(loader.viewMovingFast());
        for (const char *id : {"h", "i", "j"})
            load(id);
        for (const char *id : {"A", "B", "C"})
            service->complete(id);
        QTRY_VERIFY(futures[2].isFinished());
        QCOMPARE(loader.activeCount(), 1);  // D alone runs on
        for (const char *id : {"X", "Y", "Z"})
            loader.cancel(id);  // still moving
        service->complete("D");
        QTRY_COMPARE(service->started.size(), 5);
        QCOMPARE(service->started.last(), QStringLiteral("J"));  // the newest, not the oldest
        QCOMPARE(loader.activeCount(), 1);

        // At rest, the rest start together.
        QTRY_VERIFY(!loader.viewMovingFast());
        QTRY_COMPARE(service->started, QStringList({"A", "B", "C", "D", "J", "H", "I"}));
        QCOMPARE(loader.activeCount(), 3);
    }

    // Thumbnails are made on threads below the window's own.
    void decodersRunBelowTheWindow()
    {
        const int windowNice = getpriority(PRIO_PROCESS, pid_t(gettid()));
        QFuture<int> nice = ThumbnailService::onDecoderThread([] { return getpriority(PRIO_PROCESS, pid_t(gettid())); });
        QTRY_VERIFY(nice.isFinished());  // a wait for the result could run the work here instead
        QCOMPARE(nice.result(), std::min(19, windowNice + Background::niceSteps));
    }

    // A camera's JPEG carries a small picture in its EXIF data: it stands in,
    // upright, while the thumbnail is made; nothing stands in for other files
    // or once the thumbnail exists.
    void standInIsTheEmbeddedThumbnail()
    {
        const QByteArray small = jpegBytes(twoColours(160, 120));
        writeFile(m_tmp->path(), "camera.jpg", jpegWithExif(twoColours(1600, 1200), 6, small));
        writeFile(m_tmp->path(), "plain.jpg", jpegWithExif(twoColours(1600, 1200), 1));
        writeImage(m_tmp->filePath("other.png"), twoColours(1600, 1200), "png");
        auto service = std::make_shared<ThumbnailService>(m_tmp->path());

        const std::optional<QImage> standIn = service->standIn(itemFor("camera.jpg"));
        QVERIFY(standIn);
        QCOMPARE(standIn->size(), QSize(120, 160));  // turned as the image is
        QVERIFY(near(standIn->pixelColor(60, 10), Qt::red));  // the left half is now on top
        QVERIFY(near(standIn->pixelColor(60, 150), Qt::blue));
        QVERIFY(!service->standIn(itemFor("plain.jpg")));
        QVERIFY(!service->standIn(itemFor("other.png")));

        QVERIFY(service->makeThumbnail(itemFor("camera.jpg")));
        QVERIFY(!service->standIn(itemFor("camera.jpg")));
    }

    // EXIF data is outside input: a damaged segment gives nothing, never a
    // read outside it.
    void damagedExifGivesNothing_data()
    {
        const QByteArray small = jpegBytes(twoColours(16, 12));
        const QByteArray good = jpegWithExif(twoColours(64, 48), 1, small);
        const qsizetype tiff = good.indexOf(QByteArrayView("MM\0*", 4));
        const auto patched = [&](qsizetype at, QByteArray bytes) { return QByteArray(good).replace(at, bytes.size(), bytes); };
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("cut inside the segment") << good.left(tiff + 30);
        QTest::newRow("thumbnail past the segment") << patched(tiff + 8 + 18 + 2 + 12 + 8, QByteArray("\x7f\xff\xff\xff", 4));
        QTest::newRow("thumbnail longer than the segment") << patched(tiff + 8 + 18 + 2 + 24 + 8, QByteArray("\x00\x10\x00\x00", 4));
        QTest::newRow("directory past the segment") << patched(tiff + 4, QByteArray("\x7f\xff\xff\xff", 4));
        QTest::newRow("second directory past the segment") << patched(tiff + 8 + 14, QByteArray("\x7f\xff\xff\xff", 4));
        QTest::newRow("neither byte order") << patched(tiff, QByteArray("XX", 2));
        QTest::newRow("thumbnail bytes not a JPEG") << QByteArray(good).replace(small, QByteArray(small.size(), 'x'));
        QTest::newRow("segment length running off the file") << patched(2 + 2, QByteArray("\xff\xff", 2)).left(200);
        QTest::newRow("no JPEG at all") << QByteArray("GIF89a");
    }
    void damagedExifGivesNothing()
    {
        QFETCH(QByteArray, file);
        writeFile(m_tmp->path(), "damaged.jpg", file);
        QVERIFY(!ThumbnailService::embeddedThumbnail(m_tmp->filePath("damaged.jpg")));
    }

    void loaderGoingAwayFinishesEveryFuture()
    {
        auto service = std::make_shared<ControlledService>(m_tmp->path());
        QList<QFuture<std::optional<QImage>>> futures;
        {
            ThumbnailLoader loader(service);
            for (int i = 0; i < 6; ++i)
                futures << loader.load(makeItem(QString::number(i)));
        }
        for (auto &f : futures) {
            QVERIFY(f.isFinished());
            QCOMPARE(f.resultCount(), 1);
        }
    }

    void loaderAnswersFromTheCache()
    {
        writeImage(m_tmp->filePath("a.png"), twoColours(40, 20), "png");
        auto service = std::make_shared<ThumbnailService>(m_tmp->path());
        const MediaItem item = itemFor("a.png");
        QVERIFY(service->makeThumbnail(item));
        // Neither the image nor the stored file can answer any more: only memory can.
        writeFile(m_tmp->path(), "a.png", "not an image any more");
        QVERIFY(QFile::remove(service->thumbnailPath(item)));
        ThumbnailLoader loader(service);
        auto future = loader.load(item);
        QTRY_VERIFY(future.isFinished());  // decoded off the calling thread
        QVERIFY(future.result());
        QCOMPARE(future.result()->size(), QSize(40, 20));
    }

private:
    static QStringList ids(const QList<MediaItem> &items)
    {
        QStringList out;
        for (const MediaItem &i : items)
            out << i.id();
        return out;
    }
    template <typename T>
    static T awaitValue(QFuture<T> future)
    {
        future.waitForFinished();
        return future.result();
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
};

QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
