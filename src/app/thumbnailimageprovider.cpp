#include "app/thumbnailimageprovider.h"

#include "library/thumbnailloader.h"
#include "library/thumbnailservice.h"

#include <QHash>
#include <QMutex>
#include <QQuickTextureFactory>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace {

std::atomic<quint64> requestedCount{0};
std::atomic<quint64> cancelledCount{0};
std::atomic<quint64> loadedCount{0};

// One picture on its way. The engine deletes the response on its thread
// while the answer may be arriving on the GUI thread: the lock keeps the two
// apart, and an answer for a response already gone is dropped.
class PictureResponse : public QQuickImageResponse
{
public:
    struct Link
    {
        QMutex mutex;
        PictureResponse *response = nullptr;
        // Set and read on the GUI thread:
        bool cancelled = false;
        bool waiting = false;  // this response's request is with the loader
    };

    PictureResponse()
        : m_link(std::make_shared<Link>())
    {
        m_link->response = this;
    }

    ~PictureResponse() override
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

protected:
    static void deliver(const std::shared_ptr<Link> &link, const QImage &image)
    {
        QMutexLocker lock(&link->mutex);
        if (!link->response)
            return;
        link->response->m_image = image;
        emit link->response->finished();
    }

    const std::shared_ptr<Link> m_link;

private:
    QImage m_image;
};

// A tile's stand-in while its thumbnail is being made (see
// ThumbnailService::standIn()): read at once, beside the thumbnails' queue.
class StandInResponse : public PictureResponse
{
public:
    StandInResponse(QObject *context, ThumbnailImageProvider::LoaderSource loaderSource,
                    ThumbnailImageProvider::ItemSource itemSource, const QString &id)
        : m_context(context)
    {
        QMetaObject::invokeMethod(
            context,
            [link = m_link, context, loaderSource, itemSource, id] {
                const std::shared_ptr<ThumbnailLoader> loader = loaderSource ? loaderSource() : nullptr;
                const std::optional<MediaItem> item = itemSource ? itemSource(id) : std::nullopt;
                if (!loader || !item || link->cancelled)
                    return deliver(link, {});
                QtConcurrent::run([service = loader->thumbnailService(), item = *item] { return service->standIn(item); })
                    .then(context, [link](const std::optional<QImage> &image) { deliver(link, image.value_or(QImage())); });
            },
            Qt::QueuedConnection);
    }

    void cancel() override
    {
        QMetaObject::invokeMethod(m_context, [link = m_link] { link->cancelled = true; }, Qt::QueuedConnection);
    }

private:
    QObject *const m_context;  // lives as long as the engine
};

// One thumbnail on its way, through the active library's loader.
class ThumbnailResponse : public PictureResponse
{
public:
    // Requests per item id still waiting for the loader (GUI thread only).
    using Waiting = std::shared_ptr<QHash<QString, int>>;

    ThumbnailResponse(QObject *context, ThumbnailImageProvider::LoaderSource loaderSource,
                      ThumbnailImageProvider::ItemSource itemSource, Waiting waiting, QString id)
        : m_context(context)
        , m_loaderSource(loaderSource)
        , m_waiting(waiting)
        , m_id(std::move(id))
    {
        QMetaObject::invokeMethod(
            context,
            [link = m_link, context, loaderSource, itemSource, waiting, id = m_id] {
                const std::shared_ptr<ThumbnailLoader> loader = loaderSource ? loaderSource() : nullptr;
                const std::optional<MediaItem> item = itemSource ? itemSource(id) : std::nullopt;
                if (!loader || !item || link->cancelled)
                    return deliver(link, {});
                ++(*waiting)[id];
                link->waiting = true;
                loader->load(*item).then(context, [link, waiting, id](const std::optional<QImage> &image) {
                    link->waiting = false;
                    if (--(*waiting)[id] <= 0)
                        waiting->remove(id);
                    if (image && !image->isNull())
                        loadedCount.fetch_add(1, std::memory_order_relaxed);
                    deliver(link, image.value_or(QImage()));
                });
            },
            Qt::QueuedConnection);
    }

    void cancel() override
    {
        cancelledCount.fetch_add(1, std::memory_order_relaxed);
        // The loader drops a queued request at once (its future then ends
        // with nothing, which still finishes this response). Its requests are
        // known by item id only: a cancel that comes once this response's own
        // request has ended (a tile rebuilt for the same item asked again
        // meanwhile), or while another tile waits for the same item, would
        // take that one's picture away, so it then changes nothing.
        QMetaObject::invokeMethod(
            m_context,
            [link = m_link, loaderSource = m_loaderSource, waiting = m_waiting, id = m_id] {
                link->cancelled = true;
                if (!link->waiting || waiting->value(id) > 1)
                    return;
                if (const auto loader = loaderSource ? loaderSource() : nullptr)
                    loader->cancel(id);
            },
            Qt::QueuedConnection);
    }

private:
    QObject *const m_context;  // lives as long as the engine
    const ThumbnailImageProvider::LoaderSource m_loaderSource;
    const Waiting m_waiting;
    const QString m_id;
};

} // namespace

ThumbnailImageProvider::ThumbnailImageProvider(QObject *context, LoaderSource loader, ItemSource item)
    : m_context(context)
    , m_loader(std::move(loader))
    , m_item(std::move(item))
    , m_waiting(std::make_shared<QHash<QString, int>>())
{
}

QQuickImageResponse *ThumbnailImageProvider::requestImageResponse(const QString &id, const QSize &)
{
    if (id.startsWith(standInPrefix))
        return new StandInResponse(m_context, m_loader, m_item, id.mid(standInPrefix.size()));
    requestedCount.fetch_add(1, std::memory_order_relaxed);
    return new ThumbnailResponse(m_context, m_loader, m_item, m_waiting, id);
}

ThumbnailImageProvider::Counters ThumbnailImageProvider::counters()
{
    return {requestedCount.load(std::memory_order_relaxed), cancelledCount.load(std::memory_order_relaxed),
            loadedCount.load(std::memory_order_relaxed)};
}
