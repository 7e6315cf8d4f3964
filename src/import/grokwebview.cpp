/*
 * Links the web view that shows the favourites page with the import's view model, in both
 * directions. Scripts put into one process-wide web profile post messages over a web channel to a
 * receiver object, which hands them to the bridge; the bridge queues each one, checks its fields,
 * calls the matching view model method and then emits a signal. The other way, a script goes out
 * as a signal with a request id, and its future finishes when that id is reported back or the
 * document goes away. Load and address changes, with a timeout, become the page status. The
 * profile and a mirror of its cookies are shared by the bridges and outlive them.
 */
#include "import/grokwebview.h"

#include "import/grokimportviewmodel.h"
#include "import/pagescript.h"
#include "shared/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlWebChannel>
#include <QRegularExpression>
#include <QQuickWebEngineProfile>
#include <QStandardPaths>
#include <QWebEngineCookieStore>
#include <QWebEngineScript>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace {

const QString defaultPageUrl = QStringLiteral("https://grok.com/imagine/favorites");
const QString debugLogFile = QStringLiteral("/tmp/grok-observer-debug.log");
const QString observerResource = QStringLiteral(":/lumivane/grok-observer.js");
// Comes with Qt's WebChannel module and defines QWebChannel, which the shim waits for before it
// connects.
const QString webChannelResource = QStringLiteral(":/qtwebchannel/qwebchannel.js");
// Used twice, and the two must agree: the bridge registers its receiver on the channel under this
// id, and the shim looks it up as channel.objects.grokMessages.
const QString receiverId = QStringLiteral("grokMessages");

// Defines window.webkit.messageHandlers.<name>.postMessage(body) for the
// observer script. Messages posted before the web channel is up wait in a
// queue and go out in order once it is.
const char shimSource[] = R"JS(
(function () {
  'use strict';
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__lumivane) return;
  var names = %NAMES%;
  var queue = [];
  var receiver = null;
  var handlers = { __lumivane: true };
  names.forEach(function (name) {
    handlers[name] = Object.freeze({
      postMessage: function (body) {
        if (receiver) receiver.postMessage(name, body);
        else queue.push([name, body]);
      }
    });
  });
  window.webkit = Object.freeze({ messageHandlers: Object.freeze(handlers) });
  function connect() {
    if (!window.qt || !window.qt.webChannelTransport || typeof QWebChannel === 'undefined') {
      setTimeout(connect, 20);
      return;
    }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      var target = channel.objects.%RECEIVER%;
      while (queue.length) {
        var message = queue.shift();
        target.postMessage(message[0], message[1]);
      }
      receiver = target;
    });
  }
  connect();
})();
)JS";

// A file that cannot be opened and an empty one both give an empty string, so callers test with
// isEmpty().
QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QWebEngineScript makeScript(const QString &name, const QString &source, QWebEngineScript::InjectionPoint point)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    script.setWorldId(QWebEngineScript::MainWorld);  // the observer must see the page's own fetch
    // The scripts run in the top document alone; frames embedded in it get neither the handlers
    // nor the observer.
    script.setRunsOnSubFrames(false);
    return script;
}

// The profile's cookies, mirrored: Qt 6.4's cookie store has no getter.
struct SharedProfile
{
    // Empty until it is set or first asked for; profileStoragePath() then fills in the default.
    QString storagePath;
    QQuickWebEngineProfile *profile = nullptr;
    // Holds at most one cookie for each name, domain and path. The cookie store's signals keep it
    // current.
    QList<QNetworkCookie> cookies;
};

SharedProfile &shared()
{
    static SharedProfile instance;
    return instance;
}

