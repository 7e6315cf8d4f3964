#pragma once

#include "shared/error.h"

#include <QList>
#include <QString>
#include <QStringList>

// One file in the trash: where it came from and where it is now, all that
// putting it back needs.
struct TrashedFile
{
    QString originalPath;  // absolute path the file had
    QString trashedPath;   // the file in the trash's files/ folder
    QString infoPath;      // its .trashinfo in the trash's info/ folder
    bool operator==(const TrashedFile &) const = default;
};

// Moves files to the user's trash and back, in the layout the desktop's file
// managers share (files/ and info/*.trashinfo), so that they list and restore them:
// the home trash ($XDG_DATA_HOME/Trash) for files on its file system, the
// file system's own trash ($topdir/.Trash/$uid or $topdir/.Trash-$uid) for
// files elsewhere. Files are only renamed, never copied; nothing is deleted
// but the .trashinfo of a restored file. Synchronous: run it off the GUI
// thread. $XDG_DATA_HOME and $HOME are read on each call.
class Trash
{
public:
    // Moves each file to the trash that serves it, all or nothing: when one
    // cannot be trashed, those trashed before it are put back and the error
    // names it and says why. Paths may be relative to the working folder; a
    // path given twice is trashed once.
    static Result<QList<TrashedFile>> moveToTrash(const QStringList &paths);

    // Puts each file back under its original path and removes its
    // .trashinfo. A file whose name is taken meanwhile, or that is no longer
    // in the trash, stays where it is; the others are still put back, and
    // the error names those that were not.
    static VoidResult restore(const QList<TrashedFile> &files);

    // The home trash folder ($XDG_DATA_HOME/Trash, by default
    // ~/.local/share/Trash), whether or not it exists yet.
    static QString homeTrashPath();
};
