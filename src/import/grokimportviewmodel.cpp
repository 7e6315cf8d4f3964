/*
 * Keeps the state behind the import screen: the posts the page reports, their HD checks, the
 * upscale run, the video overrides and the browse gallery. Page reports come in as calls, change
 * the stored items through one function that also keeps the tallies, and go out as change signals
 * and optional hooks. Work for the page leaves as scripts. The coroutines here outlive single
 * calls, so after each wait they test that this object still exists, and the upscale walk also
 * compares a generation number that a new sheet or a reset raises.
 */
#include "import/grokimportviewmodel.h"

#include "gallery/libraryviewmodel.h"
#include "import/browsegalleryviewmodel.h"
#include "import/pagescript.h"

#include <QCoroFuture>
#include <QCoroTimer>

#include <algorithm>
#include <cmath>

namespace {

// The HD video sits beside the SD one under a name of its own; a text that no
// longer parses gives no address.
std::optional<QUrl> hdAddress(const QUrl &videoURL)
{
    // Only the file name inside the address changes: "x/generated_video.mp4?a=1" becomes
    // "x/generated_video_hd.mp4?a=1". An address without that name comes through with its text
    // unchanged.
    QString text = Grok::urlText(videoURL);
    text.replace(QStringLiteral("generated_video.mp4"), QStringLiteral("generated_video_hd.mp4"));
    const QUrl hd(text, QUrl::StrictMode);
    if (!hd.isValid())
        return std::nullopt;
    return hd;
}

// The indicator alone is enough, so a post counts as a video before its address is known.
bool hasVideo(const DetectedMediaItem &item)
{
    return item.videoURL.has_value() || item.hasVideoIndicator;
}

} // namespace

GrokImportViewModel::GrokImportViewModel(QObject *parent)
    : QObject(parent)
    , m_upscalePosts(new BrowseGalleryViewModel(this))
{
    // A replaced list arrives as a model reset and a changed row as dataChanged; both lead to the
    // one signal, so whoever shows the summary needs to watch nothing else.
    connect(&m_upscaleItems, &QAbstractItemModel::modelReset, this, &GrokImportViewModel::upscaleItemsChanged);
    connect(&m_upscaleItems, &QAbstractItemModel::dataChanged, this, &GrokImportViewModel::upscaleItemsChanged);
}

GrokImportViewModel::~GrokImportViewModel() = default;

// Null is allowed: the upscale run, the override push and the reload each test the page before
// they use it.
void GrokImportViewModel::setWebView(GrokPage *page)
{
    m_webView = page;
}

// Detection

QStringList GrokImportViewModel::detectionOrder() const
{
    return QStringList(m_detectionOrder.cbegin(), m_detectionOrder.cend());
}

// Adds an item to the tallies with sign +1 or takes it out with -1. A video going from Checking to
// Unavailable is first taken out of video and checking, then added to video and sdOnly, so video
// ends where it began. A post with no sign of a video and status Unknown counts nowhere.
void GrokImportViewModel::count(const DetectedMediaItem &item, int sign)
{
    const bool video = hasVideo(item);
    m_counts.video += video ? sign : 0;
    m_counts.hd += item.hdStatus == HDStatus::Available ? sign : 0;
    m_counts.sdOnly += video && item.hdStatus == HDStatus::Unavailable ? sign : 0;
    m_counts.checking += item.hdStatus == HDStatus::Checking ? sign : 0;
    m_counts.unknown += video && item.hdStatus == HDStatus::Unknown ? sign : 0;
}

// The one way into m_detectedItems, which keeps three things in step: the item, its place in the
// order and the tallies. Callers must change a copy and pass that: the stored version is
// subtracted first, and had it been edited in place, the wrong tallies would go down.
void GrokImportViewModel::store(const DetectedMediaItem &item)
{
    auto it = m_detectedItems.find(item.id);
    if (it == m_detectedItems.end()) {
        it = m_detectedItems.insert(item.id, item);
        // The list iterator is remembered per post, so that a post can later be moved without
        // searching the order for it.
        m_orderPlaces.insert(item.id, m_detectionOrder.insert(m_detectionOrder.end(), item.id));
    } else {
        count(*it, -1);
        *it = item;
    }
    count(item, +1);
}

