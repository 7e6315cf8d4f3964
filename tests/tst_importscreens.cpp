// The import screens in the real window, with the real web engine on the
// project's local favourites site: the toolbar's counts as the page is
// scrolled, the browse gallery over the page with its menu, download, unlike
// runs and warning, the automatic unlike, the upscale sheet, and the
// overrides popover across a refresh. Driven by clicks, wheel turns and keys
// on items found by their objectName.

#include "app/lumivaneapp.h"
#include "favouritessite.h"
#include "import/browsegalleryviewmodel.h"
#include "import/grokwebview.h"
#include "app/symbols.h"
#include "screenrun.h"
#include "store/databaseservice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

using Post = FavouritesSite::Post;
using PostKind = FavouritesSite::PostKind;

namespace {

constexpr int pageTimeout = 20000;

const QList<Post> &posts()
{
    return FavouritesSite::posts();
}

QStringList domIdsOf(const std::function<bool(const Post &)> &which)
{
    QStringList ids;
    for (const Post &post : posts())
        if (which(post))
            ids << post.domId;
    return ids;
}

// The words of a status line as drawn: its visible labels, in order.
QString lineText(QQuickItem *line)
{
    QStringList words;
    QList<QQuickItem *> queue{line};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        if (!item->isVisible())
            continue;
        if (item->inherits("QQuickLabel") || item->inherits("QQuickText"))
            words << item->property("text").toString();
        QList<QQuickItem *> children = item->childItems();
        std::sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        queue = children + queue;
    }
    return words.join(' ');
}

} // namespace

