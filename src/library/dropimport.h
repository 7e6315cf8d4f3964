#pragma once

#include "shared/error.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>

// Copies files dropped on the window into a library's folder: the images and
// videos among the dropped files and inside the dropped folders, each under
// a name the folder does not have yet, written whole before it appears.
// Synchronous: run it off the GUI thread.
namespace DropImport {

// What the scanner takes for media, by file name (extension in any case).
enum class Kind { none, image, video };
Kind kindOf(const QString &fileName);

// One file to copy: where it is, and how its name is made from its group's
// stem ("<stem><suffix>.<extension>").
struct Member
{
    QString sourcePath;
    QString suffix;     // "-HD" for a video that belongs to the image without it, else empty
    QString extension;  // as the source spells it
    Kind kind = Kind::none;
    bool operator==(const Member &) const = default;
};

// Files that the scanner pairs into one item (an image and its video from
// the same folder), which must keep one stem in the library.
struct Group
{
    QString stem;
    QList<Member> members;
    bool operator==(const Group &) const = default;
};

struct Collected
{
    QList<Group> groups;
    int skippedInLibrary = 0;  // files already directly in the library's folder
    QList<Error> failures;     // dropped entries that are not there or not local files
};

// The media files among the dropped URLs, in groups. Folders are walked to
// the bottom; hidden files and folders (a library's own index and
// thumbnails among them), symbolic links to folders and non-media files are
// left out, and so is a file already directly in `libraryFolder`. A file
// reached twice (dropped and inside a dropped folder) is taken once.
Collected collect(const QList<QUrl> &urls, const QString &libraryFolder);

// The first stem of the sequence `stem`, "stem (2)", "stem (3)", ... (a stem
// already ending in " (n)" goes on from n + 1) for which `isFree` holds. Each
// name stays within the file system's 255 bytes, with `longestTail` (the
// longest suffix and extension of the group) after it.
QString freeStem(const QString &stem, qsizetype longestTail, const std::function<bool(const QString &)> &isFree);

// What the GUI thread and the copy share while it runs.
struct Control
{
    std::atomic_bool cancelled{false};
    // Called on the copying thread after each file, and once with 0 when the
    // files to copy are known.
    std::function<void(int done, int total)> progress;
};

struct Outcome
{
    int copied = 0;
    int total = 0;  // media files found
    int skippedInLibrary = 0;
    QList<Error> failures;  // one per file that could not be copied, in order
    bool cancelled = false;
};

// Copies the dropped media files into `folder`. A name the folder has is
// never replaced: a group whose stem is taken (by any media file of that
// base name, which the scanner would merge with it, or by any entry of the
// exact name) gets the next free stem for all its files. Each copy is
// written under a hidden temporary name, keeps its source's modification
// time, and is renamed into place complete: the video before its image, so
// the item is indexed with its video. A file that fails does not stop the
// others. Cancelling stops before the next file; a file or a group cut short
// leaves nothing behind.
Outcome copyInto(const QList<QUrl> &urls, const QString &folder, Control &control);

} // namespace DropImport
