// The real screens (Main.qml and everything it shows) with the real shared
// objects on temporary libraries, driven by clicks and keys on items found by
// their objectName: the terms sheet, the empty state, the sidebar, the library
// picker and its removal alert, the settings sheet, the move sheet, the
// db.json overlay, and the gallery with its videos and detail overlay.

#include "app/lumivaneapp.h"
#include "app/screentext.h"
#include "app/symbols.h"
#include "library/librarymanager.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "screenrun.h"
#include "testsupport.h"

#include <SQLiteCpp/Database.h>
#include <QCoroTask>

#include <cmath>
#include <functional>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QJsonArray>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QClipboard>
#include <QDrag>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

using namespace testsupport;

namespace {

// WCAG's relative luminance and contrast ratio.
double luminance(QColor c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a control's label as drawn: its background taken beside
// the label, its text the pixel of the label's box that stands out most.
double labelContrast(const QImage &shot, const QRect &control, const QRect &label)
{
    const QColor background = shot.pixelColor(control.left() + 4, control.center().y());
    double best = 1;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            best = std::max(best, contrast(shot.pixelColor(x, y), background));
    return best;
}

using Run = ScreenRun;

// Whether the tile of `filename` plays its video in place.
bool playsInPlace(const Run &run, const QString &filename)
{
    QQuickItem *tile = run.find("tile:" + filename);
    QQuickItem *video = tile ? descendant(tile, "inlineVideo") : nullptr;
    return video && video->property("playing").toBool() && video->property("position").toInt() > 0;
}

bool selected(const Run &run, const QString &filename)
{
    for (const MediaItem &item : run.app->libraryViewModel.items())
        if (item.filename() == filename)
            return run.app->libraryViewModel.isSelected(item.id());
    return false;
}

bool hasInlinePlayer(const Run &run, const QString &filename)
{
    QQuickItem *tile = run.find("tile:" + filename);
    return tile && descendant(tile, "inlineVideo");
}

// A library of stills named `names`, oldest first, each with a real four-second
// clip of the same name when `withVideo` says so.
void makeClipLibrary(const QString &folder, const QString &clip, const QStringList &names,
                     const std::function<bool(const QString &)> &withVideo)
{
    QVERIFY(QDir().mkpath(folder));
    int age = 60 + 10 * int(names.size());
    for (const QString &name : names) {
        QImage still(320, 180, QImage::Format_RGB32);
        still.fill(QColor::fromHsv((age * 7) % 360, 160, 200));
        QVERIFY(still.save(folder + "/" + name + ".png"));
        setAge(folder + "/" + name + ".png", age);
        if (withVideo(name)) {
            QVERIFY(QFile::copy(clip, folder + "/" + name + ".mp4"));
            setAge(folder + "/" + name + ".mp4", age);
        }
        age -= 10;
    }
}

// A stand-in for the XDG desktop portal's file chooser: records what it is
// asked and answers each request with `answer`: a folder's URI, or nothing
// for "cancelled".
class FakeFileChooser : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    explicit FakeFileChooser(QDBusConnection bus) : m_bus(std::move(bus)) {}
    QString answer;
    QString parentWindow, title;
    QVariantMap options;
    int requests = 0;

public slots:
    QDBusObjectPath OpenFile(const QString &parent, const QString &dialogTitle, const QVariantMap &dialogOptions,
                             const QDBusMessage &message)
    {
        ++requests;
        parentWindow = parent;
        title = dialogTitle;
        options = dialogOptions;
        const QString path = "/org/freedesktop/portal/desktop/request/" + message.service().mid(1).replace('.', '_')
                             + '/' + dialogOptions.value("handle_token").toString();
        QTimer::singleShot(50, this, [this, path] {
            QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            response << uint(answer.isEmpty() ? 1 : 0)
                     << QVariantMap{{"uris", answer.isEmpty() ? QStringList() : QStringList{answer}}};
            m_bus.send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

} // namespace

class TestScreens : public QObject
{
    Q_OBJECT

    // An empty library folder "lib", added and active.
    void openEmptyLibrary(Run &run)
    {
        const QString folder = m_tmp->filePath("lib");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(run.app->libraryManager.addLibrary("lib", folder));
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("LumivaneScreensTest");
        QCoreApplication::setApplicationName("LumivaneScreensTest");
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QQuickStyle::setStyle("Fusion");
        Symbols::installIconTheme();
        // One short real clip for the video tests. Longer than the second of
        // pictures the player queues ahead: the system's H.264 decoder
        // (gst-libav 1.22.0) can crash when a player is let go while it
        // drains its last pictures, which with a shorter clip it does just as
        // the tests start and stop players (1 in about 1,600 here).
        QVERIFY(m_clips.isValid());
        m_clip = m_clips.filePath("clip.mp4");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=15", "-t", "4",
                                "-pix_fmt", "yuv420p", m_clip});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    }

    void init()
    {
        QSettings().clear();
        m_tmp = std::make_unique<QTemporaryDir>();
        m_support = m_tmp->filePath("support");
    }

    // The web engine is loaded with the import screen, the first time it is
    // shown, and not before (the first test to open it, so the process has
    // not loaded it yet).
    void webEngineLoadsWithTheImport()
    {
        const auto mapped = [] {
            QFile maps("/proc/self/maps");
            return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        };
        QSettings().setValue("acceptedTermsVersion", "1.0");
        Run run(m_support);
        openEmptyLibrary(run);
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_VERIFY(run.shown("galleryCount"));
        // The window draws in the OpenGL share group that the page joins.
        auto *drawing = static_cast<QOpenGLContext *>(run.window->rendererInterface()->getResource(
            run.window, QSGRendererInterface::OpenGLContextResource));
        QVERIFY(drawing && QOpenGLContext::globalShareContext());
        QVERIFY(QOpenGLContext::areSharing(drawing, QOpenGLContext::globalShareContext()));
        QVERIFY(mapped().contains("libQt6Quick.so"));
        QVERIFY2(!mapped().contains("libQt6WebEngine"), "the web engine is loaded before the import is shown");
        QVERIFY(!mapped().contains("liblumivane_web"));

        run.click("sidebar:Import from Grok");
        QTRY_VERIFY(run.find<QObject>("grokWebView"));
        QVERIFY(mapped().contains("libQt6WebEngineQuick.so"));
        QVERIFY(mapped().contains("liblumivane_web.so"));
    }

    void termsOnFirstStart()
    {
        {
            Run run(m_support);
            QVERIFY(run.window && QTest::qWaitForWindowExposed(run.window));
            QTRY_VERIFY(run.shown("termsSheet"));
            QVERIFY(run.text("termsText").contains("Version 1.0"));
            // Escape declines: the application is asked to end, nothing is stored,
            // and the sheet is still there (no gesture dismisses it).
            QSignalSpy quit(run.app.get(), &LumivaneApp::quitRequested);
            QTest::keyClick(run.window, Qt::Key_Escape);
            QCOMPARE(quit.size(), 1);
            QVERIFY(!QSettings().contains("acceptedTermsVersion"));
            QVERIFY(run.shown("termsSheet"));
        }
        {
            Run again(m_support);  // declined: asked again
            QVERIFY(QTest::qWaitForWindowExposed(again.window));
            QTRY_VERIFY(again.shown("termsSheet"));
            QTest::keyClick(again.window, Qt::Key_Return);  // accepts
            QTRY_VERIFY(!again.shown("termsSheet"));
            QCOMPARE(QSettings().value("acceptedTermsVersion").toString(), QStringLiteral("1.0"));
        }
        Run later(m_support);
        QVERIFY(QTest::qWaitForWindowExposed(later.window));
        QTest::qWait(100);
        QVERIFY(!later.shown("termsSheet"));
    }

    void noLibraryStillHasSettings()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        Run run(m_support);
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QVERIFY(run.shown("emptyState"));
        QVERIFY(!run.shown("splitView"));
        QVERIFY(run.shown("addLibraryButton"));
        run.click("settingsButton");
        QTRY_VERIFY(run.shown("settingsSheet"));
        QVERIFY(!run.shown("libraryInfo"));
        run.click("settingsDone");
        QTRY_VERIFY(!run.shown("settingsSheet"));
        run.click("settingsButton");
        QTRY_VERIFY(run.shown("settingsSheet"));
        QTest::keyClick(run.window, Qt::Key_Escape);  // the shortcut of "Done"
        QTRY_VERIFY(!run.shown("settingsSheet"));
    }

    void addLibraryAsksTheDesktopPortal()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("Chosen Folder");
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder, "a.png");

