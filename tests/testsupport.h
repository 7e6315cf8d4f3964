#pragma once

// Helpers shared by the tests: real files with chosen modification times,
// and waiting for futures.

#include "shared/error.h"
#include "shared/timestamps.h"
#include "store/mediaitem.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace testsupport {

// A file's bytes; none when it cannot be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry of a folder, hidden ones too, by name.
inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Dates the file `ageSeconds` in the past (negative: in the future).
inline void setAge(const QString &path, qint64 ageSeconds)
{
    const timespec when{std::time(nullptr) - ageSeconds, 0};
    const timespec times[2] = {when, when};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Writes `bytes` to dir/name and dates it `ageSeconds` in the past.
inline QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes = "x",
                         qint64 ageSeconds = 60)
{
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    if (ageSeconds != 0)  // 0: keep the exact time of writing
        setAge(path, ageSeconds);
    return path;
}

// A media row for image <name>.png with no video.
inline MediaItem makeItem(const QString &name, const QString &fileDate = QStringLiteral("2025-03-07T14:05:09Z"))
{
    MediaItem item;
    item.id = newUuidString();
    item.filename = name;
    item.imageExtension = QStringLiteral("png");
    item.imagePath = name + QStringLiteral(".png");
    item.imageSize = 1234;
    item.fileDate = fileDate;
    item.indexedAt = QStringLiteral("2025-03-08T00:00:00Z");
    return item;
}

// Waits for a future of a Result and fails the test on an error.
template <typename T>
T await(QFuture<Result<T>> future)
{
    future.waitForFinished();
    Result<T> result = future.result();
    if (!result)
        qFatal("unexpected error: %s", qPrintable(result.error().message));
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

template <typename T>
Result<T> awaitResult(QFuture<Result<T>> future)
{
    future.waitForFinished();
    return future.result();
}

// A TCP port that is free on this machine now, for a server a test starts.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// What `work` writes to standard output (the program's log).
template <typename Work>
QByteArray captureStdout(Work work)
{
    QTemporaryFile capture;
    if (!capture.open())
        qFatal("cannot capture standard output");
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(capture.handle(), STDOUT_FILENO);
    work();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    capture.seek(0);
    return capture.readAll();
}

// A small tmpfs mounted at `folder` for the length of a test, for faults
// that need a real file system (read-only, full, unmounted). Mounting needs
// root: a test without it skips.
struct Tmpfs
{
    explicit Tmpfs(QString folder, const QString &size = QStringLiteral("1m"))
        : folder(std::move(folder))
    {
        mounted = QDir().mkpath(this->folder)
                  && QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", this->folder}) == 0;
    }
    ~Tmpfs() { unmount(); }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;
    // A lazy unmount, as of a drive pulled while files on it are open.
    bool unmount()
    {
        if (!mounted)
            return false;
        mounted = false;
        return QProcess::execute("umount", {"-l", folder}) == 0;
    }
    const QString folder;
    bool mounted = false;
};

// A session bus of the test's own (dbus-daemon), ended with this object;
// `address` is empty when it could not start.
class PrivateBus
{
public:
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    const QString &address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace testsupport
