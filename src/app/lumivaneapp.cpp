#include "app/lumivaneapp.h"

#include "app/thumbnailimageprovider.h"
#include "companion/qrcode.h"
#include "library/thumbnailservice.h"
#include "store/databaseservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QOpenGLContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QUrl>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

LumivaneApp::LumivaneApp(Options options, QObject *parent)
    : QObject(parent)
    , libraryManager(options.appSupportPath, nullptr, options.firstScanHold)
    , companionServer(options.pairedDevicesPath ? options.pairedDevicesPath
                      : options.appSupportPath.isEmpty()
                          ? std::nullopt
                          : std::optional<QString>(options.appSupportPath + u'/' + CompanionServer::devicesFileName),
                      nullptr, options.companionPort)
    , appearance(options.bus)
    , desktopFiles(&libraryManager, &libraryViewModel, options.bus)
    , folderChooser(options.bus)
{
    companionServer.setAdvertising(options.advertiseCompanion);
    // Listening before the first library connects: its settings may come at
    // once, while it connects.
    connect(&settingsViewModel, &SettingsViewModel::settingsChanged, this, &LumivaneApp::settingsChanged);
    const auto currentId = [this] {
        return libraryManager.activeLibrary() ? libraryManager.activeLibrary()->id : QString();
    };
    // A first run for the library the manager opened at start-up.
    m_activeId = currentId();
    activeLibraryChanged(m_activeId, m_activeId);
    connect(&libraryManager, &LibraryManager::activeLibraryChanged, this, [this, currentId] {
        const QString id = currentId();
        // The same library opened again brings a new database: the view
        // models must move to it too, or they would watch a connection that
        // nothing writes through any more.
        if (id == m_activeId && libraryManager.database() == m_connectedDatabase.lock())
            return;
        const QString old = std::exchange(m_activeId, id);
        activeLibraryChanged(old, id);
    });
    // Tagging writes no media row, so the media observation stays quiet; the
    // tag list tells instead, and the gallery reads the items' tags again
    // (its tag views, the untagged view and the tag editor follow).
    connect(&tagsViewModel, &TagsViewModel::tagsChanged, this, [this] { libraryViewModel.refreshTags(); });
    settingsChanged();  // the defaults, when no library's settings came yet
    grokImportViewModel.setLibraryViewModel(&libraryViewModel);
}

bool LumivaneApp::termsAccepted()
{
    return QSettings().value(acceptedTermsKey).toString() == termsVersion;
}

void LumivaneApp::acceptTerms()
{
    QSettings().setValue(acceptedTermsKey, termsVersion);
    if (m_showTerms) {
        m_showTerms = false;
        emit showTermsChanged();
    }
}

void LumivaneApp::declineTerms()
{
    emit quitRequested();
}

QString LumivaneApp::termsDocument()
{
    QFile body(QStringLiteral(":/lumivane/terms-of-use.txt"));
    body.open(QIODevice::ReadOnly);
    return QStringLiteral("Lumivane Terms of Use\nVersion %1 — Last updated December 13, 2026\n\n").arg(termsVersion)
           + QString::fromUtf8(body.readAll()).trimmed();
}

namespace {

// "image://qr/<text, percent-encoded>": the text as a QR code, one pixel a
// module (drawn scaled up without smoothing).
class QrCodeImageProvider : public QQuickImageProvider
{
public:
    QrCodeImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &) override
    {
        const QImage image = qrCodeImage(QUrl::fromPercentEncoding(id.toUtf8()));
        if (size)
            *size = image.size();
        return image;
    }
};

} // namespace

