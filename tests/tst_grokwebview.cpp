// The import's web page with the real web engine against the local favourites
// site: the observer script's messages through the bridge (both page layouts,
// scrolling for more), HD checks, unlike and upscale on the site's endpoints
// with the page's cookie, the overrides on the page's generation requests,
// malformed messages, the debug log's rules, and nothing after the component
// is gone.

#include "app/lumivaneapp.h"
#include "favouritessite.h"
#include "import/browsegalleryviewmodel.h"
#include "import/grokimportviewmodel.h"
#include "library/scannerservice.h"
#include "store/databaseservice.h"
#include "import/grokwebview.h"
#include "import/pagescript.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtQml/QQmlExtensionPlugin>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

using namespace testsupport;
using Post = FavouritesSite::Post;
using PostKind = FavouritesSite::PostKind;

namespace {

constexpr int pageTimeout = 15000;

struct Message
{
    QString name;
    QVariantMap values;
};

// One GrokWebView component in a window, on `url`, with its messages recorded.
struct Page
{
    QQmlEngine engine;
    GrokImportViewModel viewModel;
    std::unique_ptr<QObject> window;
    QPointer<GrokWebBridge> bridge;
    QPointer<QQuickItem> webView;
    QList<Message> messages;
    QTemporaryDir logDir;

    explicit Page(const QUrl &url)
    {
        // The screens' module is built in, under qrc:/Lumivane/App; the web
        // page's module is loaded from beside the program.
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.addImportPath(LumivaneApp::moduleFolder());
        QQmlComponent component(&engine);
        component.setData(R"QML(
            import QtQuick
            import Lumivane
            import Lumivane.App
            Window {
                id: window
                required property GrokImportViewModel viewModel
                required property url pageUrl
                property alias grok: grok
                width: 800; height: 600; visible: true
                GrokWebView { id: grok; anchors.fill: parent; viewModel: window.viewModel; url: window.pageUrl }
            }
        )QML",
                          QUrl(QStringLiteral("file:///tst_grokwebview/Page.qml")));
        if (!component.isReady())
            qFatal("%s", qPrintable(component.errorString()));
        window.reset(component.createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)}, {QStringLiteral("pageUrl"), url}}));
        if (!window)
            qFatal("%s", qPrintable(component.errorString()));
        QObject *grok = window->property("grok").value<QObject *>();
        bridge = grok->property("bridge").value<GrokWebBridge *>();
        webView = grok->property("webView").value<QQuickItem *>();
        bridge->setDebugLogPath(logDir.filePath(QStringLiteral("grok-observer-debug.log")));
        QObject::connect(bridge, &GrokWebBridge::messageDispatched, bridge,
                         [this](const QString &name, const QVariantMap &values) { messages.append({name, values}); });
    }

    bool waitLoaded()
    {
        return QTest::qWaitFor([&] { return !webView->property("loading").toBool()
                                            && webView->property("loadProgress").toInt() == 100; },
                               pageTimeout);
    }

    // Runs a script in the page and waits until it has run.
    void run(const QString &script)
    {
        QFuture<void> done = bridge->evaluateJavaScript(script);
        if (!QTest::qWaitFor([&] { return done.isFinished(); }, pageTimeout))
            qFatal("script did not finish: %s", qPrintable(script));
    }

    QList<Message> named(const QString &name) const
    {
        QList<Message> found;
        for (const Message &m : messages)
            if (m.name == name)
                found << m;
        return found;
    }

    QList<QVariantMap> detected(const QString &postId) const
    {
        QList<QVariantMap> found;
        for (const Message &m : named(QStringLiteral("mediaDetected")))
            if (m.values.value(QStringLiteral("postId")).toString() == postId)
                found << m.values;
        return found;
    }

    bool waitFor(const QString &name, int count = 1)
    {
        return QTest::qWaitFor([&] { return named(name).size() >= count; }, pageTimeout);
    }

    // Scrolls to the end until every post is reported with all it has.
    bool scrollUntil(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 30000)
                return false;
            run(QStringLiteral("window.scrollTo(0, document.body.scrollHeight);"));
            QTest::qWait(200);
        }
        return true;
    }
};

const Post &postOfKind(PostKind kind)
{
    for (const Post &post : FavouritesSite::posts())
        if (post.kind == kind)
            return post;
    qFatal("no such post");
}

