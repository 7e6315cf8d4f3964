#pragma once

#include <QString>
#include <QUrl>

// The names under which downloaded posts are stored in the library folder.
namespace DownloadNames {

// Post id + "." + the image address's path extension ("png" when it has none).
QString imageFileName(const QString &postId, const QUrl &imageURL);
// Post id + "-HD.mp4" for an HD video (its address holds "generated_video_hd"),
// else post id + ".mp4".
QString videoFileName(const QString &postId, const QUrl &videoURL);
// A name that stays inside the folder it is joined to: not empty, not "." or
// "..", and without "/" or NUL. Names built from what a page reports must be.
bool isPlainFileName(const QString &name);

} // namespace DownloadNames
