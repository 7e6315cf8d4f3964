// Thumbnails for the screens through the image provider: a real thumbnail
// made by the loader, an unknown item, and a dropped request that cancels the
// loader's queued request.

#include "app/thumbnailimageprovider.h"
#include "library/thumbnailloader.h"
#include "library/thumbnailservice.h"
#include "testsupport.h"

#include <QImageWriter>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// Generations that never end on their own.
class StuckService : public ThumbnailService
{
public:
    using ThumbnailService::ThumbnailService;
    // Gives back a future that has started but has no result. A test ends it by hand through held,
    // which lets it choose when, and in which order, generations finish.
    QFuture<std::optional<QImage>> generateThumbnail(MediaItem) override
    {
        auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
        promise->start();
        // The promise has to be kept: destroying an unfinished QPromise cancels its future, and
        // the loader would see the generation end.
        held << promise;
        return promise->future();
    }
    // In the order the generations began, so an index stands for the n-th one started.
    QList<std::shared_ptr<QPromise<std::optional<QImage>>>> held;
};

// Derives the id from the name in upper case. The image path is the bare file name, relative to
// the directory the service was given.
MediaItem itemFor(const QString &fileName)
{
    MediaItem item = makeItem(QFileInfo(fileName).completeBaseName());
    item.setId(item.filename().toUpper());
    item.setImagePath(fileName);
    return item;
}

// Returns a null image both when nothing finishes within five seconds and when the response ends
// without a picture. Call it before the event loop can deliver the finish, since the spy sees only
// later signals.
QImage waitForImage(QQuickImageResponse *response)
{
    QSignalSpy finished(response, &QQuickImageResponse::finished);
    if (!finished.wait(5000))
        return {};
    // The caller owns the factory that textureFactory returns, so it is freed here.
    std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
    return factory ? factory->image() : QImage();
}

} // namespace

// The tests play the part of the QML engine: they request a response, wait for its finished
// signal, and cancel or delete it at awkward moments. Where timing matters, StuckService replaces
// the real thumbnail service.
class TestThumbnailProvider : public QObject
{
    Q_OBJECT

private slots:
    void thumbnailsThroughTheLoader()
    {
        QTemporaryDir tmp;
        QImage wide(1000, 500, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QVERIFY(QImageWriter(tmp.filePath("wide.png")).write(wide));
        auto loader = std::make_shared<ThumbnailLoader>(std::make_shared<ThumbnailService>(tmp.path()));
        const MediaItem item = itemFor("wide.png");
        QObject context;
        // The provider gets two functions instead of fixed objects: one gives the loader, the
        // other finds an item by id. Both refer to locals here, so the provider is declared after
        // them and destroyed first.
        ThumbnailImageProvider provider(
            &context, [&] { return loader; },
            [&](const QString &id) { return id == item.id() ? std::optional(item) : std::nullopt; });

        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(item.id(), {}));
        const QImage image = waitForImage(response.get());
        QCOMPARE(image.size(), QSize(344, 172));  // an aspect ratio of 2 for its tile

        std::unique_ptr<QQuickImageResponse> unknown(provider.requestImageResponse("NOPE", {}));
        // An id the lookup does not know still ends in a finished response, just without a
        // picture.
        QVERIFY(waitForImage(unknown.get()).isNull());
    }

