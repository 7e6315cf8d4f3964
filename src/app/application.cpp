#include "app/application.h"

#include "app/commandline.h"
#include "app/lumivaneapp.h"
#include "app/singleinstance.h"
#include "app/symbols.h"
#include "app/windowgeometry.h"
#include "shared/log.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int terminationSignalSocket[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationSignalSocket[1], &byte, 1);
}

// A desktop logging out (SIGTERM) or Ctrl+C in a terminal (SIGINT) quits the
// way the menu does: the event loop ends, the window's geometry is saved and
// the shared objects finish in order. The handler only wakes the event loop.
void quitOnTerminationSignals(QGuiApplication &app)
{
    if (terminationSignalSocket[0] < 0
        && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, terminationSignalSocket) != 0)
        return;
    auto *notifier = new QSocketNotifier(terminationSignalSocket[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char drained[16];
        while (::read(terminationSignalSocket[0], drained, sizeof drained) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action{};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int runLumivane(QGuiApplication &app, const std::function<void(QQuickWindow *)> &onWindow, const QString &folder,
                SingleInstance *instance)
{
    // Made on a thread of its own while the start goes on; the window waits for it.
    LumivaneApp::shareGraphicsContext();
    quitOnTerminationSignals(app);
    // Also where QSettings keeps the user defaults.
    QGuiApplication::setOrganizationName(QStringLiteral("Lumivane"));
    QGuiApplication::setApplicationName(QStringLiteral("Lumivane"));
    QGuiApplication::setApplicationVersion(CommandLine::version);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumivane.Lumivane"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/lumivane/io.github.lumivane.Lumivane.svg")));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // Symbols the desktop's icon theme lacks come from Breeze.
    Symbols::installIconTheme();

    // The shared objects, before the window: the library manager loads the
    // list of libraries and activates the one opened last. Its first scan
    // waits until the window shows the library's items (or a few seconds):
    // on two cores it would otherwise slow the first screen.
    LumivaneApp::Options options;
    options.firstScanHold = std::chrono::seconds(5);
    LumivaneApp lumivane(options);
    QObject::connect(&lumivane, &LumivaneApp::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // A folder named on this start's command line, or on a later start's.
    const auto openFolder = [&lumivane](const QString &path) {
        if (const VoidResult opened = lumivane.libraryManager.openFolder(path); !opened)
            logLine(QStringLiteral("Lumivane: could not open %1 as a library: %2").arg(path, opened.error().description()));
    };
    if (!folder.isEmpty())
        openFolder(folder);

    QQmlApplicationEngine engine;
    // The window's types are read (on the QML loader's thread) while the
    // graphics driver is still loading; the window is made once it is loaded.
    const QUrl main(QStringLiteral("qrc:/Lumivane/App/qml/Main.qml"));
    const QQmlComponent types(&engine, main);
    lumivane.prepareEngine(engine);
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&lumivane)}});
    engine.load(main);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return EXIT_FAILURE;

    if (instance) {
        QObject::connect(instance, &SingleInstance::folderRequested, &lumivane, openFolder);
        QObject::connect(instance, &SingleInstance::activationRequested, window, [window] {
            if (window->visibility() == QWindow::Minimized || window->visibility() == QWindow::Hidden)
                window->showNormal();
            window->raise();
            window->requestActivate();
        });
    }
    // The library's first scan waits for the window's first frame with the
    // library, and for the gallery's opening work (the tags, the name order):
    // on a large library each of them holds the items' size again for a
    // while, and the scan beside them would need both at once.
    struct FirstScanRelease
    {
        bool shown = false;
        QMetaObject::Connection frames, prepared;
    };
    auto release = std::make_shared<FirstScanRelease>();
    const auto releaseWhenReady = [&lumivane, release] {
        if (!release->shown || !lumivane.libraryViewModel.prepared())
            return;
        QObject::disconnect(release->prepared);
        lumivane.libraryManager.releaseScans();
    };
    const auto shown = [&lumivane, release, releaseWhenReady] {
        if (lumivane.libraryViewModel.loading())
            return;
        release->shown = true;
        QObject::disconnect(release->frames);
        releaseWhenReady();
    };
    release->frames = QObject::connect(window, &QQuickWindow::frameSwapped, &lumivane, shown);
    release->prepared =
        QObject::connect(&lumivane.libraryViewModel, &LibraryViewModel::preparedChanged, &lumivane, releaseWhenReady);
    WindowGeometry::restore(window);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window, [window] { WindowGeometry::save(window); });
    if (onWindow)
        onWindow(window);
    return app.exec();
}
