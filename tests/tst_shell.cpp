// The window's logic outside QML: the texts the screens show, the sidebar's
// entries and selection, the symbol table against the icon theme, the
// settings controls' writes, the terms acceptance, the window's geometry and
// the appearance that follows the theme setting and the desktop portal.

#include "app/appearance.h"
#include "app/commandline.h"
#include "app/lumivaneapp.h"
#include "app/screentext.h"
#include "app/sidebarmodel.h"
#include "app/symbols.h"
#include "app/windowgeometry.h"
#include "store/databaseservice.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QScopeGuard>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QUrl>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <csignal>
#include <tuple>

using namespace testsupport;

namespace {

// A stand-in for the XDG desktop portal's settings interface.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Read packs this number into its answer. The appearance test sets 1 for a desktop that
    // prefers dark and later announces 2 for light through a signal, leaving this field as it was.
    uint colorScheme = 0;

public slots:
    // The outer QDBusVariant is the D-Bus return value and the inner one holds the number, so a
    // caller has to unwrap twice to reach the uint, as with the portal's own Read.
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (nameSpace == "org.freedesktop.appearance" && key == "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
        // Any other setting gets a plain 0 wrapped once, so asking for an unknown key is answered
        // and not left as a D-Bus error.
        return QDBusVariant(QVariant(0u));
    }
};

// The real program's environment with a home of its own in `home`.
QProcessEnvironment programEnvironment(const QTemporaryDir &home)
{
    // Starting from the tester's environment keeps what the program needs to run at all, such as
    // library paths. The inserts below replace existing values, so nothing is read from or written
    // to the tester's own home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    // The program's list of libraries ends up below this folder, in data/Lumivane, and its
    // settings below the next one, in config/Lumivane. The tests read both places directly, so
    // these two names must match the paths used there.
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    return env;
}

// The application's shared objects with their data in `appSupportPath`, no
// companion server on a fixed port, nothing advertised and no portal.
LumivaneApp::Options quietOptions(const QString &appSupportPath)
{
    LumivaneApp::Options options;
    options.appSupportPath = appSupportPath;
    options.companionPort = 0;
    options.advertiseCompanion = false;
    // Keeps the tester's own desktop out of it: with no portal to ask, the appearance depends on
    // the theme alone.
    options.bus = QDBusConnection(QString());
    return options;
}

// A list of libraries in `supportFolder` whose one library, opened last, is
// the folder `libraryPath`.
bool writeLibraryList(const QString &supportFolder, const QString &libraryPath)
{
    // Opening for writing replaces an existing list. QFile makes no folders, so `supportFolder`
    // has to exist already, or the function returns false.
    QFile list(supportFolder + "/libraries.json");
    const QJsonArray libraries{
        QJsonObject{{"id", "A"}, {"name", "library"}, {"path", libraryPath}, {"lastOpened", 1}}};
    // write() gives the number of bytes or -1, so only a list that was really written counts as
    // success. The file is closed when `list` goes out of scope, which puts the text on disk
    // before the caller starts the program.
    return list.open(QIODevice::WriteOnly) && list.write(QJsonDocument(libraries).toJson()) > 0;
}

// The list of libraries the program kept in `home`.
QByteArray storedLibraries(const QTemporaryDir &home)
{
    // A list that cannot be opened comes back as empty bytes, so a caller's check for a library's
    // name fails in the ordinary way and needs no error path of its own.
    QFile list(home.filePath("data/Lumivane/libraries.json"));
    return list.open(QIODevice::ReadOnly) ? list.readAll() : QByteArray();
}

} // namespace