void LumivaneApp::prepareWebEngine()
{
    // The web engine's pages are drawn with OpenGL into the window's scene.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

// The context that every OpenGL context made afterwards shares (Qt GUI's own,
// exported, declared in its private headers): the web engine's own start sets
// it this way when the application object already exists.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

// Made once a process, from the first call on; gone with the application
// object, after its windows.
QFuture<void> &sharedGraphicsContextMade()
{
    static QFuture<void> made = [] {
        qAddPostRoutine([] {
            sharedGraphicsContextMade().waitForFinished();
            QOpenGLContext *context = QOpenGLContext::globalShareContext();
            qt_gl_set_global_share_context(nullptr);
            delete context;
        });
        return QtConcurrent::run([gui = QThread::currentThread()] {
            // Qt Quick asks this before its first window; asked here, the
            // driver is loaded on this thread.
            QOpenGLContext::supportsThreadedOpenGL();
            auto *context = new QOpenGLContext;
            if (!context->create()) {
                delete context;  // the windows then fail to draw as well, and say so
                return;
            }
            context->moveToThread(gui);
            qt_gl_set_global_share_context(context);
        });
    }();
    return made;
}

} // namespace

void LumivaneApp::shareGraphicsContext()
{
    sharedGraphicsContextMade();
}

void LumivaneApp::awaitSharedGraphicsContext()
{
    sharedGraphicsContextMade().waitForFinished();
}

QString LumivaneApp::moduleFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../" LUMIVANE_MODULE_DIR));
}

void LumivaneApp::prepareEngine(QQmlEngine &engine)
{
    awaitSharedGraphicsContext();
    // Text drawn as the desktop draws it: glyphs from the font's own
    // rasteriser, hinted as the system's font settings say, sharp at the
    // sizes of a desktop window; they are also made faster for a first frame
    // than the scalable glyphs Qt Quick draws by default.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    // The texture the scene graph packs small pictures into (up to half its
    // side) holds the screens' symbols: 512 pixels square is room enough.
    // By default it is the window's size rounded up to powers of two (2048 x
    // 1024 for the usual window: 8 MB made and cleared before the first frame).
    for (const char *side : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"})
        if (!qEnvironmentVariableIsSet(side))
            qputenv(side, "512");
    engine.addImportPath(moduleFolder());
    engine.addImageProvider(QStringLiteral("qr"), new QrCodeImageProvider);
    engine.addImageProvider(
        ThumbnailImageProvider::name,
        new ThumbnailImageProvider(
            this, [this] { return libraryManager.thumbnailLoader(); },
            [this](const QString &id) { return libraryViewModel.item(id); }));
}

MoveSession *LumivaneApp::newMoveSession(const QStringList &ids)
{
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    QList<MediaItem> selected;
    for (const MediaItem &item : libraryViewModel.items())
        if (wanted.contains(item.id()))
            selected.append(item);
    auto *session = new MoveSession(&libraryManager, selected);
    QQmlEngine::setObjectOwnership(session, QQmlEngine::JavaScriptOwnership);
    return session;
}

void LumivaneApp::activeLibraryChanged(const QString &oldId, const QString &newId)
{
    if (!oldId.isEmpty()) {
        libraryViewModel.disconnect();
        tagsViewModel.disconnect();
        settingsViewModel.disconnect();
    }
    m_connectedDatabase = libraryManager.database();
    if (const std::shared_ptr<DatabaseService> database = libraryManager.database()) {
        // The settings first: the database answers in turn, and the theme
        // should not wait behind the reading of every item.
        settingsViewModel.connect(database);  // runs on by itself
        libraryViewModel.connect(database);
        tagsViewModel.connect(database);
        if (libraryManager.thumbnails())
            companionServer.configure(database, libraryManager.activeLibrary()->path, libraryManager.thumbnails());
    } else {
        companionServer.configure({}, {}, {});  // a library that could not be opened serves nothing
    }
    recentTags.setLibraryId(newId);
    recentTags.setTags(RecentTags::stored(newId));
}

void LumivaneApp::settingsChanged()
{
    appearance.setTheme(settingsViewModel.settings().theme);
    const bool enabled = settingsViewModel.settings().companionServerEnabled;
    if (enabled == m_companionServerEnabled)
        return;
    m_companionServerEnabled = enabled;
    if (enabled)
        companionServer.start();
    else
        companionServer.stop();
}
