/*
 * Derives the stored file name of a download from its post id and address, and tests whether a
 * name is plain enough to be joined to a folder.
 */
#include "import/downloadnames.h"

namespace DownloadNames {

QString imageFileName(const QString &postId, const QUrl &imageURL)
{
    // The extension of the path's last component, as a file name would have it.
    const QString path = imageURL.path(QUrl::FullyDecoded);
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // "a.b.webp" gives "webp". A dot in first place starts no extension, so ".jpg" counts as
    // having none, as does "name." with nothing after its dot.
    QString extension = dot > 0 ? last.mid(dot + 1) : QString();
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    return postId + u'.' + extension;
}

QString videoFileName(const QString &postId, const QUrl &videoURL)
{
    if (videoURL.toString(QUrl::FullyEncoded).contains(QStringLiteral("generated_video_hd")))
        return postId + QStringLiteral("-HD.mp4");
    return postId + QStringLiteral(".mp4");
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
           && !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

} // namespace DownloadNames
