#pragma once

#include "import/grokpage.h"
#include "import/importtypes.h"
#include "import/upscaleitemlistmodel.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>
#include <list>
#include <optional>

class BrowseGalleryViewModel;
class LibraryViewModel;

// The import's shared state: the posts the observer script reported on the
// favourites page, their video and HD state, the upscale sheet, the relay of
// the page's answers and the video-generation overrides.
class GrokImportViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    // The detected posts and their counts change together. The order is made
    // afresh on each read: the counts are what a toolbar binds to.
    Q_PROPERTY(int detectedCount READ detectedCount NOTIFY detectedItemsChanged)
    Q_PROPERTY(QStringList detectionOrder READ detectionOrder NOTIFY detectedItemsChanged)
    Q_PROPERTY(int videoCount READ videoCount NOTIFY detectedItemsChanged)
    Q_PROPERTY(int hdVideoCount READ hdVideoCount NOTIFY detectedItemsChanged)
    Q_PROPERTY(int sdOnlyCount READ sdOnlyCount NOTIFY detectedItemsChanged)
    Q_PROPERTY(int hdCheckingCount READ hdCheckingCount NOTIFY detectedItemsChanged)
    Q_PROPERTY(int hdUnknownCount READ hdUnknownCount NOTIFY detectedItemsChanged)
    // The toolbar's line of counts, as status parts (Grok::statusPart).
    Q_PROPERTY(QVariantList detectedSummary READ detectedSummary NOTIFY detectedItemsChanged)
    Q_PROPERTY(DownloadState downloadState READ downloadState WRITE setDownloadState NOTIFY downloadStateChanged)
    Q_PROPERTY(bool showBrowseGallery READ showBrowseGallery WRITE setShowBrowseGallery NOTIFY showBrowseGalleryChanged)
    Q_PROPERTY(bool showUpscaleSheet READ showUpscaleSheet WRITE setShowUpscaleSheet NOTIFY showUpscaleSheetChanged)
    Q_PROPERTY(UpscaleItemListModel *upscaleItems READ upscaleItemModel CONSTANT)
    // The upscale sheet's posts as gallery items: where its rows' thumbnails
    // come from, fetched with the page's cookies as the browse gallery's are.
    Q_PROPERTY(BrowseGalleryViewModel *upscalePosts READ upscalePosts CONSTANT)
    Q_PROPERTY(bool isUpscaling READ isUpscaling NOTIFY isUpscalingChanged)
    // The upscale sheet's summary line and the counts its buttons show.
    Q_PROPERTY(QVariantList upscaleSummary READ upscaleSummary NOTIFY upscaleItemsChanged)
    Q_PROPERTY(int upscalePendingCount READ upscalePendingCount NOTIFY upscaleItemsChanged)
    Q_PROPERTY(int upscaleSentCount READ upscaleSentCount NOTIFY upscaleItemsChanged)
    Q_PROPERTY(QString overridePrompt READ overridePrompt WRITE setOverridePrompt NOTIFY videoOverridesChanged)
    // Unset (undefined in QML) keeps the page's own value.
    Q_PROPERTY(QVariant overrideVideoLength READ overrideVideoLength WRITE setOverrideVideoLength
                   NOTIFY videoOverridesChanged)
    Q_PROPERTY(QVariant overrideAspectRatio READ overrideAspectRatio WRITE setOverrideAspectRatio
                   NOTIFY videoOverridesChanged)
    Q_PROPERTY(bool videoOverridesEnabled READ videoOverridesEnabled WRITE setVideoOverridesEnabled
                   NOTIFY videoOverridesEnabledChanged)
    // Empty when unset.
    Q_PROPERTY(QString lastInterceptionInfo READ lastInterceptionInfoText NOTIFY lastInterceptionInfoChanged)
    Q_PROPERTY(bool isRechecking READ isRechecking NOTIFY isRecheckingChanged)
    Q_PROPERTY(int recheckFoundCount READ recheckFoundCount NOTIFY recheckFoundCountChanged)
    // The browse gallery's state while it is shown, and after it closed for
    // as long as a run of it (download, unlike, upscale) goes on.
    Q_PROPERTY(BrowseGalleryViewModel *browseGallery READ browseGallery NOTIFY browseGalleryChanged)
    Q_PROPERTY(bool runInProgress READ runInProgress NOTIFY runInProgressChanged)
    // The favourites page's state, and why it did not load (empty unless Failed).
    Q_PROPERTY(Grok::PageStatus pageStatus READ pageStatus NOTIFY pageStatusChanged)
    Q_PROPERTY(QString pageProblem READ pageProblem NOTIFY pageStatusChanged)

