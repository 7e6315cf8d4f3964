#include "library/filewatcher.h"

#include "shared/log.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

namespace {

std::atomic<FileWatcher::Method> s_method = FileWatcher::Method::automatic;
std::atomic<qint64> s_pollMs = FileWatcher::pollInterval.count();

} // namespace

void FileWatcher::setMethod(Method method, std::chrono::milliseconds interval)
{
    s_method = method;
    s_pollMs = interval.count();
}

bool FileWatcher::isOnNetworkFileSystem(const QString &path)
{
    struct statfs fs{};
    if (statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return false;
    switch (static_cast<quint32>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs, gvfs, NAS clients, ...)
    case 0x01021997:  // 9P (shared folders of virtual machines)
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
        return true;
    default:
        return false;
    }
}

void FileWatcher::startOnQueue()
{
    if (m_source || m_poll)
        return;  // already watching
    const Method method = s_method;
    const bool polled =
        method == Method::polling || (method == Method::automatic && isOnNetworkFileSystem(m_directory));
    if (!(polled ? startPolling() : startNotifications())) {
        logLine(QStringLiteral("FileWatcher: Failed to open directory ") + m_directory);
        return;
    }
    if (polled && method == Method::automatic)
        logLine(QStringLiteral("FileWatcher: ") + m_directory + QStringLiteral(" is on a network file system; "
                "checking it for changes every %1 s").arg(s_pollMs / 1000.0));
}

void FileWatcher::makeDebounceTimer()
{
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
}

bool FileWatcher::startNotifications()
{
    // Entry changes only: IN_MODIFY and IN_CLOSE_WRITE, which report writes to
    // the files inside, are left out on purpose. The folder itself going
    // (renamed, deleted, its file system unmounted) counts too: the scan that
    // follows finds it missing.
    constexpr uint32_t mask =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, QFile::encodeName(m_directory).constData(), mask) < 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    m_fileDescriptor = fd;
    makeDebounceTimer();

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
    return true;
}

namespace {

// The folder's modification and change times in one number; 0 when unreadable.
qint64 folderTimes(const QByteArray &path)
{
    struct stat st{};
    if (stat(path.constData(), &st) != 0)
        return 0;
    return (qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec) * 31
         + qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

} // namespace

bool FileWatcher::startPolling()
{
    m_folderTimes = folderTimes(QFile::encodeName(m_directory));
    const std::optional<quint64> names = fingerprint();
    if (!names)
        return false;
    m_fingerprint = *names;
    m_checksSinceFull = 0;
    makeDebounceTimer();
    m_poll = new QTimer(m_context);
    QObject::connect(m_poll, &QTimer::timeout, m_context, [this] { poll(); });
    m_poll->start(std::chrono::milliseconds(s_pollMs.load()));
    return true;
}

void FileWatcher::poll()
{
    // The folder's dates change with its entries on most servers; all names
    // are compared when they did, and now and then in any case.
    const qint64 times = folderTimes(QFile::encodeName(m_directory));
    if (times == m_folderTimes && ++m_checksSinceFull < fullCheckEvery)
        return;
    m_folderTimes = times;
    m_checksSinceFull = 0;
    const std::optional<quint64> names = fingerprint();
    if (!names || *names == m_fingerprint)
        return;
    m_fingerprint = *names;
    handleChange();
}

std::optional<quint64> FileWatcher::fingerprint() const
{
    DIR *dir = opendir(QFile::encodeName(m_directory).constData());
    if (!dir)
        return std::nullopt;
    QList<QByteArray> ignored;
    for (const QString &prefix : m_ignoredNamePrefixes)
        ignored << QFile::encodeName(prefix);
    // Names in any order: a sum and a count of well-mixed hashes.
    quint64 sum = 0, count = 0;
    while (const dirent *entry = readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (std::any_of(ignored.cbegin(), ignored.cend(), [&](const QByteArray &p) { return name.startsWith(p); }))
            continue;
        quint64 hash = qHash(name, 0x51ed2701a3f4c9b7ULL);
        hash ^= hash >> 31;
        hash *= 0x9e3779b97f4a7c15ULL;
        sum += hash ^ (hash >> 29);
        ++count;
    }
    closedir(dir);
    return sum * 0x100000001b3ULL + count;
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
    if (!m_debounceWorkItem)
        return;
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
    delete m_poll;
    m_poll = nullptr;
    if (m_fileDescriptor >= 0) {
        close(m_fileDescriptor);
        m_fileDescriptor = -1;
    }
}
