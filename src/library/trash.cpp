#include "library/trash.h"

#include "shared/log.h"
#include "shared/renamenoreplace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

// The trash folder chosen for a file: its root (holding files/ and info/)
// and, for a file system's own trash, the top folder that the .trashinfo
// paths are relative to (empty for the home trash).
struct TrashDir
{
    QString root;
    QString topdir;
};

// Why a file could not be moved to or from the trash, as the end of a
// sentence a user reads.
QString reasonFor(int error)
{
    switch (error) {
    case EROFS:
        return QStringLiteral("the folder is read-only");
    case EACCES:
    case EPERM:
        return QStringLiteral("you do not have permission to change the folder");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case ENOENT:
        return QStringLiteral("the file no longer exists");
    case EXDEV:
        return QStringLiteral("the trash is on another drive");
    default: {
        QString text = QString::fromLocal8Bit(std::strerror(error));
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return text;
    }
    }
}

Error trashError(const QString &path, int code, const QString &reason)
{
    return {QStringLiteral("Trash"), code,
            QStringLiteral("Cannot move “%1” to the trash: %2.").arg(QFileInfo(path).fileName(), reason)};
}

Error restoreError(const QString &path, int code, const QString &reason)
{
    return {QStringLiteral("Trash"), code,
            QStringLiteral("Cannot restore “%1”: %2.").arg(QFileInfo(path).fileName(), reason)};
}