// The item must have a video address, as it is dereferenced here. The item is only changed, not
// stored: the caller does that.
void GrokImportViewModel::markChecking(DetectedMediaItem &item) const
{
    item.hdVideoURL = hdAddress(*item.videoURL);
    item.hdStatus = HDStatus::Checking;
}

// Does nothing without a hook or a video address. The answer comes back through hdCheckCompleted,
// which takes the item out of Checking.
void GrokImportViewModel::triggerHDCheck(const DetectedMediaItem &item)
{
    if (onTriggerHDCheck && item.videoURL)
        onTriggerHDCheck(item.id, Grok::urlText(*item.videoURL));
}

// A new post is stored with or without a video; a known one is updated at most once, when its
// first video address arrives. Only these two cases start an HD check.
void GrokImportViewModel::itemDetected(const QString &postId, const QUrl &imageURL,
                                       const std::optional<QUrl> &videoURL, bool hasVideoIndicator)
{
    const auto known = m_detectedItems.constFind(postId);
    if (known == m_detectedItems.cend()) {
        DetectedMediaItem item{postId, imageURL, videoURL, std::nullopt, HDStatus::Unknown, hasVideoIndicator,
                               std::nullopt};
        if (item.videoURL)
            markChecking(item);
        store(item);
        emit detectedItemsChanged();
        // Asked only after the item is stored, since an answer for an unknown post is ignored.
        triggerHDCheck(item);
        return;
    }

    // A post seen again only matters when it brings the first video address:
    // the page reports the same post over and over as the user scrolls.
    if (known->videoURL || !videoURL)
        return;
    DetectedMediaItem item = *known;
    item.videoURL = videoURL;
    item.hasVideoIndicator = true;
    markChecking(item);
    store(item);
    // The post moves to the end, as if newly detected: with a, b, c in the order and a video found
    // for b, it becomes a, c, b. Splicing moves the node itself, so the iterator kept in
    // m_orderPlaces stays valid.
    m_detectionOrder.splice(m_detectionOrder.end(), m_detectionOrder, m_orderPlaces.value(postId));
    emit detectedItemsChanged();
    triggerHDCheck(item);
}

// Positions for unknown posts are dropped, and so are NaN and infinities. An unchanged position
// emits nothing, which keeps repeated reports cheap.
void GrokImportViewModel::pagePositionReported(const QString &postId, double position)
{
    const auto found = m_detectedItems.constFind(postId);
    if (found == m_detectedItems.cend() || !std::isfinite(position) || found->pagePosition == position)
        return;
    DetectedMediaItem item = *found;
    item.pagePosition = position;
    store(item);
    emit detectedItemsChanged();
}

// Takes the answer to an HD check, whether it came from a first detection or a recheck. The old
// status is read before storing, because only a post going from Checking to Available counts as
// found.
void GrokImportViewModel::hdCheckCompleted(const QString &postId, bool available)
{
    const auto found = m_detectedItems.constFind(postId);
    if (found == m_detectedItems.cend())
        return;
    DetectedMediaItem item = *found;
    const HDStatus old = item.hdStatus;
    item.hdStatus = available ? HDStatus::Available : HDStatus::Unavailable;
    store(item);
    emit detectedItemsChanged();
    if (available)
        m_upscaleItems.setHdAvailable(postId);
    if (m_isRechecking && old == HDStatus::Checking && available)
        setRecheckFoundCount(m_recheckFoundCount + 1);
    // Works because store has already updated the tallies. With two posts asked, the first answer
    // leaves checking at 1 and the second brings it to 0, which ends the recheck. First-time
    // checks still open count too and keep it going.
    if (m_isRechecking && m_counts.checking == 0)
        setIsRechecking(false);
}

// Asks again about the videos whose upscale request succeeded, to see whether their HD version has
// appeared. The entries are copied first, because an answer changes m_upscaleItems.
void GrokImportViewModel::recheckHD()
{
    QList<UpscaleItem> upscaled;
    for (const UpscaleItem &u : m_upscaleItems.items())
        if (u.status == UpscaleItemStatus::Success)
            upscaled << u;
    if (upscaled.isEmpty())
        return;
    // Set before the first question, since hdCheckCompleted counts finds only while a recheck is
    // on.
    setIsRechecking(true);
    setRecheckFoundCount(0);
    for (const UpscaleItem &u : upscaled) {
        // A post whose HD video is known already needs no asking, and is not found again.
        const auto found = m_detectedItems.constFind(u.id);
        if (found == m_detectedItems.cend() || !found->videoURL || found->hdStatus == HDStatus::Available)
            continue;
        DetectedMediaItem item = *found;
        item.hdStatus = HDStatus::Checking;
        store(item);
        emit detectedItemsChanged();
        triggerHDCheck(item);
    }
    // Nothing asked, no answer to wait for: "Checking..." would stay for ever.
    if (m_counts.checking == 0)
        setIsRechecking(false);
}

