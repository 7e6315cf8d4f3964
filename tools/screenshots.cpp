// Renders every screen and state of the window, in the light and the dark
// theme, to PNG files for review:
//
//   screenshots DEMO_DIR OUT_DIR light|dark
//
// DEMO_DIR holds two library folders made by scripts/screenshots.sh
// ("Generations" with images and videos, "Archive" with a few images); the
// run moves items between them, adds and removes files and, near its end,
// takes "Archive" off the list, so each theme gets a fresh copy. The
// application's state (library list, user defaults) lives in DEMO_DIR too;
// nothing of the user's is read or written. Failures of the generation site
// (refused unlikes and upscales, a missing video, slow answers) come from the
// local favourites site's extra routes.

#include "app/lumivaneapp.h"
#include "app/symbols.h"
#include "app/thumbnailimageprovider.h"
#include "import/browsegalleryviewmodel.h"
#include "library/libraryhealth.h"
#include "library/moveitems.h"
#include "library/thumbnailloader.h"
#include "library/thumbnailservice.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QTcpServer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "favouritessite.h"

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

namespace {

const QString unlikePath = QStringLiteral("/rest/media/post/unlike");
const QString upscalePath = QStringLiteral("/rest/media/video/upscale");

// Thumbnails made as the library's own are, each held back until release():
// a tile that asks for one meanwhile shows it loading.
class HeldThumbnails : public ThumbnailService
{
public:
    using ThumbnailService::ThumbnailService;

    QFuture<std::optional<QImage>> generateThumbnail(MediaItem item) override
    {
        auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
        promise->start();
        m_held.append({std::move(item), promise});
        return promise->future();
    }

