#pragma once

#include "shared/error.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Remembered access to a library folder across launches. Linux has no access
// control of this kind: a bookmark is the folder's absolute path in UTF-8;
// resolving succeeds while the folder exists and is never stale; starting and
// stopping access do nothing and succeed.
namespace Bookmarks {

struct Resolved
{
    QString path;
    bool isStale = false;
};

// Fails when `path` is not an existing folder.
Result<QByteArray> create(const QString &path);
std::optional<Resolved> resolve(const QByteArray &bookmark);
inline bool startAccessing(const QString &) { return true; }
inline void stopAccessing(const QString &) {}

} // namespace Bookmarks
