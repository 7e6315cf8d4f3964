#pragma once

// Helpers shared by the tests: real files with chosen modification times,
// and waiting for futures.

#include "shared/error.h"
#include "shared/timestamps.h"
#include "store/mediaitem.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QImage>
#include <QImageWriter>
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

// `image` as JPEG bytes.
inline QByteArray jpegBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

// `image` as a JPEG with an EXIF segment, as a camera writes it: big-endian,
// the orientation tag (1 to 8) in the first directory and, when `thumbnail`
// is given, that JPEG as the embedded thumbnail in the second.
inline QByteArray jpegWithExif(const QImage &image, quint16 orientation, const QByteArray &thumbnail = {})
{
    const auto big = [](quint32 value, int size) {
        QByteArray bytes;
        for (int i = size - 1; i >= 0; --i)
            bytes += char((value >> (8 * i)) & 0xff);
        return bytes;
    };
    // entry: tag, type (3 SHORT, 4 LONG), count 1, value (a SHORT padded)
    const auto entry = [&](quint16 tag, quint16 type, quint32 value) {
        return big(tag, 2) + big(type, 2) + big(1, 4) + (type == 3 ? big(value, 2) + big(0, 2) : big(value, 4));
    };
    QByteArray tiff = QByteArray("MM\0*", 4) + big(8, 4);  // the first directory at 8
    const quint32 second = 8 + 2 + 12 + 4;  // right after the first
    tiff += big(1, 2) + entry(0x0112, 3, orientation) + big(thumbnail.isEmpty() ? 0 : second, 4);
    if (!thumbnail.isEmpty()) {
        const quint32 data = second + 2 + 3 * 12 + 4;
        tiff += big(3, 2) + entry(0x0103, 3, 6) + entry(0x0201, 4, data) + entry(0x0202, 4, quint32(thumbnail.size()));
        tiff += big(0, 4) + thumbnail;
    }
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const QByteArray jpeg = jpegBytes(image);
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + big(quint32(payload.size() + 2), 2) + payload;
    return jpeg.left(2) + app1 + jpeg.mid(2);  // right after the start-of-image marker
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
    item.setId(newUuidString());
    item.setFilename(name);
    item.setImageExtension(QStringLiteral("png"));
    item.setImagePath(name + QStringLiteral(".png"));
    item.imageSize = 1234;
    item.setFileDate(fileDate);
    item.setIndexedAt(QStringLiteral("2025-03-08T00:00:00Z"));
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
