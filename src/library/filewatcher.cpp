#include "library/filewatcher.h"

#include "shared/log.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

FileWatcher::FileWatcher(QString directory, std::chrono::milliseconds debounceInterval, Handler onChange)
    : m_directory(std::move(directory))
    , m_debounceInterval(debounceInterval)
    , m_onChange(std::move(onChange))
{
    m_syncQueue.setObjectName(QStringLiteral("FileWatcher.sync"));
    m_context = new QObject;
    m_context->moveToThread(&m_syncQueue);
    m_syncQueue.start();
}

FileWatcher::~FileWatcher()
{
    runOnSyncQueue([this] {
        stopOnQueue();
        delete m_context;
        m_context = nullptr;
    });
    m_syncQueue.quit();
    m_syncQueue.wait();
}

void FileWatcher::runOnSyncQueue(const std::function<void()> &work)
{
    if (QThread::currentThread() == &m_syncQueue)
        work();
    else
        QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

void FileWatcher::start()
{
    runOnSyncQueue([this] {
        m_stopRequested = false;
        startOnQueue();
    });
}

void FileWatcher::stop()
{
    m_stopRequested = true;
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            if (m_stopRequested)  // not started again meanwhile
                stopOnQueue();
        },
        Qt::QueuedConnection);
}

void FileWatcher::startOnQueue()
{
    if (m_source)
        return;  // already watching
    // Entry changes only: IN_MODIFY and IN_CLOSE_WRITE, which report writes to
    // the files inside, are left out on purpose.
    constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, QFile::encodeName(m_directory).constData(), mask) < 0) {
        if (fd >= 0)
            close(fd);
        logLine(QStringLiteral("FileWatcher: Failed to open directory ") + m_directory);
        return;
    }
    m_fileDescriptor = fd;

    m_debounceWorkItem = new QTimer(m_context);
    m_debounceWorkItem->setSingleShot(true);
    m_debounceWorkItem->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_debounceWorkItem, &QTimer::timeout, m_context, [this] {
        if (m_stopRequested)
            return;
        // The answer comes back to this thread; it is dropped when the
        // watcher (its context object) is gone by then.
        m_onChange().then(m_context, [this](FollowUp again) {
            if (again && m_debounceWorkItem && !m_stopRequested)
                m_debounceWorkItem->start(*again);
        });
    });

    m_source = new QSocketNotifier(fd, QSocketNotifier::Read, m_context);
    QObject::connect(m_source, &QSocketNotifier::activated, m_context, [this] {
        // Drain the queued events. Which entry changed does not matter, only
        // that one did that is not on the ignore list.
        alignas(inotify_event) char buffer[8192];
        bool relevant = false;
        ssize_t length;
        while ((length = read(m_fileDescriptor, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                relevant |= event->len == 0 || !isIgnored(QFile::decodeName(event->name));
            }
        }
        if (relevant)
            handleChange();
    });
}

void FileWatcher::scheduleChange(std::chrono::milliseconds delay)
{
    // Queued, not blocking: callers need not wait for the watcher's thread.
    QMetaObject::invokeMethod(
        m_context,
        [this, delay] {
            if (m_debounceWorkItem)
                m_debounceWorkItem->start(delay);
        },
        Qt::QueuedConnection);
}

void FileWatcher::setIgnoredNamePrefixes(QStringList prefixes)
{
    runOnSyncQueue([&] { m_ignoredNamePrefixes = std::move(prefixes); });
}

bool FileWatcher::isIgnored(const QString &name) const
{
    return std::any_of(m_ignoredNamePrefixes.cbegin(), m_ignoredNamePrefixes.cend(),
                       [&](const QString &prefix) { return name.startsWith(prefix); });
}

void FileWatcher::handleChange()
{
    // Trailing edge: every event restarts the quiet period, so a burst gives
    // one call, one interval after its last event.
    m_debounceWorkItem->start(m_debounceInterval);
}

void FileWatcher::stopOnQueue()
{
    delete m_debounceWorkItem;  // a pending call dies with its timer
    m_debounceWorkItem = nullptr;
    delete m_source;
    m_source = nullptr;
    if (m_fileDescriptor >= 0) {
        close(m_fileDescriptor);
        m_fileDescriptor = -1;
    }
}
