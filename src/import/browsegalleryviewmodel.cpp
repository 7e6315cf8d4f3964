/*
 * Drives a grid of posts detected on a page: the user picks some while Browsing, a download
 * fetches them, and unlike and upscale runs send scripts to the same page. present() fills m_items
 * and hooks up the result callbacks. A download builds a file list, cuts the grid down to the
 * selection and is told each outcome by file index, which m_fileToPostId turns back into a post.
 * Rows can move during a wait, so the coroutines keep ids and look the row up again. Thumbnails
 * load beside all this over a network session of their own.
 */
#include "import/browsegalleryviewmodel.h"

#include "gallery/libraryviewmodel.h"
#include "import/downloadnames.h"
#include "import/grokfiledownloadservice.h"
#include "import/pagescript.h"
#include "import/pagesession.h"
#include "shared/log.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent>

#include <algorithm>

namespace {

// Runs on the thread pool: the picture in `bytes`, no larger than the grid needs.
QImage decodeThumbnail(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size is asked for before decoding so that a large picture can be scaled while it is
    // read: with a side of 400, a picture of 1600x800 is read at 400x200. The box is square, so
    // one that the transform turns by 90 degrees still fits. A picture whose size can't be told in
    // advance is decoded in full.
    const QSize size = reader.size();
    const int side = BrowseGalleryViewModel::thumbnailMaxSide;
    if (size.isValid() && (size.width() > side || size.height() > side))
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    // Bytes that can't be decoded give a null image, which fetchThumbnail() turns into a failed
    // thumbnail.
    return reader.read();
}

// The items of an unlike or an upscale run: those waiting or being sent,
// those that went through, those that failed. The two runs' statuses share
// their names.
struct RunCounts
{
    int items = 0;
    int remaining = 0;
    int done = 0;
    int failed = 0;
};

// The status field comes in as a pointer to member, so one function counts both kinds of run.
// Items without a status take no part: Success, none, Failed and Requesting give items 3,
// remaining 1, done 1 and failed 1.
template <typename Status>
RunCounts runCounts(const QList<GalleryItem> &items, std::optional<Status> GalleryItem::*status)
{
    RunCounts counts;
    for (const GalleryItem &item : items) {
        if (!(item.*status))
            continue;
        ++counts.items;
        switch (*(item.*status)) {
        case Status::Pending:
        case Status::Requesting: ++counts.remaining; break;
        case Status::Success: ++counts.done; break;
        case Status::Failed: ++counts.failed; break;
        }
    }
    return counts;
}

// "Unliking 3 remaining..." with a progress indicator, then the done (unless
// `doneLabel` is empty) and failed counts.
void appendRunProgress(QVariantList &parts, const RunCounts &counts, const QString &verb, const QString &doneLabel,
                       const QString &doneSymbol, const QString &failedLabel)
{
    if (counts.remaining > 0)
        parts << Grok::statusPart(QStringLiteral("%1 %2 remaining...").arg(verb).arg(counts.remaining), {}, {}, true);
    if (!doneLabel.isEmpty())
        Grok::appendCount(parts, counts.done, doneLabel, doneSymbol, QStringLiteral("green"));
    Grok::appendCount(parts, counts.failed, failedLabel, QStringLiteral("xmark.circle.fill"), QStringLiteral("red"));
}

// What "Unlike All Downloaded" takes: a downloaded post not unliked yet; one
// unliked before (here or earlier on this page) is never sent again, a
// failed one is.
bool isUnlikableDownload(const GalleryItem &item)
{
    // An empty optional equals no value, so a post that has no download status is ruled out
    // without a test of its own.
    return item.downloadStatus == GalleryItemDownloadStatus::Completed
           && (!item.unlikeStatus || item.unlikeStatus == UnlikeItemStatus::Failed);
}

// What "Unlike Selected" takes: a selected post the library has, not unliked yet.
bool isUnlikableSelection(const GalleryItem &item)
{
    // Any unlike status excludes the post here, a failed one included, which differs from the rule
    // for downloaded posts.
    return item.isSelected && item.libraryStatus == GalleryItemLibraryStatus::InLibrary && !item.unlikeStatus;
}

template <typename Status>
QVariant optionalValue(const std::optional<Status> &value)
{
    // No value becomes an invalid QVariant, which QML sees as undefined.
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

BrowseGalleryViewModel::BrowseGalleryViewModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

BrowseGalleryViewModel::~BrowseGalleryViewModel()
{
    // Aborted loads resume later through queued calls; by then their `self` is null and they
    // return without touching the model.
    cleanup();
}

// The list

int BrowseGalleryViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant BrowseGalleryViewModel::data(const QModelIndex &index, int role) const
{
    // checkIndex also refuses an index of another model or a row past the end, so the lookup below
    // stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const GalleryItem &item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case IdRole:
        return item.id;
    case ImageURLRole:
        return item.imageURL;
    case VideoURLRole:
        return item.videoURL ? QVariant(*item.videoURL) : QVariant();
    case VideoTypeRole:
        return optionalValue(item.videoType);
    case VideoIdRole:
        return item.videoId ? QVariant(*item.videoId) : QVariant();
    case HasVideoRole:
        return item.videoType.has_value();
    case LibraryStatusRole:
        return QVariant::fromValue(item.libraryStatus);
    case IsSelectedRole:
        return item.isSelected;
    case DownloadStatusRole:
        return optionalValue(item.downloadStatus);
    case UnlikeStatusRole:
        return optionalValue(item.unlikeStatus);
    case UpscaleStatusRole:
        return optionalValue(item.upscaleStatus);
    case HasThumbnailRole:
        return !item.thumbnail.isNull();
    case ThumbnailFailedRole:
        return item.thumbnailFailed;
    case FailureReasonRole:
        return item.failureReason;
    }
    return {};
}

QHash<int, QByteArray> BrowseGalleryViewModel::roleNames() const
{
    return {
        {IdRole, "id"},
        {ImageURLRole, "imageURL"},
        {VideoURLRole, "videoURL"},
        {VideoTypeRole, "videoType"},
        {VideoIdRole, "videoId"},
        {HasVideoRole, "hasVideo"},
        {LibraryStatusRole, "libraryStatus"},
        {IsSelectedRole, "isSelected"},
        {DownloadStatusRole, "downloadStatus"},
        {UnlikeStatusRole, "unlikeStatus"},
        {UpscaleStatusRole, "upscaleStatus"},
        {HasThumbnailRole, "hasThumbnail"},
        {ThumbnailFailedRole, "thumbnailFailed"},
        {FailureReasonRole, "failureReason"},
    };
}

// Replaces the whole list. The id map is rebuilt inside the reset, because a stale row number
// would make a later lookup change the wrong item.
void BrowseGalleryViewModel::setItems(QList<GalleryItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    m_rowOfId.clear();
    m_rowOfId.reserve(m_items.size());
    // Walking backwards lets the lowest row overwrite the others: for the ids a, b, a the map
    // takes a=2, b=1 and finally a=0.
    for (int row = int(m_items.size()) - 1; row >= 0; --row)
        m_rowOfId.insert(m_items[row].id, row);  // the first row of an id wins
    endResetModel();
    emit itemsChanged();
    emit countsChanged();
}

// Gives -1 for an id that isn't in the grid, so the result must be tested before it is used as an
// index.
int BrowseGalleryViewModel::rowOf(const QString &id) const
{
    return m_rowOfId.value(id, -1);
}

// Announces one changed row, and the derived counts with it. The role lists are compared whole, so
// a thumbnail role sent together with another role still announces the counts.
void BrowseGalleryViewModel::changed(int row, const QList<int> &roles)
{
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
    if (roles != QList<int>{HasThumbnailRole} && roles != QList<int>{ThumbnailFailedRole})  // no count depends on thumbnails
        emit countsChanged();
}

// Builds new items from the detected posts: library rows are indexed by file name, the ids are
// sorted into page order, and each post gets its best video and a library status. The map holds
// pointers into `libraryItems`, so they are good only during this call.
void BrowseGalleryViewModel::populate(const QHash<QString, DetectedMediaItem> &detectedItems,
                                      const QStringList &orderedIds, const QList<MediaItem> &libraryItems)
{
    QHash<QString, const MediaItem *> rowByName;
    rowByName.reserve(libraryItems.size());
    for (const MediaItem &row : libraryItems)
        if (!rowByName.contains(row.filename()))
            rowByName.insert(row.filename(), &row);

    // Page order: posts by their place on the page, those without one after
    // them; ties and the rest keep the order they came in.
    QStringList ids = orderedIds;
    const auto placeOf = [&](const QString &id) -> std::optional<double> {
        const auto found = detectedItems.constFind(id);
        return found == detectedItems.cend() ? std::nullopt : found->pagePosition;
    };
    // A post with a place goes before one without, and two without compare as equal, which a
    // stable sort leaves alone. With a at 2, b without a place and c at 1, the order becomes c, a,
    // b.
    std::stable_sort(ids.begin(), ids.end(), [&](const QString &a, const QString &b) {
        const std::optional<double> pa = placeOf(a), pb = placeOf(b);
        return pa && (!pb || *pa < *pb);
    });

    QList<GalleryItem> items;
    items.reserve(ids.size());
    for (const QString &id : std::as_const(ids)) {
        const auto found = detectedItems.constFind(id);
        // An id that has no detected item is dropped, so the grid can be shorter than
        // `orderedIds`.
        if (found == detectedItems.cend())
            continue;
        const DetectedMediaItem &detected = *found;
        GalleryItem item;
        item.id = id;
        item.imageURL = detected.imageURL;
        // HD is taken only when it is marked available and its address is known; otherwise the SD
        // address serves, if there is one.
        if (detected.hdStatus == HDStatus::Available && detected.hdVideoURL) {
            item.videoURL = detected.hdVideoURL;
            item.videoType = GalleryItem::VideoType::Hd;
        } else if (detected.videoURL) {
            item.videoURL = detected.videoURL;
            item.videoType = GalleryItem::VideoType::Sd;
        }
        // The id is read from the SD address whichever video was chosen above. Upscale requests
        // are sent with it and upscaleCompleted() finds the post by it, so a post without one is
        // left out of upscale runs.
        if (detected.videoURL)
            item.videoId = Grok::videoId(*detected.videoURL);

        // A library row whose image has the post id as its name is this post.
        const MediaItem *row = rowByName.value(id);
        // The status decides what a download fetches: New takes the image and the video if there
        // is one, the two upgrade statuses take the video alone, InLibrary takes nothing. If the
        // page offers HD, a stored x.mp4 gives HdUpgradeAvailable and a stored x-HD.mp4 gives
        // InLibrary. A row that has a video but no path for it counts as complete.
        if (!row)
            item.libraryStatus = GalleryItemLibraryStatus::New;
        else if (!row->hasVideo)
            item.libraryStatus = item.videoType ? GalleryItemLibraryStatus::NewVideoAvailable
                                                : GalleryItemLibraryStatus::InLibrary;
        else if (const std::optional<QString> videoPath = row->videoPath())
            item.libraryStatus = item.videoType == GalleryItem::VideoType::Hd
                                         && !videoPath->contains(QStringLiteral("-HD"))
                                     ? GalleryItemLibraryStatus::HdUpgradeAvailable
                                     : GalleryItemLibraryStatus::InLibrary;
        else
            item.libraryStatus = GalleryItemLibraryStatus::InLibrary;
        items << std::move(item);
    }
    setItems(std::move(items));
}

// Derived values

int BrowseGalleryViewModel::selectedCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [](const GalleryItem &i) { return i.isSelected; }));
}