    void release()
    {
        for (auto &[item, promise] : std::exchange(m_held, {}))
            ThumbnailService::generateThumbnail(item).then([promise](const std::optional<QImage> &image) {
                promise->addResult(image);
                promise->finish();
            });
    }

private:
    QList<std::pair<MediaItem, std::shared_ptr<QPromise<std::optional<QImage>>>>> m_held;
};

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
        app.prepareEngine(engine);
        engine.setInitialProperties({{"app", QVariant::fromValue(&app)}});
        engine.load(QUrl("qrc:/Lumivane/App/qml/Main.qml"));
        m_engine = &engine;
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
                waitForPage();  // in the web engine's own processes
                QTest::qWait(500);
            }
            shoot("main-" + name);
        }
        // The tags screen in its other states.
        app.libraryViewModel.setCurrentView({Gallery::ViewKind::Tags, {}});
        click("tagListMode");
        shoot("tags-list");
        find("tagRows")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Down);
        pointAway();
        shoot("tags-list-keyboard");
        app.libraryViewModel.setTagsSearchText("no such tag");
        shoot("tags-no-results");
        app.libraryViewModel.setTagsSearchText("");
        // A search typed into the field, with matches and the clear button.
        click("tagGridMode");
        click("tagSearch");
        type("sun");
        shoot("tags-search-matches");
        click("tagSearchClear");
        app.libraryViewModel.setCurrentView(ViewType::tag("nothing-here"));
        shoot("gallery-empty");
        app.libraryViewModel.setCurrentView({});
        // The gallery's search: matches, then none.
        click("gallerySearch");
        type("city");
        pointAway();
        shoot("gallery-search");
        type("zz");
        shoot("gallery-search-no-results");
        QTest::keyClick(m_window, Qt::Key_Escape);

        // The keyboard's ring on a tile, the tiles' menu, the trash's question.
        find("galleryGrid")->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Right);
        QTest::keyClick(m_window, Qt::Key_Right);
        QTest::keyClick(m_window, Qt::Key_Down);
        pointAway();
        shoot("gallery-keyboard-focus");
        QTest::keyClick(m_window, Qt::Key_Menu);
        wait([&] { return find("menuTrash") && find("menuTrash")->isVisible(); });
        shoot("gallery-tile-menu");
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTest::keyClick(m_window, Qt::Key_Delete);
        wait([&] { return find("trashMessage") && find("trashMessage")->isVisible(); });
        shoot("gallery-trash-confirm");
        click("confirmTrash");
        wait([&] { return find("undoTrash") && find("undoTrash")->isVisible(); });
        pointAway();
        shoot("gallery-trash-undo");
        click("undoTrashAction");
        wait([&] { return !find("undoTrash")->isVisible(); });
        // The shortcuts, from the Help menu's key.
        m_window->requestActivate();  // shortcuts go to the active window
        (void)QTest::qWaitForWindowActive(m_window);
        QTest::keyClick(m_window, Qt::Key_Slash, Qt::ControlModifier | Qt::ShiftModifier);
        wait([&] { return find("shortcutsList") && find("shortcutsList")->isVisible(); });
        shoot("keyboard-shortcuts");
        QTest::keyClick(m_window, Qt::Key_Escape);

        // The gallery's settings and states.
        app.settingsViewModel.set("gridColumns", 3);
        shoot("gallery-3-columns");
        app.settingsViewModel.set("gridColumns", 6);
        app.settingsViewModel.set("showFilenames", false);
        shoot("gallery-6-columns-no-names");
        app.settingsViewModel.set("gridColumns", 4);
        app.settingsViewModel.set("showFilenames", true);
        shootTileStates(app);
        // Selection with auto-previews of the selected videos, by clicks as a user makes them.
        app.settingsViewModel.set("autoPreviewOnSelect", true);
        click("selectToggle");
        int picked = 0;
        for (const MediaItem &item : app.libraryViewModel.filteredItems()) {
            if (picked == 3)
                break;
            if (item.hasVideo || picked == 2) {
                click("tile:" + item.filename());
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
            app.libraryViewModel.toggleSelection(items[0].id());
            app.libraryViewModel.toggleSelection(items[3].id());
            click("manageTags");
            wait([&] { return find("mark:favourites") != nullptr; });
            click("mark:favourites");
            type("dune\r");
            shoot("tag-editor");
            if (QQuickItem *chip = find("queued:dune"))
                chip->forceActiveFocus(Qt::TabFocusReason);
            shoot("tag-editor-keyboard");
            find("tagField")->forceActiveFocus(Qt::TabFocusReason);
            type("sea");
            shoot("tag-editor-matching");
            QTest::keyClick(m_window, Qt::Key_Escape);
        }
        // The tag editor for one item without tags, by clicks.
        for (const MediaItem &item : app.libraryViewModel.filteredItems()) {
            if (!app.libraryViewModel.tagsOf(item.id()).isEmpty())
                continue;
            selectTiles(app, {item.filename()});
            click("manageTags");
            wait([&] { return find("tagSheet") && find("tagSheet")->isVisible(); });
            shoot("tag-editor-untagged");
            QTest::keyClick(m_window, Qt::Key_Escape);
            break;
        }

        // The detail overlay with a picture, then with a video and its controls.
        const QList<MediaItem> shown = app.libraryViewModel.filteredItems();
        const auto firstWith = [&](bool video) {
            for (const MediaItem &item : shown)
                if (item.hasVideo == video)
                    return item.filename();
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
        // A picture whose video file went missing since the last scan.
        for (const MediaItem &item : shown) {
            if (!item.hasVideo || !item.videoPath())
                continue;
            const QString video = m_demo + "/Generations/" + *item.videoPath();
            if (!QFile::rename(video, video + ".away"))
                break;
            click("tile:" + item.filename());
            wait([&] { return find("detailNoVideo") && find("detailNoVideo")->isVisible(); });
            shoot("detail-no-video");
            QTest::keyClick(m_window, Qt::Key_Escape);
            QFile::rename(video + ".away", video);
            app.libraryManager.rescan();
            wait([&] {
                const std::optional<MediaItem> now = app.libraryViewModel.item(item.id());
                return now && now->hasVideo;
            });
            break;
        }

        find("libraryPickerButton")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTest::keyClick(m_window, Qt::Key_Up);
        pointAway();
        shoot("library-popover-keyboard");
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
        {
            const QString code = app.companionServer.activePairingCode();
            app.companionServer.setActivePairingCode(QString());
            shoot("settings-pairing-code-none");
            app.companionServer.setActivePairingCode(code);
        }
        scrollSettingsToEnd();
        shoot("settings-companion-on-scrolled");
        app.settingsViewModel.set("companionServerEnabled", false);
        app.settingsViewModel.set("autoPreviewOnSelect", false);
        click("settingsDone");

        // The move sheet's panes.
        app.libraryViewModel.clearSelection();
        app.libraryViewModel.toggleSelection(app.libraryViewModel.items()[0].id());
        app.libraryViewModel.toggleSelection(app.libraryViewModel.items()[1].id());
        openMoveSheet(app);
        shoot("move-picking");
        click("target:Archive");
        shoot("move-picking-chosen");
        QTest::keyClick(m_window, Qt::Key_Down);
        shoot("move-picking-keyboard");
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
        app.libraryViewModel.toggleSelection(missing.id());
        const QString moved = m_demo + "/Generations/" + missing.imagePath();
        QFile::rename(moved, moved + ".away");
        openMoveSheet(app);
        click("target:Archive");
        click("moveButton");
        wait([&] { return find("moveError") && find("moveError")->isVisible(); });
        shoot("move-error");
        click("moveErrorDone");
        QFile::rename(moved + ".away", moved);
        shootMoveStates(app);

        // The db.json overlay's cards.
        app.libraryManager.setImportState(ImportState::importing(120, 250));
        shoot("import-importing");
        app.libraryManager.setImportState(ImportState::complete(250, 640, 12));
        shoot("import-complete");
        app.libraryManager.setImportState(ImportState::complete(250, 640, 0));
        shoot("import-complete-no-hidden");
        app.libraryManager.setImportState(ImportState::failed(
            "The data couldn’t be read because it isn’t in the correct format. (illegal value)"));
        shoot("import-failed");
        app.libraryManager.dismissImportState();

        shootImport(app);
        shootTroubles(app, theme);
        shootSingleLibrary(app);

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
        app.prepareEngine(engine);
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
                               [&](const MediaItem &i) { return i.filename() == posts[2].domId && i.hasVideo; });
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
        // A page that shows no post (yet): nothing to browse. The page is
        // loaded again afterwards, so that every post is detected anew.
        waitForPage();
        wait([&] { return import.detectedCount() > 0; });
        runInPage("document.getElementById('grid').replaceChildren();");
        QTest::qWait(400);  // the page's observer has looked again
        import.reset();
        shoot("import-nothing-detected");
        import.refresh();
        QTest::qWait(300);
        waitForPage();
        for (int i = 0; i < 100 && (import.detectedCount() < posts.size() || import.hdCheckingCount() > 0); ++i) {
            runInPage("window.scrollTo(0, document.body.scrollHeight);");
            QTest::qWait(250);
        }
        runInPage("window.scrollTo(0, 0);");
        shoot("import-detected");

        click("browseButton");
        QTest::qWait(1500);  // thumbnails arrive
        shoot("browse-browsing");
        find("browseGrid")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Right);
        QTest::keyClick(m_window, Qt::Key_Space);
        pointAway();
        shoot("browse-keyboard");
        QTest::keyClick(m_window, Qt::Key_Space);
        click("selectMenuButton");
        shoot("browse-select-menu");
        click("selectAll");
        shoot("browse-all-selected");
        click("unlikeSelected");  // some posts were seen without a video
        shoot("browse-unlike-warning");
        click("cancelUnlike");

        BrowseGalleryViewModel *gallery = import.browseGallery();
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
        QTest::qWait(800);  // the rows' pictures arrive
        shoot("upscale-sheet");
        click("startUpscale");
        QTest::qWait(100);
        shoot("upscale-sending");
        wait([&] { return !import.isUpscaling() && import.upscalePendingCount() == 0; });
        shoot("upscale-sent");
        // The site is slow to say whether the HD videos exist: "Checking...".
        for (const FavouritesSite::Post &post : posts)
            if (post.kind == FavouritesSite::PostKind::sdVideo || post.kind == FavouritesSite::PostKind::upscalable)
                m_site.serve(m_site.hdVideoUrl(post).path(), m_site.hasHD(post) ? 200 : 404, {}, 1500);
        click("recheckHD");
        wait([&] { return import.isRechecking(); });
        shoot("upscale-checking");
        (void)QTest::qWaitFor([&] { return !import.isRechecking(); }, 20000);
        shoot("upscale-rechecked");
        click("closeUpscaleSheet");
        // The remaining SD videos again, with the site refusing every upscale.
        m_site.serve(upscalePath, 500, "{}");
        click("upscaleButton");
        click("startUpscale");
        (void)QTest::qWaitFor([&] {
            const QList<UpscaleItem> &items = import.upscaleItems();
            const auto answered = [](const UpscaleItem &u) {
                return u.status == UpscaleItemStatus::Failed || u.status == UpscaleItemStatus::Success;
            };
            return !import.isUpscaling() && !items.isEmpty() && std::all_of(items.cbegin(), items.cend(), answered);
        }, 10000);
        shoot("upscale-failed");
        click("closeUpscaleSheet");

        shootBrowseStates(app);
        shootPageStates(app);

        click("overridesButton");
        click("overridesEnabled");
        click("overridePrompt");
        type("a slow pan across the harbour");
        click("length:10s");
        click("ratio:16:9");
        runInPage("document.getElementById('generate').requestSubmit();");
        wait([&] { return !import.lastInterceptionInfo().value_or(QString()).isEmpty(); });
        shoot("overrides-popover");
        click("overridesEnabled");
        shoot("overrides-off");
        QTest::keyClick(m_window, Qt::Key_Escape);
        app.libraryViewModel.setCurrentView({});
    }

    // The browse gallery opened again, over posts the library has and three
    // it lost since: the footer while unlikes and upscales run and after an
    // unlike the site refused, then the cards of a download with one post
    // failing (its video is gone from the site), one held up, and the
    // upscale badges: sent, refused, and one still waiting for the site.
    void shootBrowseStates(LumivaneApp &app)
    {
        const QList<FavouritesSite::Post> &posts = FavouritesSite::posts();
        const QString folder = m_demo + "/Generations/";
        QStringList lost;
        for (int i : {5, 6, 8}) {
            const QDir dir(folder);
            for (const QString &file : dir.entryList({posts[i].domId + ".*", posts[i].domId + "-*"}, QDir::Files))
                QFile::remove(folder + file);
            lost << posts[i].domId;
        }
        app.libraryManager.rescan();
        (void)QTest::qWaitFor([&] {
            const QList<MediaItem> items = app.libraryViewModel.items();
            return std::none_of(items.cbegin(), items.cend(),
                                [&](const MediaItem &i) { return lost.contains(i.filename()); });
        }, 10000);

        // One post's picture is gone from the site: its card says so.
        m_site.serve(m_site.imageUrl(posts[3]).path(), 404, "not found");
        click("browseButton");
        BrowseGalleryViewModel *gallery = app.grokImportViewModel.browseGallery();
        if (!gallery)
            return;
        wait([&] { return gallery->count() == posts.size(); });
        QTest::qWait(1000);  // thumbnails arrive
        const auto itemOf = [&](int post) {
            for (const GalleryItem &item : gallery->items())
                if (item.id == posts[post].domId)
                    return item;
            return GalleryItem();
        };
        const auto upscaleOf = [&](int post) { return itemOf(post).upscaleStatus; };
        const auto downloadOf = [&](int post) { return itemOf(post).downloadStatus; };
        const auto runsDone = [&] {
            return std::none_of(gallery->items().cbegin(), gallery->items().cend(), [](const GalleryItem &item) {
                return item.unlikeStatus == UnlikeItemStatus::Pending
                       || item.unlikeStatus == UnlikeItemStatus::Requesting
                       || item.upscaleStatus == UpscaleItemStatus::Pending
                       || item.upscaleStatus == UpscaleItemStatus::Requesting;
            });
        };
        const auto pick = [&](std::initializer_list<int> indexes) {
            for (int i : indexes)
                if (QQuickItem *card = find("card:" + posts[i].domId))
                    click(card);
        };
        const auto deselectAll = [&] {
            click("selectMenuButton");
            click("deselectAll");
        };

        // Unlikes and upscales under way, the site answering slowly.
        m_site.serve(unlikePath, 200, R"({"ok":true})", 2500);
        m_site.serve(upscalePath, 200, R"({"ok":true})", 2500);
        pick({1, 2, 7, 6, 8});
        click("unlikeSelected");
        QTest::qWait(100);
        if (gallery->showUnlikeWarning())
            click("unlikeAnyway");
        click("upscaleSelected");
        shoot("import-footer-progress");
        (void)QTest::qWaitFor(runsDone, 15000);

        // An unlike the site refuses: a post seen without a video, after the warning.
        m_site.serve(unlikePath, 500, "{}");
        deselectAll();
        pick({0});
        click("unlikeSelected");
        QTest::qWait(100);
        if (gallery->showUnlikeWarning())
            click("unlikeAnyway");
        (void)QTest::qWaitFor(runsDone, 10000);
        shoot("import-footer-unlike-failed");

        // One upscale refused, one the site has not answered yet.
        deselectAll();
        m_site.serve(upscalePath, 500, "{}");
        pick({8});
        click("upscaleSelected");
        (void)QTest::qWaitFor([&] { return upscaleOf(8) == UpscaleItemStatus::Failed; }, 5000);
        pick({8});
        m_site.serve(upscalePath, 200, R"({"ok":true})", 20000);
        pick({1});
        click("upscaleSelected");
        wait([&] { return upscaleOf(1) == UpscaleItemStatus::Requesting; });

        // The download: a video the site no longer has, another held up.
        m_site.serve(m_site.videoUrl(posts[6]).path(), 404, "not found");
        m_site.serve(m_site.videoUrl(posts[8]).path(), 200, "lumivane held clip", 3000);
        pick({5, 6, 8});
        click("downloadSelected");
        (void)QTest::qWaitFor([&] {
            return downloadOf(6) == GalleryItemDownloadStatus::Failed
                   && downloadOf(8) == GalleryItemDownloadStatus::Downloading;
        }, 10000);
        shoot("browse-cards-states");
        (void)QTest::qWaitFor([&] { return gallery->phase() == BrowseGalleryPhase::Done; }, 15000);
        pointAt(find("card:" + posts[6].domId));
        QTest::qWait(800);  // the failure's tool tip
        shoot("browse-done-failed");
        pointAway();
        click("closeGallery");
    }

    // The favourites page when it cannot be shown: the site failing, then
    // sending the user to sign in.
    void shootPageStates(LumivaneApp &app)
    {
        QObject *page = m_window->findChild<QObject *>("grokWebView");
        if (!page)
            return;
        m_site.serveAnswer("/imagine/down", 503, "<html><body>Down for maintenance</body></html>");
        page->setProperty("url", m_site.baseUrl().resolved(QUrl("/imagine/down")));
        wait([&] { return app.grokImportViewModel.pageStatus() == Grok::PageStatus::Failed; });
        shoot("import-page-failed");
        m_site.servePage("/sign-in", "<html><body style='font-family:sans-serif;padding:40px'>"
                                     "<h2>Sign in</h2><form><input placeholder='Email'> <button>Continue</button>"
                                     "</form></body></html>");
        m_site.serveAnswer("/imagine/signed-out", 302, {}, 0, {{"Location", "/sign-in?next=/imagine/favorites"}});
        page->setProperty("url", m_site.baseUrl().resolved(QUrl("/imagine/signed-out")));
        wait([&] { return app.grokImportViewModel.pageStatus() == Grok::PageStatus::SignInNeeded; });
        QTest::qWait(300);
        shoot("import-sign-in");
        page->setProperty("url", m_site.favouritesUrl());
        waitForPage();
    }

    // The gallery's tiles: under the pointer, playing in place (with the
    // settings that make a click do that), sorted by name, and a thumbnail
    // on its way beside one that cannot be made.
    void shootTileStates(LumivaneApp &app)
    {
        app.libraryViewModel.setCurrentView({});
        if (QQuickItem *tile = find("tile:" + firstShown(app, false))) {
            pointAt(tile);
            QQuickItem *preview = findIn(tile, "hoverPreview");
            (void)QTest::qWaitFor([&] { return preview && preview->isVisible(); }, 5000);
            shoot("gallery-tile-hover");
            pointAway();
        }

        app.settingsViewModel.set("videoPlaybackMode", int(VideoPlaybackMode::inline_));
        const QString clip = firstShown(app, true);
        click("stop:" + clip);  // the play badge: the click goes to the tile until it plays
        (void)QTest::qWaitFor([&] {
            QQuickItem *video = find("inlineVideo");
            return video && video->property("playing").toBool();
        }, 5000);
        QTest::qWait(600);  // the first frames show
        pointAway();
        shoot("gallery-inline-playback");
        click("settingsButton");
        shoot("settings-playback-inline");
        click("settingsDone");
        click("stop:" + clip);
        app.settingsViewModel.set("videoPlaybackMode", int(VideoPlaybackMode::modal));

        click("sortName");
        if (app.libraryViewModel.sortDirection() == SortDirection::Desc)
            click("sortDirection");
        pointAway();
        shoot("gallery-name-ascending");

        // The pictures only, in one column more than there are now: the file
        // that is no picture fills the last row, and the next item starts a
        // row of its own. (A row that changes makes its tiles afresh, and
        // they would ask for their thumbnails again.)
        app.libraryViewModel.setCurrentView({Gallery::ViewKind::Images, {}});
        const int columns = int(app.libraryViewModel.filteredItems().size()) + 1;
        app.settingsViewModel.set("gridColumns", std::clamp(columns, 2, 8));
        const QString folder = m_demo + "/Generations/";
        const auto has = [&](const QString &name) {
            const QList<MediaItem> items = app.libraryViewModel.items();
            return std::any_of(items.cbegin(), items.cend(), [&](const MediaItem &i) { return i.filename() == name; });
        };
        writeFile(folder + "unfinished-render.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'x'));
        app.libraryManager.rescan();
        wait([&] { return has("unfinished-render"); });
        QTest::qWait(500);  // its thumbnail fails

        // A new item whose thumbnail is held back: its tile waits. New
        // thumbnails come through a loader of the tool's own meanwhile.
        const QString arriving = folder + "valley-dawn.png";
        QFile::copy(folder + "mosaic.png", arriving);
        const auto held = std::make_shared<HeldThumbnails>(m_demo + "/Generations");
        const auto heldLoader = std::make_shared<ThumbnailLoader>(held);
        m_engine->removeImageProvider(ThumbnailImageProvider::name);
        m_engine->addImageProvider(ThumbnailImageProvider::name,
                                   new ThumbnailImageProvider(
                                       &app, [heldLoader] { return heldLoader; },
                                       [&app](const QString &id) { return app.libraryViewModel.item(id); }));
        app.libraryManager.rescan();
        wait([&] { return find("tile:valley-dawn") != nullptr; });
        shoot("gallery-thumbnail-loading");
        held->release();
        (void)QTest::qWaitFor([&] {
            QQuickItem *tile = find("tile:valley-dawn");
            QQuickItem *thumbnail = tile ? findIn(tile, "thumbnail") : nullptr;
            return thumbnail && thumbnail->property("status").toInt() == 1;  // Image.Ready
        }, 5000);
        m_engine->removeImageProvider(ThumbnailImageProvider::name);
        app.prepareEngine(*m_engine);
        shoot("gallery-thumbnail-failed");

        QFile::remove(arriving);
        QFile::remove(folder + "unfinished-render.png");
        app.libraryManager.rescan();
        wait([&] { return !has("valley-dawn") && !has("unfinished-render"); });
        app.settingsViewModel.set("gridColumns", 4);
        app.libraryViewModel.setCurrentView({});
        click("sortDate");
        if (app.libraryViewModel.sortDirection() == SortDirection::Asc)
            click("sortDirection");
        pointAway();
    }

    // The move sheet for one item, and a move whose item the target library
    // has already by name.
    void shootMoveStates(LumivaneApp &app)
    {
        app.libraryViewModel.setCurrentView({});
        selectTiles(app, {firstShown(app, false)});
        click("moveTo");
        shoot("move-single-item");
        QTest::keyClick(m_window, Qt::Key_Escape);

        const QString copy = m_demo + "/Generations/old-sketch.png";
        QFile::copy(m_demo + "/Archive/old-sketch.png", copy);
        const auto has = [&] {
            const QList<MediaItem> items = app.libraryViewModel.items();
            return std::any_of(items.cbegin(), items.cend(),
                               [](const MediaItem &i) { return i.filename() == "old-sketch"; });
        };
        app.libraryManager.rescan();
        wait(has);
        selectTiles(app, {"old-sketch"});
        click("moveTo");
        click("target:Archive");
        click("moveButton");
        wait([&] { return find("skippedLine") && find("skippedLine")->isVisible(); });
        shoot("move-skipped");
        click("moveDone");
        QFile::remove(copy);
        app.libraryManager.rescan();
        wait([&] { return !has(); });
    }

    // With the other library removed (by the picker, as a user does): the
    // quick tag bar has no "Move to...", and the move sheet no target.
    void shootSingleLibrary(LumivaneApp &app)
    {
        app.libraryViewModel.setCurrentView({});
        click("libraryPickerButton");
        click("remove:Archive");
        click("confirmRemove");
        wait([&] { return app.libraryManager.libraries().size() == 1; });
        if (QQuickItem *popup = find("libraryPopup"); popup && popup->isVisible())
            QTest::keyClick(m_window, Qt::Key_Escape);
        app.recentTags.setTags({"sunset", "portrait", "favourites", "night", "city", "harbour"});
        selectTiles(app, {firstShown(app, false)});
        pointAway();
        shoot("quick-tag-bar-no-move");
        openMoveSheet(app);
        shoot("move-no-target");
        QTest::keyClick(m_window, Qt::Key_Escape);
        app.libraryViewModel.clearSelection();
    }

    static QString firstShown(LumivaneApp &app, bool video)
    {
        for (const MediaItem &item : app.libraryViewModel.filteredItems())
            if (item.hasVideo == video)
                return item.filename();
        return {};
    }

    // Selection mode on, then a click on each tile.
    void selectTiles(LumivaneApp &app, const QStringList &filenames)
    {
        if (!app.libraryViewModel.selectionMode())
            click("selectToggle");
        for (const QString &name : filenames)
            click("tile:" + name);
    }

    // The pointer onto an item from elsewhere: hovering starts as it enters.
    void pointAt(QQuickItem *item)
    {
        pointAway();
        QTest::qWait(50);
        QTest::mouseMove(m_window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // The pointer where it hovers nothing.
    void pointAway() { QTest::mouseMove(m_window, QPoint(m_window->width() - 2, m_window->height() - 2)); }

    void waitForPage()
    {
        const bool loaded = QTest::qWaitFor([&] {
            QObject *page = m_window->findChild<QObject *>("grokWebView");
            return page && page->property("loadProgress").toInt() == 100;
        }, 20000);
        if (!loaded)
            std::fprintf(stderr, "the favourites page did not load in time\n");
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    void decorate(LumivaneApp &app)
    {
        const QList<MediaItem> items = app.libraryViewModel.items();
        const auto db = app.libraryManager.database();
        db->bulkUpdateTags({items[0].id(), items[1].id(), items[2].id()}, TagAction::add, {"sunset"}).waitForFinished();
        db->bulkUpdateTags({items[0].id(), items[3].id()}, TagAction::add, {"portrait", "favourites"})
            .waitForFinished();
        db->bulkUpdateTags({items[5].id()}, TagAction::add, {"seascape"}).waitForFinished();
        db->updateMediaItem(items[4].id(), true).waitForFinished();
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

    // The move sheet for the selected items.
    void openMoveSheet(LumivaneApp &app)
    {
        const QStringList ids = app.libraryViewModel.selectedIds().values();
        QMetaObject::invokeMethod(m_window->findChild<QObject *>("contentView"), "openMoveSheet",
                                  Q_ARG(QVariant, QVariant(ids)));
    }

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
    QQmlApplicationEngine *m_engine = nullptr;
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
    // The trash the run's Move to Trash uses: beside the demo, not the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(QString::fromLocal8Bit(argv[1])).absoluteFilePath("data")));
    // The import screen shows the local favourites site, never the real one.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // the engine refuses its sandbox as root
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    LumivaneApp::prepareWebEngine();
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
