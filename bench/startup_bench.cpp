// The application started as main() starts it, timed from the moment the
// process started to the main window's first frame; prints
// "first_frame_ms=<ms> peak_rss_mib=<MiB> cpu_ms=<ms>" (the CPU time of all
// threads by then), then "tiles_frame_ms=<ms>" for the first frame whose
// gallery grid holds the library's items (the same frame when the items came
// before it), then, once the work that follows the opening (the first scan,
// the derived orders) has had 5 s, the process's peak memory as
// "settled_peak_rss_mib=<MiB> rss_mib=<MiB>", and ends.
// bench/startup.sh runs it on a library made for it with a fresh home.

#include "processfigures.h"
#include "windowitems.h"

#include "app/application.h"
#include "app/lumivaneapp.h"
#include "shared/allocator.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <utility>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

int main(int argc, char *argv[])
{
    keepLargeBlocksInHeap();  // as the application does
    LumivaneApp::prepareWebEngine();  // as main() does
    QGuiApplication app(argc, argv);
    return runLumivane(app, [](QQuickWindow *window) {
        // Both frames are timed on the render thread as they are swapped, when
        // they reach the screen: the GUI thread may be busy by the time it
        // would hear of them. The grid is read on the render thread while the
        // GUI thread waits for the frame's synchronisation, so it is seen as
        // this frame draws it.
        static bool filled = false;  // both handlers run on the render thread
        QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [window] {
            if (filled)
                return;
            const QQuickItem *grid = windowitems::findItem(window->contentItem(), QStringLiteral("galleryGrid"));
            filled = grid && grid->isVisible() && grid->property("count").toInt() > 0;
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
            static bool first = true, tiles = true;
            const double ms = processfigures::bootMs() - processfigures::processStartMs();
            if (std::exchange(first, false)) {
                std::printf("first_frame_ms=%.0f peak_rss_mib=%.1f cpu_ms=%.0f\n", ms,
                            processfigures::peakRssMiB(), processfigures::cpuMs());
                std::fflush(stdout);
                QMetaObject::invokeMethod(qApp, [] {
                    QTimer::singleShot(5000, qApp, [] {
                        std::printf("settled_peak_rss_mib=%.1f rss_mib=%.1f\n", processfigures::peakRssMiB(),
                                    processfigures::currentRssMiB());
                        std::fflush(stdout);
                        QCoreApplication::quit();
                    });
                }, Qt::QueuedConnection);
            }
            if (filled && std::exchange(tiles, false)) {
                std::printf("tiles_frame_ms=%.0f\n", ms);
                std::fflush(stdout);
            }
        }, Qt::DirectConnection);
    });
}