// Makes `path` a folder of mode 0700 when missing: 0 when it is a real
// folder (not a link to one) owned by this user, else an errno.
int ensurePrivateFolder(const QString &path)
{
    const QByteArray name = encoded(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat info;
    if (::lstat(name.constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return ENOTDIR;
    return 0;
}

// Makes `path` and its missing parents, each missing one with mode 0700:
// 0 when it is a folder then (it may be reached through a link), else an
// errno.
int ensureFolderPath(const QString &path)
{
    const QByteArray name = encoded(path);
    struct stat info;
    if (::stat(name.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QString parent = QFileInfo(path).path();
    if (parent != path) {
        if (const int error = ensureFolderPath(parent))
            return error;
    }
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// files/ and info/ in a trash folder that exists.
int ensureTrashSubfolders(const QString &root)
{
    if (const int error = ensurePrivateFolder(root + QStringLiteral("/files")))
        return error;
    return ensurePrivateFolder(root + QStringLiteral("/info"));
}

// The device of `path`, or of its nearest ancestor that exists.
dev_t deviceOf(QString path)
{
    struct stat info;
    while (::stat(encoded(path).constData(), &info) != 0) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return 0;
        path = parent;
    }
    return info.st_dev;
}

// The mount point of the file system `device`, which holds the folder
// `folder` (a canonical path): the last folder up from it on that device.
QString topFolderOf(const QString &folder, dev_t device)
{
    QString top = folder;
    while (top != QLatin1String("/")) {
        const QString parent = QFileInfo(top).path();
        struct stat info;
        if (::stat(encoded(parent).constData(), &info) != 0 || info.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

// The trash of the file system whose top folder is `topdir`: the shared
// $topdir/.Trash/$uid when $topdir/.Trash is a real folder with the sticky
// bit, else $topdir/.Trash-$uid; each made when missing.
Result<TrashDir> topdirTrash(const QString &path, const QString &topdir)
{
    const QString uid = QString::number(::getuid());
    const QString base = topdir == QLatin1String("/") ? QString() : topdir;
    struct stat info;
    const QString shared = base + QStringLiteral("/.Trash");
    if (::lstat(encoded(shared).constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        if (ensurePrivateFolder(mine) == 0 && ensureTrashSubfolders(mine) == 0)
            return TrashDir{mine, topdir};
    }
    const QString own = base + QStringLiteral("/.Trash-") + uid;
    int error = ensurePrivateFolder(own);
    if (error == 0)
        error = ensureTrashSubfolders(own);
    if (error == 0)
        return TrashDir{own, topdir};
    if (error == EACCES || error == EPERM)
        return fail(trashError(path, error, QStringLiteral("its drive has no trash you may use")));
    if (error == ENOTDIR)
        return fail(trashError(path, error, QStringLiteral("the trash folder on its drive cannot be used")));
    return fail(trashError(path, error, reasonFor(error)));
}

Result<TrashDir> homeTrash(const QString &path)
{
    const QString root = Trash::homeTrashPath();
    int error = ensureFolderPath(root);
    if (error == 0)
        error = ensureTrashSubfolders(root);
    if (error == ENOTDIR)
        return fail(trashError(path, error, QStringLiteral("the trash folder cannot be used")));
    if (error != 0)
        return fail(trashError(path, error, reasonFor(error)));
    return TrashDir{root, QString()};
}

// The name for a file `name` in the trash on the `attempt`th try: the name
// itself, then "photo.2.png", "photo.3.png", ...; shortened so that its
// .trashinfo name still fits.
QString trashName(const QString &name, int attempt)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = (attempt > 1 ? QStringLiteral(".%1").arg(attempt) : QString())
                           + (dot > 0 ? name.mid(dot) : QString());
    const qsizetype room = NAME_MAX - qsizetype(sizeof(".trashinfo") - 1);
    while (!stem.isEmpty() && encoded(stem + suffix).size() > room) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + suffix;
}

QByteArray trashInfo(const TrashDir &trash, const QString &canonicalPath)
{
    const QString recorded = trash.topdir.isEmpty() ? canonicalPath
                             : trash.topdir == QLatin1String("/") ? canonicalPath.mid(1)
                                                                  : canonicalPath.mid(trash.topdir.size() + 1);
    return QByteArrayLiteral("[Trash Info]\nPath=") + encoded(recorded).toPercentEncoding("/")
           + QByteArrayLiteral("\nDeletionDate=")
           + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1()
           + '\n';
}

// Writes `contents` to a new file `path`, failing when it exists: 0 or an
// errno. A file that could not be written whole is removed.
int createExclusive(const QString &path, const QByteArray &contents)
{
    const QByteArray name = encoded(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    for (qsizetype done = 0; done < contents.size() && error == 0;) {
        const ssize_t written = ::write(fd, contents.constData() + done, size_t(contents.size() - done));
        if (written < 0 && errno != EINTR)
            error = errno;
        else if (written > 0)
            done += written;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(name.constData());
    return error;
}

Result<TrashedFile> trashOne(const QString &path)
{
    struct stat info;
    if (::lstat(encoded(path).constData(), &info) != 0)
        return fail(trashError(path, errno, reasonFor(errno)));
    const QFileInfo file(path);
    const QString folder = file.dir().canonicalPath();
    if (folder.isEmpty())
        return fail(trashError(path, ENOENT, reasonFor(ENOENT)));
    const QString canonicalPath = folder == QLatin1String("/") ? folder + file.fileName()
                                                               : folder + QLatin1Char('/') + file.fileName();

    Result<TrashDir> trash = info.st_dev == deviceOf(Trash::homeTrashPath())
                                 ? homeTrash(path)
                                 : topdirTrash(path, topFolderOf(folder, info.st_dev));
    if (!trash)
        return fail(trash.error());

    const QByteArray contents = trashInfo(*trash, canonicalPath);
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const QString name = trashName(file.fileName(), attempt);
        const QString infoPath = trash->root + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        // The .trashinfo first, made only when its name is free: it claims
        // the name in files/ too.
        if (const int error = createExclusive(infoPath, contents)) {
            if (error == EEXIST)
                continue;
            return fail(trashError(path, error, reasonFor(error)));
        }
        const QString trashedPath = trash->root + QStringLiteral("/files/") + name;
        const int error = renameNoReplace(path, trashedPath);
        if (error == 0)
            return TrashedFile{path, trashedPath, infoPath};
        ::unlink(encoded(infoPath).constData());
        if (error != EEXIST)  // EEXIST: a file in files/ without its .trashinfo
            return fail(trashError(path, error, reasonFor(error)));
    }
    return fail(trashError(path, EEXIST, QStringLiteral("the trash has no free name for it")));
}

VoidResult restoreOne(const TrashedFile &file)
{
    struct stat info;
    if (::lstat(encoded(file.trashedPath).constData(), &info) != 0)
        return fail(restoreError(file.originalPath, errno, QStringLiteral("it is no longer in the trash")));
    const int error = renameNoReplace(file.trashedPath, file.originalPath);
    if (error == EEXIST)
        return fail(restoreError(file.originalPath, error,
                                 QStringLiteral("another file of that name is in its folder now; it stays in the trash")));
    if (error == ENOENT)
        return fail(restoreError(file.originalPath, error, QStringLiteral("the folder it was in no longer exists")));
    if (error != 0)
        return fail(restoreError(file.originalPath, error, reasonFor(error)));
    if (::unlink(encoded(file.infoPath).constData()) != 0 && errno != ENOENT)
        logLine(QStringLiteral("Trash: cannot remove %1: %2").arg(file.infoPath, Error::fileSystem(errno, {}).message));
    return {};
}

} // namespace

QString Trash::homeTrashPath()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/Trash"));
}

Result<QList<TrashedFile>> Trash::moveToTrash(const QStringList &paths)
{
    QList<TrashedFile> trashed;
    QSet<QString> seen;
    for (const QString &given : paths) {
        const QString path = given.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        if (!path.isEmpty() && seen.contains(path))
            continue;
        seen.insert(path);
        Result<TrashedFile> moved = fail(trashError(given, ENOENT, reasonFor(ENOENT)));
        if (!path.isEmpty())
            moved = trashOne(path);
        if (moved) {
            trashed.append(*moved);
            continue;
        }
        // All or nothing: put back what this call trashed.
        Error error = moved.error();
        for (auto it = trashed.crbegin(); it != trashed.crend(); ++it) {
            if (!restoreOne(*it))
                error.message += QStringLiteral(" “%1” could not be put back and is in the trash.")
                                     .arg(QFileInfo(it->originalPath).fileName());
        }
        return fail(error);
    }
    return trashed;
}

VoidResult Trash::restore(const QList<TrashedFile> &files)
{
    std::optional<Error> failure;
    for (const TrashedFile &file : files) {
        VoidResult restored = restoreOne(file);
        if (restored)
            continue;
        if (!failure)
            failure = restored.error();
        else
            failure->message += QLatin1Char('\n') + restored.error().message;
    }
    if (failure)
        return fail(*failure);
    return {};
}
