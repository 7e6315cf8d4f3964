#pragma once

#include "import/grokimportviewmodel.h"
#include "import/grokpage.h"
#include "import/importtypes.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QHash>
#include <QJsonValue>
#include <QPointer>
#include <QPromise>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWebEngineLoadingInfo>

#include <chrono>

#include <memory>

class GrokWebBridge;
class QQmlWebChannel;
class QQuickWebEngineProfile;

// The favourites page's address: LUMIVANE_IMPORT_URL when set (a local copy
// for development and tests), else the site's own page.
QUrl grokFavouritesUrl();

// Whether the site sent the page to a sign-in page rather than the favourites.
bool isSignInPage(const QUrl &url);

// Why the page did not load, in words: "The site's address could not be
// found. Check your network connection.", "The site answered with an error
// (HTTP 500). Try again later.", ...
QString pageLoadProblem(const QWebEngineLoadingInfo &info);

// Appends `bytes` to the debug log at `path`, which lives in a folder every
// user can write: a symbolic link is not followed, a new file is readable by
// its owner only, and a file someone else owns (or that is no regular file) is
// left alone. False when nothing was written.
bool appendToDebugLog(const QString &path, const QByteArray &bytes);

// The one object the page's scripts can reach over the web channel: it passes
// each message to its bridge while the bridge exists, and nothing afterwards.
class GrokMessageReceiver : public QObject
{
    Q_OBJECT

public:
    explicit GrokMessageReceiver(GrokWebBridge *bridge);
    Q_INVOKABLE void postMessage(const QString &name, const QJsonValue &body);

private:
    QPointer<GrokWebBridge> m_bridge;
};

// The web view's side of the import: the page's profile and web channel, the
// page calls the import makes (GrokPage), and the page's messages, checked and
// handed to the import's view model. GrokWebView.qml puts it beside the page.
class GrokWebBridge : public GrokPage, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(GrokImportViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // The WebEngineView that shows the page (set by the QML beside it).
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QObject *profile READ profileObject CONSTANT)
    Q_PROPERTY(QObject *channel READ channelObject CONSTANT)
    Q_PROPERTY(QUrl pageUrl READ pageUrl CONSTANT)

public:
    explicit GrokWebBridge(QObject *parent = nullptr);
    ~GrokWebBridge() override;

    // The handler names the page posts to, in the order they are set up.
    static const QStringList &messageNames();
    // The profile every page of the import shares: named and on disk, so the
    // site's cookies and storage survive restarts as in a browser. Made on
    // first use; its folder can be moved (by tests) before that.
    static QQuickWebEngineProfile *sharedProfile();
    static void setProfileStoragePath(const QString &path);
    static QString profileStoragePath();

    GrokImportViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(GrokImportViewModel *viewModel);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    QObject *profileObject() const;
    QObject *channelObject() const;
    QUrl pageUrl() const { return grokFavouritesUrl(); }

    QString debugLogPath() const { return m_debugLogPath; }
    void setDebugLogPath(const QString &path) { m_debugLogPath = path; }

    // GrokPage
    QFuture<void> evaluateJavaScript(const QString &script) override;
    QList<QNetworkCookie> cookies() const override;
    void reload() override;

    // How long the page may take to load before it counts as failed.
    static std::chrono::milliseconds loadTimeout();
    static void setLoadTimeout(std::chrono::milliseconds timeout);  // for tests

    // From the QML beside the page.
    Q_INVOKABLE void javaScriptFinished(int requestId);
    // Every change of the page's loading; tells the import's view model
    // whether the page is there, failed (and why) or wants a sign-in.
    Q_INVOKABLE void loadingChanged(const QWebEngineLoadingInfo &info);
    // The page's address changed without a load (the site's own navigation).
    Q_INVOKABLE void urlChanged(const QUrl &url);

    // A message from the page: dropped unless its body is an object, then
    // handled in its own turn of the event loop, in arrival order.
    void receive(const QString &name, const QJsonValue &body);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void viewModelChanged();
    void viewChanged();
    // Asks the view to run a script in the page; answered by javaScriptFinished.
    void runJavaScriptRequested(int requestId, const QString &script);
    // After a message was handled: its name and the values it carried (for
    // diagnostics and tests).
    void messageDispatched(const QString &name, const QVariantMap &values);

private:
    void dispatch(const QString &name, const QJsonObject &body);
    void connectViewModel();
    void finishPendingScripts();
    void pageLoadStarted();
    void pageLoaded(const QUrl &url);
    void pageFailed(const QString &problem);
    void setPageStatus(Grok::PageStatus status, const QString &problem = {});

    QPointer<GrokImportViewModel> m_viewModel;
    QPointer<QQuickItem> m_view;
    QQmlWebChannel *m_channel = nullptr;
    // Guarded: the page can reach the receiver's slots, deleteLater among them.
    QPointer<GrokMessageReceiver> m_receiver;
    bool m_complete = false;
    int m_nextScript = 0;
    QHash<int, std::shared_ptr<QPromise<void>>> m_pendingScripts;
    QString m_debugLogPath;
    QTimer m_loadTimer;  // the page's time to load
    bool m_failed = false;  // the current load failed: a later success is the error page's
};