QStringList BrowseGalleryViewModel::downloadedPostIds() const
{
    QStringList ids;
    // The list carries the grid's order, the set only answers whether an id was seen, so a
    // repeated id is returned once.
    QSet<QString> seen;
    for (const GalleryItem &item : m_items)
        if (item.downloadStatus == GalleryItemDownloadStatus::Completed && !seen.contains(item.id)) {
            seen.insert(item.id);
            ids << item.id;
        }
    return ids;
}

int BrowseGalleryViewModel::unlikableDownloadedCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), isUnlikableDownload));
}

int BrowseGalleryViewModel::retryableCount() const
{
    // Counts posts, not files: when both the image and the video of one post failed, the result is
    // 1.
    QSet<QString> posts;
    for (const int index : m_failedFiles)
        posts.insert(m_fileToPostId.value(index));
    return int(posts.size());
}

bool BrowseGalleryViewModel::allUnlikesDone() const
{
    const RunCounts unlikes = runCounts(m_items, &GalleryItem::unlikeStatus);
    // Without the test for items, a grid where nothing has an unlike status would count as
    // finished. Failed posts don't hold it back, as only Pending and Requesting ones remain.
    return unlikes.items > 0 && unlikes.remaining == 0;
}

int BrowseGalleryViewModel::selectedSDCount() const
{
    // These are the three conditions runUpscaleRequests() selects by, so the number matches what a
    // run would send. Change them in both places together.
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [](const GalleryItem &i) {
        return i.isSelected && i.videoType == GalleryItem::VideoType::Sd && i.videoId;
    }));
}