// The script collection is reached through a property and its insert method by name, so a mismatch
// shows at run time and not when compiling. Without a collection nothing is installed, and the
// page has no way to post messages.
void installScripts(QQuickWebEngineProfile *profile)
{
    QObject *collection = profile->property("userScripts").value<QObject *>();
    if (!collection)
        return;
    // %NAMES% becomes a bracketed, comma-separated list of the names as script literals, so a name
    // added to messageNames() gets its handler in the page without a change to the shim.
    QStringList quoted;
    for (const QString &name : GrokWebBridge::messageNames())
        quoted << PageScript::literal(name);
    const QString shim = QString::fromUtf8(shimSource)
                             .replace(QStringLiteral("%NAMES%"), u'[' + quoted.join(u',') + u']')
                             .replace(QStringLiteral("%RECEIVER%"), receiverId);
    // The channel's client library and the shim go in before the page's own
    // scripts run, the observer once the document is parsed.
    const QString channelLibrary = readResource(webChannelResource);
    // The shim is installed even so. Its handlers exist and collect messages, but connect() goes
    // on polling every 20 ms for a QWebChannel that is not there.
    if (channelLibrary.isEmpty())
        logLine(QStringLiteral("GrokWebView: the web channel's script is missing"));
    // Library and shim form one script, which fixes their order: QWebChannel is defined by the
    // time the shim first tries to connect.
    QMetaObject::invokeMethod(collection, "insert",
                              Q_ARG(QWebEngineScript, makeScript(QStringLiteral("lumivane-bridge"),
                                                                 channelLibrary + u'\n' + shim,
                                                                 QWebEngineScript::DocumentCreation)));
    // A missing or unreadable observer adds no script and says nothing.
    const QString observer = readResource(observerResource);
    if (!observer.isEmpty())
        QMetaObject::invokeMethod(collection, "insert",
                                  Q_ARG(QWebEngineScript, makeScript(QStringLiteral("grok-observer"), observer,
                                                                     QWebEngineScript::DocumentReady)));
}

} // namespace

namespace {
// One value for the whole process. It is read when a load starts, so a change leaves a timer that
// is already running as it is.
std::chrono::milliseconds pageLoadTimeout{60000};
}

// Looks for the words anywhere in the host or the path, ignoring case: "/sign-in", "/SignIn" and
// "/log_in" match, "/imagine/favorites" does not. Query and fragment are not looked at.
bool isSignInPage(const QUrl &url)
{
    static const QRegularExpression signIn(QStringLiteral("sign[-_]?in|log[-_]?in|auth"),
                                           QRegularExpression::CaseInsensitiveOption);
    return signIn.match(url.host()).hasMatch() || signIn.match(url.path()).hasMatch();
}

// Turns a failed load into a sentence for the user: HTTP statuses are sorted out first, then the
// error's domain, and within the connection domain its code. Whatever has no wording of its own
// ends in a general sentence with the engine's error text.
QString pageLoadProblem(const QWebEngineLoadingInfo &info)
{
    const int code = info.errorCode();
    // An HTTP error status comes in a domain this version of Qt does not name yet.
    constexpr int httpStatusCodeDomain = QWebEngineLoadingInfo::DnsErrorDomain + 1;
    // Compared as int because the enum has no member for this value. A code below 400 in this
    // domain goes on to the default branch of the switch below.
    if (int(info.errorDomain()) == httpStatusCodeDomain && code >= 400) {
        if (code == 404)
            return QStringLiteral("The site has no favourites page at this address (HTTP 404).");
        if (code == 401 || code == 403)
            return QStringLiteral("The site refused to show the page (HTTP %1).").arg(code);
        // The single codes are dealt with above, so this takes the server errors, such as 503, and
        // what is left, such as 429, gets the general sentence without the advice to try later.
        if (code >= 500)
            return QStringLiteral("The site answered with an error (HTTP %1). Try again later.").arg(code);
        return QStringLiteral("The site answered with an error (HTTP %1).").arg(code);
    }
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return QStringLiteral("The site's address could not be found. Check your network connection.");
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return QStringLiteral("The site's security certificate was not accepted.");
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
        // Chromium's network error numbers.
        switch (code) {
        case -106: return QStringLiteral("This computer is not connected to a network.");
        // A failed name lookup can also arrive as a connection error, so these two codes give the
        // same words as DnsErrorDomain.
        case -105:
        case -137: return QStringLiteral("The site's address could not be found. Check your network connection.");
        case -102: return QStringLiteral("The site refused the connection. Check your network connection.");
        case -7:
        case -118: return QStringLiteral("The site did not answer in time. Check your network connection.");
        case -100:
        case -101: return QStringLiteral("The connection to the site was lost. Check your network connection.");
        // Leaves the inner switch only; an unlisted code gets the sentence below with the engine's
        // error text.
        default: break;
        }
        return QStringLiteral("The site could not be reached (%1). Check your network connection.")
            .arg(info.errorString());
    default:
        return QStringLiteral("The page could not be loaded (%1).").arg(info.errorString());
    }
}