// Most tests here build the application's classes inside the test process; the last three start
// the built program, LUMIVANE_BINARY, in a temporary home and watch it through its files, output
// and exit status. Qt Test runs the private slots in the order they are declared, and a slot
// ending in _data supplies the rows for the one it is named after. The in-process tests share one
// QSettings store, so each test that depends on a key removes it first.
class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A QSettings made without arguments finds its file through these two names, so they are
        // set before the first one is made below.
        QCoreApplication::setOrganizationName("LumivaneShellTest");
        QCoreApplication::setApplicationName("LumivaneShellTest");
        QVERIFY(m_settingsHome.isValid());
        // Qt looks this variable up when it first works out where settings live, so it has to be
        // set before the first QSettings here. Otherwise the tests would write into the tester's
        // own configuration.
        qputenv("XDG_CONFIG_HOME", m_settingsHome.path().toUtf8());
        QSettings().clear();
    }

    void texts()
    {
        QCOMPARE(ScreenText::abbreviatedPath("/home/ann/Pictures/AI", "/home/ann"), QStringLiteral("~/Pictures/AI"));
        QCOMPARE(ScreenText::abbreviatedPath("/home/ann", "/home/ann"), QStringLiteral("~"));
        // The home folder must match as a whole path component: "/home/ann2" begins with the same
        // characters as "/home/ann" but is another folder, so it stays unabbreviated.
        QCOMPARE(ScreenText::abbreviatedPath("/home/ann2/x", "/home/ann"), QStringLiteral("/home/ann2/x"));
        QCOMPARE(ScreenText::abbreviatedPath("/media/disk/home/ann", "/home/ann"), QStringLiteral("/media/disk/home/ann"));

        QCOMPARE(ScreenText::moveTitle(1), QStringLiteral("Move 1 item to..."));
        QCOMPARE(ScreenText::moveTitle(3), QStringLiteral("Move 3 items to..."));
        QCOMPARE(ScreenText::movingProgress(0, 3), QStringLiteral("Moving 0 of 3..."));
        QCOMPARE(ScreenText::movedLine(1), QStringLiteral("Moved 1 item"));
        // Zero takes the plural here, while the lines on preserved tags and skipped files are
        // empty at zero, so that they can be left out of the summary.
        QCOMPARE(ScreenText::movedLine(0), QStringLiteral("Moved 0 items"));
        QCOMPARE(ScreenText::tagsPreservedLine(0), QString());
        QCOMPARE(ScreenText::tagsPreservedLine(1), QStringLiteral("1 tag preserved"));
        QCOMPARE(ScreenText::tagsPreservedLine(4), QStringLiteral("4 tags preserved"));
        QCOMPARE(ScreenText::skippedLine(0), QString());
        QCOMPARE(ScreenText::skippedLine(3), QStringLiteral("3 skipped (already exist)"));
        QCOMPARE(ScreenText::removeLibraryMessage("Photos"),
                 QStringLiteral("Remove \"Photos\" from the library list? This will not delete any files on disk."));
        QCOMPARE(ScreenText::importProgress(100, 250), QStringLiteral("100 / 250 items"));
        QCOMPARE(ScreenText::importCompleteLines(5, 7, 0),
                 QStringList({"5 items matched", "7 tags imported"}));
        // The third line appears only when something was marked hidden: with 0 the list above has
        // two lines, with 2 it has three.
        QCOMPARE(ScreenText::importCompleteLines(5, 7, 2),
                 QStringList({"5 items matched", "7 tags imported", "2 items marked hidden"}));
        QCOMPARE(ScreenText::serverStatus(52735), QStringLiteral("Running on port 52735"));
        QCOMPARE(ScreenText::pairingCode(""), QStringLiteral("—"));
        // The code is handled as text, so its leading zero survives; as a number it would read
        // 12345.
        QCOMPARE(ScreenText::pairingCode("012345"), QStringLiteral("012345"));
        QCOMPARE(ScreenText::themeLabels(), QStringList({"Light", "Dark", "System"}));
        QCOMPARE(ScreenText::itemCount(1), QStringLiteral("1 item"));
        QCOMPARE(ScreenText::viewTitle(Gallery::ViewKind::GrokImport, {}), QStringLiteral("Import from Grok"));
        QCOMPARE(ScreenText::viewTitle(Gallery::ViewKind::Tag, "beach"), QStringLiteral("beach"));
    }

    void sidebarEntriesAndSelection()
    {
        LibraryViewModel gallery;
        RecentTags recent;
        SidebarModel model;
        // The tester listens to the model's signals and turns any inconsistency, such as rows that
        // appear without being announced, into a test failure. It is attached before the sources
        // are set, so it sees each change below.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setGallery(&gallery);
        model.setRecentTags(&recent);
        QStringList labels;
        for (const auto &e : model.entries())
            labels << e.label;
        QCOMPARE(labels, QStringList({"Home", "Videos", "Images", "Tags", "Hidden", "Untagged", "Import from Grok"}));
        QCOMPARE(model.currentRow(), 0);

        // Recent tags appear in their own section, in the list's order.
        QSignalSpy rowChanged(&model, &SidebarModel::currentRowChanged);
        // Two tags follow the seven fixed entries, so they take rows 7 and 8 and the count becomes
        // 9.
        recent.setTags({"sunset", "beach"});
        QCOMPARE(model.rowCount(), 9);
        QCOMPARE(model.data(model.index(7), SidebarModel::SectionRole).toString(), QStringLiteral("Recent Tags"));
        QCOMPARE(model.data(model.index(8), SidebarModel::LabelRole).toString(), QStringLiteral("beach"));
        // Row 6 is the last fixed entry; an empty section is what sets the fixed entries apart
        // from the recent tags.
        QCOMPARE(model.data(model.index(6), SidebarModel::SectionRole).toString(), QString());

        // Choosing a row shows its view; a view chosen elsewhere selects its row.
        model.setCurrentRow(8);
        QCOMPARE(gallery.currentView(), ViewType::tag("beach"));
        gallery.setCurrentView({Gallery::ViewKind::Hidden, {}});
        // Hidden is row 4, counting from zero: Home, Videos, Images, Tags, Hidden.
        QCOMPARE(model.currentRow(), 4);
        // The row went from 0 to 8 and then to 4, which makes two changes at least. The check
        // allows more, since changing the list of recent tags may announce the row too.
        QVERIFY(rowChanged.size() >= 2);

        // The section goes with the last recent tag; a view no row shows selects none.
        gallery.setCurrentView(ViewType::tag("other"));
        QCOMPARE(model.currentRow(), -1);
        // The recent tags are taken away while no row is selected, which leaves the seven fixed
        // entries.
        recent.setTags({});
        QCOMPARE(model.rowCount(), 7);
    }

    void everySymbolHasAnIcon()
    {
        // Has to run before the first QIcon::fromTheme, which looks names up in the theme
        // installed at that moment.
        Symbols::installIconTheme();
        // The loop gathers every symbol whose icon gives no pixmap before it checks, so one failed
        // run names them all and not just the first.
        QStringList missing;
        for (auto it = Symbols::table().cbegin(); it != Symbols::table().cend(); ++it)
            if (QIcon::fromTheme(it.value()).pixmap(16, 16).isNull())
                missing << it.key() + " -> " + it.value();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
        // A name outside the table comes back unchanged, so a caller can also pass an icon name
        // directly.
        QCOMPARE(Symbols::icon("no.such.symbol"), QStringLiteral("no.such.symbol"));
    }

    void settingsControlsWriteOneField()
    {
        QTemporaryDir tmp;
        auto db = *DatabaseService::open(tmp.filePath(DatabaseService::fileName));
        SettingsViewModel vm;
        // Waits until the view model is connected to the database, so that the writes below start
        // from loaded settings.
        QCoro::waitFor(vm.connect(db));
        vm.set("gridColumns", 6);
        vm.set("theme", int(Theme::dark));
        vm.set("autoPreviewOnSelect", true);
        // A name that is no field is ignored, and the three values set before it stay as they are.
        vm.set("noSuchField", 1);
        QCOMPARE(vm.settings().gridColumns, 6);
        QCOMPARE(vm.settings().theme, Theme::dark);
        QCOMPARE(vm.settings().autoPreviewOnSelect, true);
        // The view model holds a new value at once, but the database gets it later, so the stored
        // settings are asked for again until they match. Checking two fields also shows that
        // writing the theme did not put back the old column count.
        QTRY_COMPARE(await(db->getSettings()).gridColumns, 6);
        QTRY_COMPARE(await(db->getSettings()).theme, Theme::dark);
    }

    // A library's theme is in place before its items come: the database
    // answers in turn, and a dark library must not open light while every
    // item is read.
    void libraryThemeComesBeforeItsItems()
    {
        QTemporaryDir support, library;
        {
            // This block fills the library and lets go of its database before the application
            // opens the same file.
            auto db = *DatabaseService::open(library.filePath(DatabaseService::fileName));
            UserSettings dark;
            dark.theme = Theme::dark;
            await(db->updateSettings(dark));
            await(db->setMedia({makeItem("a"), makeItem("b")}));
        }
        QVERIFY(writeLibraryList(support.path(), library.path()));
        LumivaneApp app(quietOptions(support.path()));
        // Stops the appearance from changing the palette of the test's own application; dark()
        // still gives the answer the window would use.
        app.appearance.setAppliesPalette(false);
        // Stays empty until the first delivery that holds items and is then never overwritten. A
        // theme that arrived after the items would leave false here, even if the window turned
        // dark a moment later.
        std::optional<bool> darkWhenItemsCame;
        connect(&app.libraryViewModel, &LibraryViewModel::itemsChanged, this, [&] {
            if (!darkWhenItemsCame && app.libraryViewModel.itemCount() > 0)
                darkWhenItemsCame = app.appearance.dark();
        });
        QTRY_VERIFY(darkWhenItemsCame.has_value());
        QVERIFY(*darkWhenItemsCame);
    }

    void termsAcceptance()
    {
        // Makes the first instance below a first start, whatever an earlier run of the test left
        // behind.
        QSettings().remove(LumivaneApp::acceptedTermsKey);
        QTemporaryDir tmp;
        const LumivaneApp::Options options = quietOptions(tmp.path());
        {
            LumivaneApp first(options);
            QVERIFY(first.showTerms());
            QSignalSpy quit(&first, &LumivaneApp::quitRequested);
            first.declineTerms();
            QCOMPARE(quit.size(), 1);
            QVERIFY(!QSettings().contains(LumivaneApp::acceptedTermsKey));  // declining stores nothing
        }
        {
            // Takes the same options as the first instance. It still asks, because what counts is
            // the stored acceptance and not that the program has been started before.
            LumivaneApp second(options);
            QVERIFY(second.showTerms());
            second.acceptTerms();
            QVERIFY(!second.showTerms());
            // The accepted version is stored, not a yes or no. That is what lets a later start
            // compare it and ask again, as the "0.9" below shows.
            QCOMPARE(QSettings().value(LumivaneApp::acceptedTermsKey).toString(), QStringLiteral("1.0"));
        }
        QVERIFY(!LumivaneApp(options).showTerms());
        QSettings().setValue(LumivaneApp::acceptedTermsKey, "0.9");  // an older version asks again
        QVERIFY(LumivaneApp(options).showTerms());

        const QString document = LumivaneApp::termsDocument();
        QVERIFY(document.startsWith("Lumivane Terms of Use\nVersion 1.0 "));
        // The bounds are loose enough for small edits to the wording, but a document that was cut
        // short or included twice falls outside them.
        QVERIFY2(document.size() > 4000 && document.size() < 4600, qPrintable(QString::number(document.size())));
    }

    void windowGeometryIsKept()
    {
        QSettings().remove(WindowGeometry::key);
        QWindow window;
        window.setMinimumSize(QSize(800, 600));
        window.resize(900, 700);
        WindowGeometry::restore(&window);  // nothing stored: left as it is
        QCOMPARE(window.size(), QSize(900, 700));

        window.setPosition(40, 30);
        window.resize(1000, 650);
        WindowGeometry::save(&window);
        QWindow later;
        later.setMinimumSize(QSize(800, 600));
        // A second window stands in for the next start: it shares nothing with the first but the
        // stored rectangle.
        WindowGeometry::restore(&later);
        QCOMPARE(later.size(), QSize(1000, 650));
        QCOMPARE(later.position(), QPoint(40, 30));

        // Too small for today's minimum, and on no screen any more.
        QSettings().setValue(WindowGeometry::key, QRect(-20000, -20000, 300, 200));
        QWindow moved;
        moved.setMinimumSize(QSize(800, 600));
        // A position of its own makes the last check mean something: (10, 10) can only remain if
        // restore left the position alone.
        moved.setPosition(10, 10);
        WindowGeometry::restore(&moved);
        QCOMPARE(moved.size(), QSize(800, 600));
        QCOMPARE(moved.position(), QPoint(10, 10));
    }

    void appearanceFollowsThemeAndPortal()
    {
        {
            // A private bus with a fake portal on it.
            const PrivateBus bus;
            const QString address = bus.address();
            QVERIFY(!address.isEmpty());
            // Qt keeps bus connections by name, so "portal" and "app" are two separate clients of
            // the private bus. The appearance therefore reaches the fake portal over D-Bus, as it
            // would the real one.
            QDBusConnection portalSide = QDBusConnection::connectToBus(address, "portal");
            QVERIFY(portalSide.isConnected());
            FakePortal portal;
            portal.colorScheme = 1;  // prefers dark
            // The service and its object are registered before the appearance is made, so its
            // first question finds an answer waiting.
            QVERIFY(portalSide.registerService("org.freedesktop.portal.Desktop"));
            // Exporting the slots is what makes Read callable from outside; the interface name
            // comes from the class's Q_CLASSINFO.
            QVERIFY(portalSide.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));

            Appearance appearance(QDBusConnection::connectToBus(address, "app"));
            appearance.setAppliesPalette(false);
            // The portal's answer comes back through the event loop, so it is polled for.
            QTRY_VERIFY(appearance.systemDark());
            QVERIFY(appearance.dark());  // "system" follows it
            appearance.setTheme(Theme::light);
            QVERIFY(!appearance.dark());
            appearance.setTheme(Theme::system);
            QVERIFY(appearance.dark());

            // The desktop switches to light, live.
            QDBusMessage changed = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                              "org.freedesktop.portal.Settings", "SettingChanged");
            // The signal carries the namespace, the key and the new value wrapped in a variant.
            // The fake portal's own field still says 1, so the appearance can turn light only by
            // taking the 2 from the signal.
            changed << QString("org.freedesktop.appearance") << QString("color-scheme")
                    << QVariant::fromValue(QDBusVariant(2u));
            QVERIFY(portalSide.send(changed));
            QTRY_VERIFY(!appearance.dark());
            appearance.setTheme(Theme::dark);
            QVERIFY(appearance.dark());  // forced, whatever the desktop says
            // Named connections stay in Qt's process-wide list until they are disconnected, so
            // both are dropped before the private bus ends with this block.
            QDBusConnection::disconnectFromBus("app");
            QDBusConnection::disconnectFromBus("portal");
        }

        // No portal at all: light.
        Appearance alone{QDBusConnection(QString())};
        alone.setAppliesPalette(false);
        alone.setTheme(Theme::system);
        QVERIFY(!alone.dark());
        // Compares the two palettes with each other and names no colours, so the shades may change
        // as long as dark stays darker than light.
        QVERIFY(Appearance::palette(true).color(QPalette::Window).lightness()
                < Appearance::palette(false).color(QPalette::Window).lightness());
    }

    void commandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("expected");  // the folder, or the text's first line
        // The parser is expected to give a cleaned path, so the expected value is cleaned in the
        // same way; a doubled slash in the temporary folder's name would otherwise fail the rows.
        const QString here = QDir::cleanPath(m_settingsHome.path());
        const QString file = writeFile(m_settingsHome.path(), "not-a-folder.txt");
        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList() << int(A::run) << QString();
        QTest::newRow("a folder") << QStringList{here} << int(A::run) << here;
        QTest::newRow("a folder with a trailing slash") << QStringList{here + "/"} << int(A::run) << here;
        QTest::newRow("a file URL") << QStringList{QUrl::fromLocalFile(here).toString()} << int(A::run) << here;
        // The "--" ends the options, so "-x" is looked for as a folder. The message therefore says
        // "not a folder" and not "unknown option".
        QTest::newRow("after --, a dash is a name") << QStringList{"--", "-x"} << int(A::error)
                                                    << "lumivane: not a folder: -x (see lumivane --help)";
        QTest::newRow("help") << QStringList{"--help"} << int(A::help) << "Usage: lumivane [FOLDER]";
        // Asking for help wins over a folder named before it, but not over an unknown option, as
        // the row "-q --help" shows.
        QTest::newRow("-h") << QStringList{here, "-h"} << int(A::help) << "Usage: lumivane [FOLDER]";
        QTest::newRow("version") << QStringList{"--version"} << int(A::version) << "lumivane " + CommandLine::version;
        QTest::newRow("unknown option") << QStringList{"--bogus"} << int(A::error)
                                        << "lumivane: unknown option '--bogus' (see lumivane --help)";
        QTest::newRow("unknown option before help") << QStringList{"-q", "--help"} << int(A::error)
                                                    << "lumivane: unknown option '-q' (see lumivane --help)";
        // The same folder twice still counts as two; the arguments are counted, not compared.
        QTest::newRow("two folders") << QStringList{here, here} << int(A::error)
                                     << "lumivane: one folder at most (see lumivane --help)";
        QTest::newRow("a file") << QStringList{file} << int(A::error)
                                << "lumivane: not a folder: " + file + " (see lumivane --help)";
        QTest::newRow("nothing there") << QStringList{here + "/missing"} << int(A::error)
                                       << "lumivane: not a folder: " + here + "/missing (see lumivane --help)";
    }

    void commandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, expected);
        // The parser takes the full list with the program's name in front, as
        // QCoreApplication::arguments() gives it.
        const CommandLine line = CommandLine::parse(QStringList{"lumivane"} + arguments);
        QCOMPARE(int(line.action), action);
        // A result that runs carries a folder, the others carry a text. Help has many lines, so
        // only the text's first line is compared.
        if (line.action == CommandLine::Action::run)
            QCOMPARE(line.folder, expected);
        else
            QCOMPARE(line.text.section(u'\n', 0, 0), expected);
    }

    // The real program: the help and the version need no display, misuse
    // is one line and status 2, and a folder named becomes the active library.
    void commandLineOfTheProgram()
    {
        QTemporaryDir home;
        QProcessEnvironment env = programEnvironment(home);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        const QString runtime = home.filePath("runtime");  // or Qt says on stderr that there is none
        QVERIFY(QDir().mkpath(runtime));
        // Qt also warns on stderr when this folder is open to other users, and the version check
        // below expects stderr to be empty.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", runtime);
        // `env` is captured by reference, so the platform inserted further down applies to the
        // later runs without a new lambda.
        const auto run = [&](const QStringList &arguments) {
            QProcess app;
            app.setProcessEnvironment(env);
            app.start(LUMIVANE_BINARY, arguments);
            app.waitForFinished(30000);
            return std::tuple{app.exitCode(), QString::fromUtf8(app.readAllStandardOutput()),
                              QString::fromUtf8(app.readAllStandardError())};
        };
        QCOMPARE(run({"--version"}), std::tuple(0, "lumivane " + CommandLine::version + "\n", QString()));
        const auto [helpStatus, help, helpErrors] = run({"--help"});
        QCOMPARE(helpStatus, 0);
        QVERIFY(help.startsWith("Usage: lumivane [FOLDER]\n"));

        env.insert("QT_QPA_PLATFORM", "offscreen");
        // One comparison covers the status, an empty standard output and the exact error line, so
        // a stray Qt warning would fail it too.
        QCOMPARE(run({"--bogus"}), std::tuple(2, QString(), QStringLiteral("lumivane: unknown option '--bogus' (see lumivane --help)\n")));
        const auto [status, out, errors] = run({home.filePath("missing")});
        QCOMPARE(status, 2);
        // Exactly one newline means exactly one line of error, which shows that nothing else was
        // printed beside the message.
        QCOMPARE(errors.count(u'\n'), 1);

        // A folder: added as a library and opened (its index made), then quit.
        const QString folder = home.filePath("pictures");
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder, "a.png");
        QProcess app;
        app.setProcessEnvironment(env);
        // Passes the program's errors on to the test's own output, where they help to explain a
        // failure.
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(LUMIVANE_BINARY, {folder});
        QVERIFY(app.waitForStarted());
        // The database file in the folder is the sign, visible from outside, that the program
        // opened it as a library.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + "/" + DatabaseService::fileName), 30000);
        // Gives the program a moment to load whatever else it loads at the start, before its
        // mapped files are read.
        QTest::qWait(300);
        // A start that never shows the import loads no part of the web engine.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        // Finding Qt Quick first proves that the list was read and does name libraries; without
        // it, the absence checked next would prove nothing.
        QVERIFY(mapped.contains("libQt6Quick.so"));
        QVERIFY2(!mapped.contains("libQt6WebEngine") && !mapped.contains("liblumivane_web"), mapped.constData());
        QCOMPARE(::kill(pid_t(app.processId()), SIGTERM), 0);
        QVERIFY(app.waitForFinished(30000));
        const QByteArray libraries = storedLibraries(home);
        // Builds the path as a quoted JSON string, with any escapes it needs. For /tmp/x the
        // compact array is ["/tmp/x"]; mid(1) drops the opening bracket and chopped(1) the closing
        // one, which leaves "/tmp/x" with its quotes.
        QVERIFY2(libraries.contains(QJsonDocument(QJsonArray{folder}).toJson(QJsonDocument::Compact).mid(1).chopped(1)),
                 libraries.constData());
        QVERIFY(libraries.contains(R"("name":"pictures")"));
    }

    // A second start on the same session bus hands its folder to the first,
    // which opens it, and ends at once; a start without a folder only
    // brings the first forward. The name is the desktop entry's.
    void secondStartHandsOverToTheFirst()
    {
        const PrivateBus bus;
        const QString address = bus.address();
        QVERIFY(!address.isEmpty());
        QTemporaryDir home;
        QProcessEnvironment env = programEnvironment(home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Both starts get the private bus, so they find each other there and never a copy running
        // in the tester's session.
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        const QString first = home.filePath("first"), second = home.filePath("second");
        for (const QString &folder : {first, second}) {
            QVERIFY(QDir().mkpath(folder));
            writeFile(folder, "a.png");
        }

        QProcess running;
        running.setProcessEnvironment(env);
        running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        running.start(LUMIVANE_BINARY, {first});
        QVERIFY(running.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(first + "/" + DatabaseService::fileName), 30000);
        const QDBusConnection probe = QDBusConnection::connectToBus(address, "probe");
        // The second start finds the first by this name, so it must not be made before the name is
        // on the bus.
        QTRY_VERIFY(probe.interface()->isServiceRegistered("io.github.lumivane.Lumivane"));

        // Runs a start that should end by itself and returns its status, or -1 if it crashed or
        // was still running after 20 seconds, so neither can pass for the expected 0.
        const auto start = [&](const QStringList &arguments) {
            QProcess later;
            later.setProcessEnvironment(env);
            later.start(LUMIVANE_BINARY, arguments);
            const bool ended = later.waitForFinished(20000);
            return ended && later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
        };
        QCOMPARE(start({second}), 0);
        // The second process has already ended, so it is the first one that opens this folder and
        // makes its index.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(second + "/" + DatabaseService::fileName), 30000);
        QCOMPARE(start({}), 0);
        QCOMPARE(running.state(), QProcess::Running);

        QCOMPARE(::kill(pid_t(running.processId()), SIGTERM), 0);
        QVERIFY(running.waitForFinished(30000));
        // Read once the first process has quit, so that a list written late is complete.
        const QByteArray libraries = storedLibraries(home);
        QVERIFY(libraries.contains(R"("name":"first")") && libraries.contains(R"("name":"second")"));

        // Without a session bus a second start cannot reach the first: it says so, and starts.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        const QString runtime = home.filePath("runtime");
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", runtime);
        QProcess one, two;
        // Waiting for the lock file lets the first process take it before the second is started.
        // For the second the file is already there, so that wait ends at once.
        for (QProcess *start : {&one, &two}) {
            start->setProcessEnvironment(env);
            start->start(LUMIVANE_BINARY, {first});
            QVERIFY(start->waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime + "/lumivane.lock"), 30000);
        }
        QByteArray said;
        // Polls for up to 300 times 100 ms, which is 30 seconds. The output is collected in `said`
        // because it may arrive in pieces, with the message split between two reads.
        for (int wait = 0; wait < 300 && !said.contains("another instance may be running"); ++wait) {
            QTest::qWait(100);
            said += two.readAllStandardError();
        }
        QVERIFY2(said.contains("another instance may be running"), said.constData());
        QVERIFY(!one.readAllStandardError().contains("another instance"));
        QCOMPARE(two.state(), QProcess::Running);
        for (QProcess *start : {&one, &two}) {
            ::kill(pid_t(start->processId()), SIGTERM);
            QVERIFY(start->waitForFinished(30000));
        }
    }

    void terminationSignalsQuitLikeTheMenu_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM (logging out)") << int(SIGTERM);
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    }

    void terminationSignalsQuitLikeTheMenu()
    {
        // The real program with a home of its own and one library.
        QFETCH(int, signal);
        QTemporaryDir home;
        const QString library = home.filePath("library");
        QVERIFY(QDir().mkpath(library));
        writeFile(library, "a.png");
        const QString support = home.filePath("data/Lumivane");
        // The program keeps its list in this folder; it is made first because writeLibraryList
        // creates no folders.
        QVERIFY(QDir().mkpath(support));
        QVERIFY(writeLibraryList(support, library));

        QProcess app;
        QProcessEnvironment env = programEnvironment(home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Without a session bus this start cannot hand over to a copy that happens to run on the
        // tester's desktop and end early.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(LUMIVANE_BINARY);
        QVERIFY(app.waitForStarted());
        // The library's index exists once the program's objects are made,
        // after its handlers are in place.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(library + "/" + DatabaseService::fileName), 30000);
        // The index can appear before the window has settled, so the signal is held back for half
        // a second.
        QTest::qWait(500);
        QCOMPARE(::kill(pid_t(app.processId()), signal), 0);
        QVERIFY(app.waitForFinished(30000));
        // An unhandled SIGTERM or SIGINT would kill the process, which QProcess reports as a
        // crash. A normal exit shows that the program caught the signal and quit by itself.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // Opens the program's settings file by its path, since a plain QSettings here would read
        // the test's own store.
        const QSettings stored(home.filePath("config/Lumivane/Lumivane.conf"), QSettings::IniFormat);
        // A missing key converts to an empty rectangle, which is not valid, so this fails if
        // nothing was saved.
        QVERIFY(stored.value(WindowGeometry::key).toRect().isValid());  // saved as on quitting from the menu
    }

private:
    // Made together with the test object, so it exists before initTestCase points the settings at
    // it, and is removed with its contents at the end.
    QTemporaryDir m_settingsHome;
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