        const PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        const QString address = bus.address();
        const auto disconnect = qScopeGuard([] {
            QDBusConnection::disconnectFromBus("portal");
            QDBusConnection::disconnectFromBus("app");
        });
        QDBusConnection portalSide = QDBusConnection::connectToBus(address, "portal");
        FakeFileChooser portal(portalSide);
        QVERIFY(portalSide.registerService("org.freedesktop.portal.Desktop"));
        QVERIFY(portalSide.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));

        Run run(m_support, QDBusConnection::connectToBus(address, "app"));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));

        // The portal's dialog, asked for a folder in our words; cancelled, it
        // adds nothing and shows no other dialog.
        run.click("addLibraryButton");
        QTRY_COMPARE(portal.requests, 1);
        QCOMPARE(portal.title, QStringLiteral("Choose a folder containing your media files"));
        QCOMPARE(portal.options.value("accept_label").toString(), QStringLiteral("Select"));
        QCOMPARE(portal.options.value("directory").toBool(), true);
        QCOMPARE(portal.options.value("current_folder").toByteArray(), QFile::encodeName(QDir::homePath()) + '\0');
        if (QGuiApplication::platformName() == "xcb")
            QCOMPARE(portal.parentWindow, "x11:" + QString::number(run.window->winId(), 16));
        QTRY_VERIFY(!run.app->folderChooser.busy());
        QVERIFY(!run.shown("addLibraryFolderDialog"));
        QVERIFY(run.app->libraryManager.libraries().isEmpty());

        // A folder chosen there becomes the active library.
        portal.answer = QUrl::fromLocalFile(folder).toString();
        run.click("addLibraryButton");
        QTRY_COMPARE(run.app->libraryManager.libraries().size(), 1);
        QCOMPARE(run.app->libraryManager.activeLibrary()->path, folder);
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("1 items"));
        QVERIFY(!run.shown("addLibraryFolderDialog"));

        // With no portal on the bus, our own dialog opens instead.
        QVERIFY(portalSide.unregisterService("org.freedesktop.portal.Desktop"));
        run.click("libraryPickerButton");
        QTRY_VERIFY(run.shown("libraryPopup"));
        run.click("addLibraryItem");
        QTRY_VERIFY(run.shown("addLibraryFolderDialog"));
        QCOMPARE(portal.requests, 2);
        QCOMPARE(run.find<QObject>("addLibraryFolderDialog")->property("title").toString(),
                 QStringLiteral("Choose a folder containing your media files"));
        QMetaObject::invokeMethod(run.find<QObject>("addLibraryFolderDialog"), "reject");
        QTRY_VERIFY(!run.shown("addLibraryFolderDialog"));
        QCOMPARE(run.app->libraryManager.libraries().size(), 1);
    }

    void settingsRowsFollowTheirToggles()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        Run run(m_support);
        openEmptyLibrary(run);
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        run.click("settingsButton");
        QTRY_VERIFY(run.shown("settingsSheet"));
        QVERIFY(run.shown("libraryInfo"));

        QVERIFY(!run.shown("maxPreviewsRow"));
        run.click("autoPreviewOnSelect");
        QTRY_VERIFY(run.shown("maxPreviewsRow"));
        QCOMPARE(run.app->settingsViewModel.settings().autoPreviewOnSelect, true);
        run.click("autoPreviewOnSelect");
        QTRY_VERIFY(!run.shown("maxPreviewsRow"));

        // The companion server: status, code, and one row per paired device.
        QVERIFY(!run.shown("serverStatus"));
        run.click("companionServerEnabled");
        QTRY_VERIFY(run.app->companionServer.isRunning());
        QTRY_VERIFY(run.shown("serverStatus"));
        QCOMPARE(run.text("serverStatus"), "Running on port " + QString::number(run.app->companionServer.port()));
        // Where a phone opens the page: each address of this computer, the first as a QR code.
        QVERIFY(run.shown("pageAddressRow"));
        const QStringList addresses = run.app->companionServer.pageAddresses();
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            QVERIFY(addresses[i].startsWith("http://")
                    && addresses[i].endsWith(":" + QString::number(run.app->companionServer.port()) + "/"));
            QCOMPARE(run.text("pageAddress:" + QString::number(i)), addresses[i]);
        }
        QCOMPARE(run.shown("pageAddressQr"), !addresses.isEmpty());
        if (!addresses.isEmpty())
            QTRY_COMPARE(run.find("pageAddressQr")->childItems().first()->property("status").toInt(), 1);  // Ready
        const QString code = run.text("pairingCode");
        QCOMPARE(code.size(), 6);
        HTTPRequest pair;
        pair.method = "POST";
        pair.path = "/api/pair";
        pair.body = QJsonDocument(QJsonObject{{"code", code}, {"deviceName", "Phone"}}).toJson();
        QCOMPARE(QCoro::waitFor(run.app->companionServer.route(pair, "127.0.0.1")).status, 200);
        QTRY_COMPARE(run.text("pairingCode"), QStringLiteral("—"));
        QTRY_VERIFY(run.shown("unpair:Phone"));
        run.click("unpair:Phone");
        QTRY_VERIFY(!run.find<QObject>("unpair:Phone"));
        QVERIFY(run.app->companionServer.pairingManager().pairedDevices().isEmpty());
        run.click("newPairingCode");
        QTRY_COMPARE(run.text("pairingCode").size(), 6);

        run.click("companionServerEnabled");
        QTRY_VERIFY(!run.app->companionServer.isRunning());
        QTRY_VERIFY(!run.shown("serverStatus"));
    }

    void removalAsksAndKeepsFiles()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        Run run(m_support);
        for (const char *name : {"keep", "drop"}) {
            QVERIFY(QDir().mkpath(m_tmp->filePath(name)));
            writeFile(m_tmp->filePath(name), "a.png");
            QVERIFY(run.app->libraryManager.addLibrary(name, m_tmp->filePath(name)));
        }
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QCOMPARE(run.text("activeLibraryName"), QStringLiteral("drop"));
        // Opens the library pop-over and clicks one of its rows or buttons.
        const auto inPopover = [&](const QString &name) {
            run.click("libraryPickerButton");
            QTRY_VERIFY(run.shown("libraryPopup"));
            run.click(name);
        };

        inPopover("remove:drop");
        QTRY_VERIFY(run.shown("removeLibraryAlert"));
        QCOMPARE(run.text("removeLibraryMessage"),
                 QStringLiteral("Remove \"drop\" from the library list? This will not delete any files on disk."));
        run.click("cancelRemove");
        QTRY_VERIFY(!run.shown("removeLibraryAlert"));
        QCOMPARE(run.app->libraryManager.libraries().size(), 2);
        inPopover("remove:drop");
        QTRY_VERIFY(run.shown("removeLibraryAlert"));
        QTest::keyClick(run.window, Qt::Key_Escape);  // dismissing it any other way cancels too
        QTRY_VERIFY(!run.shown("removeLibraryAlert"));
        QCOMPARE(run.app->libraryManager.libraries().size(), 2);

        // Choosing another library in the pop-over activates it.
        inPopover("library:keep");
        QTRY_COMPARE(run.text("activeLibraryName"), QStringLiteral("keep"));

        inPopover("remove:drop");
        QTRY_VERIFY(run.shown("removeLibraryAlert"));
        run.click("confirmRemove");
        QTRY_COMPARE(run.app->libraryManager.libraries().size(), 1);
        QVERIFY(QFile::exists(m_tmp->filePath("drop/a.png")));
        QVERIFY(QFile::exists(m_tmp->filePath("drop/.image-library.db")));
        QCOMPARE(run.text("activeLibraryName"), QStringLiteral("keep"));

        // Removing the active one leaves no library: the empty state.
        inPopover("remove:keep");
        QTRY_VERIFY(run.shown("removeLibraryAlert"));
        run.click("confirmRemove");
        QTRY_VERIFY(run.shown("emptyState"));
        QVERIFY(QFile::exists(m_tmp->filePath("keep/a.png")));
    }

    // A start whose scan adds items rebuilds the tiles of the known ones
    // while their thumbnails are being read: each must still get its picture.
    void knownTilesKeepTheirPicturesWhenItemsArrive()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("arrivals");
        QVERIFY(QDir().mkpath(folder));
        const auto picture = [&](const QString &name, int hue) {
            QImage image(640, 400, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(hue, 160, 200));
            QVERIFY(image.save(folder + "/" + name + ".png"));
            setAge(folder + "/" + name + ".png", 120);
        };
        const QStringList known{"k1", "k2", "k3"};
        for (int i = 0; i < known.size(); ++i)
            picture(known[i], 40 * i);
        {
            Run run(m_support);
            QVERIFY(run.app->libraryManager.addLibrary("arrivals", folder));
            QVERIFY(QTest::qWaitForWindowExposed(run.window));
            QTRY_COMPARE(QDir(folder + "/.thumbnails").entryList(QDir::Files).size(), 3);
        }
        for (int i = 0; i < 8; ++i)
            picture(QStringLiteral("n%1").arg(i), 200 + 10 * i);  // the same date as the known ones

        Run run(m_support);
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_COMPARE(run.app->libraryViewModel.itemCount(), 11);
        for (const QString &name : known) {
            QTRY_VERIFY(run.find("tile:" + name));
            QTRY_VERIFY2_WITH_TIMEOUT(
                [&] {
                    QQuickItem *tile = run.find("tile:" + name);
                    QQuickItem *thumbnail = tile ? descendant(tile, "thumbnail") : nullptr;
                    return thumbnail && thumbnail->property("status").toInt() == 1
                           && thumbnail->property("implicitWidth").toInt() > 0;
                }(),
                qPrintable(name + " kept its placeholder"), 10000);
        }
    }

    // The shared controls, drawn in both themes: an enabled label reads
    // (WCAG AA, 4.5:1), a disabled one is clearly weaker.
    void sharedControlsReadInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void sharedControlsReadInBothThemes()
    {
        QFETCH(bool, dark);
        QSettings().setValue("acceptedTermsVersion", "1.0");
        Run run(m_support);
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        run.app->appearance.setTheme(dark ? Theme::dark : Theme::light);
        // The controls on a pane of their own over the window, with its palette.
        QQmlComponent component(&run.engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import Lumivane
Pane {
    z: 1000
    width: 420; height: 200
    Column {
        spacing: 12
        Row {
            spacing: 12
            AppButton { objectName: "normal"; text: "Move Items" }
            AppButton { objectName: "normalOff"; text: "Move Items"; enabled: false }
        }
        Row {
            spacing: 12
            AppButton { objectName: "prominent"; text: "Move Items"; prominent: true }
            AppButton { objectName: "prominentOff"; text: "Move Items"; prominent: true; enabled: false }
        }
    }
})",
                          // Beside the screens, where their controls are found.
                          QUrl("qrc:/Lumivane/App/qml/ControlsProbe.qml"));
        std::unique_ptr<QQuickItem> probe(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(probe, qPrintable(component.errorString()));
        probe->setParentItem(run.window->contentItem());
        QQuickWindow *window = run.window;
        QTest::qWait(200);
        const QImage shot = window->grabWindow();
        const qreal ratio = shot.devicePixelRatio();
        const auto measure = [&](const QString &name) {
            auto *button = probe->findChild<QQuickItem *>(name);
            auto *label = button ? button->property("contentItem").value<QQuickItem *>() : nullptr;
            if (!label)
                return 0.0;
            const auto box = [&](QQuickItem *item) {
                const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                return QRect((r.topLeft() * ratio).toPoint(), (r.bottomRight() * ratio).toPoint()) & shot.rect();
            };
            return labelContrast(shot, box(button), box(label));
        };
        for (const QString &kind : {QStringLiteral("normal"), QStringLiteral("prominent")}) {
            const double on = measure(kind), off = measure(kind + "Off");
            QVERIFY2(on >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(kind).arg(on)));
            QVERIFY2(off < on * 0.6 && off < 4.5, qPrintable(QStringLiteral("%1 disabled: %2:1 against %3:1 enabled")
                                                                 .arg(kind).arg(off).arg(on)));
        }
    }

    // The theme chosen in the open settings sheet reaches the sheet at once:
    // its surface, its labels and its controls, not only the window behind.
    void themeSwitchReachesOpenSheet()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        Run run(m_support);
        openEmptyLibrary(run);
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        run.app->settingsViewModel.set("theme", int(Theme::light));
        QTRY_VERIFY(!run.app->appearance.dark());
        run.click("settingsButton");
        QTRY_VERIFY(run.shown("settingsSheet"));
        QTest::qWait(300);  // the sheet's opening transition

        // A pixel of `name`'s item: its centre, or its right end (a label's
        // row beside its text shows the sheet's surface).
        const auto sample = [&](const QString &name, bool end = false) {
            QQuickItem *item = run.find(name);
            const QImage shot = run.window->grabWindow();
            const QPointF at = item->mapToScene(QPointF(end ? item->width() - 2 : item->width() / 2, item->height() / 2));
            return shot.pixelColor((at * shot.devicePixelRatio()).toPoint());
        };
        const auto labelColour = [&](const QString &name) {
            return run.find<QObject>(name)->property("color").value<QColor>();
        };
        QVERIFY(sample("themeLabel", true).lightnessF() > 0.5);
        QVERIFY(labelColour("themeLabel").lightnessF() < 0.5);

        // Picked from the theme menu, as a user does.
        run.click("theme");
        QTest::qWait(300);
        QTest::keyClick(run.window, Qt::Key_Home);
        for (int i = ScreenText::themeLabels().indexOf("Dark"); i > 0; --i)
            QTest::keyClick(run.window, Qt::Key_Down);
        QTest::keyClick(run.window, Qt::Key_Return);
        QTRY_VERIFY(run.app->appearance.dark());
        QTest::qWait(300);
        QVERIFY(run.shown("settingsSheet"));
        QVERIFY2(sample("themeLabel", true).lightnessF() < 0.5, "the sheet's surface is still light");
        QVERIFY2(labelColour("themeLabel").lightnessF() > 0.5, "the sheet's labels are still dark");
        QVERIFY2(sample("theme").lightnessF() < 0.5, "the sheet's controls are still light");
    }

    // A library whose folder is missing: said in place of the gallery, with
    // its path and the ways forward; the other library stays reachable.
    void missingLibraryScreen()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString other = m_tmp->filePath("other");
        const QString gone = m_tmp->filePath("gone");
        QVERIFY(QDir().mkpath(other));
        writeFile(other, "a.png");
        QVERIFY(QDir().mkpath(m_support));
        QFile list(m_support + "/libraries.json");
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(QStringLiteral(R"([{"id":"OTHER","name":"other","path":"%1","lastOpened":1},)"
                                  R"({"id":"GONE","name":"gone","path":"%2","lastOpened":2}])")
                       .arg(other, gone)
                       .toUtf8());
        list.close();

        Run run(m_support);
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_VERIFY(run.shown("libraryUnavailable"));
        QCOMPARE(run.text("unavailableMessage"), QStringLiteral("The folder of this library is missing"));
        QCOMPARE(run.text("unavailablePath"), gone);
        QVERIFY(run.shown("locateLibraryButton") && run.shown("removeUnavailableLibraryButton"));
        QVERIFY(!run.shown("retryLibraryButton"));
        QVERIFY(!run.shown("galleryCount"));
        QCOMPARE(run.text("activeLibraryName"), QStringLiteral("gone"));

        // "Remove Library" asks first.
        run.click("removeUnavailableLibraryButton");
        QTRY_VERIFY(run.shown("removeUnavailableLibraryAlert"));
        QCOMPARE(run.text("removeLibraryMessage"),
                 QStringLiteral("Remove \"gone\" from the library list? This will not delete any files on disk."));
        run.click("cancelRemove");
        QTRY_VERIFY(!run.shown("removeUnavailableLibraryAlert"));

        // The picker still reaches the other library.
        run.click("libraryPickerButton");
        QTRY_VERIFY(run.shown("libraryPopup"));
        run.click("library:other");
        QTRY_VERIFY(!run.shown("libraryUnavailable"));
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("1 items"));
    }

    // A damaged index under an open library: the bar over the gallery says so.
    void healthBarSaysWhatIsWrong()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("damaged");
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder, "a.png");
        int mediaRoot = 0;
        {
            Run run(m_support);
            QVERIFY(run.app->libraryManager.addLibrary("damaged", folder));
            QTRY_COMPARE(run.app->libraryViewModel.itemCount(), 1);
            QVERIFY(!run.shown("healthBar"));
            mediaRoot = await(run.app->libraryManager.database()->connection().run([](SQLite::Database &db) {
                return db.execAndGet("SELECT rootpage FROM sqlite_schema WHERE name = 'media'").getInt();
            }));
        }
        QFile db(folder + "/" + DatabaseService::fileName);
        QVERIFY(db.open(QIODevice::ReadWrite) && db.seek(qint64(mediaRoot - 1) * 4096));
        db.write(QByteArray(4096, char(0x5a)));
        db.close();

        Run run(m_support);
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_VERIFY(run.shown("healthBar"));
        QVERIFY(run.text("healthBarMessage").startsWith("The library's index is damaged"));
        QCOMPARE(run.text("healthBarDetail"), folder + "/" + DatabaseService::fileName);
    }

    // The full picture under the pointer is decoded at the tile's size, not
    // whole: a 100-megapixel PNG would otherwise take 400 MB.
    void hoverPreviewIsDecodedAtTheTileSize()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("large");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(qEnvironmentVariable("LUMIVANE_TEST_DATA") + "/large-100mp-gray.png",
                            folder + "/large.png"));
        setAge(folder + "/large.png", 60);
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("large", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_VERIFY(run.find("tile:large"));
        QQuickItem *tile = run.find("tile:large");
        // Hovered once its thumbnail is in and the tile has its final shape.
        QTRY_COMPARE_WITH_TIMEOUT(descendant(tile, "thumbnail")->property("status").toInt(), 1, 30000);
        QTest::qWait(200);
        // From elsewhere onto the tile: a pointer resting there already
        // from an earlier window would bring no hover.
        QTest::mouseMove(run.window, QPoint(2, run.window->height() - 2));
        QTest::mouseMove(run.window, tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
        QQuickItem *preview = descendant(tile, "hoverPreview");
        QVERIFY(preview);
        QTRY_VERIFY(tile->property("hovering").toBool() || preview->property("status").toInt() != 0);
        QTRY_COMPARE_WITH_TIMEOUT(preview->property("status").toInt(), 1 /* Image.Ready */, 30000);
        const qreal ratio = run.window->devicePixelRatio();
        const QSize decoded(preview->property("implicitWidth").toInt(), preview->property("implicitHeight").toInt());
        QVERIFY2(decoded.width() <= qCeil(tile->width() * ratio) + 1 || decoded.height() <= qCeil(tile->height() * ratio) + 1,
                 qPrintable(QStringLiteral("%1x%2 for a %3x%4 tile").arg(decoded.width()).arg(decoded.height())
                                .arg(tile->width()).arg(tile->height())));
        QVERIFY(qint64(decoded.width()) * decoded.height() < 4'000'000);
    }

    void sidebarAndRecentTags()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        Run run(m_support);
        QVERIFY(QDir().mkpath(m_tmp->filePath("lib")));
        QVERIFY(run.app->libraryManager.addLibrary("lib", m_tmp->filePath("lib")));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QVERIFY(!run.find<QObject>("sidebar:beach"));
        run.app->recentTags.setTags({"beach", "sunset"});
        QTRY_VERIFY(run.find("sidebar:beach"));
        run.click("sidebar:beach");
        QTRY_COMPARE(run.app->libraryViewModel.currentView(), ViewType::tag("beach"));
        QTRY_COMPARE(run.text("galleryTagName"), QStringLiteral("beach"));
        // The import screen holds the favourites page only while it is shown.
        run.click("sidebar:Import from Grok");
        QTRY_VERIFY(run.find<QObject>("grokWebView"));
        QVERIFY(run.app->grokImportViewModel.webView());
        run.click("sidebar:Hidden");
        QTRY_VERIFY(!run.find<QObject>("grokWebView"));
        QTRY_VERIFY(!run.app->grokImportViewModel.webView());
        QTRY_COMPARE(run.app->libraryViewModel.currentView().kind, Gallery::ViewKind::Hidden);
        // Arrow keys move through the entries.
        QTest::keyClick(run.window, Qt::Key_Down);
        QTRY_COMPARE(run.app->libraryViewModel.currentView().kind, Gallery::ViewKind::Untagged);
        run.app->recentTags.setTags({});
        QTRY_VERIFY(!run.find<QObject>("sidebar:beach"));
    }

    void moveSheetPanes()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        Run run(m_support);
        for (const char *name : {"target", "source"}) {
            QVERIFY(QDir().mkpath(m_tmp->filePath(name)));
            QVERIFY(run.app->libraryManager.addLibrary(name, m_tmp->filePath(name)));
        }
        writeFile(m_tmp->filePath("source"), "a.png");
        writeFile(m_tmp->filePath("source"), "b.png");
        writeFile(m_tmp->filePath("target"), "b.png", "already there");
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_COMPARE(run.app->libraryViewModel.items().size(), 2);
        await(run.app->libraryManager.database()->bulkUpdateTags({run.app->libraryViewModel.items()[0].id()},
                                                                  TagAction::add, {"x"}));

        run.app->libraryViewModel.selectAll();
        QVERIFY(QMetaObject::invokeMethod(run.find<QObject>("contentView"), "openMoveSheet",
                                          Q_ARG(QVariant, QStringList(run.app->libraryViewModel.selectedIds().values()))));
        QTRY_VERIFY(run.shown("moveSheet"));
        QCOMPARE(run.text("moveTitle"), QStringLiteral("Move 2 items to..."));
        QVERIFY(!run.find("moveButton")->isEnabled());
        run.click("target:target");
        QTRY_VERIFY(run.find("moveButton")->isEnabled());
        run.click("moveButton");
        QTRY_VERIFY(run.shown("movedLine"));
        QCOMPARE(run.text("movedLine"), QStringLiteral("Moved 1 item"));
        QCOMPARE(run.text("skippedLine"), QStringLiteral("1 skipped (already exist)"));
        QVERIFY(run.shown("skippedLine"));
        run.click("moveDone");
        QTRY_VERIFY(!run.find<QObject>("moveSheet"));

        // A move that fails shows why; the sheet opens afresh in its first pane.
        run.app->libraryViewModel.clearSelection();
        QTRY_COMPARE(run.app->libraryViewModel.items().size(), 1);
        const MediaItem left = run.app->libraryViewModel.items()[0];
        run.app->libraryViewModel.toggleSelection(left.id());
        QVERIFY(QFile::remove(m_tmp->filePath("source/" + left.imagePath())));
        QFile::remove(m_tmp->filePath("target/" + left.imagePath()));  // so it is not skipped
        QVERIFY(QMetaObject::invokeMethod(run.find<QObject>("contentView"), "openMoveSheet",
                                          Q_ARG(QVariant, QStringList(run.app->libraryViewModel.selectedIds().values()))));
        QTRY_VERIFY(run.shown("moveTitle"));
        QCOMPARE(run.text("moveTitle"), QStringLiteral("Move 1 item to..."));
        run.click("target:target");
        run.click("moveButton");
        QTRY_VERIFY(run.shown("moveError"));
        QVERIFY(run.text("moveError").contains(left.imagePath()));
        QTest::keyClick(run.window, Qt::Key_Return);  // "Done" is the default action
        QTRY_VERIFY(!run.find<QObject>("moveSheet"));
    }

    void importOverlayCards()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        Run run(m_support);
        const QString good = m_tmp->filePath("good"), bad = m_tmp->filePath("bad/inner");
        QVERIFY(QDir().mkpath(good) && QDir().mkpath(bad));
        writeFile(good, "a.png");
        writeFile(good, "b.png");
        const QJsonArray media{QJsonObject{{"filename", "a.png"}, {"tags", QJsonArray{"x", "y"}}},
                               QJsonObject{{"filename", "b.png"}, {"tags", QJsonArray{"x"}}}};
        writeFile(good, "db.json", QJsonDocument(QJsonObject{{"media", media}}).toJson(), 0);
        writeFile(bad, "a.png");
        writeFile(m_tmp->filePath("bad"), "db.json", "not json", 0);
        QVERIFY(QTest::qWaitForWindowExposed(run.window));

        QVERIFY(run.app->libraryManager.addLibrary("good", good));
        QTRY_VERIFY(run.shown("importOverlay"));
        QTRY_COMPARE(run.text("importTitle"), QStringLiteral("Import Complete"));
        run.click("importDismiss");
        QTRY_VERIFY(!run.shown("importOverlay"));

        QVERIFY(run.app->libraryManager.addLibrary("bad", bad));
        QTRY_VERIFY(run.shown("importOverlay"));
        QCOMPARE(run.text("importTitle"), QStringLiteral("Import Failed"));
        QVERIFY(run.shown("importError"));
        QVERIFY(!run.text("importError").isEmpty());
        run.click("importDismiss");
        QTRY_VERIFY(!run.shown("importOverlay"));
    }

    void galleryTilesAndOverlay()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("pictures");
        QVERIFY(QDir().mkpath(folder));
        QImage wide(1000, 500, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QVERIFY(wide.save(folder + "/wide.png"));
        setAge(folder + "/wide.png", 60);
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("pictures", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_VERIFY(run.find("tile:wide"));
        QCOMPARE(run.text("galleryCount"), QStringLiteral("1 items"));

        // The tile takes its thumbnail's ratio, 2.
        QQuickItem *tile = run.find("tile:wide");
        QTRY_COMPARE(qRound(tile->width() / tile->height() * 100), 200);

        // The hide button shows only under the pointer.
        QVERIFY(!run.shown("hide:wide"));
        QTest::mouseMove(run.window, tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
        QTRY_VERIFY(run.shown("hide:wide"));

        // A click opens the detail overlay; Escape closes it.
        run.click("tile:wide");
        QTRY_VERIFY(run.shown("mediaDetail"));
        QCOMPARE(run.text("detailPosition"), QStringLiteral("1 / 1"));
        QVERIFY(!run.find("detailNext")->isEnabled() && !run.find("detailPrevious")->isEnabled());
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.shown("mediaDetail"));

        // Hiding it empties the home view.
        QTest::mouseMove(run.window, tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
        QTRY_VERIFY(run.shown("hide:wide"));
        run.click("hide:wide");
        QTRY_VERIFY(run.shown("galleryEmpty"));
        QCOMPARE(run.text("galleryCount"), QStringLiteral("0 items"));

        // A tag view has its way back to the tags.
        run.app->recentTags.setTags({"beach"});
        QTRY_VERIFY(run.find("sidebar:beach"));
        run.click("sidebar:beach");
        QTRY_VERIFY(run.shown("backToTags"));
        run.click("backToTags");
        QTRY_COMPARE(run.app->libraryViewModel.currentView().kind, Gallery::ViewKind::Tags);
    }

    // Ctrl+F puts the keys into the search field; the grid narrows as the
    // name is typed, says "No Results" with the search when nothing matches,
    // and Escape clears it.
    void gallerySearchByKeyboard()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("pictures");
        QVERIFY(QDir().mkpath(folder));
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        for (const char *name : {"Caf\xc3\xa9 morning", "harbour", "cafe night"})
            QVERIFY(picture.save(folder + "/" + QString::fromUtf8(name) + ".png"));
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("pictures", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("3 items"));

        run.window->requestActivate();  // shortcuts go to the active window
        QVERIFY(QTest::qWaitForWindowActive(run.window));
        QTest::keyClick(run.window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(run.find("gallerySearch")->hasActiveFocus());
        for (const char c : QByteArray("CAFE"))
            QTest::keyClick(run.window, c);
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("2 items"));
        QVERIFY(run.shown("gallerySearchClear"));
        QTest::keyClick(run.window, 's');
        QTRY_VERIFY(run.shown("galleryEmpty"));
        QCOMPARE(run.text("galleryEmptyText"), QString::fromUtf8("No items in this view match \u201cCAFEs\u201d."));
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("3 items"));
        QCOMPARE(run.app->libraryViewModel.searchText(), QString());
        QVERIFY(!run.shown("gallerySearchClear"));
    }

    void galleryWalkedByKeyboard()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("walk");
        QVERIFY(QDir().mkpath(folder));
        QImage picture(120, 120, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        for (int i = 0; i < 10; ++i)
            QVERIFY(picture.save(folder + QStringLiteral("/a%1.png").arg(i)));
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("walk", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("10 items"));
        QTRY_COMPARE(run.app->settingsViewModel.settings().gridColumns, 4);
        LibraryViewModel &gallery = run.app->libraryViewModel;
        gallery.setSortField(SortField::Name);
        gallery.setSortDirection(SortDirection::Asc);
        auto *state = run.find<QObject>("galleryViewState");
        QVERIFY(state);
        const auto focused = [&] { return state->property("focusedId").toString(); };
        const auto focusedName = [&] {
            const std::optional<MediaItem> item = gallery.item(focused());
            return item ? item->filename() : QString();
        };

        // Tab goes from the search field through the header's controls to the grid.
        run.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(run.window));
        QTest::keyClick(run.window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(run.find("gallerySearch")->hasActiveFocus());
        QQuickItem *grid = run.find("galleryGrid");
        for (int tab = 0; tab < 8 && !grid->hasActiveFocus(); ++tab)
            QTest::keyClick(run.window, Qt::Key_Tab);
        QVERIFY(grid->hasActiveFocus());

        // The first key takes the top tile; arrows, Page Down, Home and End move on.
        struct Step { Qt::Key key; const char *expected; };
        const Step steps[] = {{Qt::Key_Down, "a0"}, {Qt::Key_Right, "a1"}, {Qt::Key_Down, "a5"},
                              {Qt::Key_Down, "a9"}, {Qt::Key_Down, "a9"},  {Qt::Key_Up, "a5"},
                              {Qt::Key_Left, "a4"}, {Qt::Key_Home, "a0"},  {Qt::Key_Left, "a0"},
                              {Qt::Key_End, "a9"}};
        for (const Step &step : steps) {
            QTest::keyClick(run.window, step.key);
            QTRY_COMPARE(focusedName(), QString::fromLatin1(step.expected));
        }
        // A page is a whole number of rows: up in the same column, down to the end at most.
        QTest::keyClick(run.window, Qt::Key_PageUp);
        QTRY_VERIFY(focusedName() == "a5" || focusedName() == "a1");
        QTest::keyClick(run.window, Qt::Key_PageDown);
        QTRY_COMPARE(focusedName(), QStringLiteral("a9"));
        QTRY_VERIFY(run.find("tile:a9"));
        // The ring on the keyboard's tile alone.
        const auto ringShown = [&](const char *tile) {
            const QQuickItem *ring = descendant<QQuickItem>(run.find(tile), "focusRing");
            return ring && ring->isVisible();
        };
        QTRY_VERIFY(ringShown("tile:a9"));
        QVERIFY(!ringShown("tile:a0"));

        // Return opens the item; Escape goes back to the grid, which keeps the keyboard.
        QTest::keyClick(run.window, Qt::Key_Home);
        QTest::keyClick(run.window, Qt::Key_Return);
        QTRY_VERIFY(run.shown("mediaDetail"));
        QTest::keyClick(run.window, Qt::Key_Right);  // the overlay steps on
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.shown("mediaDetail"));
        QTRY_VERIFY(grid->hasActiveFocus());
        QCOMPARE(focusedName(), QStringLiteral("a1"));  // where the overlay was last

        // H hides the focused item; the place goes to the item now there.
        QTest::keyClick(run.window, Qt::Key_H);
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("9 items"));
        QTRY_COMPARE(focusedName(), QStringLiteral("a2"));

        // Ctrl+A selects all; Space toggles the focused one; H hides the selection.
        QTest::keyClick(run.window, Qt::Key_A, Qt::ControlModifier);
        QTRY_COMPARE(gallery.selectedIds().size(), 9);
        QVERIFY(gallery.selectionMode());
        QTest::keyClick(run.window, Qt::Key_Space);
        QTRY_COMPARE(gallery.selectedIds().size(), 8);
        QVERIFY(!gallery.isSelected(focused()));
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!gallery.selectionMode());

        // T opens the tag editor on the focused item; the Menu key the tile's menu.
        QTest::keyClick(run.window, Qt::Key_T);
        QTRY_VERIFY(run.shown("tagSheet"));
        QCOMPARE(run.find<QObject>("tagSheet")->property("selectedIds").toStringList(), QStringList(focused()));
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.find<QObject>("tagSheet"));
        QTRY_VERIFY(grid->hasActiveFocus());
        QTest::keyClick(run.window, Qt::Key_Menu);
        QTRY_VERIFY(run.shown("tileMenu"));
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.shown("tileMenu"));

        // Ctrl+? lists the keys.
        QTest::keyClick(run.window, Qt::Key_Slash, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(run.shown("shortcutsDialog"));
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.shown("shortcutsDialog"));

        // Tab goes round the window: the sidebar's list is one stop, its arrows change the view.
        QQuickItem *sidebar = run.find("sidebarList");
        for (int tab = 0; tab < 30 && !sidebar->hasActiveFocus(); ++tab)
            QTest::keyClick(run.window, Qt::Key_Tab);
        QVERIFY(sidebar->hasActiveFocus());
        QTest::keyClick(run.window, Qt::Key_Down);
        QTRY_COMPARE(gallery.currentView().kind, ViewType::Kind::Videos);
    }

    void tileMenuCopiesTrashesAndUndoes()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        // The trash of this run: on the same drive as the library.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_tmp->filePath("data").toUtf8());
        const auto restoreHome = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
        const QString folder = m_tmp->filePath("menu");
        QVERIFY(QDir().mkpath(folder));
        QImage picture(120, 120, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        for (const char *name : {"a", "b", "c"})
            QVERIFY(picture.save(folder + "/" + name + ".png"));
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("menu", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("3 items"));
        LibraryViewModel &gallery = run.app->libraryViewModel;
        const QString id = [&] {
            for (const MediaItem &item : gallery.items())
                if (item.filename() == "b")
                    return item.id();
            return QString();
        }();
        await(run.app->libraryManager.database()->bulkUpdateTags({id}, TagAction::add, {"blue"}));
        QTRY_COMPARE(gallery.tagsOf(id), QStringList("blue"));
        const auto openMenu = [&] {
            QTRY_VERIFY(run.find("tile:b"));
            QQuickItem *tile = run.find("tile:b");
            QTest::mouseClick(run.window, Qt::RightButton, {},
                              tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
            QTRY_VERIFY(run.shown("tileMenu"));
        };

        // Copy: the file as a file list on the clipboard.
        openMenu();
        QCOMPARE(run.text("menuHide"), QStringLiteral("Hide"));
        run.click("menuCopy");
        QTRY_VERIFY(QGuiApplication::clipboard()->mimeData());
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(folder + "/b.png")});

        // Move to Trash asks first, then the file is in the trash and the item gone.
        openMenu();
        run.click("menuTrash");
        QTRY_VERIFY(run.shown("trashAlert"));
        QCOMPARE(run.find<QObject>("trashAlert")->property("title").toString(),
                 QStringLiteral("Move 1 Item to the Trash?"));
        run.click("confirmTrash");
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("2 items"));
        QVERIFY(QFile::exists(m_tmp->filePath("data/Trash/files/b.png")));
        QVERIFY(!QFile::exists(folder + "/b.png"));
        QTRY_VERIFY(run.shown("undoTrash"));
        QCOMPARE(run.text("undoTrashMessage"), QStringLiteral("Moved 1 item to the Trash."));

        // Undo: the file back, the item with its id and tag.
        run.click("undoTrashAction");
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("3 items"));
        QVERIFY(QFile::exists(folder + "/b.png"));
        QTRY_COMPARE(gallery.tagsOf(id), QStringList("blue"));
        QTRY_VERIFY(!run.shown("undoTrash"));
    }

    void filesDroppedOnTheGalleryAreCopiedIn()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("dropped-into");
        const QString outside = m_tmp->filePath("outside");
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(outside + "/more"));
        QImage picture(100, 80, QImage::Format_RGB32);
        picture.fill(Qt::darkRed);
        QVERIFY(picture.save(folder + "/sunset.png"));
        QVERIFY(picture.save(outside + "/sunset.png"));  // the name is taken in the library
        QVERIFY(picture.save(outside + "/more/dune.png"));
        writeFile(outside + "/more", "notes.txt", "not a picture");
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("dropped", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("1 items"));

        // A file and a folder dragged in from a file manager, dropped on the grid.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(outside + "/sunset.png"), QUrl::fromLocalFile(outside + "/more")});
        QQuickItem *grid = run.find("galleryGrid");
        const QPoint at = grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2)).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(run.window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(run.window, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(run.window, &drop);

        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("3 items"));
        QVERIFY(QFile::exists(folder + "/sunset (2).png"));
        QVERIFY(QFile::exists(folder + "/dune.png"));
        QVERIFY(!QFile::exists(folder + "/notes.txt"));
        QVERIFY(QFile::exists(outside + "/sunset.png"));  // copied, not moved
        QTRY_VERIFY(run.shown("dropProgress"));
        QCOMPARE(run.text("dropProgressMessage"), QStringLiteral("Copied 2 files into the library."));
    }

    // A tile dragged out of the window hands over its files, or the files of
    // the selection it is part of (an image with its video), as file URLs.
    void tileDraggedOutCarriesFileUrls()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("dragged");
        makeClipLibrary(folder, m_clip, {"a", "b", "c"}, [](const QString &name) { return name == "b"; });
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("dragged", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        LibraryViewModel &gallery = run.app->libraryViewModel;
        QTRY_COMPARE(gallery.items().size(), 3);

        // What a drag from the tile carries, read while the drag runs, which is then cancelled.
        const auto drag = [&](const QString &filename) {
            QList<QUrl> urls;
            QElapsedTimer clock;
            clock.start();
            // The grid makes its tiles on a frame after the items come.
            QQuickItem *tile = nullptr;
            while (!(tile = run.find("tile:" + filename)) && clock.elapsed() < 10000)
                QTest::qWait(20);
            if (!tile)
                return urls;
            clock.restart();
            QTimer watch;
            watch.callOnTimeout([&] {
                const QList<QDrag *> drags = tile->findChildren<QDrag *>();
                if (!drags.isEmpty() && drags.first()->mimeData()) {
                    urls = drags.first()->mimeData()->urls();
                    QDrag::cancel();
                } else if (clock.elapsed() > 10000) {
                    QDrag::cancel();
                }
            });
            watch.start(20);
            QPoint at = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
            QTest::mousePress(run.window, Qt::LeftButton, {}, at);
            for (int step = 0; step < 6; ++step) {
                at += QPoint(8, 4);
                QTest::mouseMove(run.window, at);
            }
            while (urls.isEmpty() && clock.elapsed() < 10000)
                QTest::qWait(20);
            QTest::mouseRelease(run.window, Qt::LeftButton, {}, at);
            return urls;
        };
        const auto fileUrl = [&](const QString &name) { return QUrl::fromLocalFile(folder + "/" + name); };

        QCOMPARE(drag("c"), QList<QUrl>({fileUrl("c.png")}));
        run.click("selectToggle");
        for (const MediaItem &item : gallery.items())
            if (item.filename() != "c")
                gallery.toggleSelection(item.id());
        QTRY_COMPARE(gallery.selectedIds().size(), 2);
        QList<QUrl> selection = drag("a");
        std::sort(selection.begin(), selection.end());
        QCOMPARE(selection, QList<QUrl>({fileUrl("a.png"), fileUrl("b.mp4"), fileUrl("b.png")}));
        // A tile outside the selection is dragged alone.
        QCOMPARE(drag("c"), QList<QUrl>({fileUrl("c.png")}));
    }

    void videoTilePlaysInPlaceAndStops()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("clips");
        makeClipLibrary(folder, m_clip, {"still", "clip"}, [](const QString &name) { return name == "clip"; });
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("clips", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_VERIFY(run.find("tile:clip"));
        QTRY_COMPARE(run.app->settingsViewModel.settings().gridColumns, 4);  // the library's settings are in

        // Modal (the default): a click on a video opens the overlay, which plays it.
        run.click("tile:clip");
        QTRY_VERIFY(run.shown("mediaDetail"));
        const auto detailPosition = [&] {
            QQuickItem *video = run.find("detailVideo");
            return video && video->property("playing").toBool() ? video->property("position").toInt() : -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(detailPosition() > 0, 10000);
        // The clip loops: it plays on, from the start again.
        QTRY_VERIFY_WITH_TIMEOUT(detailPosition() > 3000, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(detailPosition() < 1000 && detailPosition() >= 0, 5000);
        QVERIFY(!hasInlinePlayer(run, "clip"));
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.shown("mediaDetail"));
        QTRY_VERIFY(!run.find("detailVideo"));  // the player went with the overlay

        // Inline: a click plays it in place (the badge becomes the stop button),
        // a second click stops it, a click on an image opens the overlay.
        run.app->settingsViewModel.set("videoPlaybackMode", int(VideoPlaybackMode::inline_));
        // (A MouseArea's own "enabled" says whether it takes clicks.)
        const auto stopButton = [&] { return run.find("stop:clip")->property("enabled").toBool(); };
        QVERIFY(!stopButton());
        run.click("tile:clip");
        QTRY_VERIFY(stopButton());
        QTRY_VERIFY_WITH_TIMEOUT(playsInPlace(run, "clip"), 10000);
        QVERIFY(!run.shown("mediaDetail"));
        run.click("tile:clip");
        QTRY_VERIFY(!hasInlinePlayer(run, "clip"));
        QVERIFY(!stopButton());
        run.click("tile:clip");
        QTRY_VERIFY(stopButton());
        run.click("stop:clip");
        QTRY_VERIFY(!hasInlinePlayer(run, "clip"));
        QVERIFY(!run.shown("mediaDetail"));
        run.click("tile:still");
        QTRY_VERIFY(run.shown("mediaDetail"));
        QVERIFY(!run.find("detailVideo"));

        // Entering selection mode stops a clicked playback.
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.shown("mediaDetail"));
        run.click("tile:clip");
        QTRY_VERIFY(hasInlinePlayer(run, "clip"));
        run.click("selectToggle");
        QTRY_VERIFY(!hasInlinePlayer(run, "clip"));
    }

    void selectionPreviewsTheLatestVideos()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("clips");
        makeClipLibrary(folder, m_clip, {"v1", "v2", "v3", "v4", "still"},
                        [](const QString &name) { return name.startsWith('v'); });
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("clips", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_VERIFY(run.find("tile:v1"));
        QTRY_COMPARE(run.app->settingsViewModel.settings().gridColumns, 4);
        run.app->settingsViewModel.set("autoPreviewOnSelect", true);
        run.app->settingsViewModel.set("autoPreviewMaxCount", 3);

        // Four videos selected with a maximum of 3: the last three play.
        QVERIFY(!run.shown("selectAll"));
        run.click("selectToggle");
        QTRY_VERIFY(run.shown("selectAll"));
        for (const char *name : {"v1", "v2", "v3", "v4"})
            run.click(QStringLiteral("tile:") + name);
        QTRY_COMPARE(run.app->libraryViewModel.selectedIds().size(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(playsInPlace(run, "v2") && playsInPlace(run, "v3") && playsInPlace(run, "v4"),
                                 10000);
        QVERIFY(!hasInlinePlayer(run, "v1"));
        QVERIFY(!run.shown("mediaDetail"));

        // Deselecting one stops it; an image starts nothing; the stop button
        // keeps the selection.
        run.click("tile:v3");
        QTRY_VERIFY(!hasInlinePlayer(run, "v3"));
        run.click("tile:still");
        QTRY_VERIFY(selected(run, "still"));
        QVERIFY(!hasInlinePlayer(run, "still") && !hasInlinePlayer(run, "v1"));
        run.click("stop:v4");
        QTRY_VERIFY(!hasInlinePlayer(run, "v4"));
        QVERIFY(selected(run, "v4"));

        // Leaving selection mode stops all previews.
        QVERIFY(hasInlinePlayer(run, "v2"));
        run.click("selectToggle");
        QTRY_VERIFY(!hasInlinePlayer(run, "v2"));
        QVERIFY(!run.shown("selectAll"));
    }

    void detailOverlayKeysAndMissingVideo()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("clips");
        // Newest first: c, b, a.
        makeClipLibrary(folder, m_clip, {"a", "b", "c"}, [](const QString &name) { return name == "b"; });
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("clips", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_VERIFY(run.find("tile:c"));

        // At the first item the left arrow does nothing.
        run.click("tile:c");
        QTRY_VERIFY(run.shown("mediaDetail"));
        QCOMPARE(run.text("detailPosition"), QStringLiteral("1 / 3"));
        QTest::keyClick(run.window, Qt::Key_Left);
        QCOMPARE(run.text("detailFilename"), QStringLiteral("c"));
        QVERIFY(!run.find("detailPrevious")->isEnabled());

        // The video of the next item was removed meanwhile.
        QVERIFY(QFile::remove(folder + "/b.mp4"));
        QTest::keyClick(run.window, Qt::Key_Right);
        QTRY_COMPARE(run.text("detailPosition"), QStringLiteral("2 / 3"));
        QTRY_VERIFY(run.shown("detailNoVideo"));
        QVERIFY(!run.find("detailVideo"));

        // At the last item the right arrow does nothing; Escape closes.
        QTest::keyClick(run.window, Qt::Key_Right);
        QTRY_COMPARE(run.text("detailFilename"), QStringLiteral("a"));
        QVERIFY(!run.find("detailNoVideo"));
        QTest::keyClick(run.window, Qt::Key_Right);
        QCOMPARE(run.text("detailPosition"), QStringLiteral("3 / 3"));
        QVERIFY(!run.find("detailNext")->isEnabled());
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.shown("mediaDetail"));
    }

    // Once the video's position slider has been used, the arrow keys still
    // step through the items.
    void arrowKeysStepAfterSeeking()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("clips");
        makeClipLibrary(folder, m_clip, {"a", "b"}, [](const QString &) { return true; });
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("clips", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_VERIFY(run.find("tile:b"));
        run.click("tile:b");
        QTRY_VERIFY(run.shown("mediaDetail"));
        QTRY_VERIFY(run.find("detailVideoPosition") && run.find("detailVideoPosition")->isEnabled());
        run.click("detailVideoPosition");
        QTest::keyClick(run.window, Qt::Key_Right);
        QTRY_COMPARE(run.text("detailPosition"), QStringLiteral("2 / 2"));
        QTest::keyClick(run.window, Qt::Key_Left);
        QTRY_COMPARE(run.text("detailPosition"), QStringLiteral("1 / 2"));
    }

    void gridKeepsItsPlace()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("many");
        QStringList names;
        // Enough rows that the place stays clear of the end once the rows
        // shrink to their pictures' ratio (the view cannot keep a place
        // past its end).
        for (int i = 0; i < 160; ++i)
            names << QStringLiteral("pic%1").arg(i, 3, 10, QChar('0'));
        makeClipLibrary(folder, m_clip, names, [](const QString &) { return false; });
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("many", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("160 items"));
        QTRY_COMPARE(run.app->settingsViewModel.settings().gridColumns, 4);
        auto *grid = run.find("galleryGrid");

        // The first tile of the top row in view (the view's top edge may lie
        // in the space between two rows), and how far it is from the top.
        const auto topTile = [&] {
            QQuickItem *row = nullptr;
            for (const qreal below : {1, 13}) {
                QMetaObject::invokeMethod(grid, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(qreal, 20),
                                          Q_ARG(qreal, grid->property("contentY").toReal() + below));
                if (row)
                    break;
            }
            return row ? row->property("tiles").toList().value(0).toMap().value("filename").toString() : QString();
        };
        const auto offsetOf = [&](const QString &filename) {
            QQuickItem *tile = run.find("tile:" + filename);
            return tile ? tile->mapToItem(grid, QPointF()).y() : -1e9;
        };

        QTRY_VERIFY(grid->height() > 100);  // laid out in the window
        // Somewhere in the middle (newest first: pic159 ... pic000), in one
        // step: the place is the top row as the jump left it, before any of
        // the pictures there (which come within milliseconds) changes a row.
        grid->setProperty("contentY", 1500);  // the rows there are made at once
        const QString anchor = topTile();
        QVERIFY(!anchor.isEmpty());
        // The tiles in view take their pictures' ratio.
        QTRY_VERIFY(run.find("tile:" + anchor)->width() > 1.7 * run.find("tile:" + anchor)->height());
        QTest::qWait(300);
        QCOMPARE(topTile(), anchor);
        const qreal before = offsetOf(anchor);

        // Two items above it are hidden: it stays where it was.
        const auto db = run.app->libraryManager.database();
        for (const MediaItem &item : run.app->libraryViewModel.filteredItems().mid(0, 2))
            await(db->updateMediaItem(item.id(), true));
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("158 items"));
        QTRY_VERIFY(qAbs(offsetOf(anchor) - before) < 2);  // in the top row, two places on
        QVERIFY(topTile() != anchor);

        // A narrower window: the rows shrink, its row stays on top.
        const QString top = topTile();
        run.window->resize(run.window->width() - 300, run.window->height());
        QTRY_VERIFY(run.find("tile:" + top) && run.find("tile:" + top)->width() < 150);
        QTRY_COMPARE(topTile(), top);
        QVERIFY(offsetOf(top) <= 1 && offsetOf(top) + run.find("tile:" + top)->height() > 0);
    }

    // Tab alone reaches every control of each screen, in the order they are
    // drawn, and comes round: the window with and without a selection, the
    // library pop-over, the settings, tag and move sheets, the tags screen in
    // both modes, and the detail overlay, which keeps the keyboard.
    void everyScreenWalkedByTab()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("walked"), other = m_tmp->filePath("other");
        makeClipLibrary(folder, m_clip, {"a", "b", "c"}, [](const QString &name) { return name == "b"; });
        QVERIFY(QDir().mkpath(other));
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("other", other));
        QVERIFY(run.app->libraryManager.addLibrary("walked", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        run.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(run.window));
        LibraryViewModel &gallery = run.app->libraryViewModel;
        QTRY_COMPARE(gallery.items().size(), 3);
        QCoro::waitFor(run.app->tagsViewModel.addTags({gallery.items()[0].id()}, {"beach"}));

        // The whole round from `from`, which gets the keyboard first.
        const auto round = [&](const QString &from) {
            QQuickItem *start = run.find(from);
            if (!start)
                return QStringList{"no " + from};
            start->forceActiveFocus(Qt::TabFocusReason);
            QStringList names{from};
            for (QQuickItem *item : run.tabChain()) {
                names << Run::nameOf(item);
                if (!item->isVisible() || !item->isEnabled())
                    names.last() += " (not shown)";
            }
            return names;
        };

        const QStringList header{"gallerySearch", "sortDate", "sortName", "sortDirection", "galleryGrid"};
        QCOMPARE(round("scanButton"), QStringList({"scanButton", "selectToggle", "settingsButton",
                                                   "libraryPickerButton", "sidebar:Home"}) + header);

        // Selecting: "Select All" in the toolbar, the bar's buttons after the grid.
        run.click("selectToggle");
        gallery.toggleSelection(gallery.items()[0].id());
        QTRY_VERIFY(run.shown("manageTags"));
        QCOMPARE(round("scanButton"), QStringList({"scanButton", "selectToggle", "selectAll", "settingsButton",
                                                   "libraryPickerButton", "sidebar:Home"})
                                          + header + QStringList({"manageTags", "moveTo", "clearSelection"}));
        run.click("manageTags");
        QTRY_VERIFY(run.shown("tagSheet"));
        QTRY_COMPARE(run.window->activeFocusItem(), run.find("tagField"));
        QTest::keyClick(run.window, Qt::Key_Z);
        QTRY_VERIFY(run.find("tagAdd")->isEnabled());
        QCOMPARE(round("current:beach"),
                 QStringList({"current:beach", "tagField", "tagAdd", "tagCancel"}));
        // Space on the chip marks the tag for removal, as its button does.
        QTest::keyClick(run.window, Qt::Key_Space);
        QTRY_VERIFY(run.find("undo:beach"));
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.find<QObject>("tagSheet"));
        QTRY_VERIFY(!run.shown("manageTags"));  // the sheet's dismissal ends the selection

        // The library pop-over opens from the keyboard on the active library; Escape gives the keyboard back.
        run.find("libraryPickerButton")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(run.window, Qt::Key_Return);
        QTRY_VERIFY(run.shown("libraryPopup"));
        QTRY_COMPARE(Run::nameOf(run.window->activeFocusItem()), QStringLiteral("library:walked"));
        // The arrows walk the libraries and "Add Library...", not the remove buttons.
        QTest::keyClick(run.window, Qt::Key_Down);
        QCOMPARE(Run::nameOf(run.window->activeFocusItem()), QStringLiteral("addLibraryItem"));
        QTest::keyClick(run.window, Qt::Key_Up);
        QTest::keyClick(run.window, Qt::Key_Up);
        QCOMPARE(Run::nameOf(run.window->activeFocusItem()), QStringLiteral("library:other"));
        QCOMPARE(round("library:other"),
                 QStringList({"library:other", "remove:other", "library:walked", "remove:walked", "addLibraryItem"}));
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.shown("libraryPopup"));
        QTRY_COMPARE(Run::nameOf(run.window->activeFocusItem()), QStringLiteral("libraryPickerButton"));

        // The settings, with every row shown; a short window scrolls to the control Tab reaches.
        run.app->settingsViewModel.set("autoPreviewOnSelect", true);
        run.app->settingsViewModel.set("companionServerEnabled", true);
        QTRY_VERIFY(run.app->companionServer.isRunning());
        run.window->resize(run.window->width(), 480);
        run.click("settingsButton");
        QTRY_VERIFY(run.shown("settingsSheet"));
        QCOMPARE(round("gridColumns"),
                 QStringList({"gridColumns", "theme", "showFilenames", "playbackMode", "muteInlineVideos",
                              "autoPreviewOnSelect", "autoPreviewMaxCount", "companionServerEnabled",
                              "newPairingCode", "settingsDone"}));
        run.find("newPairingCode")->forceActiveFocus(Qt::TabFocusReason);
        QQuickItem *newCode = run.find("newPairingCode");
        QTRY_VERIFY(newCode->mapToScene(QPointF(0, newCode->height())).y() <= run.window->height() - 30);
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.shown("settingsSheet"));

        // The move sheet: its list is one stop, and the arrows choose there, at once after opening too.
        const auto openMoveSheet = [&] {
            QVERIFY(QMetaObject::invokeMethod(run.find<QObject>("contentView"), "openMoveSheet",
                                              Q_ARG(QVariant, QStringList{gallery.items()[2].id()})));
            QTRY_VERIFY(run.shown("moveSheet"));
        };
        openMoveSheet();
        QVERIFY(!run.find("moveButton")->isEnabled());
        QCOMPARE(round("target:other"), QStringList({"target:other", "moveCancel"}));  // "Move" waits for a choice
        run.find("target:other")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(run.window, Qt::Key_Space);
        QTRY_VERIFY(run.find("moveButton")->isEnabled());
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.find<QObject>("moveSheet"));
        openMoveSheet();
        QTest::keyClick(run.window, Qt::Key_Down);
        QTRY_VERIFY(run.find("moveButton")->isEnabled());
        QCOMPARE(Run::nameOf(run.window->activeFocusItem()), QStringLiteral("target:other"));
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.find<QObject>("moveSheet"));

        // The tags screen: the cards and the rows are one stop each; Return opens the tag.
        run.click("sidebar:Tags");
        QTRY_VERIFY(run.find("tagCard:beach"));
        const QStringList tagsHeader{"tagSortName", "tagSortDate", "tagSearch", "tagGridMode", "tagListMode"};
        QCOMPARE(round("settingsButton"), QStringList({"settingsButton", "libraryPickerButton", "sidebar:Tags"})
                                              + tagsHeader + QStringList({"tagCard:beach"}));
        run.click("tagListMode");
        QTRY_VERIFY(run.find("tagRow:beach"));
        QCOMPARE(round("settingsButton"), QStringList({"settingsButton", "libraryPickerButton", "sidebar:Tags"})
                                              + tagsHeader + QStringList({"tagRow:beach"}));
        run.find("tagRow:beach")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(run.window, Qt::Key_Return);
        QTRY_COMPARE(gallery.currentView(), ViewType::tag("beach"));

        // The detail overlay keeps Tab within it, both ways.
        run.click("sidebar:Home");
        QTRY_VERIFY(run.shown("galleryGrid"));
        QVERIFY(QMetaObject::invokeMethod(run.find<QObject>("galleryGrid"), "forceActiveFocus"));
        QTest::keyClick(run.window, Qt::Key_Home);  // the newest, "c"; then "b", which has a video
        QTest::keyClick(run.window, Qt::Key_Right);
        QTest::keyClick(run.window, Qt::Key_Return);
        QTRY_VERIFY(run.find("detailVideoPlay"));
        // (the clip has no sound: "Mute" is disabled, and so no stop)
        QCOMPARE(round("detailPrevious"), QStringList({"detailPrevious", "detailNext", "detailDone", "detailVideoPlay"}));
        run.find("detailPrevious")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(run.window, Qt::Key_Backtab);
        QTRY_COMPARE(Run::nameOf(run.window->activeFocusItem()), QStringLiteral("detailVideoPlay"));
        // The player's controls show while a button of theirs has the keyboard, even as it plays.
        QTRY_VERIFY(run.find("detailVideo")->property("playing").toBool());
        QTRY_COMPARE(run.find("detailVideoControls")->opacity(), 1.0);
        QTest::qWait(300);
        QCOMPARE(run.find("detailVideoControls")->opacity(), 1.0);
    }

    void tagsScreen()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("tagged");
        makeClipLibrary(folder, m_clip, {"a", "b", "c"}, [](const QString &) { return false; });
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("tagged", folder));
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_COMPARE(run.app->libraryViewModel.items().size(), 3);

        // No tags: "No Tags", even with a search typed.
        run.app->libraryViewModel.setTagsSearchText("be");
        run.click("sidebar:Tags");
        QTRY_VERIFY(run.shown("tagsEmpty"));
        QCOMPARE(run.text("tagsEmptyTitle"), QStringLiteral("No Tags"));
        QCOMPARE(run.text("tagsEmptyText"), QStringLiteral("Tags will appear here once you tag some items."));
        run.app->libraryViewModel.setTagsSearchText("");

        QStringList ids;
        for (const MediaItem &item : run.app->libraryViewModel.items())
            ids << item.id();
        QCoro::waitFor(run.app->tagsViewModel.addTags(ids, {"beach"}));
        QCoro::waitFor(run.app->tagsViewModel.addTags(ids.mid(0, 1), {"solo"}));
        QTRY_VERIFY(run.find("tagCard:beach") && run.find("tagCard:solo"));
        QVERIFY(!run.shown("tagsEmpty"));

        // A search that matches nothing, quoted exactly as typed; then cleared.
        run.click("tagSearch");
        for (const char c : QByteArray("  zz top "))
            QTest::keyClick(run.window, c);
        QTRY_COMPARE(run.text("tagsEmptyTitle"), QStringLiteral("No Results"));
        QCOMPARE(run.text("tagsEmptyText"), QStringLiteral("No tags match \"  zz top \"."));
        run.click("tagSearchClear");
        QTRY_VERIFY(run.find("tagCard:beach") && run.shown("tagCard:beach"));
        QVERIFY(run.app->libraryViewModel.tagsSearchText().isEmpty());
        QVERIFY(!run.shown("tagSearchClear"));

        // The cards are Tab stops: Return on one opens its tag.
        run.click("tagSearch");
        QQuickItem *card = nullptr;
        for (int tab = 0; tab < 10 && !card; ++tab) {
            QTest::keyClick(run.window, Qt::Key_Tab);
            QQuickItem *focused = run.window->activeFocusItem();
            if (focused && focused->objectName().startsWith("tagCard:"))
                card = focused;
        }
        QVERIFY(card);
        const QString cardTag = card->objectName().mid(QStringLiteral("tagCard:").size());
        QTest::keyClick(run.window, Qt::Key_Return);
        QTRY_COMPARE(run.app->libraryViewModel.currentView(), ViewType::tag(cardTag));
        run.click("backToTags");
        QTRY_VERIFY(run.find("tagCard:beach") && run.shown("tagCard:beach"));

        // The list, with the count words; a click opens the tag's view.
        run.click("tagListMode");
        QTRY_VERIFY(run.find("tagRow:solo") && run.shown("tagRow:solo"));
        QVERIFY(!run.shown("tagCards"));
        QCOMPARE(run.find("tagRow:solo")->property("tagCountText").toString(),
                 QStringLiteral("1 item"));
        QCOMPARE(run.find("tagRow:beach")->property("tagCountText").toString(), QStringLiteral("3 items"));
        run.click("tagRow:solo");
        QTRY_COMPARE(run.app->libraryViewModel.currentView(), ViewType::tag("solo"));
        QTRY_COMPARE(run.text("galleryCount"), QStringLiteral("1 items"));

        // Back: the screen is made anew, in the grid again; a card opens its view too.
        run.click("backToTags");
        QTRY_VERIFY(run.find("tagCard:beach") && run.shown("tagCard:beach"));
        QVERIFY(!run.find("tagRow:beach"));
        run.click("tagCard:beach");
        QTRY_COMPARE(run.app->libraryViewModel.currentView(), ViewType::tag("beach"));
    }

    void quickTagBarAndEditor()
    {
        QSettings().setValue("acceptedTermsVersion", "1.0");
        const QString folder = m_tmp->filePath("main"), other = m_tmp->filePath("other");
        makeClipLibrary(folder, m_clip, {"a", "b", "c"}, [](const QString &) { return false; });
        QVERIFY(QDir().mkpath(other));
        Run run(m_support);
        QVERIFY(run.app->libraryManager.addLibrary("other", other));
        QVERIFY(run.app->libraryManager.addLibrary("main", folder));  // the active one
        QVERIFY(QTest::qWaitForWindowExposed(run.window));
        QTRY_COMPARE(run.app->libraryViewModel.items().size(), 3);
        QHash<QString, QString> id;
        for (const MediaItem &item : run.app->libraryViewModel.items())
            id[item.filename()] = item.id();
        QCoro::waitFor(run.app->tagsViewModel.addTags({id["a"], id["b"]}, {"beach"}));
        QCoro::waitFor(run.app->tagsViewModel.addTags({id["a"]}, {"sun"}));
        QCoro::waitFor(run.app->tagsViewModel.addTags({id["c"]}, {"seaside"}));
        QStringList recent;
        for (int i = 0; i < 10; ++i)
            recent << QStringLiteral("t%1").arg(i);
        run.app->recentTags.setTags(recent);
        const auto tagsOf = [&](const char *name) {
            QStringList tags = run.app->libraryViewModel.tagsOf(id[name]);
            tags.sort();
            return tags;
        };
        QTRY_COMPARE(tagsOf("a"), QStringList({"beach", "sun"}));

        // Shown only in selection mode with a selection.
        QVERIFY(!run.shown("quickTagBar"));
        run.click("selectToggle");
        QTest::qWait(100);
        QVERIFY(!run.shown("quickTagBar"));
        run.click("tile:a");
        run.click("tile:b");
        QTRY_VERIFY(run.shown("quickTagBar"));
        QCOMPARE(run.text("quickTagCount"), QStringLiteral("2 selected"));
        // Five of the ten recent tags; "Move to..." as there is another library.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(bool(run.find(QStringLiteral("quickTag:t%1").arg(i))), i < 5);
        QVERIFY(run.shown("moveTo"));

        // One click tags the selection and clears it, leaving selection mode.
        run.click("quickTag:t0");
        QTRY_VERIFY(!run.shown("quickTagBar"));
        QVERIFY(!run.app->libraryViewModel.selectionMode());
        QTRY_COMPARE(tagsOf("b"), QStringList({"beach", "t0"}));

        // The editor: common and partial tags, the disabled states.
        run.click("selectToggle");
        run.click("tile:a");
        run.click("tile:b");
        QTRY_VERIFY(run.shown("quickTagBar"));
        run.click("manageTags");
        QTRY_VERIFY(run.shown("tagSheet"));
        QCOMPARE(run.text("tagSheetCount"), QStringLiteral("2 item(s) selected"));
        QVERIFY(run.shown("current:beach") && run.shown("current:t0"));
        QCOMPARE(run.find("current:sun")->property("detail").toString(), QStringLiteral("(some)"));
        QVERIFY(!run.find("tagApply")->isEnabled());
        QVERIFY(!run.find("tagAdd")->isEnabled());
        for (const char c : QByteArray("   "))
            QTest::keyClick(run.window, c);
        QVERIFY(!run.find("tagAdd")->isEnabled());  // only spaces
        QVERIFY(run.find("tagField")->hasActiveFocus());

        // Typed and queued with Return; a matching tag and a recent one queued by a click.
        for (const char c : QByteArray("Dune"))
            QTest::keyClick(run.window, c);
        QTest::keyClick(run.window, Qt::Key_Return);
        QTRY_VERIFY(run.shown("queued:dune"));
        QVERIFY(run.find("tagApply")->isEnabled());
        for (const char c : QByteArray("sa"))
            QTest::keyClick(run.window, c);
        QTRY_VERIFY(!run.shown("recent:t1"));  // while searching, no recent tags
        QTest::keyClick(run.window, Qt::Key_Backspace);
        QTest::keyClick(run.window, Qt::Key_Backspace);
        QTRY_VERIFY(run.shown("recent:t9"));
        run.click("recent:t9");
        QTRY_VERIFY(run.shown("queued:t9"));
        run.click("unqueue:t9");
        QTRY_VERIFY(!run.find("queued:t9"));
        for (const char c : QByteArray("sea"))
            QTest::keyClick(run.window, c);
        QTRY_VERIFY(run.shown("matching:seaside"));
        QCOMPARE(run.find("matching:seaside")->property("detail").toString(), QStringLiteral("1"));
        QVERIFY(!run.find("matching:beach"));  // the items carry it already
        run.click("matching:seaside");
        QTRY_VERIFY(run.shown("queued:seaside"));

        // Marked for removal, undone, marked again.
        run.click("mark:sun");
        QTRY_VERIFY(run.find("undo:sun"));
        QVERIFY(run.find("current:sun")->property("struck").toBool());
        run.click("undo:sun");
        QTRY_VERIFY(run.find("mark:sun"));
        run.click("mark:sun");
        QTRY_VERIFY(run.find("undo:sun"));

        // Apply writes the database, closes and clears the selection.
        run.click("tagApply");
        QTRY_VERIFY(!run.shown("tagSheet"));
        QTRY_COMPARE(tagsOf("a"), QStringList({"beach", "dune", "seaside", "t0"}));
        QCOMPARE(tagsOf("b"), QStringList({"beach", "dune", "seaside", "t0"}));
        QVERIFY(run.app->libraryViewModel.selectedIds().isEmpty());

        // Escape cancels: nothing written, the selection cleared.
        run.click("selectToggle");
        run.click("tile:c");
        QTRY_VERIFY(run.shown("quickTagBar"));
        run.click("manageTags");
        QTRY_VERIFY(run.shown("tagSheet"));
        for (const char c : QByteArray("gone"))
            QTest::keyClick(run.window, c);
        QTest::keyClick(run.window, Qt::Key_Return);
        QTRY_VERIFY(run.shown("queued:gone"));
        QTest::keyClick(run.window, Qt::Key_Escape);
        QTRY_VERIFY(!run.find("tagSheet") || !run.shown("tagSheet"));
        QTest::qWait(200);
        QCOMPARE(tagsOf("c"), QStringList({"seaside"}));
        QVERIFY(run.app->libraryViewModel.selectedIds().isEmpty());
    }

private:
    QTemporaryDir m_config;
    QTemporaryDir m_clips;
    QString m_clip;
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_support;
};

// The screens include the import's web page, whose engine is set up before
// the application object exists.
static const bool webEngineReady = (LumivaneApp::prepareWebEngine(), true);

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