// The address to open: LUMIVANE_IMPORT_URL if it holds an absolute URL, else the default. A value
// without a scheme, such as "/tmp/page.html", is relative, so it is logged and the default is
// used.
QUrl grokFavouritesUrl()
{
    const QByteArray local = qgetenv("LUMIVANE_IMPORT_URL");
    if (!local.isEmpty()) {
        const QUrl url(QString::fromUtf8(local));
        if (url.isValid() && !url.isRelative())
            return url;
        logLine(QStringLiteral("GrokWebView: ignoring LUMIVANE_IMPORT_URL, not an absolute address: ")
                + QString::fromUtf8(local));
    }
    return QUrl(defaultPageUrl);
}

// Appends the bytes to the file, creating it readable and writable for its owner alone. Returns
// true only when every byte was written; false also covers a file that could not be opened or was
// turned away. Plain open() is used because the flags below are needed.
bool appendToDebugLog(const QString &path, const QByteArray &bytes)
{
    // O_NOFOLLOW: a link planted under the name is refused, not written
    // through. O_NONBLOCK: a FIFO planted there cannot stall the GUI thread
    // in open(); it is then turned away as no regular file.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat info;
    // The checks are made on the open descriptor, not on the path, so the file examined is the
    // very one written to, even if the name is given to another file meanwhile. It must belong to
    // the effective user and be a regular file.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    qsizetype written = 0;
    // write() may take less than it is given: of 100 bytes it might take 60, and the next turn
    // sends the remaining 40. A call interrupted by a signal is repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // Leaves written short of the full size, which makes the result false.
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
    return written == bytes.size();
}

// ---- GrokMessageReceiver ----

GrokMessageReceiver::GrokMessageReceiver(GrokWebBridge *bridge)
    : QObject(bridge)
    , m_bridge(bridge)
{
}

// The end of the shim's postMessage: name is the handler the page used, body what it posted.
void GrokMessageReceiver::postMessage(const QString &name, const QJsonValue &body)
{
    if (m_bridge)
        m_bridge->receive(name, body);
}

// ---- GrokWebBridge ----

const QStringList &GrokWebBridge::messageNames()
{
    // The shim makes a handler for each name here, and dispatch() has a branch for each. A new
    // message needs both: without the entry the page has no handler to post to, and without the
    // branch the message is dropped.
    static const QStringList names{QStringLiteral("mediaDetected"), QStringLiteral("hdCheckResult"),
                                   QStringLiteral("upscaleResult"), QStringLiteral("unlikeResult"),
                                   QStringLiteral("debugLog"),      QStringLiteral("videoGenIntercepted")};
    return names;
}

// Takes effect only before the first sharedProfile() call, which the first bridge's constructor
// makes at the latest.
void GrokWebBridge::setProfileStoragePath(const QString &path)
{
    if (shared().profile)
        qWarning("GrokWebBridge: the profile exists already; its folder stays");
    shared().storagePath = path;
}

QString GrokWebBridge::profileStoragePath()
{
    if (shared().storagePath.isEmpty())
        shared().storagePath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QStringLiteral("/Lumivane/WebProfile");
    return shared().storagePath;
}

