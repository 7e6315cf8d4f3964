#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>

class QSocketNotifier;
class QTimer;

// Notices that the entries of one folder changed (a file created, deleted, or
// renamed into or out of it) and, once the changes have been quiet for the
// debounce interval, calls onChange once. Rewriting a file in place and
// anything inside subfolders do not count. All state lives on the watcher's
// own thread "FileWatcher.sync", where onChange runs too.
//
// onChange may ask to be called once more after a delay even if nothing else
// changes, by returning that delay: a rescan that could not take everything
// yet (files still being written) uses it. A new change or stop() supersedes
// such a request. A handler with long work to do (a scan) returns a future of
// that answer and does the work elsewhere, so the watcher's thread is never
// held up and stop() never waits for it.
//
// The kernel reports changes of local folders (inotify). It knows nothing of
// changes another machine makes on a network share (NFS, SMB/CIFS) or behind
// a FUSE file system, so such a folder is checked for changes every
// pollInterval instead: its entries' names, when the folder's own dates
// changed, and all of them every fullCheckEvery checks in any case.
class FileWatcher
{
public:
    using FollowUp = std::optional<std::chrono::milliseconds>;
    using Handler = std::function<QFuture<FollowUp>()>;

    enum class Method { automatic, notifications, polling };
    static constexpr std::chrono::milliseconds pollInterval{2000};
    static constexpr int fullCheckEvery = 15;
    // How watchers started from now on watch, and how often polling looks
    // (for tests); automatic by default: polling on network and FUSE file systems.
    static void setMethod(Method method, std::chrono::milliseconds interval = pollInterval);
    // Whether the kernel cannot be trusted to report changes of this folder.
    static bool isOnNetworkFileSystem(const QString &path);

    FileWatcher(QString directory, std::chrono::milliseconds debounceInterval, Handler onChange);
    // A handler that answers at once: returns nothing or a FollowUp.
    template <typename F>
        requires(std::is_void_v<std::invoke_result_t<F>> || std::is_same_v<std::invoke_result_t<F>, FollowUp>)
    FileWatcher(QString directory, std::chrono::milliseconds debounceInterval, F onChange)
        : FileWatcher(std::move(directory), debounceInterval, Handler([onChange = std::move(onChange)] {
                          if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
                              onChange();
                              return QtFuture::makeReadyFuture(FollowUp());
                          } else {
                              return QtFuture::makeReadyFuture(onChange());
                          }
                      }))
    {
    }
    ~FileWatcher();  // as stop(), then ends the thread

    FileWatcher(const FileWatcher &) = delete;
    FileWatcher &operator=(const FileWatcher &) = delete;

    // start() runs synchronously on the watcher's thread. stop() returns at
    // once: no onChange call starts after it, and the watcher's own thread
    // releases the folder.
    void start();
    void stop();

    // Any thread: call onChange after `delay` as if a change had happened
    // then (unless a change or stop() comes first). Does nothing while stopped.
    void scheduleChange(std::chrono::milliseconds delay);

    // Entries whose names start with one of these are not watched: the
    // library's own database and its journal change on every write.
    void setIgnoredNamePrefixes(QStringList prefixes);

    const QString &directory() const { return m_directory; }

private:
    void runOnSyncQueue(const std::function<void()> &work);
    void startOnQueue();
    void stopOnQueue();
    void handleChange();
    bool isIgnored(const QString &name) const;
    void makeDebounceTimer();
    bool startNotifications();
    bool startPolling();
    void poll();
    // Of the names in the folder (the ignored ones left out); nothing when
    // the folder cannot be read.
    std::optional<quint64> fingerprint() const;

    const QString m_directory;
    const std::chrono::milliseconds m_debounceInterval;
    const Handler m_onChange;
    // Set by stop() at once, before the watcher's thread gets to stop.
    std::atomic<bool> m_stopRequested = false;

    QThread m_syncQueue;
    QObject *m_context = nullptr;  // lives on m_syncQueue

    // Touched on m_syncQueue only.
    QStringList m_ignoredNamePrefixes;
    int m_fileDescriptor = -1;
    QSocketNotifier *m_source = nullptr;
    QTimer *m_debounceWorkItem = nullptr;
    // Polling: the timer, and the folder's dates and names when last looked at.
    QTimer *m_poll = nullptr;
    qint64 m_folderTimes = 0;
    quint64 m_fingerprint = 0;
    int m_checksSinceFull = 0;
};