    // The stand-in comes beside the loader's queue, which it never enters.
    void standInBesideTheQueue()
    {
        QTemporaryDir tmp;
        QImage small(80, 60, QImage::Format_RGB32);
        small.fill(Qt::green);
        QImage large(800, 600, QImage::Format_RGB32);
        large.fill(Qt::red);
        // The green 80 by 60 picture is embedded in the red 800 by 600 one, so the size of the
        // result tells which of the two was used.
        writeFile(tmp.path(), "camera.jpg", jpegWithExif(large, 1, jpegBytes(small)));
        auto service = std::make_shared<StuckService>(tmp.path());
        auto loader = std::make_shared<ThumbnailLoader>(service);
        MediaItem item = itemFor("camera.jpg");
        item.setImageExtension(QStringLiteral("jpg"));
        QObject context;
        ThumbnailImageProvider provider(
            &context, [&] { return loader; },
            [&](const QString &id) { return id == item.id() ? std::optional(item) : std::nullopt; });

        std::unique_ptr<QQuickImageResponse> thumbnail(provider.requestImageResponse(item.id(), {}));
        QTRY_COMPARE(service->held.size(), 1);  // the thumbnail is on its way, and stays so
        std::unique_ptr<QQuickImageResponse> standIn(
            provider.requestImageResponse(ThumbnailImageProvider::standInPrefix + item.id(), {}));
        const QImage picture = waitForImage(standIn.get());
        // The size of the embedded picture, not 800 by 600. It arrives while the thumbnail of the
        // same item is still unfinished.
        QCOMPARE(picture.size(), QSize(80, 60));
        QCOMPARE(service->held.size(), 1);
        QCOMPARE(loader->pendingCount(), 0);

        std::unique_ptr<QQuickImageResponse> unknown(
            provider.requestImageResponse(ThumbnailImageProvider::standInPrefix + "NOPE", {}));
        QVERIFY(waitForImage(unknown.get()).isNull());
    }