QQuickWebEngineProfile *GrokWebBridge::sharedProfile()
{
    SharedProfile &state = shared();
    if (state.profile)
        return state.profile;
    // One profile for the whole run: two profiles cannot share a storage
    // folder, and pages must not outlive the profile they were made with, so
    // it stays until the application ends.
    const QString root = profileStoragePath();
    QDir().mkpath(root);
    // Owned by the application object, so one must exist before the first bridge is made.
    auto *profile = new QQuickWebEngineProfile(QCoreApplication::instance());
    profile->setStorageName(QStringLiteral("GrokImport"));
    profile->setOffTheRecord(false);
    profile->setPersistentStoragePath(root);
    profile->setCachePath(root + QStringLiteral("/Cache"));
    // Cookies the site marks as persistent are saved in the storage folder, so a sign-in that
    // rests on them lasts into the next run; session cookies stay in memory.
    profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::AllowPersistentCookies);
    state.profile = profile;

    QWebEngineCookieStore *store = profile->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, profile, [](const QNetworkCookie &cookie) {
        QList<QNetworkCookie> &cookies = shared().cookies;
        // A cookie with the same name, domain and path is replaced, so a renewed value does not
        // stand in the list beside the old one.
        cookies.removeIf([&](const QNetworkCookie &c) { return c.hasSameIdentifier(cookie); });
        cookies.append(cookie);
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, profile, [](const QNetworkCookie &cookie) {
        shared().cookies.removeIf([&](const QNetworkCookie &c) { return c.hasSameIdentifier(cookie); });
    });
    // Without this a later sharedProfile() would return a dangling pointer; as it is, it makes a
    // new profile and the mirror starts empty.
    QObject::connect(profile, &QObject::destroyed, [] {
        shared().profile = nullptr;
        shared().cookies.clear();
    });
    // Stored cookies arrive through cookieAdded, so this must come after the connections above.
    // Until they have arrived, cookies() can return fewer than the profile holds.
    store->loadAllCookies();
    installScripts(profile);
    return profile;
}

GrokWebBridge::GrokWebBridge(QObject *parent)
    : GrokPage(parent)
    , m_channel(new QQmlWebChannel(this))
    , m_receiver(new GrokMessageReceiver(this))
    , m_debugLogPath(debugLogFile)
{
    // Makes the profile, with its scripts installed, before any view can ask for it through
    // profileObject().
    sharedProfile();
    m_channel->registerObject(receiverId, m_receiver);
    m_loadTimer.setSingleShot(true);
    connect(&m_loadTimer, &QTimer::timeout, this, [this] {
        // Stops the view before the failure is recorded. pageFailed() then sets m_failed, so a
        // late success or failure of the same load changes nothing.
        if (m_view)
            QMetaObject::invokeMethod(m_view, "stop");
        pageFailed(QStringLiteral("The page did not load within %1 seconds. Check your network connection.")
                       .arg(std::chrono::duration_cast<std::chrono::seconds>(pageLoadTimeout).count()));
    });
}

std::chrono::milliseconds GrokWebBridge::loadTimeout()
{
    return pageLoadTimeout;
}

// Counts from the next load on. The timeout message prints whole seconds, rounded down: 60000 ms
// reads as 60, 1500 ms as 1.
void GrokWebBridge::setLoadTimeout(std::chrono::milliseconds timeout)
{
    pageLoadTimeout = timeout;
}

// Takes the bridge out of everything that could still call it or wait for it. The model's HD-check
// callback is cleared only if this bridge is still the model's page, since a newer bridge may have
// installed its own.
GrokWebBridge::~GrokWebBridge()
{
    // Nothing from the page reaches anyone from here on: the receiver leaves
    // the channel, and queued messages die with this object.
    if (m_receiver)
        m_channel->deregisterObject(m_receiver);
    // The view may outlive us for a moment; it must not keep our channel.
    if (m_view)
        m_view->setProperty("webChannel", QVariant::fromValue<QQmlWebChannel *>(nullptr));
    // Code awaiting a script's future goes on now; with the bridge gone, no answer could finish
    // it.
    finishPendingScripts();
    // The page's HD checks end with it.
    if (m_viewModel && m_viewModel->webView() == this)
        m_viewModel->onTriggerHDCheck = nullptr;
}