void GrokImportViewModel::setIsRechecking(bool on)
{
    if (m_isRechecking == on)
        return;
    m_isRechecking = on;
    emit isRecheckingChanged();
}

void GrokImportViewModel::setRecheckFoundCount(int count)
{
    if (m_recheckFoundCount == count)
        return;
    m_recheckFoundCount = count;
    emit recheckFoundCountChanged();
}

void GrokImportViewModel::setPageStatus(Grok::PageStatus status, const QString &problem)
{
    if (m_pageStatus == status && m_pageProblem == problem)
        return;
    // Compared before the old status is overwritten. The summary depends on the status only
    // through SignInNeeded, so other changes leave it alone.
    const bool summaryChanges = (m_pageStatus == Grok::PageStatus::SignInNeeded)
                                != (status == Grok::PageStatus::SignInNeeded);
    m_pageStatus = status;
    m_pageProblem = problem;
    emit pageStatusChanged();
    if (summaryChanges)
        emit detectedItemsChanged();  // the toolbar's line says it
}

// Builds the toolbar's line from the tallies without walking the items. The need to sign in goes
// before all else, even when posts were already detected.
QVariantList GrokImportViewModel::detectedSummary() const
{
    if (m_pageStatus == Grok::PageStatus::SignInNeeded)
        return {Grok::statusPart(QStringLiteral("Sign in to see your favourites"),
                                 QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("orange"))};
    if (m_detectedItems.isEmpty())
        return {Grok::statusPart(QStringLiteral("Scroll the page to detect media..."))};
    QVariantList parts{Grok::statusPart(QString::number(detectedCount()) + QStringLiteral(" images"))};
    if (m_counts.video > 0) {
        parts << Grok::statusPart(QStringLiteral("\u00b7"), {}, QStringLiteral("secondary"));
        parts << Grok::statusPart(QString::number(m_counts.video) + QStringLiteral(" videos"));
    }
    QStringList states;
    const auto add = [&](int count, const char *label) {
        if (count > 0)
            states << QString::number(count) + QLatin1String(label);
    };
    add(m_counts.hd, " HD");
    add(m_counts.sdOnly, " SD");
    // Unknown videos are shown as being checked too. With hd 2, sdOnly 1, checking 1 and unknown 1
    // the bracket reads "(2 HD, 1 SD, 2 checking)"; tallies of zero are left out.
    add(m_counts.checking + m_counts.unknown, " checking");
    if (!states.isEmpty())
        parts << Grok::statusPart('(' + states.join(QStringLiteral(", ")) + ')', {}, QStringLiteral("secondary"));
    return parts;
}

// Upscale runs and the relay of the page's answers

int GrokImportViewModel::upscaleCount(UpscaleItemStatus status) const
{
    return int(std::count_if(m_upscaleItems.items().cbegin(), m_upscaleItems.items().cend(),
                             [&](const UpscaleItem &item) { return item.status == status; }));
}