    void droppedRequestCancelsTheQueuedLoad()
    {
        QTemporaryDir tmp;
        auto service = std::make_shared<StuckService>(tmp.path());
        auto loader = std::make_shared<ThumbnailLoader>(service);
        // With all the slots taken by generations that do not end, the next request has to wait in
        // the queue, where it can still be withdrawn.
        for (int i = 0; i < ThumbnailLoader::maxConcurrent; ++i)
            loader->load(makeItem(QString::number(i)));  // fill the running slots
        const MediaItem item = itemFor("queued.png");
        QObject context;
        ThumbnailImageProvider provider(
            &context, [&] { return loader; }, [&](const QString &) { return std::optional(item); });

        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(item.id(), {}));
        QTRY_COMPARE(loader->pendingCount(), 1);
        // Watching starts before the cancel, so the finish that follows from it cannot be missed.
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        response->cancel();
        QTRY_COMPARE(loader->pendingCount(), 0);
        QTRY_COMPARE(finished.size(), 1);  // a cancelled response still finishes
        QCOMPARE(service->held.size(), ThumbnailLoader::maxConcurrent);  // it never generated
        // Ends the generations that fill the slots, so none is left running when the test is over.
        for (auto &promise : service->held) {
            promise->addResult(std::nullopt);
            promise->finish();
        }
    }

    void tileRebuiltAtOnceKeepsItsPicture()
    {
        // The old tile's request is dropped after the new tile asked for the
        // same item: the new one must still get its picture.
        QTemporaryDir tmp;
        auto service = std::make_shared<StuckService>(tmp.path());
        auto loader = std::make_shared<ThumbnailLoader>(service);
        for (int i = 0; i < ThumbnailLoader::maxConcurrent; ++i)
            loader->load(makeItem(QString::number(i)));
        const MediaItem item = itemFor("again.png");
        QObject context;
        ThumbnailImageProvider provider(
            &context, [&] { return loader; }, [&](const QString &) { return std::optional(item); });
        std::unique_ptr<QQuickImageResponse> old(provider.requestImageResponse(item.id(), {}));
        std::unique_ptr<QQuickImageResponse> fresh(provider.requestImageResponse(item.id(), {}));
        // Two requests for the same item are two entries in the queue; the second is not merged
        // into the first.
        QTRY_COMPARE(loader->pendingCount(), 2);
        old->cancel();
        // Nothing has been generated for the fresh tile yet, so the spy still catches its only
        // finish.
        QSignalSpy finished(fresh.get(), &QQuickImageResponse::finished);
        // Leaves time for the cancel to reach the loader, so that a wrongly dropped request would
        // show in the next check.
        QTest::qWait(50);
        QCOMPARE(loader->pendingCount(), 2);  // nothing dropped for the fresh tile
        // Two running slots are freed, one for each waiting request. Generations 0 to 3 fill the
        // slots, so the queued ones become 4 and 5.
        service->held[0]->addResult(std::nullopt);
        service->held[0]->finish();
        service->held[1]->addResult(std::nullopt);
        service->held[1]->finish();
        QTRY_COMPARE(service->held.size(), 6);  // both queued requests generate
        // Ending number 5 is what finishes the fresh response, while number 4 is still open.
        service->held[5]->addResult(QImage(10, 5, QImage::Format_RGB32));
        service->held[5]->finish();
        QTRY_COMPARE(finished.size(), 1);
        std::unique_ptr<QQuickTextureFactory> factory(fresh->textureFactory());
        QCOMPARE(factory->image().size(), QSize(10, 5));
        // Numbers 0, 1 and 5 are done already; this ends the other three.
        for (int i = 2; i < 5; ++i) {
            service->held[i]->addResult(std::nullopt);
            service->held[i]->finish();
        }
    }

    void lateCancelLeavesTheNewRequestAlone()
    {
        // A tile's request ends, a tile rebuilt for the same item asks again,
        // and only then does the engine drop the first response (a scan that
        // adds items rebuilds the tiles of the known ones this way). The
        // second tile must get its picture.
        QTemporaryDir tmp;
        auto service = std::make_shared<StuckService>(tmp.path());
        auto loader = std::make_shared<ThumbnailLoader>(service);
        const MediaItem item = itemFor("known.png");
        QObject context;
        ThumbnailImageProvider provider(
            &context, [&] { return loader; }, [&](const QString &) { return std::optional(item); });

        std::unique_ptr<QQuickImageResponse> first(provider.requestImageResponse(item.id(), {}));
        // No slot is taken here, so the request goes straight to generation without waiting in the
        // queue.
        QTRY_COMPARE(service->held.size(), 1);
        service->held[0]->addResult(QImage(8, 4, QImage::Format_RGB32));
        service->held[0]->finish();
        QVERIFY(!waitForImage(first.get()).isNull());

        std::unique_ptr<QQuickImageResponse> second(provider.requestImageResponse(item.id(), {}));
        // The finished picture is not handed out again: the second request starts a generation of
        // its own.
        QTRY_COMPARE(service->held.size(), 2);
        // This response is already finished. If its cancel were matched by item alone, it would
        // hit the second request, which is for the same item.
        first->cancel();
        QTest::qWait(50);
        service->held[1]->addResult(QImage(8, 4, QImage::Format_RGB32));
        service->held[1]->finish();
        // The second picture arrives whole, so the late cancel did not reach its request.
        QCOMPARE(waitForImage(second.get()).size(), QSize(8, 4));
    }

    void responseGoneBeforeTheAnswer()
    {
        QTemporaryDir tmp;
        auto service = std::make_shared<StuckService>(tmp.path());
        auto loader = std::make_shared<ThumbnailLoader>(service);
        QObject context;
        const MediaItem item = itemFor("x.png");
        ThumbnailImageProvider provider(
            &context, [&] { return loader; }, [&](const QString &) { return std::optional(item); });
        // Deleted before the event loop runs, so the request is still to be passed on. It reaches
        // the service all the same, as the next line shows.
        delete provider.requestImageResponse(item.id(), {});
        QTRY_COMPARE(service->held.size(), 1);
        service->held[0]->addResult(QImage(4, 4, QImage::Format_RGB32));
        service->held[0]->finish();
        QTest::qWait(50);  // the answer finds no response and is dropped
    }
};

QTEST_MAIN(TestThumbnailProvider)
#include "tst_thumbnailprovider.moc"
