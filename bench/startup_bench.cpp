// The application started as main() starts it, timed from the moment the
// process started to the main window's first frame; prints
// "first_frame_ms=<ms> peak_rss_mib=<MiB>" and ends. bench/startup.sh runs it
// on a library of 20,000 items with a fresh home.

#include "app/application.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

namespace {

// Milliseconds since this process started, from the kernel's own record.
double msSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // Field 22 (start time in clock ticks since boot) counts from after the
    // command name, which is in parentheses and may hold spaces.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    const double startedMs = std::stod(field) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 - startedMs;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    return runLumivane(app, [](QQuickWindow *window) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
            static bool reported = false;
            if (reported)
                return;
            reported = true;
            const double ms = msSinceProcessStart();
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("first_frame_ms=%.0f peak_rss_mib=%.1f\n", ms, usage.ru_maxrss / 1024.0);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
    });
}
