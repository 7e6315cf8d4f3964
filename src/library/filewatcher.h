#pragma once

#include <QString>
#include <QThread>

#include <chrono>
#include <functional>

class QSocketNotifier;
class QTimer;

// Notices that the entries of one folder changed (a file created, deleted, or
// renamed into or out of it) and, once the changes have been quiet for the
// debounce interval, calls onChange once. Rewriting a file in place and
// anything inside subfolders do not count. All state lives on the watcher's
// own thread "FileWatcher.sync", where onChange runs too.
class FileWatcher
{
public:
    FileWatcher(QString directory, std::chrono::milliseconds debounceInterval, std::function<void()> onChange);
    ~FileWatcher();  // as stop(), then ends the thread

    FileWatcher(const FileWatcher &) = delete;
    FileWatcher &operator=(const FileWatcher &) = delete;

    // Both run synchronously on the watcher's thread.
    void start();
    void stop();

    const QString &directory() const { return m_directory; }

private:
    void runOnSyncQueue(const std::function<void()> &work);
    void startOnQueue();
    void stopOnQueue();
    void handleChange();

    const QString m_directory;
    const std::chrono::milliseconds m_debounceInterval;
    const std::function<void()> m_onChange;

    QThread m_syncQueue;
    QObject *m_context = nullptr;  // lives on m_syncQueue

    // Touched on m_syncQueue only.
    int m_fileDescriptor = -1;
    QSocketNotifier *m_source = nullptr;
    QTimer *m_debounceWorkItem = nullptr;
};