int BrowseGalleryViewModel::selectedInLibraryCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), isUnlikableSelection));
}

int BrowseGalleryViewModel::inLibraryCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [](const GalleryItem &i) {
        return i.libraryStatus == GalleryItemLibraryStatus::InLibrary;
    }));
}

int BrowseGalleryViewModel::withVideoCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [](const GalleryItem &i) { return i.videoURL; }));
}

int BrowseGalleryViewModel::withHDVideoCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(),
                             [](const GalleryItem &i) { return i.videoType == GalleryItem::VideoType::Hd; }));
}

// The parts are worked out from m_items on each call, in the order they are appended: library
// statuses and runs while browsing, download results afterwards. Code that changes a status must
// therefore emit countsChanged(), as changed() does.
QVariantList BrowseGalleryViewModel::footer() const
{
    using Grok::appendCount;
    QVariantList parts;
    const RunCounts unlikes = runCounts(m_items, &GalleryItem::unlikeStatus);
    if (m_phase == BrowseGalleryPhase::Browsing) {
        int fresh = 0, upgradable = 0, inLibrary = 0;
        for (const GalleryItem &item : m_items) {
            switch (item.libraryStatus) {
            case GalleryItemLibraryStatus::New: ++fresh; break;
            case GalleryItemLibraryStatus::InLibrary: ++inLibrary; break;
            case GalleryItemLibraryStatus::NewVideoAvailable:
            case GalleryItemLibraryStatus::HdUpgradeAvailable: ++upgradable; break;
            }
        }
        appendCount(parts, fresh, QStringLiteral(" new"));
        appendCount(parts, upgradable, QStringLiteral(" upgradable"), {}, QStringLiteral("orange"));
        appendCount(parts, inLibrary, QStringLiteral(" in library"), {}, QStringLiteral("secondary"));
        appendCount(parts, unlikes.done, QStringLiteral(" unliked"), QStringLiteral("heart.slash.fill"),
                    QStringLiteral("green"));
        const RunCounts upscales = runCounts(m_items, &GalleryItem::upscaleStatus);
        // Upscale counts appear during a run and once no post of it is waiting. If a run ended
        // early with posts still Pending, neither holds and these parts are left out.
        if (m_isUpscaling || (upscales.items > 0 && upscales.remaining == 0))
            appendRunProgress(parts, upscales, QStringLiteral("Upscaling"), QStringLiteral(" sent"),
                              QStringLiteral("checkmark.circle.fill"), QStringLiteral(" failed"));
        // The unliked ones are counted above already.
        appendRunProgress(parts, unlikes, QStringLiteral("Unliking"), {}, {}, QStringLiteral(" unlike failed"));
        return parts;
    }
    int done = 0, failed = 0, downloading = 0, pending = 0, had = 0;
    for (const GalleryItem &item : m_items) {
        if (!item.downloadStatus)
            continue;
        switch (*item.downloadStatus) {
        case GalleryItemDownloadStatus::Completed: ++done; break;
        case GalleryItemDownloadStatus::Failed: ++failed; break;
        case GalleryItemDownloadStatus::Downloading: ++downloading; break;
        case GalleryItemDownloadStatus::Pending: ++pending; break;
        case GalleryItemDownloadStatus::AlreadyInLibrary: ++had; break;
        }
    }
    appendCount(parts, done, QStringLiteral(" done"), QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"));
    appendCount(parts, had, QStringLiteral(" already in library"), QStringLiteral("checkmark.circle"),
                QStringLiteral("secondary"));
    appendCount(parts, failed, QStringLiteral(" failed"), QStringLiteral("xmark.circle.fill"), QStringLiteral("red"));
    appendCount(parts, downloading, QStringLiteral(" downloading"), QStringLiteral("arrow.down.circle"),
                QStringLiteral("blue"));
    appendCount(parts, pending, QStringLiteral(" pending"), QStringLiteral("clock"), QStringLiteral("secondary"));
    // This line has not counted the unliked posts yet, so here the done label is passed along.
    appendRunProgress(parts, unlikes, QStringLiteral("Unliking"), QStringLiteral(" unliked"),
                      QStringLiteral("heart.slash.fill"), QStringLiteral(" unlike failed"));
    return parts;
}

// Presentation

void BrowseGalleryViewModel::present(GrokImportViewModel *importViewModel, LibraryViewModel *library)
{
    if (!importViewModel)
        return;
    // The order matters: attach() reads the import set here, and it starts loading thumbnails for
    // the first rows, which populate() has to have created.
    setImportViewModel(importViewModel);
    populate(importViewModel->detectedItems(), importViewModel->detectionOrder(),
             library ? library->items() : QList<MediaItem>());
    // Posts unliked earlier on this page stay unliked: never offered again.
    for (int row = 0; row < m_items.size(); ++row)
        if (importViewModel->wasUnliked(m_items[row].id))
            m_items[row].unlikeStatus = UnlikeItemStatus::Success;
    // The unlike statuses were written after setItems() had announced the list, so the rows need a
    // signal of their own. The test keeps the last index valid.
    if (!m_items.isEmpty()) {
        emit dataChanged(index(0), index(int(m_items.size()) - 1), {UnlikeStatusRole});
        emit countsChanged();
    }
    attach();
}

void BrowseGalleryViewModel::attach()
{
    GrokImportViewModel *importViewModel = m_importViewModel;
    if (!importViewModel)
        return;
    // Thumbnails are requested with the cookies of the import's page; without a page no session is
    // made, and loadThumbnail() then does nothing but note the id as shown.
    if (GrokPage *page = importViewModel->webView())
        startLoadingThumbnails(GrokFileDownloadService::copyCookies(page));
    // The callbacks are held by the import and can be called after this model has gone; the
    // QPointer then reads null and the result is dropped.
    QPointer<BrowseGalleryViewModel> self(this);
    importViewModel->onUnlikeResult = [self](const QString &postId, bool success) {
        if (self)
            self->unlikeCompleted(postId, success);
    };
    importViewModel->onUpscaleResult = [self](const QString &videoId, bool success) {
        if (self)
            self->upscaleCompleted(videoId, success);
    };
}

void BrowseGalleryViewModel::dismiss()
{
    // Stops the thumbnail loads only. A download, unlike or upscale run that is under way goes on.
    cleanup();
    if (m_importViewModel)
        m_importViewModel->setDownloadState(DownloadState::idle());
}

bool BrowseGalleryViewModel::allUpscalesDone() const
{
    const RunCounts upscales = runCounts(m_items, &GalleryItem::upscaleStatus);
    return upscales.items > 0 && upscales.remaining == 0;
}

// Fields

void BrowseGalleryViewModel::setPhase(BrowseGalleryPhase phase)
{
    if (m_phase == phase)
        return;
    // Has to be read before m_phase changes, because hasRunInFlight() looks at it. Going from
    // Browsing to Downloading turns the value on, unless an unlike or upscale run already keeps it
    // on.
    const bool wasInFlight = hasRunInFlight();
    m_phase = phase;
    emit phaseChanged();
    if (wasInFlight != hasRunInFlight())
        emit runInFlightChanged();
    emit countsChanged();  // the footer's line is the phase's
}

void BrowseGalleryViewModel::setIsUnliking(bool on)
{
    if (m_isUnliking == on)
        return;
    m_isUnliking = on;
    emit isUnlikingChanged();
    // Sent without comparing, so it can arrive while another run keeps the value true; a listener
    // has to read the value again.
    emit runInFlightChanged();
}

void BrowseGalleryViewModel::setIsUpscaling(bool on)
{
    if (m_isUpscaling == on)
        return;
    m_isUpscaling = on;
    emit isUpscalingChanged();
    emit runInFlightChanged();
    emit countsChanged();  // the footer shows the upscale progress while it runs
}

void BrowseGalleryViewModel::setShowUnlikeWarning(bool show)
{
    if (m_showUnlikeWarning == show)
        return;
    m_showUnlikeWarning = show;
    emit showUnlikeWarningChanged();
}

void BrowseGalleryViewModel::setAutoUnlikeHD(bool on)
{
    if (m_autoUnlikeHD == on)
        return;
    m_autoUnlikeHD = on;
    emit autoUnlikeHDChanged();
}

void BrowseGalleryViewModel::setImportViewModel(GrokImportViewModel *viewModel)
{
    if (m_importViewModel == viewModel)
        return;
    m_importViewModel = viewModel;
    emit importViewModelChanged();
}

GrokPage *BrowseGalleryViewModel::page() const
{
    // Null without an import or while the import has no web view. The unlike and upscale runs ask
    // anew before each request, because the page can go away during a wait.
    return m_importViewModel ? m_importViewModel->webView() : nullptr;
}

// Selection

void BrowseGalleryViewModel::toggleSelection(const QString &id)
{
    // Selection is frozen after browsing, since the grid then holds just the posts chosen for the
    // download.
    if (m_phase != BrowseGalleryPhase::Browsing)
        return;
    const int row = rowOf(id);
    if (row < 0)
        return;
    m_items[row].isSelected = !m_items[row].isSelected;
    changed(row, {IsSelectedRole});
}

// Replaces the selection instead of adding to it: a row that `select` refuses is deselected, so
// selectAllWithVideos() also drops a post without a video that was picked by hand.
void BrowseGalleryViewModel::setSelection(const std::function<bool(const GalleryItem &)> &select)
{
    if (m_phase != BrowseGalleryPhase::Browsing)
        return;
    // One signal spans the first to the last changed row. If rows 2 and 5 change, rows 2 to 5 are
    // announced, which costs less than a signal and a new count for each row.
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_items.size(); ++row) {
        const bool selected = select(m_items[row]);
        if (m_items[row].isSelected == selected)
            continue;
        m_items[row].isSelected = selected;
        first = first < 0 ? row : first;
        last = row;
    }
    if (first < 0)
        return;
    emit dataChanged(index(first), index(last), {IsSelectedRole});
    emit countsChanged();
}