class TestImportScreens : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    QTemporaryDir m_profile;
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<FavouritesSite> m_site;
    std::unique_ptr<ScreenRun> m_run;
    QString m_library;

    ScreenRun &run() { return *m_run; }
    GrokImportViewModel &import() { return m_run->app->grokImportViewModel; }

    // The window on a library that has the first post's picture already,
    // showing the import screen with the local site loaded.
    void openImportScreen()
    {
        m_library = m_tmp->filePath("library");
        QVERIFY(QDir().mkpath(m_library));
        QFile kept(QDir(m_library).filePath(posts()[0].domId + ".png"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write(FavouritesSite::imageBytes(posts()[0]));
        kept.close();
        testsupport::setAge(kept.fileName(), 120);

        m_run = std::make_unique<ScreenRun>(m_tmp->filePath("support"));
        QVERIFY(m_run->window && QTest::qWaitForWindowExposed(m_run->window));
        QVERIFY(run().app->libraryManager.addLibrary("library", m_library));
        QTRY_COMPARE_WITH_TIMEOUT(run().app->libraryViewModel.items().size(), 1, 10000);
        run().click("sidebar:Import from Grok");
        QTRY_VERIFY(run().find("grokWebView"));
        // Long before the page has loaded and its observer reported anything.
        QCOMPARE(lineText(run().find("detectedSummary")), QStringLiteral("Scroll the page to detect media..."));
        QVERIFY(!run().find("browseButton")->isEnabled());
        QVERIFY(!run().find("upscaleButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(run().find("grokWebView")->property("loadProgress").toInt() == 100
                                     && !run().find("grokWebView")->property("loading").toBool(),
                                 pageTimeout);
    }

    // Turns the mouse wheel over the page until the observer reported every
    // post, the video the page loads late has come, and the HD checks have
    // answered. The web view sends one wheel turn at a time and waits for the
    // page to take it; on a loaded machine a turn sent while the page's
    // process was still starting can go unanswered, and every later turn
    // then waits behind it. So the first turn waits until the observer has
    // reported the first posts, and if the turns stop making progress the
    // page is scrolled by script, which still exercises detection on scroll.
    void scrollUntilAllDetected()
    {
        QQuickItem *page = run().find("grokWebView");
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(import().detectedCount() > 0, pageTimeout);
        const QPointF centre = page->mapToScene(QPointF(page->width() / 2, page->height() / 2));
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        int lastCount = import().detectedCount();
        while (import().detectedCount() < posts().size() || import().hdCheckingCount() > 0
               || import().hdUnknownCount() > 0) {
            QVERIFY2(clock.elapsed() < 60000, "the page did not report every post");
            if (import().detectedCount() != lastCount) {
                lastCount = import().detectedCount();
                sinceProgress.restart();
            }
            if (sinceProgress.elapsed() < 8000) {
                QWheelEvent wheel(centre, run().window->mapToGlobal(centre), QPoint(), QPoint(0, -360), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(run().window, &wheel);
            } else {
                import().webView()->evaluateJavaScript(QStringLiteral("window.scrollBy(0, 600)"));
            }
            QTest::qWait(150);
        }
    }

    // The gallery's model, while the gallery is shown (or its run goes on).
    BrowseGalleryViewModel *gallery() { return run().app->grokImportViewModel.browseGallery(); }

    void openGallery()
    {
        run().click("browseButton");
        QTRY_VERIFY(run().shown("browseGallery"));
        QTRY_VERIFY(gallery());
    }

    void chooseFromSelectMenu(const QString &entry)
    {
        run().click("selectMenuButton");
        QTRY_VERIFY(run().shown(entry));
        run().click(entry);
        QTRY_VERIFY(!run().shown("selectMenu"));
    }

    QStringList libraryFiles() const
    {
        QStringList files = QDir(m_library).entryList(QDir::Files);
        files.removeAll(DatabaseService::fileName);
        files.sort();
        return files;
    }

    // Runs a script in the page and waits until it has run.
    void runInPage(const QString &script)
    {
        GrokPage *page = import().webView();
        QVERIFY(page);
        QFuture<void> done = page->evaluateJavaScript(script);
        QTRY_VERIFY(done.isFinished());
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("LumivaneImportScreensTest");
        QCoreApplication::setApplicationName("LumivaneImportScreensTest");
        QVERIFY(m_config.isValid() && m_profile.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        GrokWebBridge::setProfileStoragePath(m_profile.path());
        QQuickStyle::setStyle("Fusion");
        Symbols::installIconTheme();
    }

    void init()
    {
        QSettings().clear();
        QSettings().setValue("acceptedTermsVersion", "1.0");
        m_tmp = std::make_unique<QTemporaryDir>();
        // A fresh site each time: it remembers what was unliked and upscaled.
        m_site = std::make_unique<FavouritesSite>();
        QVERIFY(m_site->listen());
        qputenv("LUMIVANE_IMPORT_URL", m_site->favouritesUrl().toEncoded());
    }

    void cleanup()
    {
        m_run.reset();
        m_site.reset();
        m_tmp.reset();
    }

    // The toolbar's counts as the page is scrolled, the gallery over the
    // page, the menu, the warning and both its buttons, the download into the
    // library with the cards' states and the footer, "Unlike All
    // Downloaded", and Browse and Refresh back once the gallery closed.
    void browseSelectDownloadAndUnlike()
    {
        openImportScreen();
        scrollUntilAllDetected();
        // 10 posts: 7 with a video, 2 of them HD.
        QTRY_COMPARE(lineText(run().find("detectedSummary")), QStringLiteral("10 images \u00b7 7 videos (2 HD, 5 SD)"));
        QCOMPARE(run().text("upscaleButton"), QStringLiteral("Upscale SD (5)"));

        openGallery();
        // Over the page, which stays and keeps running underneath.
        QCOMPARE(run().find("importColumn")->opacity(), 0.0);
        QVERIFY(run().find("grokWebView"));
        QVERIFY(!run().find("importColumn")->isEnabled());
        QCOMPARE(run().text("browseCount"), QStringLiteral("10 items"));
        QTRY_COMPARE(lineText(run().find("browseFooter")), QStringLiteral("9 new 1 in library"));
        QQuickItem *keptCard = run().find("card:" + posts()[0].domId);
        QVERIFY(keptCard);
        QCOMPARE(descendant(keptCard, "libraryBadge")->property("text").toString(), QStringLiteral("In Library"));
        QVERIFY(descendant(keptCard, "libraryBadge")->isVisible());
        QCOMPARE(keptCard->opacity(), 0.5);
        QTRY_VERIFY_WITH_TIMEOUT(keptCard->findChild<QObject *>("thumbnail")
                                     && gallery()->data(gallery()->index(0), BrowseGalleryViewModel::HasThumbnailRole)
                                            .toBool(),
                                 pageTimeout);

        // The menu: its counts, then a choice.
        run().click("selectMenuButton");
        QTRY_VERIFY(run().shown("selectAllWithHDVideos"));
        QCOMPARE(run().text("selectAll"), QStringLiteral("Select All (10)"));
        QCOMPARE(run().text("selectAllWithVideos"), QStringLiteral("Select All w/ Videos (7)"));
        QCOMPARE(run().text("selectAllWithHDVideos"), QStringLiteral("Select All w/ HD Videos (2)"));
        QCOMPARE(run().text("selectAllInLibrary"), QStringLiteral("Select All In Library (1)"));
        run().click("selectAllWithHDVideos");
        QTRY_COMPARE(run().text("downloadSelected"), QStringLiteral("Download Selected (2)"));
        QVERIFY(!run().shown("unlikeSelected"));
        chooseFromSelectMenu("deselectAll");
        QTRY_COMPARE(run().text("downloadSelected"), QStringLiteral("Download Selected (0)"));
        QVERIFY(!run().find("downloadSelected")->isEnabled());
        // A card clicked is selected.
        run().click("card:" + posts()[1].domId);
        QTRY_COMPARE(run().text("downloadSelected"), QStringLiteral("Download Selected (1)"));
        // The keyboard: Tab reaches the grid (one stop) at the card clicked,
        // with its ring; the arrows move on, Space selects and deselects.
        run().window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(run().window));
        run().find("closeGallery")->forceActiveFocus(Qt::TabFocusReason);
        const auto focusedCard = [&] { return ScreenRun::nameOf(run().window->activeFocusItem()); };
        QStringList stops;
        for (int tab = 0; tab < 6 && !focusedCard().startsWith("card:"); ++tab) {
            QTest::keyClick(run().window, Qt::Key_Tab);
            stops << focusedCard();
        }
        QVERIFY2(stops.first() == "selectMenuButton" && stops.contains("downloadSelected")
                     && stops.last() == "card:" + posts()[1].domId,
                 qPrintable(stops.join(", ")));
        QVERIFY(descendant(run().find("card:" + posts()[1].domId), "cardFocusRing")->isVisible());
        QTest::keyClick(run().window, Qt::Key_Right);
        QTRY_COMPARE(focusedCard(), "card:" + posts()[2].domId);
        QVERIFY(descendant(run().find("card:" + posts()[2].domId), "cardFocusRing")->isVisible());
        QVERIFY(!descendant(run().find("card:" + posts()[1].domId), "cardFocusRing")->isVisible());
        QTest::keyClick(run().window, Qt::Key_Space);
        QTRY_COMPARE(run().text("downloadSelected"), QStringLiteral("Download Selected (2)"));
        QTest::keyClick(run().window, Qt::Key_Space);
        QTRY_COMPARE(run().text("downloadSelected"), QStringLiteral("Download Selected (1)"));
        QTest::keyClick(run().window, Qt::Key_Tab);  // round to the header: the page under the gallery is left out
        QCOMPARE(focusedCard(), QStringLiteral("settingsButton"));
        chooseFromSelectMenu("selectAll");
        QTRY_COMPARE(run().text("downloadSelected"), QStringLiteral("Download Selected (10)"));
        QCOMPARE(keptCard->opacity(), 1.0);

        // Unliking the post the library has: it was seen without a video, so
        // the warning comes first. Cancel unlikes nothing.
        QTRY_COMPARE(run().text("unlikeSelected"), QStringLiteral("Unlike Selected (1)"));
        run().click("unlikeSelected");
        QTRY_VERIFY(run().shown("unlikeWarning"));
        QVERIFY(run().text("unlikeWarningMessage").contains("Videos on grok.com only load when scrolled into view"));
        run().click("cancelUnlike");
        QTRY_VERIFY(!run().shown("unlikeWarning"));
        QTest::qWait(500);
        QVERIFY(m_site->unlikedPostIds().isEmpty());

        // The download: every selected post lands in the library folder.
        run().click("downloadSelected");
        QTRY_COMPARE(gallery()->phase(), BrowseGalleryPhase::Downloading);
        QVERIFY(!run().shown("downloadSelected"));
        QTRY_COMPARE_WITH_TIMEOUT(gallery()->phase(), BrowseGalleryPhase::Done, pageTimeout);
        QCOMPARE(import().downloadState().kind, Grok::DownloadStateKind::Complete);
        QStringList expected;
        for (const Post &post : posts()) {
            expected << post.domId + ".png";
            if (post.kind == PostKind::hdVideo)
                expected << post.domId + "-HD.mp4";
            else if (post.kind != PostKind::imageOnly)
                expected << post.domId + ".mp4";
        }
        expected.sort();
        QCOMPARE(libraryFiles(), expected);
        // The post the library had whole was not downloaded: counted apart.
        QTRY_COMPARE(lineText(run().find("browseFooter")), QStringLiteral("9 done 1 already in library"));
        keptCard = run().find("card:" + posts()[0].domId);  // the grid has new cards
        QCOMPARE(descendant(keptCard, "libraryBadge")->property("text").toString(), QStringLiteral("In Library"));
        QVERIFY(descendant(keptCard, "libraryBadge")->isVisible());
        for (const Post &post : posts()) {
            QQuickItem *card = run().find("card:" + post.domId);
            QVERIFY2(card, qPrintable(post.domId));
            QVERIFY(descendant(card, "downloadMark")->isVisible());
            QCOMPARE(descendant(card, "downloadMark")->property("symbol").toString(),
                     QStringLiteral("checkmark.circle.fill"));
            QVERIFY(descendant(card, "unlikeButton")->isVisible());
        }

        // "Unlike All Downloaded": warned again, then unliked on the site.
        QCOMPARE(run().text("unlikeAllDownloaded"), QStringLiteral("Unlike All Downloaded (9)"));
        run().click("unlikeAllDownloaded");
        QTRY_VERIFY(run().shown("unlikeWarning"));
        run().click("unlikeAnyway");
        QTRY_VERIFY_WITH_TIMEOUT(gallery()->allUnlikesDone(), pageTimeout);
        const QString kept = posts()[0].domId;
        QStringList unliked = m_site->unlikedPostIds(),
                    downloaded = domIdsOf([&](const Post &post) { return post.domId != kept; });
        unliked.sort();
        downloaded.sort();
        QCOMPARE(unliked, downloaded);
        QTRY_COMPARE(lineText(run().find("browseFooter")), QStringLiteral("9 done 1 already in library 9 unliked"));
        QVERIFY(!run().shown("unlikeAllDownloaded"));
        QVERIFY(descendant(run().find("card:" + posts()[1].domId), "unlikeMark")->isVisible());

        // Closed: the download state is idle, Browse and Refresh are back.
        run().click("closeGallery");
        QTRY_VERIFY(!run().find("browseGallery"));
        QCOMPARE(import().downloadState(), DownloadState::idle());
        QCOMPARE(run().find("importColumn")->opacity(), 1.0);
        QVERIFY(run().find("browseButton")->isEnabled());
        // Refresh once the unlike run has made its last pause: it needs this page.
        QTRY_VERIFY(run().find("refreshButton")->isEnabled());
    }

    // "Auto-Unlike HD": after the download, the posts whose image and HD
    // video both arrived are unliked, and no other.
    void autoUnlikeAfterAnHDDownload()
    {
        openImportScreen();
        scrollUntilAllDetected();
        openGallery();
        chooseFromSelectMenu("selectAllWithVideos");
        QTRY_COMPARE(run().text("downloadSelected"), QStringLiteral("Download Selected (7)"));
        run().click("autoUnlikeHD");
        QTRY_VERIFY(gallery()->autoUnlikeHD());
        run().click("downloadSelected");
        QTRY_COMPARE_WITH_TIMEOUT(gallery()->phase(), BrowseGalleryPhase::Done, pageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(gallery()->allUnlikesDone(), pageTimeout);
        QTest::qWait(500);
        QStringList unliked = m_site->unlikedPostIds();
        unliked.sort();
        QStringList hd = domIdsOf([](const Post &p) { return p.kind == PostKind::hdVideo; });
        hd.sort();
        QCOMPARE(unliked, hd);
        QTRY_COMPARE(lineText(run().find("browseFooter")), QStringLiteral("7 done 2 unliked"));
    }

    // A page that does not load: its place says why, the toolbar offers
    // nothing, and "Try Again" brings the favourites page back.
    void failedPageAndTryAgain()
    {
        openImportScreen();
        QTRY_VERIFY_WITH_TIMEOUT(run().find("browseButton")->isEnabled(), pageTimeout);
        m_site->serveAnswer("/imagine/down", 503, "<html><body>Down for maintenance</body></html>");
        run().find("grokWebView")->setProperty("url", m_site->baseUrl().resolved(QUrl("/imagine/down")));
        QTRY_VERIFY_WITH_TIMEOUT(run().shown("pageFailure"), pageTimeout);
        QCOMPARE(run().text("pageProblem"),
                 QStringLiteral("The site answered with an error (HTTP 503). Try again later."));
        QVERIFY(!run().find("grokWebView")->isVisible());
        for (const char *button : {"browseButton", "upscaleButton", "overridesButton", "refreshButton"})
            QVERIFY2(!run().find(button)->isEnabled(), button);

        run().click("tryAgain");
        QTRY_VERIFY_WITH_TIMEOUT(!run().shown("pageFailure"), pageTimeout);
        QVERIFY(run().find("grokWebView")->isVisible());
        QCOMPARE(run().find("grokWebView")->property("url").toUrl(), m_site->favouritesUrl());
        for (const char *button : {"browseButton", "overridesButton", "refreshButton"})
            QVERIFY2(run().find(button)->isEnabled(), button);
    }

    // The upscale sheet: its rows, the run to the site, the HD recheck.
    void upscaleSheetFromStartToRecheck()
    {
        openImportScreen();
        scrollUntilAllDetected();
        run().click("upscaleButton");
        QTRY_VERIFY(run().shown("upscaleSheet"));
        QCOMPARE(import().upscaleItemModel()->rowCount(), 5);
        QTRY_COMPARE(lineText(run().find("upscaleSummary")), QStringLiteral("5 videos 5 pending"));
        QCOMPARE(run().text("startUpscale"), QStringLiteral("Start Upscale (5)"));
        QVERIFY(!run().shown("recheckHD"));
        // Each row shows its post's picture, fetched with the page's cookies.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(import().upscaleItems().cbegin(), import().upscaleItems().cend(),
                                             [&](const UpscaleItem &item) {
                                                 return !import().upscalePosts()->thumbnail(item.id).isNull();
                                             }),
                                 pageTimeout);

        run().click("startUpscale");
        QTRY_VERIFY(!run().shown("startUpscale"));
        QTRY_COMPARE_WITH_TIMEOUT(lineText(run().find("upscaleSummary")), QStringLiteral("5 videos 5 sent"),
                                  pageTimeout);
        QStringList sent = m_site->upscaledVideoIds(), sd;
        for (const Post &post : posts())
            if (!post.videoUuid.isEmpty() && post.kind != PostKind::hdVideo)
                sd << post.videoUuid;
        sent.sort();
        sd.sort();
        QCOMPARE(sent, sd);

        // Only the upscalable post has its HD video now.
        QTRY_VERIFY(run().shown("recheckHD"));  // once the run has ended
        QCOMPARE(run().text("recheckHD"), QStringLiteral("Recheck HD (5)"));
        run().click("recheckHD");
        QTRY_VERIFY_WITH_TIMEOUT(run().shown("recheckFound"), pageTimeout);
        QCOMPARE(lineText(run().find("recheckFound")), QStringLiteral("1 HD now available"));
        QTRY_VERIFY(!import().isRechecking());
        // The row whose HD video was found says so; the others stay "Sent".
        QStringList statuses;
        QList<QQuickItem *> queue{run().find("upscaleList")};
        while (!queue.isEmpty()) {
            QQuickItem *item = queue.takeFirst();
            if (item->objectName() == QLatin1String("upscaleRowStatus"))
                statuses << item->property("text").toString();
            queue << item->childItems();
        }
        statuses.sort();
        QCOMPARE(statuses, (QStringList{"HD available", "Sent", "Sent", "Sent", "Sent"}));
        run().click("closeUpscaleSheet");
        QTRY_VERIFY(!run().shown("upscaleSheet"));
        QVERIFY(!import().showUpscaleSheet());
        QTRY_COMPARE(lineText(run().find("detectedSummary")),
                     QStringLiteral("10 images \u00b7 7 videos (3 HD, 4 SD)"));
    }

    // The popover's changes reach the page's generation requests; a refresh
    // keeps them and sends them to the reloaded page; "Original" leaves the
    // length out.
    void overridesAcrossARefresh()
    {
        openImportScreen();
        run().click("overridesButton");
        QTRY_VERIFY(run().shown("overridesPopover"));
        // The pop-over takes the keyboard from the page; Tab goes round its controls.
        QTRY_VERIFY(run().find<QObject>("overridesPopover")->property("activeFocus").toBool());
        QStringList stops;
        for (QQuickItem *item : run().tabChain())
            stops << ScreenRun::nameOf(item);
        QVERIFY2(stops.startsWith("overridesEnabled") && stops.contains("overridePrompt")
                     && stops.contains("length:10s") && stops.contains("ratio:16:9"),
                 qPrintable(stops.join(", ")));
        run().click("overridesEnabled");
        QTRY_VERIFY(import().videoOverridesEnabled());
        run().click("overridePrompt");
        for (const char c : QByteArray("a fox at dawn"))
            QTest::keyClick(run().window, c);
        run().click("length:10s");
        run().click("ratio:16:9");
        QTRY_COMPARE(import().overrideVideoLength(), QVariant(10));
        QCOMPARE(import().overrideAspectRatio(), QVariant(QStringLiteral("16:9")));
        QCOMPARE(import().overridePrompt(), QStringLiteral("a fox at dawn"));
        QTest::keyClick(run().window, Qt::Key_Escape);
        QTRY_VERIFY(!run().shown("overridesPopover"));

        const auto generate = [&] {
            const qsizetype before = m_site->videoGenerationBodies().size();
            runInPage("document.getElementById('generate').requestSubmit();");
            QTRY_COMPARE_WITH_TIMEOUT(m_site->videoGenerationBodies().size(), before + 1, pageTimeout);
        };
        const auto pageLoads = [&] {
            const QList<FavouritesSite::Request> requests = m_site->requests();
            return std::count_if(requests.cbegin(), requests.cend(), [&](const FavouritesSite::Request &r) {
                return r.path == m_site->favouritesUrl().path();
            });
        };
        const qsizetype loadsBefore = pageLoads();
        run().click("refreshButton");
        QTRY_COMPARE_WITH_TIMEOUT(pageLoads(), loadsBefore + 1, pageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!run().find("grokWebView")->property("loading").toBool(), pageTimeout);
        QVERIFY(import().videoOverridesEnabled());
        QCOMPARE(import().overridePrompt(), QStringLiteral("a fox at dawn"));
        QCOMPARE(import().overrideVideoLength(), QVariant(10));
        QTest::qWait(int(GrokImportViewModel::refreshPushDelay.count()) + 300);
        generate();
        QJsonObject body = m_site->videoGenerationBodies().last();
        QCOMPARE(body.value("prompt").toString(), QStringLiteral("a fox at dawn"));
        QCOMPARE(body.value("videoLength").toInt(), 10);
        QCOMPARE(body.value("aspectRatio").toString(), QStringLiteral("16:9"));

        // The popover shows the interception; "Original" stores no length.
        run().click("overridesButton");
        QTRY_VERIFY(run().shown("interceptionInfo"));
        QVERIFY(lineText(run().find("interceptionInfo")).startsWith("Modified: prompt"));
        run().click("length:Original");
        QTRY_VERIFY(!import().overrideVideoLength().isValid());
        generate();
        body = m_site->videoGenerationBodies().last();
        QCOMPARE(body.value("videoLength").toInt(), 6);  // the page's own
        QCOMPARE(body.value("prompt").toString(), QStringLiteral("a fox at dawn"));
        // Switched off, the page's request goes out untouched.
        run().click("overridesEnabled");
        QTRY_VERIFY(!import().videoOverridesEnabled());
        generate();
        QCOMPARE(m_site->videoGenerationBodies().last().value("prompt").toString(), QStringLiteral("a cat in the rain"));
    }

    // Without an active library, "Download Selected" does nothing.
    void downloadNeedsALibrary()
    {
        openImportScreen();
        scrollUntilAllDetected();
        openGallery();
        chooseFromSelectMenu("selectAll");
        QTRY_VERIFY(run().find("downloadSelected")->isEnabled());
        const QString id = run().app->libraryManager.activeLibraryId();
        run().app->libraryManager.removeLibrary(id);
        QTRY_VERIFY(run().app->libraryManager.activeLibraryId().isEmpty());
        QVERIFY(QMetaObject::invokeMethod(run().find("downloadSelected"), "clicked"));
        QTest::qWait(500);
        QCOMPARE(gallery()->phase(), BrowseGalleryPhase::Browsing);
        QCOMPARE(import().downloadState(), DownloadState::idle());
        QCOMPARE(libraryFiles(), QStringList{posts()[0].domId + ".png"});
    }
};

int main(int argc, char *argv[])
{
    LumivaneApp::prepareWebEngine();
    QGuiApplication app(argc, argv);
    TestImportScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_importscreens.moc"
