#include "app/application.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    return runLumivane(app);
}