public:
    // Pause after each page request of a run, so the site is not flooded.
    static constexpr std::chrono::milliseconds requestPause{300};
    // After a refresh, how long the page has to load before the overrides go to it again.
    static constexpr std::chrono::milliseconds refreshPushDelay{1000};
    // How long the note about a rewritten generation request stays.
    static constexpr std::chrono::milliseconds interceptionInfoDuration{5000};

    explicit GrokImportViewModel(QObject *parent = nullptr);
    ~GrokImportViewModel() override;

    // The page, held weakly: it goes away with the import screen.
    GrokPage *webView() const { return m_webView; }
    void setWebView(GrokPage *page);

    // Entry points of the page's messages, called by the web view's bridge.
    void itemDetected(const QString &postId, const QUrl &imageURL, const std::optional<QUrl> &videoURL,
                      bool hasVideoIndicator);
    // Where a known post stands on the page; a new place replaces the old.
    // Unknown posts and non-finite places are ignored.
    void pagePositionReported(const QString &postId, double position);
    void hdCheckCompleted(const QString &postId, bool available);
    void upscaleCompleted(const QString &videoId, bool success);
    void unlikeCompleted(const QString &postId, bool success);
    void videoGenIntercepted(const QStringList &changed);

    // Sends the current overrides to the page (or clears them there).
    Q_INVOKABLE void pushOverridesToWeb();

    // Installed by whoever owns the page: asks it whether a post's HD video exists.
    std::function<void(const QString &postId, const QString &videoURL)> onTriggerHDCheck;
    // Set by the browse gallery while it is shown: the page's answers to unlike
    // and upscale requests.
    std::function<void(const QString &postId, bool success)> onUnlikeResult;
    std::function<void(const QString &videoId, bool success)> onUpscaleResult;

    // Detected posts, by post id, and their ids in the order they were (last) detected.
    const QHash<QString, DetectedMediaItem> &detectedItems() const { return m_detectedItems; }
    QStringList detectionOrder() const;
    int detectedCount() const { return int(m_detectedItems.size()); }

    int videoCount() const { return m_counts.video; }
    int hdVideoCount() const { return m_counts.hd; }
    int sdOnlyCount() const { return m_counts.sdOnly; }
    int hdCheckingCount() const { return m_counts.checking; }
    int hdUnknownCount() const { return m_counts.unknown; }
    // "Scroll the page to detect media...", or "12 images", "·", "5 videos",
    // "(2 HD, 1 SD, 2 checking)"; the dot and the bracket are secondary, and
    // each part with nothing to count is left out.
    QVariantList detectedSummary() const;

    // Asks the page again whether the HD videos of successfully upscaled posts exist now.
    Q_INVOKABLE void recheckHD();
    bool isRechecking() const { return m_isRechecking; }
    int recheckFoundCount() const { return m_recheckFoundCount; }

    // The upscale sheet: SD-only posts whose video can be upscaled.
    Q_INVOKABLE void prepareUpscaleSheet();
    // Asks the site to upscale each pending item in turn; a second start
    // while a run goes on is ignored.
    Q_INVOKABLE void runUpscaleRequests();
    const QList<UpscaleItem> &upscaleItems() const { return m_upscaleItems.items(); }
    UpscaleItemListModel *upscaleItemModel() { return &m_upscaleItems; }
    BrowseGalleryViewModel *upscalePosts() const { return m_upscalePosts; }
    bool isUpscaling() const { return m_isUpscaling; }
    // "4 videos", then what was sent, failed, is being sent and waits.
    QVariantList upscaleSummary() const;
    int upscalePendingCount() const { return upscaleCount(UpscaleItemStatus::Pending); }
    int upscaleSentCount() const { return upscaleCount(UpscaleItemStatus::Success); }

    const DownloadState &downloadState() const { return m_downloadState; }
    void setDownloadState(const DownloadState &state);
    bool showBrowseGallery() const { return m_showBrowseGallery; }
    void setShowBrowseGallery(bool show);
    bool showUpscaleSheet() const { return m_showUpscaleSheet; }
    void setShowUpscaleSheet(bool show);

    const VideoGenOverrides &videoOverrides() const { return m_videoOverrides; }
    void setVideoOverrides(const VideoGenOverrides &overrides);
    QString overridePrompt() const { return m_videoOverrides.prompt; }
    void setOverridePrompt(const QString &prompt);
    QVariant overrideVideoLength() const;
    void setOverrideVideoLength(const QVariant &length);
    QVariant overrideAspectRatio() const;
    void setOverrideAspectRatio(const QVariant &ratio);
    bool videoOverridesEnabled() const { return m_videoOverridesEnabled; }
    void setVideoOverridesEnabled(bool enabled);

    const std::optional<QString> &lastInterceptionInfo() const { return m_lastInterceptionInfo; }

    // The library whose rows the browse gallery compares the posts with.
    void setLibraryViewModel(LibraryViewModel *library);
    // Set while the gallery is shown (showBrowseGallery). Opening it gives
    // the gallery of a run still going on, or ended since the gallery
    // closed; else a new one from the detected posts and the library's rows.
    // Closing it stops its thumbnails; its state is kept while a run of it
    // goes on, so every outcome still arrives.
    BrowseGalleryViewModel *browseGallery() const { return m_browseGallery; }
    bool runInProgress() const;

    Grok::PageStatus pageStatus() const { return m_pageStatus; }
    QString pageProblem() const { return m_pageProblem; }
    // Set by the web view's bridge as the page loads, fails or goes to a sign-in page.
    void setPageStatus(Grok::PageStatus status, const QString &problem = {});
    // Whether the page answered an unlike of the post with success since
    // the last reset (a post is never offered for unliking twice).
    bool wasUnliked(const QString &postId) const { return m_unlikedPostIds.contains(postId); }

    // Forgets the page's posts and every run; keeps the page, its HD-check
    // callback and the re-check state.
    Q_INVOKABLE void reset();
    // The toolbar's Refresh: forgets the posts as reset() does but keeps the
    // overrides, loads the page again, and sends the overrides to it once it
    // had time to load.
    Q_INVOKABLE void refresh();

