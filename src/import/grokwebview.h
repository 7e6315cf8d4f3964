#pragma once

#include "import/grokpage.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QHash>
#include <QJsonValue>
#include <QPointer>
#include <QPromise>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class GrokImportViewModel;
class GrokWebBridge;
class QQmlWebChannel;
class QQuickWebEngineProfile;

// The favourites page's address: LUMIVANE_IMPORT_URL when set (a local copy
// for development and tests), else the site's own page.
QUrl grokFavouritesUrl();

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

    // From the QML beside the page.
    Q_INVOKABLE void javaScriptFinished(int requestId);
    Q_INVOKABLE void pageLoadStarted();
    Q_INVOKABLE void pageLoaded();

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

    QPointer<GrokImportViewModel> m_viewModel;
    QPointer<QQuickItem> m_view;
    QQmlWebChannel *m_channel = nullptr;
    // Guarded: the page can reach the receiver's slots, deleteLater among them.
    QPointer<GrokMessageReceiver> m_receiver;
    bool m_complete = false;
    int m_nextScript = 0;
    QHash<int, std::shared_ptr<QPromise<void>>> m_pendingScripts;
    QString m_debugLogPath;
};
