#pragma once

#include <QString>

// Renames `from` to `to` unless `to` names an entry already: 0, or an errno
// (EEXIST when the name is taken). Where the file system has no such rename,
// a hard link stands in; where it has no hard links either, the name is
// looked at first.
int renameNoReplace(const QString &from, const QString &to);
