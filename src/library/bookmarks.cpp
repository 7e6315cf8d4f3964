/*
 * Turns a folder into bytes that can be stored and back into a path, checking both ways that a
 * folder is there.
 */
#include "library/bookmarks.h"

#include <QFileInfo>

#include <cerrno>

namespace Bookmarks {

Result<QByteArray> create(const QString &path)
{
    const QFileInfo folder(path);
    // Something other than a folder gives ENOTDIR, nothing at all ENOENT.
    if (!folder.isDir())
        return fail(Error::fileSystem(folder.exists() ? ENOTDIR : ENOENT, path));
    return folder.absoluteFilePath().toUtf8();
}

std::optional<Resolved> resolve(const QByteArray &bookmark)
{
    const QString path = QString::fromUtf8(bookmark);
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    return Resolved{path, false};
}

} // namespace Bookmarks