void BrowseGalleryViewModel::selectAll()
{
    setSelection([](const GalleryItem &) { return true; });
}

void BrowseGalleryViewModel::deselectAll()
{
    setSelection([](const GalleryItem &) { return false; });
}

void BrowseGalleryViewModel::selectAllWithVideos()
{
    setSelection([](const GalleryItem &i) { return i.videoType.has_value(); });
}

void BrowseGalleryViewModel::selectAllWithHDVideos()
{
    setSelection([](const GalleryItem &i) { return i.videoType == GalleryItem::VideoType::Hd; });
}

void BrowseGalleryViewModel::selectAllInLibrary()
{
    setSelection([](const GalleryItem &i) { return i.libraryStatus == GalleryItemLibraryStatus::InLibrary; });
}

// Thumbnails

void BrowseGalleryViewModel::startLoadingThumbnails(const QList<QNetworkCookie> &cookies)
{
    // Ends the loads of the former session first. An id still listed in m_loadingTasks would be
    // skipped by the loop below and never be fetched with the new cookies.
    cleanup();
    // A session of its own: the page's cookies go with these requests and no
    // others, and nothing is cached on disk.
    m_thumbnailSession = newPageSession(cookies);
    // Only the first rows are fetched ahead; a later row loads when loadThumbnail() is called for
    // it.
    for (int row = 0; row < std::min(int(m_items.size()), initialThumbnails); ++row)
        loadThumbnail(m_items[row].id);
}