QObject *GrokWebBridge::profileObject() const
{
    return sharedProfile();
}

QObject *GrokWebBridge::channelObject() const
{
    return m_channel;
}

void GrokWebBridge::setViewModel(GrokImportViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    m_viewModel = viewModel;
    emit viewModelChanged();
    // Before componentComplete() the model is just remembered, and the connection is made there;
    // afterwards a new model is connected at once.
    if (m_complete)
        connectViewModel();
}

void GrokWebBridge::setView(QQuickItem *view)
{
    if (m_view == view)
        return;
    m_view = view;
    emit viewChanged();
}

void GrokWebBridge::componentComplete()
{
    m_complete = true;
    connectViewModel();
}

// Makes this bridge the model's page. The order matters: setWebView() comes first, because
// pushOverridesToWeb() sends to the page the model holds.
void GrokWebBridge::connectViewModel()
{
    if (!m_viewModel)
        return;
    m_viewModel->setWebView(this);
    // The callback is stored in the model, which can outlive this bridge, so it holds the bridge
    // weakly and does nothing once it is gone.
    QPointer<GrokWebBridge> self(this);
    // The script's future is dropped here: the answer comes back as an hdCheckResult message and
    // reaches the model through dispatch().
    m_viewModel->onTriggerHDCheck = [self](const QString &postId, const QString &videoURL) {
        if (self)
            self->evaluateJavaScript(PageScript::checkHD(postId, videoURL));
    };
    m_viewModel->pushOverridesToWeb();
}

// Hands the script to whoever listens to runJavaScriptRequested, which must answer with
// javaScriptFinished() and the same id. The promise waits in m_pendingScripts until then, or until
// finishPendingScripts() ends it.
QFuture<void> GrokWebBridge::evaluateJavaScript(const QString &script)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // With no view or no listener nobody would ever report the id back, so the future is finished
    // at once.
    if (!m_view || !isSignalConnected(QMetaMethod::fromSignal(&GrokWebBridge::runJavaScriptRequested))) {
        promise->finish();
        return future;
    }
    const int id = ++m_nextScript;
    // Stored before the signal goes out, because a listener may call javaScriptFinished() while
    // the emit is still running.
    m_pendingScripts.insert(id, promise);
    emit runJavaScriptRequested(id, script);
    return future;
}

// take() removes the entry, so a repeated id, or one that comes after a new load has ended the
// pending scripts, finds nothing and is ignored.
void GrokWebBridge::javaScriptFinished(int requestId)
{
    if (const auto promise = m_pendingScripts.take(requestId))
        promise->finish();
}

void GrokWebBridge::finishPendingScripts()
{
    // The map is emptied before the first promise finishes: code woken by it may call
    // evaluateJavaScript() and add a new entry, which must neither disturb this loop nor be
    // finished by it.
    const auto pending = std::exchange(m_pendingScripts, {});
    for (const auto &promise : pending)
        promise->finish();
}

void GrokWebBridge::loadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        pageLoadStarted();
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // The engine's own error page can load successfully after a failure, and a success can
        // still come in after the timeout; either would replace Failed with Ready.
        if (!info.isErrorPage() && !m_failed)
            pageLoaded(info.url());
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        pageFailed(pageLoadProblem(info));
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Only the timer ends and the status is left alone, so the stop() sent on a timeout does
        // not wipe out the Failed status.
        m_loadTimer.stop();
        break;
    }
}

void GrokWebBridge::pageLoadStarted()
{
    // Scripts still running belong to the document that is going away; their
    // answers may never come, and nobody may wait for them forever.
    finishPendingScripts();
    // Each load may report one failure, so the mark of the last one is cleared here.
    m_failed = false;
    // Starting a running timer begins it afresh, so a load that follows another closely gets the
    // full time.
    m_loadTimer.start(pageLoadTimeout);
    setPageStatus(Grok::PageStatus::Loading);
}

