// Renders every screen and state of the window, in the light and the dark
// theme, to PNG files for review:
//
//   screenshots DEMO_DIR OUT_DIR light|dark
//
// DEMO_DIR holds two library folders made by scripts/screenshots.sh
// ("Generations" with images and videos, "Archive" with a few images); the
// run moves items between them, so each theme gets a fresh copy. The
// application's state (library list, user defaults) lives in DEMO_DIR too;
// nothing of the user's is read or written.

#include "app/lumivaneapp.h"
#include "app/symbols.h"
#include "import/browsegalleryviewmodel.h"
#include "library/libraryhealth.h"
#include "library/moveitems.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QtQml/QQmlExtensionPlugin>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "favouritessite.h"

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class Shooter
{
public:
    Shooter(const QString &demo, const QString &out, const QString &theme, FavouritesSite &site)
        : m_demo(demo)
        , m_out(out)
        , m_theme(theme)
        , m_site(site)
    {
    }

    int run()
    {
        QDir(m_out).mkpath(m_theme);
        return shootAll(m_theme == QLatin1String("dark")) ? 0 : 1;
    }

private:
    bool shootAll(bool dark)
    {
        // A fresh start: no library known, terms not accepted.
        QDir(m_demo + "/support").removeRecursively();
        QSettings().clear();
        for (const char *library : {"Generations", "Archive"}) {
            QFile::remove(m_demo + '/' + QLatin1String(library) + '/' + DatabaseService::fileName);
        }

        LumivaneApp::Options options;
        options.appSupportPath = m_demo + "/support";
        options.companionPort = freePort();
        options.advertiseCompanion = false;
        options.bus = QDBusConnection(QString());
        LumivaneApp app(options);
        const auto theme = dark ? Theme::dark : Theme::light;
        app.appearance.setTheme(theme);

        QQmlApplicationEngine engine;
        app.addImageProviders(engine);
        engine.setInitialProperties({{"app", QVariant::fromValue(&app)}});
        engine.load(QUrl("qrc:/Lumivane/App/qml/Main.qml"));
        m_window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (!m_window || !QTest::qWaitForWindowExposed(m_window))
            return false;
        m_window->resize(1180, 760);

        shoot("terms");
        app.acceptTerms();
        shoot("empty-state");
        invoke("settingsButton", [&] { shoot("settings-no-library"); });

        // The demo libraries, with tags, hidden items and recent tags.
        if (!app.libraryManager.addLibrary("Archive", m_demo + "/Archive")
            || !app.libraryManager.addLibrary("Generations", m_demo + "/Generations"))
            return false;
        app.libraryManager.dismissImportState();
        wait([&] { return app.libraryViewModel.items().size() >= 8; });
        app.settingsViewModel.set("theme", int(theme));
        wait([&] { return app.settingsViewModel.settings().theme == theme; });
        app.libraryViewModel.setCurrentView({Gallery::ViewKind::Tags, {}});
        shoot("tags-none");
        app.libraryViewModel.setCurrentView({});
        decorate(app);

        QTest::qWait(2000);  // the first thumbnails are made
        const QList<std::pair<QString, ViewType>> views{
            {"home", {Gallery::ViewKind::Home, {}}},       {"videos", {Gallery::ViewKind::Videos, {}}},
            {"images", {Gallery::ViewKind::Images, {}}},   {"tags", {Gallery::ViewKind::Tags, {}}},
            {"hidden", {Gallery::ViewKind::Hidden, {}}},   {"untagged", {Gallery::ViewKind::Untagged, {}}},
            {"import", {Gallery::ViewKind::GrokImport, {}}}, {"recent-tag", ViewType::tag("sunset")},
        };
        for (const auto &[name, view] : views) {
            app.libraryViewModel.setCurrentView(view);
            if (view.kind == Gallery::ViewKind::GrokImport) {
                // The local favourites page loads in the web engine's own processes.
                const bool loaded = QTest::qWaitFor([&] {
                    QObject *page = m_window->findChild<QObject *>("grokWebView");
                    return page && page->property("loadProgress").toInt() == 100;
                }, 20000);
                if (!loaded)
                    std::fprintf(stderr, "the favourites page did not load in time\n");
                QTest::qWait(500);
            }
            shoot("main-" + name);
        }
        // The tags screen in its other states.
        app.libraryViewModel.setCurrentView({Gallery::ViewKind::Tags, {}});
        click("tagListMode");
        shoot("tags-list");
        app.libraryViewModel.setTagsSearchText("no such tag");
        shoot("tags-no-results");
        app.libraryViewModel.setTagsSearchText("");
        app.libraryViewModel.setCurrentView(ViewType::tag("nothing-here"));
        shoot("gallery-empty");
        app.libraryViewModel.setCurrentView({});

        // The gallery's settings and states.
        app.settingsViewModel.set("gridColumns", 3);
        shoot("gallery-3-columns");
        app.settingsViewModel.set("gridColumns", 6);
        app.settingsViewModel.set("showFilenames", false);
        shoot("gallery-6-columns-no-names");
        app.settingsViewModel.set("gridColumns", 4);
        app.settingsViewModel.set("showFilenames", true);
        // Selection with auto-previews of the selected videos, by clicks as a user makes them.
        app.settingsViewModel.set("autoPreviewOnSelect", true);
        click("selectToggle");
        int picked = 0;
        for (const MediaItem &item : app.libraryViewModel.filteredItems()) {
            if (picked == 3)
                break;
            if (item.hasVideo || picked == 2) {
                click("tile:" + item.filename);
                ++picked;
            }
        }
        QTest::qWait(1500);  // the previews start
        shoot("gallery-selection");
        click("selectToggle");
        app.settingsViewModel.set("autoPreviewOnSelect", false);

        // The tag editor for two items: common and partial tags, one marked
        // for removal, one queued, the recent tags; then matching tags.
        {
            const QList<MediaItem> items = app.libraryViewModel.items();
            app.libraryViewModel.setSelectionMode(true);
            app.libraryViewModel.toggleSelection(items[0].id);
            app.libraryViewModel.toggleSelection(items[3].id);
            click("manageTags");
            wait([&] { return find("mark:favourites") != nullptr; });
            click("mark:favourites");
            type("dune\r");
            shoot("tag-editor");
            type("sea");
            shoot("tag-editor-matching");
            QTest::keyClick(m_window, Qt::Key_Escape);
        }

        // The detail overlay with a picture, then with a video and its controls.
        const QList<MediaItem> shown = app.libraryViewModel.filteredItems();
        const auto firstWith = [&](bool video) {
            for (const MediaItem &item : shown)
                if (item.hasVideo == video)
                    return item.filename;
            return QString();
        };
        click("tile:" + firstWith(false));
        shoot("gallery-detail-image");
        QTest::keyClick(m_window, Qt::Key_Escape);
        click("tile:" + firstWith(true));
        QTest::qWait(1200);
        if (QQuickItem *video = find("detailVideo"))
            QTest::mouseMove(m_window, video->mapToScene(QPointF(video->width() / 2, video->height() / 2)).toPoint());
        shoot("gallery-detail-video");
        QTest::keyClick(m_window, Qt::Key_Escape);

        click("libraryPickerButton");
        shoot("library-popover");
        click("remove:Archive");
        shoot("remove-library-alert");
        click("cancelRemove");

        click("settingsButton");
        shoot("settings-companion-off");
        app.settingsViewModel.set("autoPreviewOnSelect", true);
        app.companionServer.generateNewPairingCode();
        app.settingsViewModel.set("companionServerEnabled", true);
        wait([&] { return app.companionServer.isRunning(); });
        pairDevice(app, "Pixel 8");
        pairDevice(app, "iPhone");
        shoot("settings-companion-on");
        scrollSettingsToEnd();
        shoot("settings-companion-on-scrolled");
        app.settingsViewModel.set("companionServerEnabled", false);
        app.settingsViewModel.set("autoPreviewOnSelect", false);
        click("settingsDone");

        // The move sheet's panes.
        QObject *content = m_window->findChild<QObject *>("contentView");
        app.libraryViewModel.clearSelection();
        app.libraryViewModel.toggleSelection(app.libraryViewModel.items()[0].id);
        app.libraryViewModel.toggleSelection(app.libraryViewModel.items()[1].id);
        QMetaObject::invokeMethod(content, "openMoveSheet");
        shoot("move-picking");
        click("target:Archive");
        shoot("move-picking-chosen");
        if (auto *loader = find("moveSheetLoader")) {
            auto *session = loader->property("session").value<MoveSession *>();
            // Held up for a moment behind a busy database, so the pane shows.
            app.libraryManager.database()->connection().run([](SQLite::Database &) { QThread::msleep(1500); });
            session->performMove();
            shoot("move-moving");
            wait([&] { return session->state().kind == MoveState::Kind::done; });
            shoot("move-done");
            click("moveDone");
        }
        // A move that fails: the source file is gone.
        app.libraryViewModel.clearSelection();
        MediaItem missing = app.libraryViewModel.items().last();
        app.libraryViewModel.toggleSelection(missing.id);
        const QString moved = m_demo + "/Generations/" + missing.imagePath;
        QFile::rename(moved, moved + ".away");
        QMetaObject::invokeMethod(content, "openMoveSheet");
        click("target:Archive");
        click("moveButton");
        wait([&] { return find("moveError") && find("moveError")->isVisible(); });
        shoot("move-error");
        click("moveErrorDone");
        QFile::rename(moved + ".away", moved);

        // The db.json overlay's cards.
        app.libraryManager.setImportState(ImportState::importing(120, 250));
        shoot("import-importing");
        app.libraryManager.setImportState(ImportState::complete(250, 640, 12));
        shoot("import-complete");
        app.libraryManager.setImportState(ImportState::failed(
            "The data couldn’t be read because it isn’t in the correct format. (illegal value)"));
        shoot("import-failed");
        app.libraryManager.dismissImportState();

        shootImport(app);
        shootTroubles(app, theme);

        QMetaObject::invokeMethod(m_window->findChild<QObject *>("aboutAction"), "trigger");
        shoot("about");
        return shootDamagedList(dark);
    }

    // What the window says when a library misbehaves: the bar over the
    // screens, and a library whose folder is missing.
    void shootTroubles(LumivaneApp &app, Theme theme)
    {
        app.libraryViewModel.setCurrentView({});
        LibraryHealth *health = app.libraryManager.health();
        const QString generations = app.libraryManager.activeLibraryId();
        health->reporter(LibraryHealth::Source::scan)(Error::fileSystem(ENOSPC, m_demo + "/Generations"));
        wait([&] { return !health->message().isEmpty(); });
        shoot("health-disk-full");
        health->reporter(LibraryHealth::Source::scan)(std::nullopt);
        wait([&] { return health->message().isEmpty(); });

        const QString archive = m_demo + "/Archive";
        QDir().rename(archive, archive + " (moved)");
        for (const Library &library : app.libraryManager.libraries())
            if (library.name == QLatin1String("Archive"))
                app.libraryManager.activateLibrary(library);
        app.appearance.setTheme(theme);  // a library not open has no theme setting of its own
        shoot("library-missing");
        QDir().rename(archive + " (moved)", archive);
        wait([&] { return !app.libraryManager.unavailable(); });
        app.libraryManager.activateLibraryWithId(generations);
    }

    // A start with a damaged list of libraries: what could be read, and the
    // notice that says so.
    bool shootDamagedList(bool dark)
    {
        const QString support = m_demo + "/support-damaged";
        QDir().mkpath(support);
        QFile list(support + "/libraries.json");
        if (!list.open(QIODevice::WriteOnly))
            return false;
        list.write(QStringLiteral(R"([{"id":"A","name":"Generations","path":"%1","lastOpened":1},{"id":"B","name":)")
                       .arg(m_demo + "/Generations")
                       .toUtf8());
        list.close();
        LumivaneApp::Options options;
        options.appSupportPath = support;
        options.companionPort = freePort();
        options.advertiseCompanion = false;
        options.bus = QDBusConnection(QString());
        LumivaneApp app(options);
        app.appearance.setTheme(dark ? Theme::dark : Theme::light);
        QQmlApplicationEngine engine;
        app.addImageProviders(engine);
        engine.setInitialProperties({{"app", QVariant::fromValue(&app)}});
        engine.load(QUrl("qrc:/Lumivane/App/qml/Main.qml"));
        QQuickWindow *const main = std::exchange(m_window, qobject_cast<QQuickWindow *>(engine.rootObjects().value(0)));
        const bool shown = m_window && QTest::qWaitForWindowExposed(m_window);
        if (shown) {
            m_window->resize(1180, 760);
            QTest::qWait(1500);  // the first thumbnails are made
            shoot("library-list-damaged");
        }
        m_window = main;
        return shown;
    }

    // The import from the local favourites site: the page scrolled until
    // every post is detected, the browse gallery in its phases with the
    // unlike warning, the upscale sheet and the overrides popover.
    void shootImport(LumivaneApp &app)
    {
        // Three posts the library has already: one whole (image only), one
        // without the video it has now, one with its SD video where HD exists.
        const QList<FavouritesSite::Post> &posts = FavouritesSite::posts();
        const QString folder = m_demo + "/Generations/";
        const auto put = [&](const QString &name, const QByteArray &bytes) {
            QFile file(folder + name);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
            file.close();
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
        };
        for (int i : {0, 1, 2})
            put(posts[i].domId + ".png", FavouritesSite::imageBytes(posts[i]));
        QFile clip(folder + "portrait-study.mp4");
        put(posts[2].domId + ".mp4", clip.open(QIODevice::ReadOnly) ? clip.readAll() : QByteArray());
        app.libraryManager.rescan();
        wait([&] {
            const QList<MediaItem> items = app.libraryViewModel.items();
            return std::any_of(items.cbegin(), items.cend(),
                               [&](const MediaItem &i) { return i.filename == posts[2].domId && i.hasVideo; });
        });

        GrokImportViewModel &import = app.grokImportViewModel;
        app.libraryViewModel.setCurrentView({Gallery::ViewKind::GrokImport, {}});
        wait([&] { return import.webView() != nullptr; });
        const auto runInPage = [&](const QString &script) {
            if (GrokPage *page = import.webView()) {
                QFuture<void> done = page->evaluateJavaScript(script);
                (void)QTest::qWaitFor([&] { return done.isFinished(); }, 5000);
            }
        };
        for (int i = 0; i < 100 && (import.detectedCount() < posts.size() || import.hdCheckingCount() > 0); ++i) {
            runInPage("window.scrollTo(0, document.body.scrollHeight);");
            QTest::qWait(250);
        }
        runInPage("window.scrollTo(0, 0);");
        shoot("import-detected");

        click("browseButton");
        QTest::qWait(1500);  // thumbnails arrive
        shoot("browse-browsing");
        click("selectMenuButton");
        shoot("browse-select-menu");
        click("selectAll");
        shoot("browse-all-selected");
        click("unlikeSelected");  // some posts were seen without a video
        shoot("browse-unlike-warning");
        click("cancelUnlike");

        auto *gallery = m_window->findChild<BrowseGalleryViewModel *>();
        click("downloadSelected");
        QTest::qWait(600);
        shoot("browse-downloading");
        wait([&] { return gallery && gallery->phase() == BrowseGalleryPhase::Done; });
        shoot("browse-done");
        // Two posts unliked from their cards.
        for (int i : {1, 2})
            if (QQuickItem *card = find("card:" + posts[i].domId))
                click(findIn(card, "unlikeButton"));
        wait([&] { return gallery && gallery->allUnlikesDone(); });
        shoot("browse-done-unliked");
        click("closeGallery");

        click("upscaleButton");
        shoot("upscale-sheet");
        click("startUpscale");
        QTest::qWait(100);
        shoot("upscale-sending");
        wait([&] { return !import.isUpscaling() && import.upscalePendingCount() == 0; });
        shoot("upscale-sent");
        click("recheckHD");
        wait([&] { return !import.isRechecking(); });
        shoot("upscale-rechecked");
        click("closeUpscaleSheet");

        click("overridesButton");
        click("overridesEnabled");
        click("overridePrompt");
        type("a slow pan across the harbour");
        click("length:10s");
        click("ratio:16:9");
        runInPage("document.getElementById('generate').requestSubmit();");
        wait([&] { return !import.lastInterceptionInfo().value_or(QString()).isEmpty(); });
        shoot("overrides-popover");
        QTest::keyClick(m_window, Qt::Key_Escape);
        app.libraryViewModel.setCurrentView({});
    }

    void decorate(LumivaneApp &app)
    {
        const QList<MediaItem> items = app.libraryViewModel.items();
        const auto db = app.libraryManager.database();
        db->bulkUpdateTags({items[0].id, items[1].id, items[2].id}, TagAction::add, {"sunset"}).waitForFinished();
        db->bulkUpdateTags({items[0].id, items[3].id}, TagAction::add, {"portrait", "favourites"}).waitForFinished();
        db->bulkUpdateTags({items[5].id}, TagAction::add, {"seascape"}).waitForFinished();
        db->updateMediaItem(items[4].id, true).waitForFinished();
        app.recentTags.setTags({"sunset", "portrait", "favourites", "night", "city", "harbour"});
    }

    void pairDevice(LumivaneApp &app, const QString &name)
    {
        const QString code = app.companionServer.activePairingCode().isEmpty()
                                 ? app.companionServer.pairingManager().generatePairingCode()
                                 : app.companionServer.activePairingCode();
        HTTPRequest pair;
        pair.method = "POST";
        pair.path = "/api/pair";
        pair.body = QJsonDocument(QJsonObject{{"code", code}, {"deviceName", name}}).toJson();
        QCoro::waitFor(app.companionServer.route(pair, "127.0.0.1"));
        app.companionServer.generateNewPairingCode();
    }

    QQuickItem *find(const QString &name) const { return findIn(m_window->contentItem(), name); }

    static QQuickItem *findIn(QQuickItem *root, const QString &name)
    {
        QList<QQuickItem *> queue{root};
        while (!queue.isEmpty()) {
            QQuickItem *item = queue.takeFirst();
            if (item->objectName() == name)
                return item;
            queue.append(item->childItems());
        }
        return nullptr;
    }

    void click(const QString &name)
    {
        QTest::qWait(60);
        QQuickItem *item = find(name);
        if (!item) {
            std::fprintf(stderr, "screenshots: no item %s\n", qPrintable(name));
            return;
        }
        click(item);
    }

    void click(QQuickItem *item)
    {
        if (!item)
            return;
        QTest::qWait(60);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
    }

    void type(const QByteArray &keys)
    {
        for (const char c : keys) {
            if (c == '\r')
                QTest::keyClick(m_window, Qt::Key_Return);
            else
                QTest::keyClick(m_window, c);
        }
    }

    template <typename Shoot>
    void invoke(const QString &button, Shoot shootIt)
    {
        click(button);
        shootIt();
        QTest::keyClick(m_window, Qt::Key_Escape);
    }

    void scrollSettingsToEnd()
    {
        if (QQuickItem *done = find("libraryInfo")) {
            for (QQuickItem *p = done->parentItem(); p; p = p->parentItem()) {
                if (p->inherits("QQuickFlickable")) {
                    p->setProperty("contentY", p->property("contentHeight").toReal() - p->height());
                    break;
                }
            }
        }
    }

    template <typename Condition>
    void wait(Condition condition)
    {
        for (int i = 0; i < 200 && !condition(); ++i)
            QTest::qWait(25);
    }

    void shoot(const QString &name)
    {
        QTest::qWait(250);  // layouts, fades and image loads settle
        const QString file = QStringLiteral("%1/%2/%3-%4.png")
                                 .arg(m_out, m_theme)
                                 .arg(++m_count, 2, 10, QChar('0'))
                                 .arg(name);
        if (!m_window->grabWindow().save(file))
            std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
        else
            std::printf("%s\n", qPrintable(file));
    }

    const QString m_demo, m_out, m_theme;
    FavouritesSite &m_site;
    int m_count = 0;
    QQuickWindow *m_window = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: screenshots DEMO_DIR OUT_DIR light|dark\n");
        return 2;
    }
    // The user defaults of these runs live beside the demo libraries.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(QString::fromLocal8Bit(argv[1])).absoluteFilePath("config")));
    // The import screen shows the local favourites site, never the real one.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // the engine refuses its sandbox as root
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    FavouritesSite site;
    if (!site.listen()) {
        std::fprintf(stderr, "cannot start the local favourites site\n");
        return 1;
    }
    qputenv("LUMIVANE_IMPORT_URL", site.favouritesUrl().toEncoded());
    QGuiApplication::setOrganizationName("LumivaneScreenshots");
    QGuiApplication::setApplicationName("LumivaneScreenshots");
    QQuickStyle::setStyle("Fusion");
    Symbols::installIconTheme();
    return Shooter(QDir(argv[1]).absolutePath(), QDir(argv[2]).absolutePath(), QString::fromLocal8Bit(argv[3]), site)
        .run();
}