void BrowseGalleryViewModel::loadThumbnail(const QString &id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    // Noted before the early return, so that a picture already held counts as shown too and
    // trimThumbnails() leaves it alone.
    m_shownThumbnails.insert(id);
    // Nothing is fetched while a load of this id is running, or when the picture is there already.
    // A failed thumbnail isn't tried again until populate() builds new items.
    if (m_loadingTasks.contains(id) || !m_thumbnailSession || !m_items[row].thumbnail.isNull()
        || m_items[row].thumbnailFailed)
        return;
    QNetworkReply *reply = m_thumbnailSession->get(QNetworkRequest(m_items[row].imageURL));
    const quint64 serial = ++m_nextThumbnailSerial;
    // The task has to be in the map before the coroutine starts, because fetchThumbnail() takes a
    // missing entry for a cancelled load.
    m_loadingTasks.insert(id, {serial, reply});
    fetchThumbnail(id, serial, reply);
}

// Starts at once and goes on after the caller has dropped the returned task. The id is taken by
// value, since a reference could dangle after the first wait.
QCoro::Task<> BrowseGalleryViewModel::fetchThumbnail(QString id, quint64 serial, QNetworkReply *reply)
{
    QPointer<BrowseGalleryViewModel> self(this);
    // A task is current while the map holds its serial: a cancel removes it,
    // and a later load of the same id records a new one.
    const auto current = [&] {
        return self && m_loadingTasks.value(id).serial == serial;
    };

    // Replies are never deleted before they finished (cancelling aborts them,
    // which finishes them; their session is deleted later still), so the wait
    // always ends.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    const QString failure = failureReason(reply);
    const QByteArray body = failure.isEmpty() ? reply->readAll() : QByteArray();
    // Released before the check below, so that the reply of a cancelled load is freed as well.
    reply->deleteLater();
    if (!current())
        co_return;
    // Touches the model without testing `self`, so it may be called only after current() has
    // returned true with no wait in between.
    const auto markFailed = [&](const QString &why) {
        m_loadingTasks.remove(id);
        logLine(QStringLiteral("BrowseGallery: no thumbnail for ") + id + QStringLiteral(": ") + why);
        if (const int row = rowOf(id); row >= 0) {
            m_items[row].thumbnailFailed = true;
            changed(row, {ThumbnailFailedRole});
        }
    };
    if (!failure.isEmpty()) {
        markFailed(failure);
        co_return;
    }

    // Decoding gets the bytes as its own argument and touches no member, so the pool thread shares
    // no state with the model.
    const QImage image = co_await QtConcurrent::run(decodeThumbnail, body);
    if (!current())
        co_return;  // cancelled or gone while decoding: the picture is dropped
    if (image.isNull()) {
        markFailed(QStringLiteral("not a picture"));
        co_return;
    }
    m_loadingTasks.remove(id);
    const int row = rowOf(id);  // the list may have changed meanwhile
    if (row < 0)
        co_return;
    m_items[row].thumbnail = image;
    // Moves the id to the end. The list runs from the oldest load to the newest, holds an id once,
    // and trimThumbnails() drops from its front.
    m_heldThumbnails.removeOne(id);
    m_heldThumbnails << id;
    changed(row, {HasThumbnailRole});
    emit thumbnailChanged(id);
    trimThumbnails();
}

void BrowseGalleryViewModel::cancelThumbnail(const QString &id)
{
    // Even if no load is running, the id stops counting as shown, and the trim at the end may drop
    // its picture.
    m_shownThumbnails.remove(id);
    // The task leaves the map before abort() finishes the reply. The coroutine then sees that it
    // is no longer current and returns, instead of marking the post's thumbnail as failed. An
    // unknown id gives an empty task, hence the test.
    const ThumbnailTask task = m_loadingTasks.take(id);
    if (task.reply)
        task.reply->abort();
    trimThumbnails();
}

void BrowseGalleryViewModel::trimThumbnails()
{
    // Drops the oldest pictures that aren't shown until the limit is met; if more than that are
    // shown, the list stays longer. With a limit of 2 and a, b, c, d held, of which a is shown, b
    // and c go and a and d stay. The index moves only past kept ids, because removeAt() shifts the
    // next one into its place.
    for (qsizetype i = 0; i < m_heldThumbnails.size() && m_heldThumbnails.size() > thumbnailsKept;) {
        // A copy, since removeAt() below would pull the entry from under a reference.
        const QString id = m_heldThumbnails[i];
        if (m_shownThumbnails.contains(id)) {
            ++i;
            continue;
        }
        m_heldThumbnails.removeAt(i);
        if (const int row = rowOf(id); row >= 0) {
            // The null image also lets loadThumbnail() fetch the picture again when it is wanted.
            m_items[row].thumbnail = QImage();
            changed(row, {HasThumbnailRole});
            emit thumbnailChanged(id);
        }
    }
}

void BrowseGalleryViewModel::cleanup()
{
    // As in cancelThumbnail(), the tasks leave the map before they are aborted, so none of them
    // counts as current when it resumes. The loop also walks a list that nothing else can change
    // meanwhile.
    const QHash<QString, ThumbnailTask> tasks = std::exchange(m_loadingTasks, {});
    for (const ThumbnailTask &task : tasks)
        if (task.reply)
            task.reply->abort();
    if (m_thumbnailSession) {
        // Later, not now: the aborted replies' waits are resumed by queued
        // calls that must still find their replies.
        m_thumbnailSession->deleteLater();
        m_thumbnailSession = nullptr;
    }
}

QImage BrowseGalleryViewModel::thumbnail(const QString &id) const
{
    const int row = rowOf(id);
    // Null both for an unknown id and for a picture that isn't loaded or has been dropped.
    return row < 0 ? QImage() : m_items[row].thumbnail;
}

// Downloads