QVariantList GrokImportViewModel::upscaleSummary() const
{
    QVariantList parts{
        Grok::statusPart(QString::number(m_upscaleItems.items().size()) + QStringLiteral(" videos"))};
    Grok::appendCount(parts, upscaleCount(UpscaleItemStatus::Success), QStringLiteral(" sent"),
                      QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"));
    Grok::appendCount(parts, upscaleCount(UpscaleItemStatus::Failed), QStringLiteral(" failed"),
                      QStringLiteral("xmark.circle.fill"), QStringLiteral("red"));
    Grok::appendCount(parts, upscaleCount(UpscaleItemStatus::Requesting), QStringLiteral(" sending..."),
                      QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("orange"));
    Grok::appendCount(parts, upscaleCount(UpscaleItemStatus::Pending), QStringLiteral(" pending"),
                      QStringLiteral("clock"), QStringLiteral("secondary"));
    return parts;
}

// Lists the videos known to have no HD version, in detection order, and opens the sheet on them.
// Posts still being checked are left out, as are those whose address yields no video id.
void GrokImportViewModel::prepareUpscaleSheet()
{
    QList<UpscaleItem> items;
    for (const QString &postId : m_detectionOrder) {
        // Each id in the order has an entry, because store adds both together and reset clears
        // both, so this lookup does not create one.
        const DetectedMediaItem &item = m_detectedItems[postId];
        if (!item.videoURL || item.hdStatus != HDStatus::Unavailable)
            continue;
        if (const std::optional<QString> videoId = Grok::videoId(*item.videoURL))
            items << UpscaleItem{postId, *videoId, UpscaleItemStatus::Pending};
    }
    // Raised before the list is replaced, so that a walk still waiting on the old list stops at
    // its next check.
    ++m_upscaleGeneration;
    m_upscaleItems.setItems(items);
    QStringList postIds;
    for (const UpscaleItem &item : std::as_const(items))
        postIds << item.id;
    m_upscalePosts->populate(m_detectedItems, postIds, {});
    if (m_webView)
        m_upscalePosts->startLoadingThumbnails(m_webView->cookies());
    // A walk stopped by the new generation returns without clearing this flag, and
    // runUpscaleRequests refuses to start while it is set. The sheet is shown last, when its
    // content is ready.
    setIsUpscaling(false);
    setIsRechecking(false);
    setRecheckFoundCount(0);
    setShowUpscaleSheet(true);
}

// The flag allows one walk at a time. It is set before the walk begins, because a walk that finds
// nothing pending may clear it before the call returns.
void GrokImportViewModel::runUpscaleRequests()
{
    if (!m_webView || m_isUpscaling)
        return;
    setIsUpscaling(true);
    walkUpscaleItems(m_upscaleGeneration);
}

QCoro::Task<> GrokImportViewModel::walkUpscaleItems(quint64 generation)
{
    QPointer<GrokImportViewModel> self(this);
    // Answers arrive while the walk waits, so the list is read afresh at
    // every step. A sheet prepared again (or a reset) replaces the list under
    // the walk: the walk of the old list then stops.
    for (qsizetype i = 0; i < m_upscaleItems.items().size(); ++i) {
        // A copy, not a reference: the list may be replaced while the requests below are awaited.
        const UpscaleItem item = m_upscaleItems.items().at(i);
        if (item.status != UpscaleItemStatus::Pending)
            continue;
        GrokPage *page = m_webView;
        // Leaves the loop instead of returning, so the flag is cleared below and the items still
        // pending can be sent by a later run.
        if (!page)
            break;  // the page went away with the import screen
        // The walk does not judge the outcome: the item stays at Requesting until upscaleCompleted
        // reports on its video id.
        m_upscaleItems.setStatus(i, UpscaleItemStatus::Requesting);
        co_await page->evaluateJavaScript(PageScript::requestUpscale(item.videoId));
        // The order of the tests matters: once self is null, the generation is a member of a
        // deleted object and must not be read.
        if (!self || m_upscaleGeneration != generation)
            co_return;
        co_await QCoro::sleepFor(requestPause);
        if (!self || m_upscaleGeneration != generation)
            co_return;
    }
    setIsUpscaling(false);
}

// Matches by video id, not post id, and marks the first entry that has it. The hook is called even
// when the sheet lists no such video.
void GrokImportViewModel::upscaleCompleted(const QString &videoId, bool success)
{
    const QList<UpscaleItem> &items = m_upscaleItems.items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].videoId == videoId) {
            m_upscaleItems.setStatus(i, success ? UpscaleItemStatus::Success : UpscaleItemStatus::Failed);
            break;
        }
    }
    if (onUpscaleResult)
        onUpscaleResult(videoId, success);
}

// Only successes are remembered, and they stay until reset; the hook hears of failures as well.
void GrokImportViewModel::unlikeCompleted(const QString &postId, bool success)
{
    if (success)
        m_unlikedPostIds.insert(postId);
    if (onUnlikeResult)
        onUnlikeResult(postId, success);
}

void GrokImportViewModel::setIsUpscaling(bool on)
{
    if (m_isUpscaling == on)
        return;
    m_isUpscaling = on;
    emit isUpscalingChanged();
}

// Video-generation overrides

