#include "app/application.h"
#include "shared/allocator.h"

#include <QGuiApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

int main(int argc, char *argv[])
{
    keepLargeBlocksInHeap();
    // The import's web page: the web engine must be set up before the application object.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    return runLumivane(app);
}