void BrowseGalleryViewModel::buildDownloadList(const QString &libraryPath)
{
    // The tables are keyed by a file's position in m_filesToDownload, which is also the index the
    // download callbacks bring back. They have to be cleared and filled together, or an outcome
    // would land on the wrong post.
    m_filesToDownload.clear();
    m_fileToPostId.clear();
    m_lastFileOfPost.clear();
    m_unnamablePostIds.clear();
    m_replacedVideos.clear();
    m_queuedFilesOfPost.clear();
    m_failedFiles.clear();
    m_libraryPath = libraryPath;
    const QDir folder(libraryPath);
    using Status = GalleryItemLibraryStatus;
    for (const GalleryItem &item : std::as_const(m_items)) {
        if (!item.isSelected)
            continue;
        const bool wantsImage = item.libraryStatus == Status::New;
        // A post the library has whole wants neither file. It then gets no entry in
        // m_lastFileOfPost, and startDownloading() reads that as AlreadyInLibrary.
        const bool wantsVideo = item.videoURL && item.libraryStatus != Status::InLibrary;
        QList<std::pair<QUrl, QString>> files;
        if (wantsImage)
            files << std::pair(item.imageURL, DownloadNames::imageFileName(item.id, item.imageURL));
        if (wantsVideo)
            files << std::pair(*item.videoURL, DownloadNames::videoFileName(item.id, *item.videoURL));

        // The page names the files: a name that would not stay a plain file
        // in the library folder fails the post instead.
        const bool plain = DownloadNames::isPlainFileName(item.id)
                           && std::all_of(files.cbegin(), files.cend(), [](const auto &file) {
                                  return DownloadNames::isPlainFileName(file.second);
                              });
        // The test covers the id as well as the file names, because the name of the SD video to
        // delete is built from the id further down.
        if (!plain) {
            m_unnamablePostIds.insert(item.id);
            continue;
        }
        // insert() overwrites, so the map ends with the post's last file: a new post queued first
        // gets index 0 for its image and 1 for its video, and m_lastFileOfPost keeps 1.
        for (const auto &file : std::as_const(files)) {
            const int index = int(m_filesToDownload.size());
            m_filesToDownload << file;
            m_fileToPostId.insert(index, item.id);
            m_lastFileOfPost.insert(item.id, index);
        }
        // This number stays as it is through a retry, whose list may hold just one of the two
        // files; downloadsFinished() needs the count of the first run.
        m_queuedFilesOfPost.insert(item.id, int(files.size()));
        // The SD video goes only once its HD successor has arrived (see
        // fileDownloadCompleted), so a failed download loses nothing.
        const QString sdName = item.id + QStringLiteral(".mp4");
        // If the new video had the SD name, the delete would hit the file that has just arrived,
        // so nothing is noted then. The delete hangs on the post's last file, which is the video,
        // as an upgrade queues no image. Testing `wantsVideo` first keeps last() off an empty
        // list.
        if (item.libraryStatus == Status::HdUpgradeAvailable && wantsVideo && files.last().second != sdName)
            m_replacedVideos.insert(m_lastFileOfPost.value(item.id), folder.filePath(sdName));
    }
}

void BrowseGalleryViewModel::startDownloading()
{
    // Needs the tables of buildDownloadList() for the same selection. The kept items are copies,
    // so thumbnails and unlike statuses stay with them.
    QList<GalleryItem> kept;
    for (const GalleryItem &item : std::as_const(m_items)) {
        if (!item.isSelected)
            continue;
        kept << item;
        // A post the library has whole needs nothing, and is counted apart:
        // nothing was downloaded for it.
        GalleryItem &post = kept.last();
        if (m_unnamablePostIds.contains(item.id)) {
            post.downloadStatus = GalleryItemDownloadStatus::Failed;
            post.failureReason = QStringLiteral("Not a safe file name");
            logLine(QStringLiteral("BrowseGallery: cannot download ") + item.id + QStringLiteral(": ")
                    + post.failureReason);
        } else {
            post.downloadStatus = m_lastFileOfPost.contains(item.id) ? GalleryItemDownloadStatus::Pending
                                                                      : GalleryItemDownloadStatus::AlreadyInLibrary;
        }
    }
    // The file tables hold post ids, not rows, so cutting the list down leaves them valid.
    setItems(std::move(kept));
    setPhase(BrowseGalleryPhase::Downloading);
}

void BrowseGalleryViewModel::fileDownloadStarted(int index)
{
    // Only a Pending post moves on. When the second file of a post starts, the post is Downloading
    // already, and one that has Failed isn't brought back.
    const int row = rowOf(m_fileToPostId.value(index));
    if (row < 0 || m_items[row].downloadStatus != GalleryItemDownloadStatus::Pending)
        return;
    m_items[row].downloadStatus = GalleryItemDownloadStatus::Downloading;
    changed(row, {DownloadStatusRole});
}

void BrowseGalleryViewModel::fileDownloadCompleted(int index, bool success, const QString &failure)
{
    const auto post = m_fileToPostId.constFind(index);
    if (post == m_fileToPostId.cend())
        return;
    // The delete and the failed index are settled before the row lookup, so they don't depend on
    // the post being in the grid. take() drops the entry, which limits the delete to one attempt.
    if (success && m_replacedVideos.contains(index))
        QFile::remove(m_replacedVideos.take(index));  // a missing file or a failed delete is no matter
    if (!success)
        m_failedFiles.insert(index);
    const int row = rowOf(*post);
    if (row < 0)
        return;
    // A post follows its last-listed file, and any failure of its files fails it.
    GalleryItem &item = m_items[row];
    // With an image at 0 and a video at 1, a failure of 0 sets the reason; when 1 then succeeds,
    // the reason is no longer empty and the post stays Failed.
    if (!success) {
        item.downloadStatus = GalleryItemDownloadStatus::Failed;
        if (item.failureReason.isEmpty())  // the first reason is the one shown
            item.failureReason = failure.isEmpty() ? QStringLiteral("Download failed") : failure;
    } else if (index == m_lastFileOfPost.value(*post) && item.failureReason.isEmpty()) {
        item.downloadStatus = GalleryItemDownloadStatus::Completed;
    } else {
        // The image of a post with two files has arrived: the status waits for the video.
        return;
    }
    changed(row, {DownloadStatusRole, FailureReasonRole});
}

void BrowseGalleryViewModel::startDownload(const QString &libraryPath)
{
    // Ignored outside Browsing, so a second call can't start another run over the first. The three
    // steps below need their order: the list is built from the selection, the statuses come from
    // the list's tables, and the run reads the finished list.
    if (libraryPath.isEmpty() || !page() || m_phase != BrowseGalleryPhase::Browsing)
        return;
    buildDownloadList(libraryPath);
    startDownloading();
    downloadRun(libraryPath);
}