void GrokImportViewModel::pushOverridesToWeb()
{
    GrokPage *page = m_webView;
    if (!page)
        return;
    // Only the page's own state changes; nothing waits for it.
    const VideoGenOverrides &o = m_videoOverrides;
    page->evaluateJavaScript(m_videoOverridesEnabled
                                 ? PageScript::videoOverrides(o.prompt, o.videoLength, o.aspectRatio)
                                 : PageScript::clearVideoOverrides());
}

// The single-field setters copy the whole set, change one field and come through here, so one
// comparison decides whether anything is signalled.
void GrokImportViewModel::setVideoOverrides(const VideoGenOverrides &overrides)
{
    if (m_videoOverrides == overrides)
        return;
    m_videoOverrides = overrides;
    emit videoOverridesChanged();
}

void GrokImportViewModel::setOverridePrompt(const QString &prompt)
{
    VideoGenOverrides o = m_videoOverrides;
    o.prompt = prompt;
    setVideoOverrides(o);
}

// An unset length comes out as an invalid QVariant, which the setter reads as unset again.
QVariant GrokImportViewModel::overrideVideoLength() const
{
    return m_videoOverrides.videoLength ? QVariant(*m_videoOverrides.videoLength) : QVariant();
}

void GrokImportViewModel::setOverrideVideoLength(const QVariant &length)
{
    VideoGenOverrides o = m_videoOverrides;
    bool ok = false;
    const int seconds = length.toInt(&ok);
    // Anything that is no whole number removes the override: "6" gives 6, while "abc" or an
    // invalid value gives none.
    o.videoLength = length.isValid() && !length.isNull() && ok ? std::optional<int>(seconds) : std::nullopt;
    setVideoOverrides(o);
}

QVariant GrokImportViewModel::overrideAspectRatio() const
{
    return m_videoOverrides.aspectRatio ? QVariant(*m_videoOverrides.aspectRatio) : QVariant();
}

void GrokImportViewModel::setOverrideAspectRatio(const QVariant &ratio)
{
    VideoGenOverrides o = m_videoOverrides;
    // An invalid or null value removes the override; any other is kept as its text, such as
    // "16:9".
    o.aspectRatio = ratio.isValid() && !ratio.isNull() ? std::optional<QString>(ratio.toString()) : std::nullopt;
    setVideoOverrides(o);
}

void GrokImportViewModel::setVideoOverridesEnabled(bool enabled)
{
    if (m_videoOverridesEnabled == enabled)
        return;
    m_videoOverridesEnabled = enabled;
    emit videoOverridesEnabledChanged();
}

// The changed names are joined into one note: "a" and "b" give "Modified: a, b".
void GrokImportViewModel::videoGenIntercepted(const QStringList &changed)
{
    setLastInterceptionInfo(QStringLiteral("Modified: ") + changed.join(QStringLiteral(", ")));
    clearInterceptionInfoLater();
}

QCoro::Task<> GrokImportViewModel::clearInterceptionInfoLater()
{
    // Every message has its own timer, and the first to fire clears the note,
    // even when a later message replaced the text meanwhile.
    QPointer<GrokImportViewModel> self(this);
    co_await QCoro::sleepFor(interceptionInfoDuration);
    if (!self)
        co_return;
    // A note that is already gone, or that begins differently, is left as it is.
    if (m_lastInterceptionInfo && m_lastInterceptionInfo->startsWith(QStringLiteral("Modified:")))
        setLastInterceptionInfo(std::nullopt);
}

void GrokImportViewModel::setLastInterceptionInfo(const std::optional<QString> &info)
{
    if (m_lastInterceptionInfo == info)
        return;
    m_lastInterceptionInfo = info;
    emit lastInterceptionInfoChanged();
}

// Screen state

void GrokImportViewModel::setDownloadState(const DownloadState &state)
{
    if (m_downloadState == state)
        return;
    m_downloadState = state;
    emit downloadStateChanged();
}

void GrokImportViewModel::setShowBrowseGallery(bool show)
{
    if (m_showBrowseGallery == show)
        return;
    // The gallery's state is there before the screen shows it.
    if (show)
        openBrowseGallery();
    // Closing runs the other way round: the screen is told to go first, and only then is the
    // gallery dismissed and perhaps dropped.
    m_showBrowseGallery = show;
    emit showBrowseGalleryChanged();
    if (!show)
        closeBrowseGallery();
}

