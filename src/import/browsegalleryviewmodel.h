#pragma once

#include "import/grokimportviewmodel.h"
#include "import/importtypes.h"
#include "store/mediaitem.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class LibraryViewModel;
class QNetworkAccessManager;
class QNetworkReply;

// One post in the browse gallery's grid.
struct GalleryItem
{
    using VideoType = Grok::VideoType;

    QString id;  // post id
    QUrl imageURL;
    std::optional<QUrl> videoURL;  // what a download fetches: the HD address when HD exists, else the SD video
    std::optional<VideoType> videoType;
    std::optional<QString> videoId;  // of the SD video
    GalleryItemLibraryStatus libraryStatus = GalleryItemLibraryStatus::New;
    bool isSelected = false;
    std::optional<GalleryItemDownloadStatus> downloadStatus;
    std::optional<UnlikeItemStatus> unlikeStatus;
    std::optional<UpscaleItemStatus> upscaleStatus;
    QString failureReason;  // why its download failed, in words; empty unless it failed
    QImage thumbnail;  // null until loaded
    bool thumbnailFailed = false;  // the site did not give its picture
};

// The browse gallery over the favourites page: the detected posts as a grid
// that tells what the library already has, thumbnails fetched with the page's
// cookies, the selection, the download list and its progress, and unlike and
// upscale runs on the page. The import view model makes one when the gallery
// opens and keeps it after the gallery closed while a run of it goes on.
class BrowseGalleryViewModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
    Q_PROPERTY(BrowseGalleryPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool isUnliking READ isUnliking NOTIFY isUnlikingChanged)
    Q_PROPERTY(bool isUpscaling READ isUpscaling NOTIFY isUpscalingChanged)
    Q_PROPERTY(bool showUnlikeWarning READ showUnlikeWarning NOTIFY showUnlikeWarningChanged)
    Q_PROPERTY(bool autoUnlikeHD READ autoUnlikeHD WRITE setAutoUnlikeHD NOTIFY autoUnlikeHDChanged)
    Q_PROPERTY(GrokImportViewModel *importViewModel READ importViewModel WRITE setImportViewModel
                   NOTIFY importViewModelChanged)
    // Derived from the items; they change together.
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY countsChanged)
    Q_PROPERTY(QStringList downloadedPostIds READ downloadedPostIds NOTIFY countsChanged)
    // Downloaded posts not unliked yet (nor being unliked): what "Unlike All Downloaded" takes.
    Q_PROPERTY(int unlikableDownloadedCount READ unlikableDownloadedCount NOTIFY countsChanged)
    // Failed posts that a retry can fetch again.
    Q_PROPERTY(int retryableCount READ retryableCount NOTIFY countsChanged)
    Q_PROPERTY(bool allUnlikesDone READ allUnlikesDone NOTIFY countsChanged)
    Q_PROPERTY(int selectedSDCount READ selectedSDCount NOTIFY countsChanged)
    Q_PROPERTY(int selectedInLibraryCount READ selectedInLibraryCount NOTIFY countsChanged)
    Q_PROPERTY(int inLibraryCount READ inLibraryCount NOTIFY countsChanged)
    Q_PROPERTY(int withVideoCount READ withVideoCount NOTIFY countsChanged)
    Q_PROPERTY(int withHDVideoCount READ withHDVideoCount NOTIFY countsChanged)
    // The footer's line for the phase, as status parts (Grok::statusPart).
    Q_PROPERTY(QVariantList footer READ footer NOTIFY countsChanged)
    Q_PROPERTY(bool allUpscalesDone READ allUpscalesDone NOTIFY countsChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ImageURLRole,
        VideoURLRole,
        VideoTypeRole,  // undefined when there is no video
        VideoIdRole,
        HasVideoRole,
        LibraryStatusRole,
        IsSelectedRole,
        DownloadStatusRole,  // undefined until a download starts
        UnlikeStatusRole,    // undefined until an unlike is queued
        UpscaleStatusRole,   // undefined until an upscale is queued
        HasThumbnailRole,
        ThumbnailFailedRole,
        FailureReasonRole,  // empty unless the download failed
    };
    Q_ENUM(Role)

    // Thumbnails asked for when loading starts; the grid asks for the others
    // as their cards come into view.
    static constexpr int initialThumbnails = 20;
    // Longer side of a thumbnail held in memory.
    static constexpr int thumbnailMaxSide = 384;
    // Thumbnails kept for cards out of view, so that scrolling back does not
    // fetch them again; beyond these the oldest are dropped.
    static constexpr int thumbnailsKept = 150;

    explicit BrowseGalleryViewModel(QObject *parent = nullptr);
    ~BrowseGalleryViewModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<GalleryItem> &items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    BrowseGalleryPhase phase() const { return m_phase; }
    bool isUnliking() const { return m_isUnliking; }
    bool isUpscaling() const { return m_isUpscaling; }
    bool showUnlikeWarning() const { return m_showUnlikeWarning; }
    bool hasPendingUnlikeAction() const { return bool(m_pendingUnlikeAction); }
    bool autoUnlikeHD() const { return m_autoUnlikeHD; }
    void setAutoUnlikeHD(bool on);
    GrokImportViewModel *importViewModel() const { return m_importViewModel; }
    void setImportViewModel(GrokImportViewModel *viewModel);

    int selectedCount() const;
    QStringList downloadedPostIds() const;
    int unlikableDownloadedCount() const;
    int retryableCount() const;
    bool allUnlikesDone() const;
    int selectedSDCount() const;
    int selectedInLibraryCount() const;
    int inLibraryCount() const;
    int withVideoCount() const;
    int withHDVideoCount() const;
    bool allUpscalesDone() const;
    // Browsing: "3 new", "2 upgradable", "4 in library", "1 unliked", then the
    // upscale and unlike progress. Downloading and done: "5 done", "1 failed",
    // "2 downloading", "3 pending", then the unlike progress. Counts of 0 are
    // left out.
    QVariantList footer() const;

    // The gallery opening over the import screen: the import's posts compared
    // with the library's rows (posts unliked on this page marked so), then
    // attach().
    void present(GrokImportViewModel *importViewModel, LibraryViewModel *library);
    // Shown (again): thumbnails with the page's cookies, the page's answers coming here.
    void attach();
    // Hidden: thumbnails stop and the import's download state turns idle. The
    // page's answers still come here until the import lets this model go.
    void dismiss();

    // The grid from the detected posts in page order (by page position; posts
    // without one after those with one; ties and the rest in `orderedIds`
    // order), each compared with the library's rows (all of them, hidden ones too).
    void populate(const QHash<QString, DetectedMediaItem> &detectedItems, const QStringList &orderedIds,
                  const QList<MediaItem> &libraryItems);

    // Selection; only while browsing.
    Q_INVOKABLE void toggleSelection(const QString &id);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAll();
    Q_INVOKABLE void selectAllWithVideos();
    Q_INVOKABLE void selectAllWithHDVideos();
    Q_INVOKABLE void selectAllInLibrary();

    // Thumbnails, fetched with the page's cookies in a session of their own.
    void startLoadingThumbnails(const QList<QNetworkCookie> &cookies);
    Q_INVOKABLE void loadThumbnail(const QString &id);
    // A card left the view: its load stops, and its thumbnail may be dropped
    // later to keep memory bounded.
    Q_INVOKABLE void cancelThumbnail(const QString &id);
    Q_INVOKABLE void cleanup();
    QImage thumbnail(const QString &id) const;
    bool isLoadingThumbnail(const QString &id) const { return m_loadingTasks.contains(id); }

    // The download, driven by the screen around a download service run:
    // buildDownloadList, startDownloading, then the service's progress, then
    // downloadsFinished.
    void buildDownloadList(const QString &libraryPath);
    const QList<std::pair<QUrl, QString>> &filesToDownload() const { return m_filesToDownload; }
    const QHash<int, QString> &fileToPostId() const { return m_fileToPostId; }
    void startDownloading();
    void fileDownloadStarted(int index);
    // `failure` says why a file failed ("Not found (404)", ...); the post shows it.
    void fileDownloadCompleted(int index, bool success, const QString &failure = {});
    void downloadsFinished();
    // "Download Selected": the steps above around a download run into the
    // library folder, with the page's cookies. Needs the page; without it
    // nothing happens. The run goes on when the gallery is closed meanwhile;
    // it then leaves the import's download state idle, so Browse and Refresh
    // come back.
    Q_INVOKABLE void startDownload(const QString &libraryPath);
    // "Retry Failed": once a download is done, fetches again the files that
    // failed, and nothing else, into the same folder.
    Q_INVOKABLE void retryFailed();
    // Whether a download, an unlike or an upscale run is still under way.
    bool hasRunInFlight() const;

    // Unlike runs; those that would unlike a post without video wait for
    // confirmUnlike ("Unlike Anyway") or cancelUnlike ("Cancel").
    Q_INVOKABLE void unlikeItem(const QString &id);
    Q_INVOKABLE void unlikeAllDownloaded();
    Q_INVOKABLE void unlikeSelected();
    Q_INVOKABLE void confirmUnlike();
    Q_INVOKABLE void cancelUnlike();

    Q_INVOKABLE void runUpscaleRequests();

    // The page's answers, relayed by the import view model.
    void unlikeCompleted(const QString &postId, bool success);
    void upscaleCompleted(const QString &videoId, bool success);