void BrowseGalleryViewModel::buildRetryList()
{
    // The failed files are numbered anew from 0, as the next run reports positions in the new
    // list: old files 1 and 3 become 0 and 1. Sorting brings back the listing order that the set
    // doesn't keep, so a post's image still comes before its video and the last file is the right
    // one.
    QList<int> failed(m_failedFiles.cbegin(), m_failedFiles.cend());
    std::sort(failed.begin(), failed.end());
    // The old tables are moved out whole. Old and new indexes overlap, and filling them in place
    // would overwrite entries that are still to be read.
    const QList<std::pair<QUrl, QString>> files = std::exchange(m_filesToDownload, {});
    const QHash<int, QString> posts = std::exchange(m_fileToPostId, {});
    const QHash<int, QString> replaced = std::exchange(m_replacedVideos, {});
    m_lastFileOfPost.clear();
    m_failedFiles.clear();
    for (const int old : std::as_const(failed)) {
        const int index = int(m_filesToDownload.size());
        m_filesToDownload << files.at(old);
        m_fileToPostId.insert(index, posts.value(old));
        m_lastFileOfPost.insert(posts.value(old), index);
        // A failed file has not used up its noted delete, so it moves along to the new index.
        if (replaced.contains(old))
            m_replacedVideos.insert(index, replaced.value(old));
    }
    // Posts without a file to retry keep their status. Clearing the reason is needed, because
    // fileDownloadCompleted() won't complete a post that still has one.
    for (int row = 0; row < m_items.size(); ++row) {
        GalleryItem &item = m_items[row];
        if (!m_lastFileOfPost.contains(item.id))
            continue;
        item.downloadStatus = GalleryItemDownloadStatus::Pending;
        item.failureReason.clear();
        changed(row, {DownloadStatusRole, FailureReasonRole});
    }
}

void BrowseGalleryViewModel::retryFailed()
{
    // A post that failed because of its name has no entry in m_failedFiles, so it isn't retried;
    // if only such posts failed, nothing starts.
    if (m_phase != BrowseGalleryPhase::Done || m_failedFiles.isEmpty() || !page() || m_libraryPath.isEmpty())
        return;
    buildRetryList();
    setPhase(BrowseGalleryPhase::Downloading);
    downloadRun(m_libraryPath);
}

bool BrowseGalleryViewModel::hasRunInFlight() const
{
    return m_phase == BrowseGalleryPhase::Downloading || m_isUnliking || m_isUpscaling;
}

QCoro::Task<> BrowseGalleryViewModel::downloadRun(QString libraryPath)
{
    // Both callers have checked page(), so the import exists here. After the wait it may be gone,
    // hence the QPointer and the second test.
    QPointer<GrokImportViewModel> importViewModel = m_importViewModel;
    importViewModel->setDownloadState(DownloadState::downloading(0, int(m_filesToDownload.size())));

    // Filled in the order of m_filesToDownload, which makes the service's indexes valid keys for
    // the file tables.
    QList<GrokFileDownloadService::Item> files;
    for (const auto &[url, filename] : std::as_const(m_filesToDownload))
        files << GrokFileDownloadService::Item{url, filename};
    const QList<QNetworkCookie> cookies = GrokFileDownloadService::copyCookies(page());

    // The run goes on when the gallery is closed: this model lives as long
    // as its run (the import keeps it), so every file's outcome arrives.
    QPointer<BrowseGalleryViewModel> self(this);
    // Kept in the coroutine's frame, so the service lasts until the awaited run has ended,
    // whatever becomes of the model.
    GrokFileDownloadService service;
    // Started outside the co_await expression: temporaries inside one are
    // destroyed twice by this compiler.
    auto run = service.download(
        files, libraryPath, cookies,
        [self](int index) {
            if (self)
                self->fileDownloadStarted(index);
        },
        [self](int index, bool ok, const QString &failure) {
            if (self)
                self->fileDownloadCompleted(index, ok, failure);
        });
    const auto result = co_await std::move(run);
    // The number of saved files is reported only while the gallery is open; otherwise the import
    // goes back to idle. A run that ended without a result counts as 0 saved.
    const bool galleryOpen = self && importViewModel && importViewModel->showBrowseGallery();
    if (importViewModel)
        importViewModel->setDownloadState(galleryOpen ? DownloadState::complete(result ? result->succeeded : 0)
                                                      : DownloadState::idle());
    if (self)
        self->downloadsFinished();
}

void BrowseGalleryViewModel::downloadsFinished()
{
    setPhase(BrowseGalleryPhase::Done);
    emit countsChanged();  // what can be retried
    if (!m_autoUnlikeHD || !page())
        return;
    // Only posts that arrived whole in this download, image and HD video: an
    // HD upgrade alone (one file) leaves the post liked.
    QStringList postIds;
    // This also runs after a retry. The test for an unlike status keeps posts sent after the first
    // round from being sent again.
    for (const GalleryItem &item : std::as_const(m_items))
        if (item.downloadStatus == GalleryItemDownloadStatus::Completed
            && item.videoType == GalleryItem::VideoType::Hd && !item.unlikeStatus
            && m_queuedFilesOfPost.value(item.id) >= 2)
            postIds << item.id;
    if (!postIds.isEmpty())
        startUnlikeRun(postIds);
}

// Unlike runs

void BrowseGalleryViewModel::runOrWarn(bool warn, std::function<void()> run)
{
    // Runs the action at once or parks it until confirmUnlike(). There is one slot, so a new
    // warning replaces the parked action. Time passes before the user answers, so an action has to
    // check the page and its posts again when it runs.
    if (!warn) {
        run();
        return;
    }
    m_pendingUnlikeAction = std::move(run);
    setShowUnlikeWarning(true);
}

void BrowseGalleryViewModel::confirmUnlike()
{
    // Taken out before the warning closes: a cancelUnlike() set off by the signal then can't clear
    // it, and a second confirmation finds nothing to run.
    const std::function<void()> action = std::exchange(m_pendingUnlikeAction, nullptr);
    setShowUnlikeWarning(false);
    if (action)
        action();
}

void BrowseGalleryViewModel::cancelUnlike()
{
    m_pendingUnlikeAction = nullptr;
    setShowUnlikeWarning(false);
}

