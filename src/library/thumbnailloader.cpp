#include "library/thumbnailloader.h"

#include "library/thumbnailservice.h"

#include <QFutureWatcher>

#include <algorithm>

ThumbnailLoader::ThumbnailLoader(std::shared_ptr<ThumbnailService> thumbnailService, QObject *parent)
    : QObject(parent)
    , m_thumbnailService(std::move(thumbnailService))
{
    m_clock.start();
    m_rested.setSingleShot(true);
    m_rested.setTimerType(Qt::PreciseTimer);  // never before the view has rested
    connect(&m_rested, &QTimer::timeout, this, &ThumbnailLoader::drainPending);
}

bool ThumbnailLoader::viewMovingFast() const
{
    const qint64 now = m_clock.elapsed();
    const auto recent = std::count_if(m_recentCancels.begin(), m_recentCancels.end(),
                                      [&](qint64 at) { return now - at < paceWindow.count(); });
    return recent >= fastCancels;
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Nobody may be left waiting: the generations' continuations die with us.
    for (const Request &r : m_running)
        finish(r.promise, std::nullopt);
    for (const Request &r : m_pending)
        finish(r.promise, std::nullopt);
}

void ThumbnailLoader::finish(const Promise &promise, std::optional<QImage> image)
{
    promise->addResult(std::move(image));
    promise->finish();
}

QFuture<std::optional<QImage>> ThumbnailLoader::load(MediaItem item)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Pictures held in memory are decoded too, so they take the same road.
    m_cancelledIds.remove(item.id());  // asked for again: serve it
    auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
    promise->start();
    QFuture<std::optional<QImage>> future = promise->future();
    m_pending.push_back({item.id(), std::move(item), std::move(promise)});
    drainPending();
    return future;
}

void ThumbnailLoader::start(Request request)
{
    m_running.push_back(std::move(request));
    const auto running = std::prev(m_running.end());
    // A watcher owned by the loader: a generation that ends after the loader
    // is gone reports to no one (its waiting caller was finished then).
    auto *watcher = new QFutureWatcher<std::optional<QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, running] {
        watcher->deleteLater();
        const std::optional<QImage> image =
            watcher->future().resultCount() > 0 ? watcher->future().result() : std::nullopt;
        const Request done = std::move(*running);
        m_running.erase(running);
        finish(done.promise, m_cancelledIds.contains(done.id) ? std::nullopt : image);
        drainPending();
    });
    watcher->setFuture(m_thumbnailService->generateThumbnail(running->item));
}

void ThumbnailLoader::drainPending()
{
    const bool moving = viewMovingFast();
    const int limit = moving ? maxConcurrentWhileMoving : maxConcurrent;
    while (activeCount() < limit && !m_pending.empty()) {
        // Moving, the newest request is the one most likely still on the screen.
        const auto take = moving ? std::prev(m_pending.end()) : m_pending.begin();
        Request next = std::move(*take);
        m_pending.erase(take);
        if (m_cancelledIds.contains(next.id))
            finish(next.promise, std::nullopt);
        else
            start(std::move(next));
    }
}

void ThumbnailLoader::cancel(const QString &id)
{
    m_cancelledIds.insert(id);
    m_recentCancels.push_back(m_clock.elapsed());
    while (m_recentCancels.size() > size_t(fastCancels))
        m_recentCancels.pop_front();
    // Once the view rests, more generations may run.
    m_rested.start(paceWindow);
    const auto queued = std::find_if(m_pending.begin(), m_pending.end(), [&](const Request &r) { return r.id == id; });
    if (queued != m_pending.end()) {
        finish(queued->promise, std::nullopt);
        m_pending.erase(queued);
    }
}
