#include "app/lumivaneapp.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Also where QSettings keeps the user defaults.
    QGuiApplication::setOrganizationName(QStringLiteral("Lumivane"));
    QGuiApplication::setApplicationName(QStringLiteral("Lumivane"));
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0.14"));

    // The shared objects, before the window: the library manager loads the
    // list of libraries and activates the one opened last.
    LumivaneApp lumivane;

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(EXIT_FAILURE); }, Qt::QueuedConnection);
    engine.setInitialProperties({
        {QStringLiteral("libraryManager"), QVariant::fromValue(&lumivane.libraryManager)},
        {QStringLiteral("libraryViewModel"), QVariant::fromValue(&lumivane.libraryViewModel)},
        {QStringLiteral("tagsViewModel"), QVariant::fromValue(&lumivane.tagsViewModel)},
        {QStringLiteral("settingsViewModel"), QVariant::fromValue(&lumivane.settingsViewModel)},
        {QStringLiteral("recentTags"), QVariant::fromValue(&lumivane.recentTags)},
        {QStringLiteral("companionServer"), QVariant::fromValue(&lumivane.companionServer)},
    });
    engine.load(QUrl(QStringLiteral("qrc:/Lumivane/App/qml/Main.qml")));
    return app.exec();
}
