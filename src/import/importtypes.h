#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The import's states, reachable from QML as Grok.Checking, Grok.HdUpgradeAvailable, ...
// Several enumerations share a key name (Pending, Failed): they share its value too,
// so an unscoped lookup in QML reads the same number whichever it finds.
namespace Grok {
Q_NAMESPACE
QML_ELEMENT

// Whether a post's HD video exists on the site.
enum class HDStatus { Unknown, Checking, Available, Unavailable };
Q_ENUM_NS(HDStatus)

enum class UpscaleItemStatus { Pending, Requesting, Success, Failed };
Q_ENUM_NS(UpscaleItemStatus)

enum class UnlikeItemStatus { Pending, Requesting, Success, Failed };
Q_ENUM_NS(UnlikeItemStatus)

enum class VideoType { Sd, Hd };
Q_ENUM_NS(VideoType)

// A post's relation to the active library.
enum class GalleryItemLibraryStatus { New, InLibrary, NewVideoAvailable, HdUpgradeAvailable };
Q_ENUM_NS(GalleryItemLibraryStatus)

// AlreadyInLibrary: selected, but the library has all of it; nothing was fetched.
enum class GalleryItemDownloadStatus { Pending, Downloading, Completed, Failed, AlreadyInLibrary };
Q_ENUM_NS(GalleryItemDownloadStatus)

enum class BrowseGalleryPhase { Browsing, Downloading, Done };
Q_ENUM_NS(BrowseGalleryPhase)

enum class DownloadStateKind { Idle, Downloading, Complete };
Q_ENUM_NS(DownloadStateKind)

// The favourites page in the web view: loading, shown, not loaded (with the
// reason), or the site asks the user to sign in first.
enum class PageStatus { Loading, Ready, SignInNeeded, Failed };  // Failed is 3, as in the others
Q_ENUM_NS(PageStatus)
} // namespace Grok

using HDStatus = Grok::HDStatus;
using UpscaleItemStatus = Grok::UpscaleItemStatus;
using UnlikeItemStatus = Grok::UnlikeItemStatus;
using GalleryItemLibraryStatus = Grok::GalleryItemLibraryStatus;
using GalleryItemDownloadStatus = Grok::GalleryItemDownloadStatus;
using BrowseGalleryPhase = Grok::BrowseGalleryPhase;

// A post the observer script found on the favourites page.
struct DetectedMediaItem
{
    QString id;  // the site's post id
    QUrl imageURL;
    std::optional<QUrl> videoURL;    // the SD video, once the page reported one
    std::optional<QUrl> hdVideoURL;  // where the HD video would be
    HDStatus hdStatus = HDStatus::Unknown;
    bool hasVideoIndicator = false;  // the page shows a video even when no address is known yet
    std::optional<double> pagePosition;  // where the post stands on the page: lower is nearer the top

    bool operator==(const DetectedMediaItem &) const = default;
};

// One post of the upscale sheet and the state of its request.
struct UpscaleItem
{
    QString id;       // post id
    QString videoId;  // the video's UUID, from its address
    UpscaleItemStatus status = UpscaleItemStatus::Pending;
    bool hdAvailable = false;  // a recheck found its HD video

    bool operator==(const UpscaleItem &) const = default;
};

// What the observer script puts into the page's own video-generation requests.
struct VideoGenOverrides
{
    QString prompt;  // empty: keep the page's
    std::optional<int> videoLength;  // seconds
    std::optional<QString> aspectRatio;  // such as "16:9"

    bool operator==(const VideoGenOverrides &) const = default;
};

// Whether a browse-gallery download is under way or done and not yet closed.
struct DownloadState
{
    Q_GADGET
    QML_VALUE_TYPE(downloadState)
    Q_PROPERTY(Grok::DownloadStateKind kind MEMBER kind)
    Q_PROPERTY(int completed MEMBER completed)
    Q_PROPERTY(int total MEMBER total)
    Q_PROPERTY(int count MEMBER count)
public:
    using Kind = Grok::DownloadStateKind;

    Kind kind = Kind::Idle;
    int completed = 0;  // downloading
    int total = 0;      // downloading
    int count = 0;      // complete: files written

    static DownloadState idle() { return {}; }
    static DownloadState downloading(int completed, int total) { return {Kind::Downloading, completed, total, 0}; }
    static DownloadState complete(int count) { return {Kind::Complete, 0, 0, count}; }

    bool operator==(const DownloadState &) const = default;
};

namespace Grok {
// The video's UUID in its address: the lower-case UUID right after "/generated/".
std::optional<QString> videoId(const QUrl &videoURL);
// A URL's text as the page and the site see it (percent-encoded).
inline QString urlText(const QUrl &url) { return url.toString(QUrl::FullyEncoded); }

// One piece of a status line on the import screens, as QML draws it: its
// "text", the "symbol" before it (or none), its "tint" ("" for the primary
// colour, "secondary", "green", "red", "orange", "blue") and whether a small
// progress indicator comes first ("busy").
QVariantMap statusPart(const QString &text, const QString &symbol = {}, const QString &tint = {}, bool busy = false);
// N and its label ("3 videos"), appended to `parts` only when N is above 0.
void appendCount(QVariantList &parts, int count, const QString &label, const QString &symbol = {},
                 const QString &tint = {});
} // namespace Grok
