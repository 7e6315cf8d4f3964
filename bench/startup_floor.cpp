// The floor of any Qt Quick application on this machine: a bare window of the
// main window's size (1100 x 720) showing one image, on the same platform and
// style, timed from the moment the process started to its first frame.
// Prints "first_frame_ms=<ms> peak_rss_mib=<MiB> cpu_ms=<ms>" and ends;
// bench/startup.sh runs it beside the application's start-up.
//
//   startup_floor IMAGE

#include "processfigures.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>
#include <utility>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: startup_floor IMAGE\n");
        return 2;
    }
    QQuickStyle::setStyle(QStringLiteral("Fusion"));  // as the application draws
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("source"), QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]))}});
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        ApplicationWindow {
            id: window
            required property url source
            width: 1100; height: 720; visible: true
            Image { anchors.fill: parent; source: window.source; fillMode: Image.PreserveAspectFit }
        }
    )");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    // Timed on the render thread as the frame is swapped, as the
    // application's frames are.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        static bool reported = false;
        if (std::exchange(reported, true))
            return;
        std::printf("first_frame_ms=%.0f peak_rss_mib=%.1f cpu_ms=%.0f\n",
                    processfigures::bootMs() - processfigures::processStartMs(), processfigures::peakRssMiB(),
                    processfigures::cpuMs());
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    return app.exec();
}