// Hiding the sheet leaves the generation alone, so a running walk goes on sending its pending
// items.
void GrokImportViewModel::setShowUpscaleSheet(bool show)
{
    if (m_showUpscaleSheet == show)
        return;
    if (!show)
        m_upscalePosts->cleanup();  // its thumbnails' fetches stop
    m_showUpscaleSheet = show;
    emit showUpscaleSheetChanged();
}

// The browse gallery

void GrokImportViewModel::setLibraryViewModel(LibraryViewModel *library)
{
    m_library = library;
}

// A gallery kept from before, because its run was still going, is attached again with its state.
// Otherwise a new one is made, and connected before it is presented so that no change of its run
// is missed.
void GrokImportViewModel::openBrowseGallery()
{
    if (m_browseGallery) {
        m_browseGallery->attach();
        return;
    }
    m_browseGallery = new BrowseGalleryViewModel(this);
    connect(m_browseGallery, &BrowseGalleryViewModel::runInFlightChanged, this,
            &GrokImportViewModel::runInProgressChanged);
    m_browseGallery->present(this, m_library);
    emit browseGalleryChanged();
}

// Closing does not end a run: a gallery with one in flight is dismissed but kept, and opening
// again finds it.
void GrokImportViewModel::closeBrowseGallery()
{
    if (!m_browseGallery)
        return;
    m_browseGallery->dismiss();
    if (!m_browseGallery->hasRunInFlight())
        dropBrowseGallery();
}

bool GrokImportViewModel::runInProgress() const
{
    return m_browseGallery && m_browseGallery->hasRunInFlight();
}

// Lets go of the gallery whether or not it has a run. With the hooks cleared, later answers from
// the page are still recorded here but passed on to nobody.
void GrokImportViewModel::dropBrowseGallery()
{
    if (!m_browseGallery)
        return;
    // Read while the pointer is still set. The gallery's own signal is disconnected below, so the
    // end of the run has to be announced from here.
    const bool wasRunning = runInProgress();
    onUnlikeResult = nullptr;
    onUpscaleResult = nullptr;
    // Later: the closing gallery's items may still read it in this turn.
    m_browseGallery->disconnect(this);
    m_browseGallery->deleteLater();
    m_browseGallery = nullptr;
    emit browseGalleryChanged();
    if (wasRunning)
        emit runInProgressChanged();
}

// Returns the screen to its empty state but keeps the page and the library. The first call closes
// the gallery and may keep it for its run; the second drops it even then.
void GrokImportViewModel::reset()
{
    setShowBrowseGallery(false);
    dropBrowseGallery();
    m_unlikedPostIds.clear();
    const bool hadItems = !m_detectedItems.isEmpty();
    // These four go together: m_orderPlaces holds iterators into the order, and the tallies
    // describe the items. The signal follows once all are empty, so a listener never sees half of
    // it.
    m_detectedItems.clear();
    m_detectionOrder.clear();
    m_orderPlaces.clear();
    m_counts = {};
    if (hadItems)
        emit detectedItemsChanged();
    setDownloadState(DownloadState::idle());
    setShowBrowseGallery(false);
    onUnlikeResult = nullptr;
    onUpscaleResult = nullptr;
    // Stops a walk in progress, which then leaves the flag to be cleared here.
    ++m_upscaleGeneration;
    m_upscaleItems.setItems({});
    setIsUpscaling(false);
    setShowUpscaleSheet(false);
    setVideoOverrides({});
    setVideoOverridesEnabled(false);
    setLastInterceptionInfo(std::nullopt);
}

// Starts over with a freshly loaded page but keeps the user's overrides. They are copied because
// reset clears the members.
void GrokImportViewModel::refresh()
{
    const VideoGenOverrides overrides = m_videoOverrides;
    const bool enabled = m_videoOverridesEnabled;
    reset();
    setVideoOverrides(overrides);
    setVideoOverridesEnabled(enabled);
    if (m_webView)
        m_webView->reload();
    // Reloading discards the scripts' state in the page, so the overrides must be sent again
    // afterwards.
    pushOverridesLater();
}

QCoro::Task<> GrokImportViewModel::pushOverridesLater()
{
    QPointer<GrokImportViewModel> self(this);
    // The values are read after the delay, so overrides edited meanwhile are sent in their latest
    // form.
    co_await QCoro::sleepFor(refreshPushDelay);
    if (self)
        pushOverridesToWeb();
}
