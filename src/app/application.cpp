#include "app/application.h"

#include "app/lumivaneapp.h"
#include "app/symbols.h"
#include "app/windowgeometry.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

int runLumivane(QGuiApplication &app, const std::function<void(QQuickWindow *)> &onWindow)
{
    // Also where QSettings keeps the user defaults.
    QGuiApplication::setOrganizationName(QStringLiteral("Lumivane"));
    QGuiApplication::setApplicationName(QStringLiteral("Lumivane"));
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0.14"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumivane.Lumivane"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/lumivane/io.github.lumivane.Lumivane.svg")));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // Symbols the desktop's icon theme lacks come from Breeze.
    Symbols::installIconTheme();

    // The shared objects, before the window: the library manager loads the
    // list of libraries and activates the one opened last.
    LumivaneApp lumivane;
    QObject::connect(&lumivane, &LumivaneApp::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    QQmlApplicationEngine engine;
    lumivane.addImageProviders(engine);
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&lumivane)}});
    engine.load(QUrl(QStringLiteral("qrc:/Lumivane/App/qml/Main.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return EXIT_FAILURE;

    WindowGeometry::restore(window);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window, [window] { WindowGeometry::save(window); });
    if (onWindow)
        onWindow(window);
    return app.exec();
}