void BrowseGalleryViewModel::unlikeItem(const QString &id)
{
    const int row = rowOf(id);
    if (!page() || row < 0)
        return;
    // A post without a video is confirmed first. The lambda captures the id instead of the row and
    // asks for the page again, since both can have changed by the time of the answer.
    runOrWarn(!m_items[row].videoType, [this, id] {
        GrokPage *target = page();
        const int row = rowOf(id);
        if (!target || row < 0)
            return;
        // The status stays Requesting until unlikeCompleted() brings the page's answer. A single
        // unlike doesn't set m_isUnliking, so it doesn't count as a run.
        m_items[row].unlikeStatus = UnlikeItemStatus::Requesting;
        changed(row, {UnlikeStatusRole});
        target->evaluateJavaScript(PageScript::unlikePost(id));
    });
}

void BrowseGalleryViewModel::unlikeAllDownloaded()
{
    unlikeWhere(isUnlikableDownload);
}

void BrowseGalleryViewModel::unlikeSelected()
{
    unlikeWhere(isUnlikableSelection);  // exactly the posts its button counts
}

void BrowseGalleryViewModel::unlikeWhere(const std::function<bool(const GalleryItem &)> &take)
{
    if (m_isUnliking || !page())
        return;
    QStringList postIds;
    bool warn = false;
    // One post without a video is enough to ask for confirmation of the whole batch.
    for (const GalleryItem &item : std::as_const(m_items))
        if (take(item)) {
            postIds << item.id;
            warn = warn || !item.videoType;
        }
    if (postIds.isEmpty())
        return;
    runOrWarn(warn, [this, postIds] {
        // Asked again because another run may have started, or the page gone, while the warning
        // was open.
        if (!m_isUnliking && page())
            startUnlikeRun(postIds);
    });
}

void BrowseGalleryViewModel::startUnlikeRun(const QStringList &postIds)
{
    // Posts unliked or on their way keep their status; a failed one is tried again.
    for (const QString &id : postIds) {
        const int row = rowOf(id);
        if (row < 0 || (m_items[row].unlikeStatus && m_items[row].unlikeStatus != UnlikeItemStatus::Failed))
            continue;
        m_items[row].unlikeStatus = UnlikeItemStatus::Pending;
        changed(row, {UnlikeStatusRole});
    }
    // Must come before unlikeRun(), which runs at once up to its first wait and, without a page,
    // to its very end. Set afterwards, the flag would stay on.
    setIsUnliking(true);
    unlikeRun(postIds);
}

// Sends one post at a time with a pause after each. The ids are taken by value, as the coroutine
// outlives the caller's list.
QCoro::Task<> BrowseGalleryViewModel::unlikeRun(QStringList postIds)
{
    QPointer<BrowseGalleryViewModel> self(this);
    for (const QString &id : postIds) {
        GrokPage *target = page();
        if (!target)
            break;  // the page went away with the import screen
        const int row = rowOf(id);
        // Only a post that is waiting changes here, so a status reported in the meantime isn't
        // overwritten.
        if (row >= 0 && m_items[row].unlikeStatus == UnlikeItemStatus::Pending) {
            m_items[row].unlikeStatus = UnlikeItemStatus::Requesting;
            changed(row, {UnlikeStatusRole});
        }
        // This wait ends when the script call returns, which isn't the post's outcome; that
        // arrives through unlikeCompleted().
        co_await target->evaluateJavaScript(PageScript::unlikePost(id));
        // The model can be gone after any wait, so `self` is tested before a member is touched,
        // page() in the next round included.
        if (!self)
            co_return;
        co_await QCoro::sleepFor(GrokImportViewModel::requestPause);
        if (!self)
            co_return;
    }
    // A break lands here too, so losing the page doesn't leave the run marked as going.
    setIsUnliking(false);
}

void BrowseGalleryViewModel::unlikeCompleted(const QString &postId, bool success)
{
    // Results of single unlikes and of runs both arrive here; one for a post that has left the
    // grid is ignored.
    const int row = rowOf(postId);
    if (row < 0)
        return;
    m_items[row].unlikeStatus = success ? UnlikeItemStatus::Success : UnlikeItemStatus::Failed;
    changed(row, {UnlikeStatusRole});
}

// Upscale runs

void BrowseGalleryViewModel::runUpscaleRequests()
{
    if (!page() || m_isUpscaling)
        return;
    // If no post qualifies, upscaleRun() never waits and turns the flag off again before this
    // method returns.
    setIsUpscaling(true);
    QStringList postIds;
    for (int row = 0; row < m_items.size(); ++row) {
        GalleryItem &item = m_items[row];
        if (!item.isSelected || item.videoType != GalleryItem::VideoType::Sd || !item.videoId)
            continue;
        // Overwrites the status of an earlier run, so a post that is still selected is sent again,
        // whether it went through or failed.
        item.upscaleStatus = UpscaleItemStatus::Pending;
        changed(row, {UpscaleStatusRole});
        postIds << item.id;
    }
    upscaleRun(postIds);
}

QCoro::Task<> BrowseGalleryViewModel::upscaleRun(QStringList postIds)
{
    QPointer<BrowseGalleryViewModel> self(this);
    for (const QString &id : postIds) {
        GrokPage *target = page();
        if (!target)
            break;
        const int row = rowOf(id);
        if (row < 0 || !m_items[row].videoId)
            continue;  // left the grid meanwhile
        m_items[row].upscaleStatus = UpscaleItemStatus::Requesting;
        changed(row, {UpscaleStatusRole});
        // The video id is what gets sent, while the row was found by post id. Status changes come
        // before the wait, as the row number may be out of date after it.
        co_await target->evaluateJavaScript(PageScript::requestUpscale(*m_items[row].videoId));
        if (!self)
            co_return;
        co_await QCoro::sleepFor(GrokImportViewModel::requestPause);
        if (!self)
            co_return;
    }
    setIsUpscaling(false);
}

void BrowseGalleryViewModel::upscaleCompleted(const QString &videoId, bool success)
{
    for (int row = 0; row < m_items.size(); ++row) {
        // The answer carries a video id, which no map covers, so the rows are searched and the
        // first match is updated. An item without a video id can't match, as an empty optional
        // equals no value.
        if (m_items[row].videoId == videoId) {
            m_items[row].upscaleStatus = success ? UpscaleItemStatus::Success : UpscaleItemStatus::Failed;
            changed(row, {UpscaleStatusRole});
            return;
        }
    }
}