QString observerSource()
{
    QFile file(QStringLiteral(":/lumivane/grok-observer.js"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no observer script");
    return QString::fromUtf8(file.readAll());
}

// A post id as the observer's debug log writes it: a JSON string.
QString quoted(const QString &id)
{
    const QByteArray array = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QStringList messageTexts(const QList<Message> &messages)
{
    QStringList texts;
    for (const Message &m : messages)
        texts << m.values.value(QStringLiteral("message")).toString();
    return texts;
}

QStringList startingWith(const QStringList &lines, const QString &prefix)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            found << line;
    return found;
}

const QString oddText = QStringLiteral("it's \"odd\" \\ back\\\\slash\nline two </script><b>x</b> \u2028 猫");

} // namespace

class TestGrokWebView : public QObject
{
    Q_OBJECT

    FavouritesSite m_site;
    std::unique_ptr<Page> m_markupPage;

    // A page of the markup layout shared by the tests that need it loaded
    // but not fresh (a new web page costs seconds); its record starts empty.
    Page &markupPage()
    {
        if (!m_markupPage) {
            m_markupPage = std::make_unique<Page>(m_site.favouritesUrl());
            if (!m_markupPage->waitLoaded() || !m_markupPage->waitFor(QStringLiteral("debugLog")))
                qFatal("the favourites page did not load, or the observer is not in it");
        }
        m_markupPage->messages.clear();
        return *m_markupPage;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.listen());
    }
    void cleanupTestCase()
    {
        m_markupPage.reset();
        // The web engine takes its pages apart by deferred deletions: they run
        // here, before the application and the engine's context go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(200);
    }

    // Every post of the page, reported with its image and its SD video, and
    // once more when a video appears; the markup layout finds them in the page,
    // the JSON layout only in what the page fetches (fetched partly before the
    // script was injected), under odd post ids. Injecting the script again
    // changes nothing.
    void reportsEveryPostAsThePageScrolls_data()
    {
        QTest::addColumn<bool>("jsonLayout");
        QTest::newRow("markup") << false;
        QTest::newRow("json") << true;
    }
    void reportsEveryPostAsThePageScrolls()
    {
        QFETCH(bool, jsonLayout);
        Page page(jsonLayout ? m_site.jsonFavouritesUrl() : m_site.favouritesUrl());
        QVERIFY(page.waitLoaded());
        QCOMPARE(page.viewModel.webView(), page.bridge.data());
        page.run(observerSource());  // a second injection

        const auto idOf = [&](const Post &post) { return jsonLayout ? post.jsonId : post.domId; };
        const QList<Post> &posts = FavouritesSite::posts();
        const Post &pending = postOfKind(PostKind::videoMarkOnly);
        QVERIFY(page.scrollUntil([&] {
            for (const Post &post : posts)
                if (page.detected(idOf(post)).isEmpty())
                    return false;
            return page.detected(idOf(pending)).size() == 2;
        }));
        QTest::qWait(500);  // nothing more comes

        for (const Post &post : posts) {
            const QList<QVariantMap> reports = page.detected(idOf(post));
            QVERIFY2(reports.size() == (post.kind == PostKind::videoMarkOnly ? 2 : 1), qPrintable(idOf(post)));
            const QVariantMap first = reports.first();
            QCOMPARE(first.value("imageURL").toUrl(), m_site.imageUrl(post));
            switch (post.kind) {
            case PostKind::imageOnly:
                QVERIFY(!first.contains("videoURL"));
                QCOMPARE(first.value("hasVideoIndicator").toBool(), false);
                break;
            case PostKind::sdVideo:
            case PostKind::hdVideo:  // the page shows the HD file; the SD address is reported
            case PostKind::upscalable:
                QCOMPARE(first.value("videoURL").toUrl(), m_site.videoUrl(post));
                QCOMPARE(first.value("hasVideoIndicator").toBool(), true);
                break;
            case PostKind::videoMarkOnly:
                QVERIFY(!first.contains("videoURL"));
                QCOMPARE(first.value("hasVideoIndicator").toBool(), true);
                QCOMPARE(reports[1].value("videoURL").toUrl(), m_site.videoUrl(post));
                QCOMPARE(reports[1].value("imageURL").toUrl(), m_site.imageUrl(post));
                break;
            }
        }
        QSet<QString> expected, reported;
        for (const Post &post : posts)
            expected << idOf(post);
        for (const Message &m : page.named("mediaDetected"))
            reported << m.values.value("postId").toString();
        QCOMPARE(reported, expected);
        // Later posts came from the site as the page scrolled.
        const QString more = jsonLayout ? QStringLiteral("/rest/favorites/feed?page=4")
                                        : QStringLiteral("/imagine/favorites/more?cursor=2");
        bool loadedMore = false;
        for (const FavouritesSite::Request &request : m_site.requests())
            loadedMore = loadedMore || request.path == more;
        QVERIFY(loadedMore);
    }

    // The debug log says once what was found where: each post with its
    // source, each video (and that the page shows the HD file), a video the
    // page switches to its HD file, and each HD check's answer with what
    // decided it. Posts reported again as the page scrolls add no line.
    void debugLogSaysWhatWasFoundAndWhy_data()
    {
        QTest::addColumn<bool>("jsonLayout");
        QTest::newRow("markup") << false;
        QTest::newRow("json") << true;
    }
    void debugLogSaysWhatWasFoundAndWhy()
    {
        QFETCH(bool, jsonLayout);
        Page page(jsonLayout ? m_site.jsonFavouritesUrl() : m_site.favouritesUrl());
        QVERIFY(page.waitLoaded());
        const QString source = jsonLayout ? QStringLiteral("JSON") : QStringLiteral("markup");
        const auto idOf = [&](const Post &post) { return jsonLayout ? post.jsonId : post.domId; };
        const QList<Post> &posts = FavouritesSite::posts();
        const Post &pending = postOfKind(PostKind::videoMarkOnly);
        const Post &hd = postOfKind(PostKind::hdVideo);
        const Post &sd = postOfKind(PostKind::sdVideo);
        const Post &upscalable = postOfKind(PostKind::upscalable);
        const auto lines = [&] { return messageTexts(page.named("debugLog")); };
        const QString hdAnswer = "HD check: " + quoted(idOf(hd)) + " available (HEAD 200)";
        const QString sdAnswer = "HD check: " + quoted(idOf(sd)) + " not available (HEAD 404)";
        QVERIFY(page.scrollUntil([&] {
            for (const Post &post : posts)
                if (page.detected(idOf(post)).isEmpty())
                    return false;
            return page.detected(idOf(pending)).size() == 2 && lines().contains(hdAnswer)
                && lines().contains(sdAnswer);
        }));
        if (!jsonLayout) {  // the page now plays the HD file of a video it had shown in SD
            page.run(QStringLiteral("document.querySelector('video[src*=\"%1\"]').src = %2;")
                         .arg(upscalable.videoUuid, PageScript::literal(m_site.hdVideoUrl(upscalable).toString())));
            QTRY_VERIFY_WITH_TIMEOUT(lines().contains("video upgraded to HD: " + quoted(idOf(upscalable))
                                                      + " in markup: " + m_site.hdVideoUrl(upscalable).toString()),
                                     pageTimeout);
        }
        for (int i = 0; i < 3; ++i) {  // the page goes on reporting what it shows
            page.run(QStringLiteral("window.scrollTo(0, 0); window.scrollTo(0, document.body.scrollHeight);"));
            QTest::qWait(400);
        }

        const QStringList all = lines();
        for (const Post &post : posts) {
            const QString id = quoted(idOf(post));
            const QStringList found = startingWith(all, "post found: " + id + " in " + source + ", position ");
            QVERIFY2(found.size() == 1, qPrintable(id));
            QCOMPARE(found.first().endsWith(", video mark only"), post.kind == PostKind::videoMarkOnly);
            const QStringList videos = startingWith(all, "video found: " + id + " in ");
            QCOMPARE(videos.size(), post.kind == PostKind::imageOnly ? 0 : 1);
            if (!videos.isEmpty())
                QCOMPARE(videos.first(), "video found: " + id + " in " + source
                                             + (post.kind == PostKind::hdVideo ? " (the page shows its HD file)" : "")
                                             + ": " + m_site.videoUrl(post).toString());
        }
        QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), all.size());  // no line twice
        QVERIFY(all.size() < 300);
    }

    // However many posts a page has, a load writes at most 300 lines, the
    // last saying the rest are suppressed; the next load starts afresh.
    void debugLogIsCapped()
    {
        constexpr int postCount = 400;
        // The images are named by data-src (which the observer reads), so
        // the page asks nothing of the site.
        QString html = QStringLiteral("<!doctype html><html><body>");
        for (int i = 0; i < postCount; ++i)
            html += QStringLiteral("<a href=\"/imagine/post/many-%1\"><img data-src=\"/users/u/generated/%2/image.png\"></a>")
                        .arg(i)
                        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_site.servePage("/imagine/many", (html + QStringLiteral("</body></html>")).toUtf8());
        Page page(m_site.baseUrl().resolved(QUrl("/imagine/many")));
        QVERIFY(page.waitLoaded());
        const QString last = QStringLiteral("debug log: 300 lines for this page, further messages are suppressed");
        for (int load = 0; load < 2; ++load) {
            QTRY_VERIFY_WITH_TIMEOUT(page.named("mediaDetected").size() == postCount, pageTimeout);
            QTest::qWait(500);
            const QStringList all = messageTexts(page.named("debugLog"));
            QCOMPARE(all.size(), 300);
            QCOMPARE(all.last(), last);
            QCOMPARE(all.count(last), 1);
            QCOMPARE(startingWith(all, "post found: \"many-0\" in markup, position ").size(), 1);
            if (load == 0) {
                page.messages.clear();
                page.bridge->reload();
                QVERIFY(page.waitLoaded());
            }
        }
    }

    // The gallery's cards come in the page's order, top to bottom, whatever
    // order the posts were detected in: the markup layout adds a post's video
    // late (the post moves to the end of the detection order), the JSON
    // layout here fetches its pages two at a time and gets the later page of
    // each pair first.
    void galleryFollowsThePageOrder_data()
    {
        QTest::addColumn<bool>("jsonLayout");
        QTest::newRow("markup") << false;
        QTest::newRow("json, pages answered out of order") << true;
    }
    void galleryFollowsThePageOrder()
    {
        QFETCH(bool, jsonLayout);
        Page page(jsonLayout ? m_site.jsonOutOfOrderUrl() : m_site.favouritesUrl());
        QVERIFY(page.waitLoaded());
        const auto idOf = [&](const Post &post) { return jsonLayout ? post.jsonId : post.domId; };
        const QList<Post> &posts = FavouritesSite::posts();
        const Post &pending = postOfKind(PostKind::videoMarkOnly);
        QVERIFY(page.scrollUntil([&] {
            for (const Post &post : posts)
                if (page.detected(idOf(post)).isEmpty())
                    return false;
            return page.detected(idOf(pending)).size() == 2;
        }));
        QStringList pageOrder;
        for (const Post &post : posts)
            pageOrder << idOf(post);
        if (!jsonLayout) {
            // Posts that show up last, at the top and between two others,
            // stand there in the gallery too.
            const QString article =
                QStringLiteral("<article class=\"fav\"><a href=\"/imagine/post/%1\"><img src=\"%2\"></a></article>");
            const QString image = m_site.imageUrl(posts[0]).toString();
            page.run(QStringLiteral("var articles = document.querySelectorAll('article');"
                                    "articles[5].insertAdjacentHTML('afterend', %1);"
                                    "articles[0].insertAdjacentHTML('beforebegin', %2);")
                         .arg(PageScript::literal(article.arg("inserted-middle", image)),
                              PageScript::literal(article.arg("inserted-top", image))));
            QTRY_VERIFY_WITH_TIMEOUT(
                !page.detected("inserted-middle").isEmpty() && !page.detected("inserted-top").isEmpty(), pageTimeout);
            pageOrder.insert(6, "inserted-middle");
            pageOrder.prepend("inserted-top");
        }
        QTest::qWait(300);
        const QStringList detected = page.viewModel.detectionOrder();
        QVERIFY(detected != pageOrder);
        if (jsonLayout) {
            // The site answered the second page first, and the page's posts
            // were detected in that order.
            const auto finished = [&](const QString &path) {
                for (const FavouritesSite::Request &request : m_site.requests())
                    if (request.path == path)
                        return request.finishedMs;
                return qint64(-1);
            };
            const qint64 first = finished("/rest/favorites/feed?page=0&burst=2");
            const qint64 second = finished("/rest/favorites/feed?page=1&burst=2");
            QVERIFY(first > 0 && second > 0);
            QVERIFY(second < first);
            QVERIFY(detected.indexOf(idOf(posts[4])) < detected.indexOf(idOf(posts[0])));
        }
        for (const Message &m : page.named("mediaDetected"))
            QVERIFY(m.values.value("pagePosition").canConvert<double>());

        BrowseGalleryViewModel gallery;
        gallery.populate(page.viewModel.detectedItems(), detected, {});
        QStringList cards;
        for (const GalleryItem &item : gallery.items())
            cards << item.id;
        QCOMPARE(cards, pageOrder);
    }

    // The optional page position of "mediaDetected": a finite number is taken
    // (and reaches the view model), anything else counts as none; the post
    // itself is taken either way.
    void pagePositionIsReadWhenItIsANumber_data()
    {
        QTest::addColumn<QJsonValue>("position");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("integer") << QJsonValue(7) << QVariant(7.0);
        QTest::newRow("negative fraction") << QJsonValue(-2.25) << QVariant(-2.25);
        QTest::newRow("large") << QJsonValue(4e15) << QVariant(4e15);
        QTest::newRow("text") << QJsonValue("7") << QVariant();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QVariant();
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QVariant();
        QTest::newRow("bool") << QJsonValue(true) << QVariant();
        QTest::newRow("NaN") << QJsonValue(qQNaN()) << QVariant();
        QTest::newRow("infinite") << QJsonValue(qInf()) << QVariant();
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << QVariant();
    }
    void pagePositionIsReadWhenItIsANumber()
    {
        QFETCH(QJsonValue, position);
        QFETCH(QVariant, expected);
        Page &page = markupPage();
        const QString postId = QStringLiteral("position-") + QString::fromLatin1(QTest::currentDataTag());
        QJsonObject body{{"postId", postId}, {"imageURL", "https://x.test/p.png"}};
        if (!position.isUndefined())
            body.insert("pagePosition", position);
        page.bridge->receive(QStringLiteral("mediaDetected"), body);
        QTRY_VERIFY_WITH_TIMEOUT(page.detected(postId).size() == 1, pageTimeout);
        const QVariantMap values = page.detected(postId).first();
        QCOMPARE(values.value("pagePosition"), expected);
        QVERIFY(page.viewModel.detectedItems().contains(postId));
        const std::optional<double> stored = page.viewModel.detectedItems().value(postId).pagePosition;
        QCOMPARE(stored.has_value(), expected.isValid());
        if (stored)
            QCOMPARE(*stored, expected.toDouble());
    }

    // Layouts the fixture's pages do not have: a post id on an element and
    // the image as a background, a link around an image given by srcset only,
    // posts in JSON inside the page, and a list fetched by POST before the
    // script came in but read after it, with addresses that have no file
    // extension.
    void findsPostsInOtherLayouts()
    {
        QFile html(qEnvironmentVariable("LUMIVANE_TEST_DATA") + QStringLiteral("/grok-other-layouts.html"));
        QVERIFY(html.open(QIODevice::ReadOnly));
        m_site.servePage("/imagine/odd", html.readAll());
        m_site.serve("/rest/list", 200,
                     "{\"results\":[{\"id\":\"list post\",\"media\":{\"image\":{\"url\":\"/x/list\"}},\"type\":\"VIDEO\"}]}");
        const QUrl base = m_site.baseUrl();
        Page page(base.resolved(QUrl("/imagine/odd")));
        QVERIFY(page.waitLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(page.named("mediaDetected").size() >= 4, pageTimeout);
        QTest::qWait(300);
        QCOMPARE(page.named("mediaDetected").size(), 4);
        const QList<std::tuple<QString, QString, QString, bool>> expected{
            {"inline \"one\"", "/img?id=1", "/clip?id=1", true},
            {"card-1", "/bg/one.webp", "", false},
            {"src set", "/s/a.jpg", "", true},
            {"list post", "/x/list", "", true},
        };
        for (const auto &[postId, image, video, mark] : expected) {
            const QList<QVariantMap> reports = page.detected(postId);
            QVERIFY2(reports.size() == 1, qPrintable(postId));
            QCOMPARE(reports[0].value("imageURL").toUrl(), base.resolved(QUrl(image)));
            QCOMPARE(reports[0].value("videoURL").toUrl(), video.isEmpty() ? QUrl() : base.resolved(QUrl(video)));
            QCOMPARE(reports[0].value("hasVideoIndicator").toBool(), mark);
        }
    }

    // HD checks ask the site with the page's cookie: no HD before an upscale
    // of the video, HD after; a post whose HD exists answers yes. The view
    // model's trigger, installed by the component, reaches the page.
    void hdChecksAnswerBeforeAndAfterAnUpscale()
    {
        Page &page = markupPage();
        const Post &upscalable = postOfKind(PostKind::upscalable);
        const Post &hd = postOfKind(PostKind::hdVideo);
        const auto answerFor = [&](const QString &postId, int index) {
            int seen = 0;
            for (const Message &m : page.named("hdCheckResult"))
                if (m.values.value("postId").toString() == postId && seen++ == index)
                    return QVariant(m.values.value("available"));
            return QVariant();
        };

        QVERIFY(page.viewModel.onTriggerHDCheck);
        page.viewModel.onTriggerHDCheck(upscalable.domId, m_site.videoUrl(upscalable).toString());
        page.viewModel.onTriggerHDCheck(hd.domId, m_site.videoUrl(hd).toString());
        QTRY_VERIFY_WITH_TIMEOUT(answerFor(upscalable.domId, 0).isValid() && answerFor(hd.domId, 0).isValid(),
                                 pageTimeout);
        QCOMPARE(answerFor(upscalable.domId, 0).toBool(), false);
        QCOMPARE(answerFor(hd.domId, 0).toBool(), true);

        QByteArray output = captureStdout([&] {
            page.run(PageScript::requestUpscale(upscalable.videoUuid));
            QVERIFY(page.waitFor("upscaleResult"));
        });
        QCOMPARE(page.named("upscaleResult").first().values,
                 (QVariantMap{{"videoId", upscalable.videoUuid}, {"success", true}}));
        QVERIFY(output.contains("[GrokUpscale] videoId=" + upscalable.videoUuid.toUtf8() + " success=true\n"));
        QCOMPARE(m_site.upscaledVideoIds().last(), upscalable.videoUuid);

        page.run(PageScript::checkHD(upscalable.domId, m_site.videoUrl(upscalable).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(answerFor(upscalable.domId, 1).isValid(), pageTimeout);
        QCOMPARE(answerFor(upscalable.domId, 1).toBool(), true);

        // Every check went to the HD address with the session cookie.
        const QString session = m_site.sessionCookie().toRawForm(QNetworkCookie::NameAndValueOnly);
        int checks = 0;
        for (const FavouritesSite::Request &request : m_site.requests()) {
            if (!request.path.endsWith("generated_video_hd.mp4"))
                continue;
            ++checks;
            QVERIFY(request.cookieHeader.contains(session.toUtf8()));
        }
        QVERIFY(checks >= 3);
    }

    // Unlike and upscale reach the site's endpoints with the page's cookie;
    // ids with quotes, backslashes, line breaks and "</script>" arrive exactly,
    // and the answers name them exactly.
    void unlikeAndUpscaleReachTheSiteExactly()
    {
        Page &page = markupPage();
        const qsizetype unlikedBefore = m_site.unlikedPostIds().size();
        const qsizetype upscaledBefore = m_site.upscaledVideoIds().size();

        const QByteArray output = captureStdout([&] {
            page.run(PageScript::unlikePost(oddText));
            page.run(PageScript::requestUpscale(oddText));
            QVERIFY(page.waitFor("unlikeResult"));
            QVERIFY(page.waitFor("upscaleResult"));
        });
        QCOMPARE(m_site.unlikedPostIds().mid(unlikedBefore), QStringList{oddText});
        QCOMPARE(m_site.upscaledVideoIds().mid(upscaledBefore), QStringList{oddText});
        QCOMPARE(page.named("unlikeResult").first().values, (QVariantMap{{"postId", oddText}, {"success", true}}));
        QCOMPARE(page.named("upscaleResult").first().values, (QVariantMap{{"videoId", oddText}, {"success", true}}));
        // The line feed in the id cannot start a log line of its own.
        QString logged = oddText;
        logged.replace(u'\n', QChar(0xFFFD));
        QVERIFY(output.contains("[GrokUnlike] postId=" + logged.toUtf8() + " success=true\n"));

        const QString session = m_site.sessionCookie().toRawForm(QNetworkCookie::NameAndValueOnly);
        for (const FavouritesSite::Request &request : m_site.requests())
            if (request.path == "/rest/media/post/unlike" || request.path == "/rest/media/video/upscale")
                QVERIFY(request.cookieHeader.contains(session.toUtf8()));
    }

    // The overrides rewrite the page's own generation request (a fetch with a
    // flat body on one page, an XMLHttpRequest with nested fields on the
    // other); the page is told which fields changed. Cleared overrides leave
    // the request alone.
    void overridesRewriteTheGenerationRequest_data()
    {
        QTest::addColumn<bool>("jsonLayout");
        QTest::newRow("markup, fetch") << false;
        QTest::newRow("json, XMLHttpRequest") << true;
    }
    void overridesRewriteTheGenerationRequest()
    {
        QFETCH(bool, jsonLayout);
        std::unique_ptr<Page> jsonPage;
        if (jsonLayout) {
            jsonPage = std::make_unique<Page>(m_site.jsonFavouritesUrl());
            QVERIFY(jsonPage->waitLoaded());
        }
        Page &page = jsonLayout ? *jsonPage : markupPage();
        const auto fields = [&](const QJsonObject &body) {
            return jsonLayout ? body.value("input").toObject() : body;
        };
        const QString click = jsonLayout ? QStringLiteral("document.getElementById('generateButton').click();")
                                         : QStringLiteral("document.getElementById('generate').requestSubmit();");
        const qsizetype before = m_site.videoGenerationBodies().size();

        QByteArray output = captureStdout([&] {
            // Set as the overrides popover does: through the view model.
            page.viewModel.setOverridePrompt(oddText);
            page.viewModel.setOverrideVideoLength(15);
            page.viewModel.setOverrideAspectRatio(QStringLiteral("16:9"));
            page.viewModel.setVideoOverridesEnabled(true);
            page.viewModel.pushOverridesToWeb();
            page.run(click);
            QVERIFY(QTest::qWaitFor([&] { return m_site.videoGenerationBodies().size() == before + 1; }, pageTimeout));
            QVERIFY(page.waitFor("videoGenIntercepted"));
        });
        const QJsonObject rewritten = fields(m_site.videoGenerationBodies().last());
        QCOMPARE(rewritten.value("prompt").toString(), oddText);
        QCOMPARE(rewritten.value("videoLength").toInt(), 15);
        QCOMPARE(rewritten.value("aspectRatio").toString(), QStringLiteral("16:9"));
        QCOMPARE(page.named("videoGenIntercepted").first().values.value("changed").toStringList(),
                 (QStringList{"prompt", "videoLength", "aspectRatio"}));
        QVERIFY(output.contains("[GrokVideoGen] Intercepted \xe2\x80\x94 changed: prompt, videoLength, aspectRatio\n"));
        const QString generatePath = jsonLayout ? QStringLiteral("/api/v2/generate-video")
                                                : QStringLiteral("/rest/media/video/generate");
        QTRY_VERIFY_WITH_TIMEOUT(messageTexts(page.named("debugLog"))
                                     .contains("generation request rewritten: " + generatePath
                                               + ", changed prompt, videoLength, aspectRatio"),
                                 pageTimeout);
        if (!jsonLayout)  // fields the overrides do not name are kept
            QCOMPARE(rewritten.value("parentPostId").toString(), QStringLiteral("fixture-parent"));

        page.viewModel.setVideoOverridesEnabled(false);
        page.viewModel.pushOverridesToWeb();
        page.run(click);
        QVERIFY(QTest::qWaitFor([&] { return m_site.videoGenerationBodies().size() == before + 2; }, pageTimeout));
        const QJsonObject untouched = fields(m_site.videoGenerationBodies().last());
        QCOMPARE(untouched.value("prompt").toString(),
                 jsonLayout ? QStringLiteral("a dog on a skateboard") : QStringLiteral("a cat in the rain"));
        QCOMPARE(untouched.value("videoLength").toInt(), jsonLayout ? 10 : 6);
        QTest::qWait(300);
        QCOMPARE(page.named("videoGenIntercepted").size(), 1);
    }

    // The whole road: the page's posts reach the view model with their HD
    // state, the browse gallery downloads the selected ones with the page's
    // own cookies into a library folder, and a scan indexes them.
    void selectedPostsLandInALibrary()
    {
        Page &page = markupPage();
        const QList<FavouritesSite::Post> &posts = FavouritesSite::posts();
        const QString image = posts[0].domId, sd = posts[1].domId, hd = posts[2].domId;
        const auto settled = [&](const QString &id, HDStatus status) {
            const auto found = page.viewModel.detectedItems().constFind(id);
            return found != page.viewModel.detectedItems().constEnd() && found->hdStatus == status;
        };
        QVERIFY(QTest::qWaitFor([&] {
            return settled(image, HDStatus::Unknown) && settled(sd, HDStatus::Unavailable)
                && settled(hd, HDStatus::Available);
        }, pageTimeout));
        QCOMPARE(page.viewModel.detectedItems().value(sd).videoURL, std::optional<QUrl>(m_site.videoUrl(posts[1])));
        QCOMPARE(page.viewModel.detectedItems().value(hd).hdVideoURL, std::optional<QUrl>(m_site.hdVideoUrl(posts[2])));

        QTemporaryDir folder;
        BrowseGalleryViewModel gallery;
        gallery.setImportViewModel(&page.viewModel);
        QHash<QString, DetectedMediaItem> detected;
        for (const QString &id : {image, sd, hd})
            detected.insert(id, page.viewModel.detectedItems().value(id));
        gallery.populate(detected, {image, sd, hd}, {});
        gallery.selectAll();
        page.viewModel.setShowBrowseGallery(true);
        gallery.startDownload(folder.path());
        QVERIFY(QTest::qWaitFor([&] { return gallery.phase() == BrowseGalleryPhase::Done; }, pageTimeout));
        QCOMPARE(page.viewModel.downloadState(), DownloadState::complete(5));
        page.viewModel.setShowBrowseGallery(false);

        QStringList files{image + ".png", sd + ".png", sd + ".mp4", hd + ".png", hd + "-HD.mp4"};
        files.sort();
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), files);

        // The scan leaves files younger than a second for later; these are older by now.
        for (const QString &file : files)
            testsupport::setAge(QDir(folder.path()).filePath(file), 60);
        auto database = DatabaseService::open(QDir(folder.path()).filePath(DatabaseService::fileName));
        QVERIFY(database);
        QVERIFY(testsupport::awaitResult(std::make_shared<ScannerService>(folder.path(), *database)->scan()));
        QHash<QString, MediaItem> rows;
        const Result<QList<MediaItem>> stored = testsupport::awaitResult((*database)->getAllMedia());
        QVERIFY(stored);
        for (const MediaItem &row : *stored)
            rows.insert(row.filename(), row);
        QCOMPARE(rows.size(), 3);
        QVERIFY(!rows.value(image).hasVideo);
        QCOMPARE(rows.value(sd).videoPath(), sd + ".mp4");
        QCOMPARE(rows.value(hd).videoPath(), hd + "-HD.mp4");
    }

    // Messages the page posts through the shim: bodies that are no object,
    // bad or missing keys and wrong types are dropped without output; an
    // invalid video address counts as none. What passes keeps its order.
    void malformedMessagesAreDropped()
    {
        Page &page = markupPage();
        QTemporaryDir dir;
        page.bridge->setDebugLogPath(dir.filePath("debug.log"));
        page.messages.clear();

        const QString post = QStringLiteral("window.webkit.messageHandlers.%1.postMessage(%2);");
        const QList<std::pair<QString, QString>> sent{
            {"mediaDetected", "'a string body'"},
            {"mediaDetected", "42"},
            {"mediaDetected", "null"},
            {"mediaDetected", "[1, 2]"},
            {"mediaDetected", "{ postId: 'p1', imageURL: 'not a url' }"},
            {"mediaDetected", "{ postId: 'p1', imageURL: '' }"},
            {"mediaDetected", "{ postId: 'p1', imageURL: '/relative.png' }"},
            {"mediaDetected", "{ imageURL: 'https://x.test/a.png' }"},
            {"mediaDetected", "{ postId: 7, imageURL: 'https://x.test/a.png' }"},
            {"mediaDetected", "{ postId: 'p2', imageURL: 'https://x.test/b.png', videoURL: 'http://[bad', "
                              "hasVideoIndicator: 'yes' }"},
            {"mediaDetected", "{ postId: 'p3', imageURL: 'https://x.test/c.png', videoURL: 5, hasVideoIndicator: true }"},
            {"hdCheckResult", "{ postId: 'p2' }"},
            {"hdCheckResult", "{ postId: 'p2', available: 'true' }"},
            {"hdCheckResult", "{ postId: 'p2', available: false }"},
            {"unlikeResult", "{ postId: 'p2', success: 1 }"},
            {"upscaleResult", "{ success: true }"},
            {"videoGenIntercepted", "{ changed: 'prompt' }"},
            {"videoGenIntercepted", "{ changed: ['prompt', 3] }"},
            {"debugLog", "{ message: 12 }"},
            {"debugLog", "'plain text'"},
            {"debugLog", "{ message: 'last' }"},
        };
        QString script;
        for (const auto &[name, body] : sent)
            script += post.arg(name, body);
        const QByteArray output = captureStdout([&] {
            page.run(script);
            QVERIFY(QTest::qWaitFor([&] { return !page.named("debugLog").isEmpty(); }, pageTimeout));
            QTest::qWait(200);
        });

        QCOMPARE(page.messages.size(), 4);
        QCOMPARE(page.messages[0].name, QStringLiteral("mediaDetected"));
        QCOMPARE(page.messages[0].values,
                 (QVariantMap{{"postId", "p2"}, {"imageURL", QUrl("https://x.test/b.png")}, {"hasVideoIndicator", false}}));
        QCOMPARE(page.messages[1].values,
                 (QVariantMap{{"postId", "p3"}, {"imageURL", QUrl("https://x.test/c.png")}, {"hasVideoIndicator", true}}));
        QCOMPARE(page.messages[2].name, QStringLiteral("hdCheckResult"));
        QCOMPARE(page.messages[2].values, (QVariantMap{{"postId", "p2"}, {"available", false}}));
        QCOMPARE(page.messages[3].values, (QVariantMap{{"message", "last"}}));
        QCOMPARE(output, QByteArray("[GrokJS] last\n"));
    }

    // The debug log: created owner-only, appended to, never through a link,
    // never into someone else's file or a FIFO.
    void debugLogIsWrittenSafely()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("grok-observer-debug.log");
        const mode_t oldMask = umask(0);
        QVERIFY(appendToDebugLog(path, "[GrokJS] one\n"));
        umask(oldMask);
        struct stat info;
        QCOMPARE(stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QVERIFY(appendToDebugLog(path, QStringLiteral("[GrokJS] twö\n").toUtf8()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("[GrokJS] one\n[GrokJS] twö\n"));
        file.close();

        const QString target = writeFile(dir.path(), "target", "kept", 0);
        const QString link = dir.filePath("link.log");
        QCOMPARE(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        QVERIFY(!appendToDebugLog(link, "x\n"));
        QFile targetFile(target);
        QVERIFY(targetFile.open(QIODevice::ReadOnly));
        QCOMPARE(targetFile.readAll(), QByteArray("kept"));

        const QString fifo = dir.filePath("fifo.log");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(!appendToDebugLog(fifo, "x\n"));

        if (geteuid() != 0)
            QSKIP("giving a file to someone else needs root");
        const QString foreign = writeFile(dir.path(), "foreign.log", "theirs\n", 0);
        QCOMPARE(chown(QFile::encodeName(foreign).constData(), 4242, 4242), 0);
        QVERIFY(!appendToDebugLog(foreign, "x\n"));
        QFile foreignFile(foreign);
        QVERIFY(foreignFile.open(QIODevice::ReadOnly));
        QCOMPARE(foreignFile.readAll(), QByteArray("theirs\n"));
    }

    // A page message of "debugLog" ends up in the log file, UTF-8.
    void debugMessagesReachTheLogFile()
    {
        Page &page = markupPage();
        QTemporaryDir dir;
        const QString path = dir.filePath("debug.log");
        page.bridge->setDebugLogPath(path);
        page.run(QStringLiteral("window.webkit.messageHandlers.debugLog.postMessage({ message: %1 });")
                     .arg(PageScript::literal(QStringLiteral("héllo 猫"))));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), pageTimeout);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("[GrokJS] héllo 猫\n"));
    }

    // Once the component is gone, nothing the page still sends is handled:
    // neither a message already on its way nor one from the unloading page;
    // a script evaluation still waiting finishes.
    void nothingIsDeliveredAfterDestruction()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("debug.log");
        auto page = std::make_unique<Page>(m_site.favouritesUrl());
        QVERIFY(page->waitLoaded());
        page->bridge->setDebugLogPath(path);
        page->run(QStringLiteral("window.addEventListener('pagehide', function () {"
                                 "  window.webkit.messageHandlers.debugLog.postMessage({ message: 'late' }); });"));
        // The page can reach the receiver's slots; one that deletes it must
        // not leave the bridge holding a dangling receiver.
        page->run(QStringLiteral("new QWebChannel(qt.webChannelTransport, function (channel) {"
                                 "  channel.objects.grokMessages.deleteLater(); });"));
        QTest::qWait(300);
        QFuture<void> pending = page->bridge->evaluateJavaScript(QStringLiteral("new Promise(function () {});"));
        page->bridge->receive(QStringLiteral("debugLog"), QJsonObject{{"message", "queued"}});
        const QByteArray output = captureStdout([&] {
            page->window.reset();
            QTest::qWait(1500);
        });
        QVERIFY(pending.isFinished());
        QVERIFY(!output.contains("[GrokJS]"));
        // The observer's own lines from before may be there; these two are not.
        QFile file(path);
        const QByteArray written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        QVERIFY(!written.contains("[GrokJS] late\n"));
        QVERIFY(!written.contains("[GrokJS] queued\n"));
        page.reset();
    }

    // The page's cookies come from the profile's store: the site's session
    // cookie is there after the first visit. The profile is named and on disk
    // (here in the test's folder).
    void cookiesAndProfile()
    {
        Page &page = markupPage();
        const QNetworkCookie session = m_site.sessionCookie();
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(page.bridge->cookies().cbegin(), page.bridge->cookies().cend(),
                                             [&](const QNetworkCookie &c) {
                                                 return c.name() == session.name() && c.value() == session.value()
                                                        && c.domain() == QStringLiteral("127.0.0.1");
                                             }),
                                 pageTimeout);
        QQuickWebEngineProfile *profile = GrokWebBridge::sharedProfile();
        QVERIFY(!profile->isOffTheRecord());
        QCOMPARE(profile->storageName(), QStringLiteral("GrokImport"));
        QCOMPARE(profile->persistentStoragePath(), GrokWebBridge::profileStoragePath());
        QCOMPARE(page.webView->property("profile").value<QObject *>(), profile);
    }

    // The site's extra routes for download tests: only with the session
    // cookie, after their delay; a generated body streamed whole and exact;
    // every request recorded with its times.
    void siteServesExtraRoutes()
    {
        m_site.serve("/extra/slow.png", 200, FavouritesSite::imageBytes(FavouritesSite::posts().first()), 300);
        m_site.serveGenerated("/extra/big.bin", 3 * 1024 * 1024 + 17);
        QNetworkAccessManager network;
        const auto get = [&](const QString &path, bool withCookie) {
            QNetworkRequest request(m_site.baseUrl().resolved(QUrl(path)));
            if (withCookie)
                request.setRawHeader("Cookie", m_site.sessionCookie().toRawForm(QNetworkCookie::NameAndValueOnly));
            QNetworkReply *reply = network.get(request);
            if (!QTest::qWaitFor([&] { return reply->isFinished(); }, pageTimeout))
                qFatal("no answer");
            reply->deleteLater();
            return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        };
        QCOMPARE(get("/extra/slow.png", false).first, 403);
        const qsizetype before = m_site.requests().size();
        const auto [status, body] = get("/extra/slow.png", true);
        QCOMPARE(status, 200);
        QCOMPARE(body, FavouritesSite::imageBytes(FavouritesSite::posts().first()));
        const FavouritesSite::Request request = m_site.requests().at(before);
        QCOMPARE(request.path, QStringLiteral("/extra/slow.png"));
        QVERIFY(request.finishedMs - request.startedMs >= 300);

        const auto [bigStatus, big] = get("/extra/big.bin", true);
        QCOMPARE(bigStatus, 200);
        QCOMPARE(big.size(), 3 * 1024 * 1024 + 17);
        qsizetype wrong = 0;
        for (qsizetype i = 0; i < big.size(); ++i)
            wrong += big.at(i) != FavouritesSite::generatedByte(i);
        QCOMPARE(wrong, 0);
    }

    void pageAddress()
    {
        qunsetenv("LUMIVANE_IMPORT_URL");
        QCOMPARE(grokFavouritesUrl(), QUrl("https://grok.com/imagine/favorites"));
        qputenv("LUMIVANE_IMPORT_URL", "http://127.0.0.1:5000/imagine/favorites?layout=json");
        QCOMPARE(grokFavouritesUrl(), QUrl("http://127.0.0.1:5000/imagine/favorites?layout=json"));
        qputenv("LUMIVANE_IMPORT_URL", "just/a/path");
        QCOMPARE(grokFavouritesUrl(), QUrl("https://grok.com/imagine/favorites"));
        qunsetenv("LUMIVANE_IMPORT_URL");
    }

    // A page that does not load says why in its place, with "Try Again",
    // which loads the favourites page afresh.
    void pagesThatFail_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("problem");
        QTest::newRow("server error") << "/imagine/broken" << "The site answered with an error (HTTP 500). Try again later.";
        QTest::newRow("no such page") << "/imagine/gone" << "The site has no favourites page at this address (HTTP 404).";
        QTest::newRow("nobody listening") << "closed" << "The site refused the connection. Check your network connection.";
        QTest::newRow("no answer in time") << "/imagine/slow" << "The page did not load within 2 seconds. Check your network connection.";
    }
    void pagesThatFail()
    {
        QFETCH(QString, path);
        QFETCH(QString, problem);
        m_site.serveAnswer("/imagine/broken", 500, "<html><body>Something broke</body></html>");
        m_site.serveAnswer("/imagine/gone", 404, "<html><body>Not here</body></html>");
        m_site.serveAnswer("/imagine/slow", 200, "<html><body>late</body></html>", 30000);
        QUrl url = m_site.baseUrl().resolved(QUrl(path));
        if (path == "closed") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/imagine/favorites").arg(closed.serverPort()));
        }
        GrokWebBridge::setLoadTimeout(std::chrono::seconds(2));
        const auto restore = qScopeGuard([] { GrokWebBridge::setLoadTimeout(std::chrono::seconds(60)); });
        Page page(url);
        QTRY_COMPARE_WITH_TIMEOUT(page.viewModel.pageStatus(), Grok::PageStatus::Failed, pageTimeout);
        QCOMPARE(page.viewModel.pageProblem(), problem);
        QObject *grok = page.window->property("grok").value<QObject *>();
        QVERIFY(!page.webView->isVisible());
        QQuickItem *failure = grok->findChild<QQuickItem *>("pageFailure");
        QVERIFY(failure && failure->isVisible());
        QCOMPARE(grok->findChild<QObject *>("pageProblem")->property("text").toString(), problem);

        // Try Again, with the site back: the page is there. The short limit
        // was for the first load; a loaded machine may take longer than it.
        GrokWebBridge::setLoadTimeout(std::chrono::seconds(60));
        m_site.serveAnswer(path, 200, "<html><body>Favorites</body></html>");
        if (path == "closed")
            page.webView->setProperty("url", m_site.favouritesUrl());
        else
            QMetaObject::invokeMethod(grok, "retry");
        QTRY_COMPARE_WITH_TIMEOUT(page.viewModel.pageStatus(), Grok::PageStatus::Ready, pageTimeout);
        QVERIFY(page.webView->isVisible() && !failure->isVisible());
        QVERIFY(page.viewModel.pageProblem().isEmpty());
    }

    // Sent to a sign-in page, the import says so in its toolbar's line until
    // the favourites page is back.
    void signInPageIsSaid()
    {
        m_site.servePage("/sign-in", "<html><body><form>Sign in</form></body></html>");
        m_site.serveAnswer("/imagine/signed-out", 302, {}, 0,
                           {{QStringLiteral("Location"), QStringLiteral("/sign-in?next=/imagine/favorites")}});
        Page page(m_site.baseUrl().resolved(QUrl("/imagine/signed-out")));
        QTRY_COMPARE_WITH_TIMEOUT(page.viewModel.pageStatus(), Grok::PageStatus::SignInNeeded, pageTimeout);
        QCOMPARE(page.viewModel.detectedSummary().first().toMap().value("text").toString(),
                 QStringLiteral("Sign in to see your favourites"));
        QVERIFY(page.webView->isVisible());  // the sign-in form is the page to use

        page.webView->setProperty("url", m_site.favouritesUrl());
        QTRY_COMPARE_WITH_TIMEOUT(page.viewModel.pageStatus(), Grok::PageStatus::Ready, pageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(page.viewModel.detectedCount() > 0, pageTimeout);
        QVERIFY(page.viewModel.detectedSummary().first().toMap().value("text").toString().endsWith(" images"));
    }
};

int main(int argc, char *argv[])
{
    // Nothing of the user's: the page's profile lives in a folder of this run,
    // kept until the engine, which writes into it as it shuts down, is gone.
    QTemporaryDir profileDir;
    LumivaneApp::prepareWebEngine();
    QGuiApplication app(argc, argv);
    LumivaneApp::awaitSharedGraphicsContext();
    GrokWebBridge::setProfileStoragePath(profileDir.path());
    TestGrokWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_grokwebview.moc"