signals:
    void detectedItemsChanged();
    void downloadStateChanged();
    void showBrowseGalleryChanged();
    void showUpscaleSheetChanged();
    void isUpscalingChanged();
    void upscaleItemsChanged();
    void videoOverridesChanged();
    void videoOverridesEnabledChanged();
    void lastInterceptionInfoChanged();
    void isRecheckingChanged();
    void recheckFoundCountChanged();
    void browseGalleryChanged();
    void runInProgressChanged();
    void pageStatusChanged();

private:
    struct Counts
    {
        int video = 0;
        int hd = 0;
        int sdOnly = 0;
        int checking = 0;
        int unknown = 0;
    };

    // Every change of a stored item goes through here, so the counts follow
    // without walking the map.
    void store(const DetectedMediaItem &item);
    void count(const DetectedMediaItem &item, int sign);
    void markChecking(DetectedMediaItem &item) const;
    void triggerHDCheck(const DetectedMediaItem &item);
    QCoro::Task<> walkUpscaleItems(quint64 run);
    QCoro::Task<> clearInterceptionInfoLater();
    QCoro::Task<> pushOverridesLater();
    int upscaleCount(UpscaleItemStatus status) const;
    void setIsUpscaling(bool on);
    void setIsRechecking(bool on);
    void setRecheckFoundCount(int count);
    void setLastInterceptionInfo(const std::optional<QString> &info);
    QString lastInterceptionInfoText() const { return m_lastInterceptionInfo.value_or(QString()); }
    void openBrowseGallery();
    void closeBrowseGallery();
    // Lets the browse gallery's state go, with its hold on the page's answers.
    void dropBrowseGallery();

    QHash<QString, DetectedMediaItem> m_detectedItems;
    // The detection order as a linked list with each id's place kept, so a
    // post that moves to the end costs the same however many posts there are.
    std::list<QString> m_detectionOrder;
    QHash<QString, std::list<QString>::iterator> m_orderPlaces;
    Counts m_counts;

    DownloadState m_downloadState;
    bool m_showBrowseGallery = false;
    bool m_showUpscaleSheet = false;
    UpscaleItemListModel m_upscaleItems;
    BrowseGalleryViewModel *m_upscalePosts = nullptr;  // owned
    bool m_isUpscaling = false;
    // Each prepared sheet (and each reset) starts a new generation of
    // upscale items; a run of an older one stops at its next step.
    quint64 m_upscaleGeneration = 0;
    VideoGenOverrides m_videoOverrides;
    bool m_videoOverridesEnabled = false;
    std::optional<QString> m_lastInterceptionInfo;
    QPointer<GrokPage> m_webView;
    bool m_isRechecking = false;
    int m_recheckFoundCount = 0;
    BrowseGalleryViewModel *m_browseGallery = nullptr;  // owned
    QPointer<LibraryViewModel> m_library;
    Grok::PageStatus m_pageStatus = Grok::PageStatus::Loading;
    QString m_pageProblem;
    QSet<QString> m_unlikedPostIds;
};