void GrokWebBridge::pageLoaded(const QUrl &url)
{
    m_loadTimer.stop();
    // The address the load ended at decides: a request for the favourites that was redirected to
    // "/login" succeeded as a load, yet gives SignInNeeded.
    setPageStatus(isSignInPage(url) ? Grok::PageStatus::SignInNeeded : Grok::PageStatus::Ready);
    // The overrides live in the page's window: a new document starts without
    // them, so they are sent again after every load.
    if (m_viewModel)
        m_viewModel->pushOverridesToWeb();
}

void GrokWebBridge::pageFailed(const QString &problem)
{
    m_loadTimer.stop();
    // The first reason stands. After a timeout, the failure that stopping the view may bring is
    // neither logged nor shown.
    if (m_failed)
        return;  // said once per load
    m_failed = true;
    logLine(QStringLiteral("GrokWebView: the favourites page did not load: ") + problem);
    setPageStatus(Grok::PageStatus::Failed, problem);
}

// Ignored while a load is going on, since pageLoaded() judges the final address then, and after a
// failure, since an address alone does not show that the page is back.
void GrokWebBridge::urlChanged(const QUrl &url)
{
    // The site moves between its pages without loading a document: the
    // sign-in state follows the address.
    if (!m_viewModel || m_failed || m_viewModel->pageStatus() == Grok::PageStatus::Loading)
        return;
    setPageStatus(isSignInPage(url) ? Grok::PageStatus::SignInNeeded : Grok::PageStatus::Ready);
}

void GrokWebBridge::setPageStatus(Grok::PageStatus status, const QString &problem)
{
    // A bridge that is no longer the model's page must not overwrite the status set by the one
    // that took its place.
    if (m_viewModel && m_viewModel->webView() == this)
        m_viewModel->setPageStatus(status, problem);
}

// A copy of the mirror as it stands now; nothing is asked of the cookie store.
QList<QNetworkCookie> GrokWebBridge::cookies() const
{
    return shared().cookies;
}

// Does nothing without a view. The load it starts comes back through loadingChanged(), which
// resets the status and the timer.
void GrokWebBridge::reload()
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "reload");
}

void GrokWebBridge::receive(const QString &name, const QJsonValue &body)
{
    // Every known message has an object as its body, so text, numbers, arrays and null are dropped
    // here.
    if (!body.isObject())
        return;
    const QJsonObject object = body.toObject();
    // Each message is handled in its own turn, never inside the channel's
    // delivery; queued calls keep their order and die with this object.
    QMetaObject::invokeMethod(
        this, [this, name, object] { dispatch(name, object); }, Qt::QueuedConnection);
}

