#pragma once

#include "store/mediaitem.h"

#include <QHash>
#include <QQuickAsyncImageProvider>

#include <functional>
#include <memory>
#include <optional>

class ThumbnailLoader;

// Thumbnails for the screens as "image://thumbnail/<item id>", made by the
// active library's ThumbnailLoader. When QML drops a request (its tile left
// the view), the loader's request for that id is cancelled. The engine asks
// from its image thread; the loader lives on the GUI thread, so every call to
// it is handed over there. "image://thumbnail/standin/<item id>" is the
// picture to show meanwhile (the JPEG's embedded one), or an empty image.
class ThumbnailImageProvider : public QQuickAsyncImageProvider
{
public:
    static inline const QString name = QStringLiteral("thumbnail");
    static inline const QString standInPrefix = QStringLiteral("standin/");

    using LoaderSource = std::function<std::shared_ptr<ThumbnailLoader>()>;
    using ItemSource = std::function<std::optional<MediaItem>(const QString &id)>;

    // Both sources are called on the GUI thread, where `context` lives.
    ThumbnailImageProvider(QObject *context, LoaderSource loader, ItemSource item);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // Counters for diagnostics, over every provider of the process: requests
    // made, requests the engine cancelled, and requests answered with a picture.
    struct Counters
    {
        quint64 requested = 0;
        quint64 cancelled = 0;
        quint64 loaded = 0;
    };
    static Counters counters();

private:
    QObject *m_context;
    LoaderSource m_loader;
    ItemSource m_item;
    std::shared_ptr<QHash<QString, int>> m_waiting;  // requests per item id (GUI thread)
};
