#include "app/thumbnailimageprovider.h"

#include "library/thumbnailloader.h"

#include <QMutex>
#include <QQuickTextureFactory>

namespace {

// One thumbnail on its way. The engine deletes the response on its thread
// while the answer may be arriving on the GUI thread: the lock keeps the two
// apart, and an answer for a response already gone is dropped.
class ThumbnailResponse : public QQuickImageResponse
{
public:
    struct Link
    {
        QMutex mutex;
        ThumbnailResponse *response = nullptr;
    };

    ThumbnailResponse(QObject *context, ThumbnailImageProvider::LoaderSource loaderSource,
                      ThumbnailImageProvider::ItemSource itemSource, QString id)
        : m_link(std::make_shared<Link>())
        , m_context(context)
        , m_loaderSource(loaderSource)
        , m_id(std::move(id))
    {
        m_link->response = this;
        QMetaObject::invokeMethod(
            context,
            [link = m_link, context, loaderSource, itemSource, id = m_id] {
                const std::shared_ptr<ThumbnailLoader> loader = loaderSource ? loaderSource() : nullptr;
                const std::optional<MediaItem> item = itemSource ? itemSource(id) : std::nullopt;
                if (!loader || !item)
                    return deliver(link, {});
                loader->load(*item).then(context, [link](const std::optional<QImage> &image) {
                    deliver(link, image.value_or(QImage()));
                });
            },
            Qt::QueuedConnection);
    }

    ~ThumbnailResponse() override
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    void cancel() override
    {
        // The loader drops a queued request at once (its future then ends
        // with nothing, which still finishes this response).
        QMetaObject::invokeMethod(
            m_context,
            [loaderSource = m_loaderSource, id = m_id] {
                if (const auto loader = loaderSource ? loaderSource() : nullptr)
                    loader->cancel(id);
            },
            Qt::QueuedConnection);
    }

private:
    static void deliver(const std::shared_ptr<Link> &link, const QImage &image)
    {
        QMutexLocker lock(&link->mutex);
        if (!link->response)
            return;
        link->response->m_image = image;
        emit link->response->finished();
    }

    const std::shared_ptr<Link> m_link;
    QObject *const m_context;  // lives as long as the engine
    const ThumbnailImageProvider::LoaderSource m_loaderSource;
    const QString m_id;
    QImage m_image;
};

} // namespace

ThumbnailImageProvider::ThumbnailImageProvider(QObject *context, LoaderSource loader, ItemSource item)
    : m_context(context)
    , m_loader(std::move(loader))
    , m_item(std::move(item))
{
}

QQuickImageResponse *ThumbnailImageProvider::requestImageResponse(const QString &id, const QSize &)
{
    return new ThumbnailResponse(m_context, m_loader, m_item, id);
}