namespace {

// Gives a URL only for a non-empty, strictly valid string with a scheme. A missing field, "/a.png"
// and "//host/a.png" all give nullopt, so callers need no separate test for absence.
std::optional<QUrl> parseUrl(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Each branch checks the types of its fields before it acts, so a malformed message has no effect
// at all. A well-formed one goes to the model, if there is one, and is then announced by
// messageDispatched, with or without a model.
void GrokWebBridge::dispatch(const QString &name, const QJsonObject &body)
{
    GrokImportViewModel *model = m_viewModel;
    QVariantMap values;

    if (name == QLatin1String("mediaDetected")) {
        const QJsonValue postId = body.value(QStringLiteral("postId"));
        const std::optional<QUrl> imageURL = parseUrl(body.value(QStringLiteral("imageURL")));
        // The post id and the image address are required. A bad video address or indicator does
        // not reject the post; it counts as no video address or as false.
        if (!postId.isString() || !imageURL)
            return;
        const std::optional<QUrl> videoURL = parseUrl(body.value(QStringLiteral("videoURL")));
        const QJsonValue indicator = body.value(QStringLiteral("hasVideoIndicator"));
        const bool hasVideoIndicator = indicator.isBool() && indicator.toBool();
        // Optional: where the post stands on the page; anything but a finite number is none.
        const QJsonValue place = body.value(QStringLiteral("pagePosition"));
        std::optional<double> pagePosition;
        if (place.isDouble() && std::isfinite(place.toDouble()))
            pagePosition = place.toDouble();
        if (model) {
            // The post is reported before its place, because the model ignores places of posts it
            // does not know.
            model->itemDetected(postId.toString(), *imageURL, videoURL, hasVideoIndicator);
            if (pagePosition)
                model->pagePositionReported(postId.toString(), *pagePosition);
        }
        values = {{QStringLiteral("postId"), postId.toString()},
                  {QStringLiteral("imageURL"), *imageURL},
                  {QStringLiteral("hasVideoIndicator"), hasVideoIndicator}};
        // Optional values are left out when absent, so a listener can tell a missing place from a
        // place of 0.
        if (videoURL)
            values.insert(QStringLiteral("videoURL"), *videoURL);
        if (pagePosition)
            values.insert(QStringLiteral("pagePosition"), *pagePosition);
    } else if (name == QLatin1String("hdCheckResult")) {
        const QJsonValue postId = body.value(QStringLiteral("postId"));
        const QJsonValue available = body.value(QStringLiteral("available"));
        // The answer must be a real boolean: 1 or "true" drops the message, and the model hears
        // nothing of the check.
        if (!postId.isString() || !available.isBool())
            return;
        if (model)
            model->hdCheckCompleted(postId.toString(), available.toBool());
        values = {{QStringLiteral("postId"), postId.toString()}, {QStringLiteral("available"), available.toBool()}};
    } else if (name == QLatin1String("upscaleResult")) {
        // This result is keyed by the video's id, where the HD check and the unlike use the post's
        // id.
        const QJsonValue videoId = body.value(QStringLiteral("videoId"));
        const QJsonValue success = body.value(QStringLiteral("success"));
        if (!videoId.isString() || !success.isBool())
            return;
        logLine(QStringLiteral("[GrokUpscale] videoId=") + videoId.toString() + QStringLiteral(" success=")
                + flag(success.toBool()));
        if (model)
            model->upscaleCompleted(videoId.toString(), success.toBool());
        values = {{QStringLiteral("videoId"), videoId.toString()}, {QStringLiteral("success"), success.toBool()}};
    } else if (name == QLatin1String("unlikeResult")) {
        const QJsonValue postId = body.value(QStringLiteral("postId"));
        const QJsonValue success = body.value(QStringLiteral("success"));
        if (!postId.isString() || !success.isBool())
            return;
        logLine(QStringLiteral("[GrokUnlike] postId=") + postId.toString() + QStringLiteral(" success=")
                + flag(success.toBool()));
        if (model)
            model->unlikeCompleted(postId.toString(), success.toBool());
        values = {{QStringLiteral("postId"), postId.toString()}, {QStringLiteral("success"), success.toBool()}};
    } else if (name == QLatin1String("debugLog")) {
        // Page diagnostics go to the application's log and the debug file; the model is not
        // involved.
        const QJsonValue message = body.value(QStringLiteral("message"));
        if (!message.isString())
            return;
        const QString text = QStringLiteral("[GrokJS] ") + message.toString();
        logLine(text);
        appendToDebugLog(m_debugLogPath, (text + u'\n').toUtf8());  // failures are ignored
        values = {{QStringLiteral("message"), message.toString()}};
    } else if (name == QLatin1String("videoGenIntercepted")) {
        const QJsonValue changed = body.value(QStringLiteral("changed"));
        if (!changed.isArray())
            return;
        QStringList names;
        for (const QJsonValue &entry : changed.toArray()) {
            // One entry that is not a string rejects the whole message. An empty array is accepted
            // and reaches the model as an empty list.
            if (!entry.isString())
                return;
            names << entry.toString();
        }
        logLine(QStringLiteral("[GrokVideoGen] Intercepted — changed: ") + names.join(QStringLiteral(", ")));
        if (model)
            model->videoGenIntercepted(names);
        values = {{QStringLiteral("changed"), names}};
    } else {
        // An unknown name ends here, without a signal.
        return;
    }
    // Emitted after the model was called, so a listener that reads the model finds the message
    // already applied.
    emit messageDispatched(name, values);
}
