#include "app/application.h"
#include "app/commandline.h"
#include "app/lumivaneapp.h"
#include "app/singleinstance.h"
#include "shared/allocator.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

#include <cstdio>

namespace {

// A command line that is not a start: its text printed, its exit status.
int answer(const CommandLine &line)
{
    if (line.action == CommandLine::Action::error) {
        std::fprintf(stderr, "%s\n", qPrintable(line.text));
        return CommandLine::usageError;
    }
    std::fputs(qPrintable(line.text), stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    keepLargeBlocksInHeap();
    // The help and the version are answered before anything needs a display.
    if (CommandLine::asksForInformation(argc, argv)) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        return answer(CommandLine::parse(arguments));
    }
    // What the import's web page needs before the application object; the
    // web engine itself is loaded only when the import is first shown.
    LumivaneApp::prepareWebEngine();
    QGuiApplication app(argc, argv);
    // Qt has taken out its own options by now.
    const CommandLine line = CommandLine::parse(QCoreApplication::arguments());
    if (line.action != CommandLine::Action::run)
        return answer(line);
    // A start while another runs hands its folder over and ends.
    SingleInstance instance(QDBusConnection::sessionBus());
    if (instance.handOver(line.folder))
        return 0;
    return runLumivane(app, {}, line.folder, &instance);
}
