#include "import/grokfiledownloadservice.h"

#include "import/downloadnames.h"
#include "import/grokpage.h"
#include "import/pagesession.h"
#include "shared/log.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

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
    // `done` gets the failure's reason, or nothing when the file is in place.
    Transfer(QNetworkReply *reply, const QString &path, std::function<void(const QString &)> done)
        : QObject(reply->manager()), m_reply(reply), m_file(path), m_done(std::move(done))
    {
        m_reply->setReadBufferSize(readBufferSize);
        connect(m_reply, &QNetworkReply::readyRead, this, &Transfer::write);
        connect(m_reply, &QNetworkReply::finished, this, &Transfer::finish);
    }

private:
    void write()
    {
        if (!m_failure.isEmpty()) {
            m_reply->readAll();  // dropped until the abort takes effect
            return;
        }
        // An error page is not the file: nothing of it is kept.
        if (!hasSuccessStatus(m_reply))
            return giveUp(failureReason(m_reply));
        if (!m_file.isOpen() && !m_file.open(QIODevice::WriteOnly))
            return giveUp(writeFailure());
        const QByteArray chunk = m_reply->readAll();
        if (m_file.write(chunk) != chunk.size())
            giveUp(writeFailure());
    }

    QString writeFailure() const
    {
        // The file's own error text is often only "Unknown error": the
        // drive tells more.
        const QStorageInfo drive(QFileInfo(m_file.fileName()).absolutePath());
        const QString why = m_file.errorString();
        if ((drive.isValid() && drive.isReadOnly()) || why.contains(QLatin1String("Read-only"), Qt::CaseInsensitive)
            || why.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive))
            return QStringLiteral("Library folder not writable");
        if ((drive.isValid() && drive.bytesAvailable() < readBufferSize)
            || why.contains(QLatin1String("No space left"), Qt::CaseInsensitive))
            return QStringLiteral("Disk full");
        return QStringLiteral("Could not write the file: ") + why;
    }

    void giveUp(const QString &failure)
    {
        m_failure = failure;
        m_reply->readAll();
        // Not from inside the reply's own signal: the reply does not expect that.
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    void finish()
    {
        QString failure = m_failure;
        if (failure.isEmpty())
            failure = failureReason(m_reply);
        if (failure.isEmpty()) {
            write();  // whatever is left, and the file itself for an empty answer
            failure = m_failure;
            if (failure.isEmpty() && !m_file.commit())
                failure = writeFailure();
        } else if (m_file.isOpen()) {
            m_file.cancelWriting();
        }
        const auto done = std::move(m_done);
        m_reply->deleteLater();
        deleteLater();  // the unfinished temporary file goes with it
        done(failure);
    }

    QPointer<QNetworkReply> m_reply;
    QSaveFile m_file;
    std::function<void(const QString &)> m_done;
    QString m_failure;  // set once the transfer gave up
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
    Completed onItemCompleted)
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
                                    const Completed &onItemCompleted)
{
    auto done = [this, index, name = item.filename, onItemCompleted](const QString &failure) {
        const bool ok = failure.isEmpty();
        if (ok)
            ++m_succeeded;
        else
            logLine(QStringLiteral("GrokFileDownloadService: failed to download ") + name + QStringLiteral(": ")
                    + failure);
        ++m_finished;
        if (onItemCompleted)
            onItemCompleted(index, ok, failure);
        if (m_ending) {
            m_ending->finish();
            m_ending.reset();
        }
    };
    const QString refused = !DownloadNames::isPlainFileName(item.filename) ? QStringLiteral("Not a safe file name")
                            : !item.url.isValid()                          ? QStringLiteral("Not a valid address")
                                                                           : QString();
    if (!refused.isEmpty()) {
        // Reported from the event loop like any other ending, never from inside the start.
        QMetaObject::invokeMethod(this, [done, refused] { done(refused); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(item.url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    new Transfer(m_network->get(request), QDir(folder).filePath(item.filename), done);
}
