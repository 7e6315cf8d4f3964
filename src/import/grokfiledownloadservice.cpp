#include "import/grokfiledownloadservice.h"

#include "import/downloadnames.h"
#include "import/grokpage.h"
#include "import/pagesession.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>

#include <chrono>

namespace {

// Holds at most this much of an answer in memory before it is written out.
constexpr qint64 readBufferSize = 1 << 20;

// Waits at least `duration`. Qt's default timers may fire up to 5 % early,
// and starts must be at least the pause apart.
QCoro::Task<> pause(std::chrono::nanoseconds duration)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 left = duration.count(); left > 0; left = duration.count() - clock.nsecsElapsed()) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds((left + 999'999) / 1'000'000));
        co_await qCoro(&timer, &QTimer::timeout);
    }
}

// The run's end when its service went away under it.
std::unexpected<Error> cancelled()
{
    return fail(Error{QStringLiteral("GrokFileDownloadService"), 1, QStringLiteral("Cancelled")});
}

}  // namespace

// One file on its way: the answer is written into a temporary file beside the
// final name as it arrives and renamed into place once it is complete.
class GrokFileDownloadService::Transfer : public QObject
{
public:
    // Made a child of the session, beside its reply: a reply must not outlive its session.
    Transfer(QNetworkReply *reply, const QString &path, std::function<void(bool)> done)
        : QObject(reply->manager()), m_reply(reply), m_file(path), m_done(std::move(done))
    {
        m_reply->setReadBufferSize(readBufferSize);
        connect(m_reply, &QNetworkReply::readyRead, this, &Transfer::write);
        connect(m_reply, &QNetworkReply::finished, this, &Transfer::finish);
    }

private:
    void write()
    {
        if (m_failed) {
            m_reply->readAll();  // dropped until the abort takes effect
            return;
        }
        // An error page is not the file: nothing of it is kept.
        if (!hasSuccessStatus(m_reply) || (!m_file.isOpen() && !m_file.open(QIODevice::WriteOnly)))
            return giveUp();
        const QByteArray chunk = m_reply->readAll();
        if (m_file.write(chunk) != chunk.size())
            giveUp();
    }

    void giveUp()
    {
        m_failed = true;
        m_reply->readAll();
        // Not from inside the reply's own signal: the reply does not expect that.
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    void finish()
    {
        bool ok = !m_failed && m_reply->error() == QNetworkReply::NoError && hasSuccessStatus(m_reply);
        if (ok) {
            write();  // whatever is left, and the file itself for an empty answer
            ok = !m_failed && m_file.commit();
        } else if (m_file.isOpen()) {
            m_file.cancelWriting();
        }
        const auto done = std::move(m_done);
        m_reply->deleteLater();
        deleteLater();  // the unfinished temporary file goes with it
        done(ok);
    }

    QPointer<QNetworkReply> m_reply;
    QSaveFile m_file;
    std::function<void(bool)> m_done;
    bool m_failed = false;
};

GrokFileDownloadService::GrokFileDownloadService(QObject *parent)
    : QObject(parent)
{
}

GrokFileDownloadService::~GrokFileDownloadService() = default;

QList<QNetworkCookie> GrokFileDownloadService::copyCookies(GrokPage *page)
{
    return page ? page->cookies() : QList<QNetworkCookie>{};
}

QCoro::Task<Result<GrokFileDownloadService::DownloadResult>> GrokFileDownloadService::download(
    QList<Item> items, QString folder, QList<QNetworkCookie> cookies, std::function<void(int)> onItemStarted,
    std::function<void(int, bool)> onItemCompleted)
{
    // This run's own session: the page's cookies go to these requests only.
    m_network = newPageSession(cookies, this);
    m_finished = 0;
    m_succeeded = 0;

    QPointer<GrokFileDownloadService> self(this);
    int waitedFor = 0;  // finished items already taken into account by the loop
    for (int i = 0; i < items.size(); ++i) {
        if (i >= maxConcurrent) {
            // Ten are in flight: the next one starts only after one of them ended.
            while (self && m_finished <= waitedFor)
                co_await nextEnding();
            if (!self)
                co_return cancelled();
            ++waitedFor;
        }
        if (i >= 1) {
            co_await pause(std::chrono::nanoseconds(rateLimitNs));
            if (!self)
                co_return cancelled();
        }
        if (onItemStarted)
            onItemStarted(i);
        start(i, items.at(i), folder, onItemCompleted);
    }
    while (self && m_finished < items.size())
        co_await nextEnding();
    if (!self)
        co_return cancelled();

    m_network->deleteLater();
    m_network = nullptr;
    co_return DownloadResult{m_succeeded, int(items.size()) - m_succeeded, int(items.size())};
}

QFuture<void> GrokFileDownloadService::nextEnding()
{
    // A future rather than a signal: endings that come close together must
    // wake the run once each time it waits, never twice.
    m_ending.emplace();
    m_ending->start();
    return m_ending->future();
}

void GrokFileDownloadService::start(int index, const Item &item, const QString &folder,
                                    const std::function<void(int, bool)> &onItemCompleted)
{
    auto done = [this, index, onItemCompleted](bool ok) {
        if (ok)
            ++m_succeeded;
        ++m_finished;
        if (onItemCompleted)
            onItemCompleted(index, ok);
        if (m_ending) {
            m_ending->finish();
            m_ending.reset();
        }
    };
    if (!DownloadNames::isPlainFileName(item.filename) || !item.url.isValid()) {
        // Reported from the event loop like any other ending, never from inside the start.
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(item.url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    new Transfer(m_network->get(request), QDir(folder).filePath(item.filename), done);
}
