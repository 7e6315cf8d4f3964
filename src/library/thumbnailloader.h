#pragma once

#include "store/mediaitem.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <deque>
#include <list>
#include <memory>
#include <optional>

class ThumbnailService;

// Throttles thumbnail making for the gallery grid, and a request can be
// cancelled when its cell scrolls away. While the view rests, at most four
// generations run at once and the other requests wait in arrival order. While
// it moves fast (its cells leave the view, and their requests are cancelled,
// at `fastCancels` or more within `paceWindow`), one runs at a time and the
// newest request goes first: it is the one still on the screen. Lives on one
// thread (the GUI thread); call it there only. Every returned future finishes
// exactly once, with an image or with nothing (cancelled, unreadable, or the
// loader went away).
class ThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxConcurrent = 4;
    static constexpr int maxConcurrentWhileMoving = 1;
    static constexpr int fastCancels = 3;
    static constexpr std::chrono::milliseconds paceWindow{250};

    explicit ThumbnailLoader(std::shared_ptr<ThumbnailService> thumbnailService, QObject *parent = nullptr);
    ~ThumbnailLoader() override;

    QFuture<std::optional<QImage>> load(MediaItem item);
    // A queued request ends at once with nothing; a running one still fills
    // the cache and the file, but its caller gets nothing.
    void cancel(const QString &id);

    int activeCount() const { return int(m_running.size()); }
    int pendingCount() const { return int(m_pending.size()); }
    bool viewMovingFast() const;
    const std::shared_ptr<ThumbnailService> &thumbnailService() const { return m_thumbnailService; }

private:
    using Promise = std::shared_ptr<QPromise<std::optional<QImage>>>;
    struct Request
    {
        QString id;
        MediaItem item;
        Promise promise;
    };

    void start(Request request);
    void drainPending();
    static void finish(const Promise &promise, std::optional<QImage> image);

    const std::shared_ptr<ThumbnailService> m_thumbnailService;
    std::list<Request> m_running;
    std::list<Request> m_pending;
    QSet<QString> m_cancelledIds;
    std::deque<qint64> m_recentCancels;  // when, on m_clock, within the last paceWindow
    QElapsedTimer m_clock;
    QTimer m_rested;  // fires when the view has rested for paceWindow
};