signals:
    void itemsChanged();
    // A download, unlike or upscale run started or ended.
    void runInFlightChanged();
    void phaseChanged();
    void isUnlikingChanged();
    void isUpscalingChanged();
    void showUnlikeWarningChanged();
    void autoUnlikeHDChanged();
    void importViewModelChanged();
    void countsChanged();
    void thumbnailChanged(const QString &id);

private:
    struct ThumbnailTask
    {
        quint64 serial = 0;
        QPointer<QNetworkReply> reply;
    };

    void setItems(QList<GalleryItem> items);
    int rowOf(const QString &id) const;  // first row with that id, or -1
    void changed(int row, const QList<int> &roles);
    void setSelection(const std::function<bool(const GalleryItem &)> &select);
    void setPhase(BrowseGalleryPhase phase);
    void setIsUnliking(bool on);
    void setIsUpscaling(bool on);
    void setShowUnlikeWarning(bool show);
    GrokPage *page() const;

    QCoro::Task<> fetchThumbnail(QString id, quint64 serial, QNetworkReply *reply);
    // Drops the oldest thumbnails of cards out of view beyond thumbnailsKept.
    void trimThumbnails();

    // Runs `run` at once, or holds it for the missing-video warning.
    void runOrWarn(bool warn, std::function<void()> run);
    // Unlikes the posts `take` picks, after the warning when one has no video.
    void unlikeWhere(const std::function<bool(const GalleryItem &)> &take);
    // Marks the posts without an unlike status pending, then runs.
    void startUnlikeRun(const QStringList &postIds);
    QCoro::Task<> unlikeRun(QStringList postIds);
    // Fetches filesToDownload into the folder, reporting each file's progress.
    QCoro::Task<> downloadRun(QString libraryPath);
    // The retry's list: the failed files of the last run, each post's status pending again.
    void buildRetryList();
    QCoro::Task<> upscaleRun(QStringList videoIds);

    QList<GalleryItem> m_items;
    QHash<QString, int> m_rowOfId;
    BrowseGalleryPhase m_phase = BrowseGalleryPhase::Browsing;
    bool m_isUnliking = false;
    bool m_isUpscaling = false;
    bool m_showUnlikeWarning = false;
    std::function<void()> m_pendingUnlikeAction;
    bool m_autoUnlikeHD = false;
    QNetworkAccessManager *m_thumbnailSession = nullptr;
    QHash<QString, ThumbnailTask> m_loadingTasks;
    QSet<QString> m_shownThumbnails;   // cards in view
    QList<QString> m_heldThumbnails;   // ids with a thumbnail, oldest first
    quint64 m_nextThumbnailSerial = 0;
    QHash<int, QString> m_fileToPostId;
    QList<std::pair<QUrl, QString>> m_filesToDownload;
    QPointer<GrokImportViewModel> m_importViewModel;

    // Of the download list: each post's last queued file, the posts whose
    // names cannot be files here, and the SD videos that an HD video replaces
    // once it has arrived.
    QHash<QString, int> m_lastFileOfPost;
    QSet<QString> m_unnamablePostIds;
    QHash<int, QString> m_replacedVideos;
    // Of the whole download, retries included: how many files each post had
    // queued, the files of the last run that failed, and the folder.
    QHash<QString, int> m_queuedFilesOfPost;
    QSet<int> m_failedFiles;
    QString m_libraryPath;
};
