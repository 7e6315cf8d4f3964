// The application's core on a library made for the occasion, with the
// companion server on a free port, for the browser test of the companion's
// web page. Usage: companion_webhost <new folder> <item count>.
//
// It makes the pictures (and one video, paired with the first), opens the
// library, tags two items "beach", starts the server, and once the library
// is indexed prints one JSON line: {"port", "code", "items", "videoId"}.
// Then it answers commands read from stdin, one JSON line each:
//   code     {"code": a fresh pairing code}
//   devices  {"devices": [{"id", "name"}]}
//   unpair   every device unpaired: {"unpaired": how many}
//   close    the server keeps running but serves no library, as when the
//            active library's index cannot be opened: {"closed": true}
//   reopen   the library served again: {"reopened": true}
//   quit     ends.

#include "app/lumivaneapp.h"
#include "testsupport.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>

namespace {

void say(const QJsonObject &answer)
{
    std::fputs(QJsonDocument(answer).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString &why)
{
    std::fprintf(stderr, "companion_webhost: %s\n", qPrintable(why));
    return 1;
}

// Waits for `done`, running the event loop; false after `ms`.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// `count` pictures, newest first by name, one colour each; the first with a
// three-second video.
bool makeLibrary(const QString &folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((i * 37) % 360, 150, 210));
        const QString path = QDir(folder).filePath(QStringLiteral("item-%1.png").arg(i + 1, 5, 10, QLatin1Char('0')));
        if (!picture.save(path))
            return false;
        testsupport::setAge(path, 60 + 60 * qint64(i));
    }
    QProcess ffmpeg;
    const QString video = QDir(folder).filePath(QStringLiteral("item-00001.mp4"));
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-t", "3", "-pix_fmt", "yuv420p",
                  "-movflags", "+faststart", video});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return false;
    testsupport::setAge(video, 60);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The settings of this run stay in a folder of its own.
    QTemporaryDir state;
    qputenv("XDG_CONFIG_HOME", state.filePath(QStringLiteral("config")).toUtf8());
    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneWebHost"));
    QCoreApplication::setApplicationName(QStringLiteral("LumivaneWebHost"));
    const QStringList arguments = QCoreApplication::arguments();
    bool countRead = false;
    const int count = arguments.value(2).toInt(&countRead);
    if (arguments.size() != 3 || !countRead || count < 2)
        return fail(QStringLiteral("usage: companion_webhost <new folder> <item count, at least 2>"));
    const QString folder = QDir(arguments[1]).absolutePath();
    if (!makeLibrary(folder, count))
        return fail(QStringLiteral("could not make the library in ") + folder);

    LumivaneApp::Options options;
    options.appSupportPath = state.filePath(QStringLiteral("support"));
    options.companionPort = testsupport::freePort();
    options.advertiseCompanion = false;
    options.bus = QDBusConnection(QString());
    LumivaneApp lumivane(options);
    if (!lumivane.libraryManager.addLibrary(QStringLiteral("web"), folder))
        return fail(QStringLiteral("could not open the library"));
    if (!waitUntil([&] { return lumivane.libraryViewModel.items().size() == count; }, 600000))
        return fail(QStringLiteral("the library was not indexed"));

    QString videoId;
    QStringList beach;
    for (const MediaItem &item : lumivane.libraryViewModel.items()) {
        if (item.hasVideo)
            videoId = item.id();
        if (beach.size() < 2)
            beach << item.id();
    }
    QCoro::waitFor(lumivane.tagsViewModel.addTags(beach, {QStringLiteral("beach")}));

    lumivane.settingsViewModel.set(QStringLiteral("companionServerEnabled"), true);
    CompanionServer &server = lumivane.companionServer;
    if (!waitUntil([&] { return server.isRunning() && !server.activePairingCode().isEmpty(); }, 10000))
        return fail(QStringLiteral("the companion server did not start"));
    say({{"port", server.port()}, {"code", server.activePairingCode()}, {"items", count}, {"videoId", videoId}});

    const auto run = [&](const QString &command) {
        if (command == QLatin1String("quit")) {
            QCoreApplication::quit();
        } else if (command == QLatin1String("code")) {
            server.generateNewPairingCode();
            say({{"code", server.activePairingCode()}});
        } else if (command == QLatin1String("devices")) {
            QJsonArray devices;
            for (const QVariant &device : server.pairedDevices())
                devices.append(QJsonObject::fromVariantMap(device.toMap()));
            say({{"devices", devices}});
        } else if (command == QLatin1String("unpair")) {
            const QVariantList devices = server.pairedDevices();
            for (const QVariant &device : devices)
                server.unpairDevice(device.toMap().value(QStringLiteral("id")).toString());
            say({{"unpaired", int(devices.size())}});
        } else if (command == QLatin1String("close")) {
            server.configure({}, {}, {});
            say({{"closed", true}});
        } else if (command == QLatin1String("reopen")) {
            LibraryManager &libraries = lumivane.libraryManager;
            server.configure(libraries.database(), libraries.activeLibrary()->path, libraries.thumbnails());
            say({{"reopened", true}});
        } else if (!command.isEmpty()) {
            say({{"error", QStringLiteral("unknown command: ") + command}});
        }
    };
    // Commands as they come, however many lines one read brings; the end of
    // the input ends the host.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            run(QString::fromUtf8(pending.left(end)).trimmed());
            pending.remove(0, end + 1);
        }
    });
    return application.exec();
}
