#include "fakegrokpage.h"
#include "import/grokimportviewmodel.h"
#include "import/pagescript.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

// Pulls the statically linked QML module into this program. Without it the "import Lumivane" in
// qmlSeesTheState() would not find its types.
Q_IMPORT_QML_PLUGIN(LumivanePlugin)

namespace {

// Three well-formed lower-case UUIDs. The third contains letters, so its upper-case form is a
// different text, which the upscale sheet test relies on.
const QString uuid1 = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString uuid2 = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString uuid3 = QStringLiteral("abcdef01-2345-4678-9abc-def012345678");

// The post's id is part of the address, so an item that took over another post's image would be
// noticed.
QUrl image(const QString &postId)
{
    return QUrl(QStringLiteral("https://assets.example/users/u/%1/content").arg(postId));
}

// An SD video address as the site writes them.
QUrl video(const QString &uuid)
{
    return QUrl(QStringLiteral("https://assets.example/users/u/generated/%1/generated_video.mp4?cache=1").arg(uuid));
}

// The texts of a line of status parts, and each with its symbol and tint.
QStringList texts(const QVariantList &parts)
{
    QStringList result;
    for (const QVariant &part : parts)
        result << part.toMap().value("text").toString();
    return result;
}

// Joins text, symbol and tint with bars, and a missing value becomes an empty string: a plain part
// reads "2 images||", one with all three "3 pending|clock|secondary".
QStringList styled(const QVariantList &parts)
{
    QStringList result;
    for (const QVariant &part : parts) {
        const QVariantMap map = part.toMap();
        result << QStringList{map.value("text").toString(), map.value("symbol").toString(),
                              map.value("tint").toString()}.join('|');
    }
    return result;
}

// One call of the HD check callback. The defaulted comparison lets whole lists be compared, order
// included.
struct HDCheck
{
    QString postId;
    QString videoURL;
    bool operator==(const HDCheck &) const = default;
};

} // namespace

// The import's shared state with a stand-in page: detection and its merge
// rule, HD checks and re-checks, counts, upscale runs, the relay of answers,
// the overrides sent to the page and the note about rewritten requests.
class TestGrokImport : public QObject
{
    Q_OBJECT

private:
    // Both objects are made in init() and deleted in cleanup(). A test that deletes one itself has
    // to set the pointer to null.
    GrokImportViewModel *vm = nullptr;
    FakeGrokPage *page = nullptr;
    QList<HDCheck> checks;

    // Posts with an SD video whose HD check answered "unavailable".
    void detectSDOnly(const QList<std::pair<QString, QUrl>> &posts)
    {
        // Reporting a video sets the post to Checking, and the answer false then settles it as
        // Unavailable. Each post also adds an entry to checks, so a test that counts later checks
        // clears the list first.
        for (const auto &[postId, url] : posts) {
            vm->itemDetected(postId, image(postId), url, false);
            vm->hdCheckCompleted(postId, false);
        }
    }

private slots:
    void init()
    {
        vm = new GrokImportViewModel;
        page = new FakeGrokPage;
        vm->setWebView(page);
        checks.clear();
        // Records the request instead of asking a page; the tests give the answer themselves
        // through hdCheckCompleted().
        vm->onTriggerHDCheck = [this](const QString &postId, const QString &url) { checks << HDCheck{postId, url}; };
    }

    void cleanup()
    {
        // Runs after a failed test as well. The model goes while its page still exists, and
        // deleting a null page does nothing.
        delete vm;
        delete page;
    }

    void newPostWithVideoIsCheckedOnce()
    {
        QSignalSpy changed(vm, &GrokImportViewModel::detectedItemsChanged);
        vm->itemDetected("p1", image("p1"), video(uuid1), false);
        const DetectedMediaItem item = vm->detectedItems().value("p1");
        QCOMPARE(item.hdStatus, HDStatus::Checking);
        QCOMPARE(item.videoURL, video(uuid1));
        QCOMPARE(item.hdVideoURL, QUrl(video(uuid1).toString().replace("generated_video.mp4", "generated_video_hd.mp4")));
        // The callback receives the SD address in encoded form, not the HD address the model has
        // derived from it.
        QCOMPARE(checks, (QList<HDCheck>{{"p1", video(uuid1).toString(QUrl::FullyEncoded)}}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(vm->detectionOrder(), QStringList{"p1"});

        // Without a page callback nothing is asked, and the item is still checking.
        vm->onTriggerHDCheck = nullptr;
        vm->itemDetected("p2", image("p2"), video(uuid2), false);
        QCOMPARE(vm->detectedItems().value("p2").hdStatus, HDStatus::Checking);
    }

    void hdAddressReplacesEveryOccurrence_data()
    {
        QTest::addColumn<QString>("sd");
        QTest::addColumn<QString>("hd");
        QTest::newRow("once") << "https://a.example/generated/x/generated_video.mp4"
                              << "https://a.example/generated/x/generated_video_hd.mp4";
        // The name stands twice in the path and once in the query, and all three have to change.
        // Replacing the first match alone would pass the row before this one.
        QTest::newRow("twice") << "https://a.example/generated_video.mp4/generated_video.mp4?n=generated_video.mp4"
                               << "https://a.example/generated_video_hd.mp4/generated_video_hd.mp4"
                                  "?n=generated_video_hd.mp4";
        // Without the known file name nothing is replaced, and the HD address equals the SD
        // address.
        QTest::newRow("none") << "https://a.example/clip.mp4" << "https://a.example/clip.mp4";
    }
    void hdAddressReplacesEveryOccurrence()
    {
        QFETCH(QString, sd);
        QFETCH(QString, hd);
        vm->itemDetected("p", image("p"), QUrl(sd), false);
        QCOMPARE(vm->detectedItems().value("p").hdVideoURL, QUrl(hd));
    }

    // The page reports the same posts again and again while the user scrolls.
    void mergeRule()
    {
        // Start of the rule: a and b have no video, c has one. Clearing checks then removes the
        // request that c caused.
        vm->itemDetected("a", image("a"), std::nullopt, false);
        vm->itemDetected("b", image("b"), std::nullopt, false);
        vm->itemDetected("c", image("c"), video(uuid3), false);
        checks.clear();
        QSignalSpy changed(vm, &GrokImportViewModel::detectedItemsChanged);

        // Again without video, with another image: nothing changes.
        vm->itemDetected("a", QUrl("https://other.example/a.jpg"), std::nullopt, true);
        // The repeated message carried a new image and a set video indicator. Neither is taken
        // over, and no signal is sent.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(vm->detectedItems().value("a").imageURL, image("a"));
        QVERIFY(!vm->detectedItems().value("a").hasVideoIndicator);

        // Now with a video: keeps its image, gains the video, is checked once and moves to the end.
        vm->itemDetected("a", QUrl("https://other.example/a.jpg"), video(uuid1), false);
        DetectedMediaItem a = vm->detectedItems().value("a");
        QCOMPARE(a.imageURL, image("a"));
        QCOMPARE(a.videoURL, video(uuid1));
        // The message said false for the indicator; having a video address sets it anyway.
        QVERIFY(a.hasVideoIndicator);
        QCOMPARE(a.hdStatus, HDStatus::Checking);
        // Gaining a video moves a from the front to the end, so a, b, c becomes b, c, a.
        QCOMPARE(vm->detectionOrder(), (QStringList{"b", "c", "a"}));
        QCOMPARE(checks, (QList<HDCheck>{{"a", video(uuid1).toString(QUrl::FullyEncoded)}}));
        QCOMPARE(changed.count(), 1);

        // A third time with another video: the first one stays, nothing is asked, the order stays.
        vm->hdCheckCompleted("a", false);
        vm->itemDetected("a", image("a"), video(uuid2), false);
        a = vm->detectedItems().value("a");
        QCOMPARE(a.videoURL, video(uuid1));
        // The status stays Unavailable as well: a message with another video does not restart a
        // check that has been answered.
        QCOMPARE(a.hdStatus, HDStatus::Unavailable);
        QCOMPARE(vm->detectionOrder(), (QStringList{"b", "c", "a"}));
        QCOMPARE(checks.size(), 1);

        // A known post with a video never moves, whatever the later messages bring.
        vm->itemDetected("c", image("c"), std::nullopt, true);
        QCOMPARE(vm->detectionOrder(), (QStringList{"b", "c", "a"}));
        QCOMPARE(vm->detectedCount(), 3);
    }

    // The page position: kept when the post is reported again, replaced by a
    // new one, never by a non-finite one; only known posts take one, and the
    // counts and the detection order stay as they are.
    void pagePositionFollowsThePage()
    {
        vm->itemDetected("a", image("a"), std::nullopt, true);
        // b gets no position in this test, so a value leaking from a to another post would be
        // seen.
        vm->itemDetected("b", image("b"), std::nullopt, false);
        QSignalSpy changed(vm, &GrokImportViewModel::detectedItemsChanged);
        vm->pagePositionReported("a", 5);
        QCOMPARE(vm->detectedItems().value("a").pagePosition, 5.0);
        // A post without a reported position holds no value, which is different from a position of
        // 0.
        QCOMPARE(vm->detectedItems().value("b").pagePosition, std::nullopt);
        QCOMPARE(changed.count(), 1);

        vm->itemDetected("a", image("a"), video(uuid1), false);  // its video: moves to the end, keeps its place
        QCOMPARE(vm->detectedItems().value("a").pagePosition, 5.0);
        QCOMPARE(vm->detectionOrder(), (QStringList{"b", "a"}));
        QCOMPARE(changed.count(), 2);

        // The same value again sends no signal, so a page that keeps reporting while the user
        // scrolls causes no needless updates.
        vm->pagePositionReported("a", 5);
        QCOMPARE(changed.count(), 2);
        // Negative and fractional positions are valid; the check for bad values concerns just NaN
        // and the infinities.
        vm->pagePositionReported("a", -2.5);
        QCOMPARE(vm->detectedItems().value("a").pagePosition, -2.5);
        QCOMPARE(changed.count(), 3);
        for (double bad : {qQNaN(), qInf(), -qInf()})
            vm->pagePositionReported("a", bad);
        QCOMPARE(vm->detectedItems().value("a").pagePosition, -2.5);
        // A position for a post not yet detected is dropped, neither creating the post nor being
        // kept for later.
        vm->pagePositionReported("unknown", 1);
        QCOMPARE(changed.count(), 3);
        QVERIFY(!vm->detectedItems().contains("unknown"));

        QCOMPARE(vm->detectedItems().value("a").hdStatus, HDStatus::Checking);
        QCOMPARE(vm->videoCount(), 1);
        QCOMPARE(vm->hdCheckingCount(), 1);
        QCOMPARE(vm->detectedCount(), 2);
        QCOMPARE(vm->detectionOrder(), (QStringList{"b", "a"}));
    }

    // An indicator says that there is a video but gives no address, so there is nothing to check
    // and the status stays Unknown until an address arrives.
    void videoIndicatorAloneCountsButIsNotChecked()
    {
        vm->itemDetected("p", image("p"), std::nullopt, true);
        QCOMPARE(vm->videoCount(), 1);
        QCOMPARE(vm->hdUnknownCount(), 1);
        QCOMPARE(vm->hdCheckingCount(), 0);
        QVERIFY(checks.isEmpty());
        QCOMPARE(vm->detectedItems().value("p").hdStatus, HDStatus::Unknown);
    }

    void hdResults()
    {
        QSignalSpy changed(vm, &GrokImportViewModel::detectedItemsChanged);
        // An answer for an unknown post creates no item and sends no signal.
        vm->hdCheckCompleted("nobody", true);
        QVERIFY(vm->detectedItems().isEmpty());
        QCOMPARE(changed.count(), 0);

        vm->itemDetected("p", image("p"), video(uuid1), false);
        vm->hdCheckCompleted("p", true);
        QCOMPARE(vm->hdVideoCount(), 1);
        vm->hdCheckCompleted("p", false);  // the later answer wins
        QCOMPARE(vm->detectedItems().value("p").hdStatus, HDStatus::Unavailable);
        QCOMPARE(vm->hdVideoCount(), 0);
        QCOMPARE(vm->sdOnlyCount(), 1);

        // An answer also settles a post that was never checked.
        vm->itemDetected("q", image("q"), std::nullopt, false);
        vm->hdCheckCompleted("q", true);
        QCOMPARE(vm->detectedItems().value("q").hdStatus, HDStatus::Available);
        // The HD count looks at the status alone. q is therefore counted here while the video
        // count below still sees p as the sole video.
        QCOMPARE(vm->hdVideoCount(), 1);
        QCOMPARE(vm->videoCount(), 1);  // q has neither video nor indicator
    }

    // The counts are kept as items change; after any sequence of messages
    // they must equal a count over the whole map.
    void countsFollowEveryChange()
    {
        // The fixed seed gives the same sequence in each run, so a failure can be repeated.
        QRandomGenerator random(12345);
        const QList<QUrl> videos{video(uuid1), video(uuid2), video(uuid3)};
        for (int step = 0; step < 3000; ++step) {
            // 3,000 steps over 60 ids touch each post about 50 times, enough for merges and
            // changed answers and not just first reports.
            const QString id = QString::number(random.bounded(60));
            switch (random.bounded(4)) {
            case 0:
            case 1: {
                // Values 0 to 2 pick a video and 3 means none, so about a quarter of the reports
                // come without an address.
                const int v = random.bounded(4);
                vm->itemDetected(id, image(id), v < 3 ? std::optional(videos[v]) : std::nullopt, random.bounded(2));
                break;
            }
            case 2:
                vm->hdCheckCompleted(id, random.bounded(2));
                break;
            case 3:
                // Passes about once in 200 steps, some 15 times in the run. Each pass goes through
                // a whole upscale with random answers.
                if (random.bounded(50) == 0) {
                    vm->prepareUpscaleSheet();
                    for (const UpscaleItem &u : vm->upscaleItems())
                        vm->upscaleCompleted(u.videoId, random.bounded(2));
                    // Sends the posts whose upscale succeeded back from Unavailable to Checking, a
                    // change the messages above can't cause.
                    vm->recheckHD();
                }
                break;
            }
            // Compares after steps 99, 199 and so on up to 2999, 30 times in all, as recounting
            // the map at each step would add little.
            if (step % 100 != 99)
                continue;
            int withVideo = 0, hd = 0, sdOnly = 0, checking = 0, unknown = 0;
            for (const DetectedMediaItem &item : vm->detectedItems()) {
                const bool hasVideo = item.videoURL || item.hasVideoIndicator;
                withVideo += hasVideo;
                // Counted without asking for a video, in contrast to the SD and unknown counts: a
                // post without one can be Available too, as hdResults() shows.
                hd += item.hdStatus == HDStatus::Available;
                sdOnly += hasVideo && item.hdStatus == HDStatus::Unavailable;
                checking += item.hdStatus == HDStatus::Checking;
                unknown += hasVideo && item.hdStatus == HDStatus::Unknown;
                // A rule of the model: once a post has a video address its status has left Unknown
                // for good, because receiving the address starts the check.
                QVERIFY(!item.videoURL || item.hdStatus != HDStatus::Unknown);
            }
            QCOMPARE(vm->videoCount(), withVideo);
            QCOMPARE(vm->hdVideoCount(), hd);
            QCOMPARE(vm->sdOnlyCount(), sdOnly);
            QCOMPARE(vm->hdCheckingCount(), checking);
            QCOMPARE(vm->hdUnknownCount(), unknown);
            const QStringList order = vm->detectionOrder();
            QCOMPARE(order.size(), vm->detectedItems().size());
            for (const QString &id : order)
                QVERIFY(vm->detectedItems().contains(id));
            // Equal size, known ids and no duplicates together mean that the order lists each
            // detected post exactly once.
            QCOMPARE(QSet<QString>(order.cbegin(), order.cend()).size(), order.size());
        }
    }

    // The toolbar's line as the page's posts arrive and their HD checks answer.
    void detectedSummary()
    {
        QCOMPARE(styled(vm->detectedSummary()), QStringList{"Scroll the page to detect media...||"});
        vm->itemDetected("still", image("still"), std::nullopt, false);
        // Without a video the line ends after the images; there is no "0 videos".
        QCOMPARE(texts(vm->detectedSummary()), QStringList{"1 images"});
        vm->itemDetected("marked", image("marked"), std::nullopt, true);  // a video not loaded yet
        // The marked post has the status Unknown, yet the line counts it as checking, since its
        // video is still to come.
        QCOMPARE(styled(vm->detectedSummary()),
                 (QStringList{"2 images||", "\u00b7||secondary", "1 videos||", "(1 checking)||secondary"}));
        detectSDOnly({{"sd", video(uuid1)}});
        vm->itemDetected("hd", image("hd"), video(uuid2), false);
        vm->itemDetected("waiting", image("waiting"), video(uuid3), false);
        // Each post counts as an image, so there are five. The videos are all but "still".
        // Checking covers hd and waiting, whose answers are out, and marked, whose address is.
        QCOMPARE(texts(vm->detectedSummary()),
                 (QStringList{"5 images", "\u00b7", "4 videos", "(1 SD, 3 checking)"}));
        vm->hdCheckCompleted("hd", true);
        vm->hdCheckCompleted("waiting", true);
        vm->itemDetected("marked", image("marked"), video(uuid1), false);
        vm->hdCheckCompleted("marked", false);
        // Two posts answered with HD, and sd and marked have SD only. The checking part is left
        // out now that its count is zero.
        QCOMPARE(texts(vm->detectedSummary()), (QStringList{"5 images", "\u00b7", "4 videos", "(2 HD, 2 SD)"}));
    }

    void upscaleSummaryFollowsTheRun()
    {
        detectSDOnly({{"a", video(uuid1)}, {"b", video(uuid2)}, {"c", video(uuid3)}});
        QSignalSpy changes(vm, &GrokImportViewModel::upscaleItemsChanged);
        vm->prepareUpscaleSheet();
        QCOMPARE(styled(vm->upscaleSummary()), (QStringList{"3 videos||", "3 pending|clock|secondary"}));
        QCOMPARE(vm->upscalePendingCount(), 3);
        // Holds the first script open, so the run stays at its first item and the counts below do
        // not depend on timing.
        page->holdEvaluations = true;
        vm->runUpscaleRequests();
        QCOMPARE(texts(vm->upscaleSummary()), (QStringList{"3 videos", "1 sending...", "2 pending"}));
        vm->upscaleCompleted(uuid1, true);
        // The second request has not been sent yet. Its answer is taken all the same, because
        // answers are matched by video id and not by the step the run is at.
        vm->upscaleCompleted(uuid2, false);
        QCOMPARE(styled(vm->upscaleSummary()),
                 (QStringList{"3 videos||", "1 sent|checkmark.circle.fill|green", "1 failed|xmark.circle.fill|red",
                              "1 pending|clock|secondary"}));
        QCOMPARE(vm->upscaleSentCount(), 1);
        QCOMPARE(vm->upscalePendingCount(), 1);
        // At least one change each for the new list, the first item being sent and the two
        // answers.
        QVERIFY(changes.count() >= 4);
    }

    // Refresh: the posts and runs go, the overrides stay, the page loads
    // again and gets the overrides once more a second later.
    void refreshKeepsTheOverrides()
    {
        detectSDOnly({{"a", video(uuid1)}});
        vm->setShowBrowseGallery(true);
        vm->setVideoOverrides({"a fox", 10, std::nullopt});
        vm->setVideoOverridesEnabled(true);
        // Empties the record, so the scripts seen from here on come after the refresh.
        page->scripts.clear();

        vm->refresh();
        QCOMPARE(page->reloads, 1);
        QVERIFY(vm->detectedItems().isEmpty());
        QVERIFY(!vm->showBrowseGallery());
        QCOMPARE(vm->videoOverrides(), (VideoGenOverrides{"a fox", 10, std::nullopt}));
        QVERIFY(vm->videoOverridesEnabled());
        QVERIFY(page->scripts.isEmpty());  // nothing is pushed at once: the old page is going
        // Half of the delay is well before the push is due, so an early push would show up in the
        // next line.
        QTest::qWait(int(GrokImportViewModel::refreshPushDelay.count() / 2));
        QVERIFY(page->scripts.isEmpty());
        QTRY_COMPARE(page->scripts.size(), 1);
        QCOMPARE(page->scripts.first(), PageScript::videoOverrides("a fox", 10, std::nullopt));

        // Without a page nothing breaks, and a view model gone before the push is fine.
        auto *alone = new GrokImportViewModel;
        // This model was never given a page, so refresh() has nothing to reload.
        alone->refresh();
        delete alone;
        // Waits past the push delay, so that a timer still pointing to the deleted model would
        // fire inside this test.
        QTest::qWait(int(GrokImportViewModel::refreshPushDelay.count()) + 100);
    }

    void upscaleSheetTakesUpscalableSDOnlyPosts()
    {
        // "no-uuid" has "clip" where the video id belongs and "upper" has its id in capitals;
        // neither yields an upscale request. The two posts added below are left out for their
        // status, one being HD and the other still checking.
        detectSDOnly({{"plain", video(uuid1)},
                      {"no-uuid", QUrl("https://assets.example/users/u/clip/generated_video.mp4")},
                      {"upper", video(uuid3.toUpper())},
                      {"second", video(uuid3)}});
        vm->itemDetected("hd", image("hd"), video(uuid2), false);
        vm->hdCheckCompleted("hd", true);
        vm->itemDetected("checking", image("checking"), video(uuid2), false);

        // Checks after each change that the list model's signals fit its rows, and reports a
        // violation as a test failure.
        QAbstractItemModelTester tester(vm->upscaleItemModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        vm->prepareUpscaleSheet();
        // The two remaining posts keep the order in which they were detected, and their ids come
        // from the video addresses.
        QCOMPARE(vm->upscaleItems(), (QList<UpscaleItem>{{"plain", uuid1, UpscaleItemStatus::Pending},
                                                         {"second", uuid3, UpscaleItemStatus::Pending}}));
        QVERIFY(vm->showUpscaleSheet());
        QCOMPARE(vm->upscaleItemModel()->data(vm->upscaleItemModel()->index(1), UpscaleItemListModel::VideoIdRole),
                 QVariant(uuid3));
    }

    void upscaleRunSendsEachRequestOnce()
    {
        detectSDOnly({{"a", video(uuid1)}, {"b", video(uuid2)}, {"c", video(uuid3)}});
        vm->prepareUpscaleSheet();
        // Attached after the sheet is ready, so what it watches here are the status changes of
        // single rows during the run.
        QAbstractItemModelTester tester(vm->upscaleItemModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        page->holdEvaluations = true;

        vm->runUpscaleRequests();
        vm->runUpscaleRequests();  // a second start during the run is ignored
        QVERIFY(vm->isUpscaling());
        QCOMPARE(page->scripts, QStringList{PageScript::requestUpscale(uuid1)});
        QCOMPARE(vm->upscaleItems()[0].status, UpscaleItemStatus::Requesting);
        QCOMPARE(vm->upscaleItems()[1].status, UpscaleItemStatus::Pending);

        // Answers are handled between the steps of the run.
        vm->upscaleCompleted(uuid1, true);
        // The first script is still held, so the status follows the answer and doesn't wait for
        // the run to move on.
        QCOMPARE(vm->upscaleItems()[0].status, UpscaleItemStatus::Success);

        page->release();
        // Gives the run time to continue after the release. The pause between requests has to be
        // longer than these 100 ms, or the next check would find two scripts.
        QTest::qWait(100);
        QCOMPARE(page->scripts.size(), 1);  // the pause comes first
        QTRY_COMPARE(page->scripts.size(), 2);
        // A start in the middle is ignored as well. Were it accepted, more than three scripts
        // would reach the page.
        vm->runUpscaleRequests();
        page->release();
        QTRY_COMPARE(page->scripts.size(), 3);
        page->release();
        QTRY_VERIFY(!vm->isUpscaling());
        QCOMPARE(page->scripts, (QStringList{PageScript::requestUpscale(uuid1), PageScript::requestUpscale(uuid2),
                                             PageScript::requestUpscale(uuid3)}));
        // Unanswered requests stay requesting.
        QCOMPARE(vm->upscaleItems()[1].status, UpscaleItemStatus::Requesting);
        QCOMPARE(vm->upscaleItems()[2].status, UpscaleItemStatus::Requesting);

        // Nothing is pending any more: a new run sends nothing.
        vm->runUpscaleRequests();
        // The run may end a turn of the event loop later, so the test waits for it before counting
        // the scripts.
        QTRY_VERIFY(!vm->isUpscaling());
        QCOMPARE(page->scripts.size(), 3);
    }

    void upscaleRunNeedsThePage()
    {
        detectSDOnly({{"a", video(uuid1)}});
        vm->prepareUpscaleSheet();
        // The model is not told that its page is gone and has to notice this before it uses the
        // page again.
        delete page;
        // cleanup() deletes this pointer too, so it must not keep the old address.
        page = nullptr;
        vm->runUpscaleRequests();
        QVERIFY(!vm->isUpscaling());
        // No request could be sent, so the item stays Pending and a later run with a page can
        // still pick it up.
        QCOMPARE(vm->upscaleItems()[0].status, UpscaleItemStatus::Pending);
    }

    // A sheet prepared again during a run replaces its list; the old run
    // stops there and the new list waits for its own start.
    void newSheetStopsTheOldRun()
    {
        detectSDOnly({{"a", video(uuid1)}, {"b", video(uuid2)}});
        vm->prepareUpscaleSheet();
        page->holdEvaluations = true;
        vm->runUpscaleRequests();
        // Comes while the first request of the old list is held; the run counts as over at once,
        // not when the script returns.
        vm->prepareUpscaleSheet();
        QVERIFY(!vm->isUpscaling());
        page->release();
        // Two pauses are more than the old run would need for its next request, so a single script
        // afterwards means that it has stopped.
        QTest::qWait(2 * GrokImportViewModel::requestPause.count());
        QCOMPARE(page->scripts.size(), 1);
        // The new list starts afresh: the post is Pending again although the old run had already
        // sent its request.
        QCOMPARE(vm->upscaleItems()[0].status, UpscaleItemStatus::Pending);

        vm->runUpscaleRequests();
        QVERIFY(vm->isUpscaling());
        // The second script asks for uuid1 once more, since the new list knows nothing of the
        // earlier request.
        QCOMPARE(page->scripts.size(), 2);
        QCOMPARE(page->scripts.last(), PageScript::requestUpscale(uuid1));
    }

    void answersReachTheBrowseGallery()
    {
        detectSDOnly({{"a", video(uuid1)}});
        vm->prepareUpscaleSheet();
        QList<std::pair<QString, bool>> upscales, unlikes;
        vm->onUpscaleResult = [&](const QString &id, bool ok) { upscales << std::pair(id, ok); };
        vm->onUnlikeResult = [&](const QString &id, bool ok) { unlikes << std::pair(id, ok); };

        // An id that no row has changes no status, but the callback still receives it: the relay
        // doesn't depend on the sheet.
        vm->upscaleCompleted("ffffffff-0000-4000-8000-000000000000", true);  // in no item
        QCOMPARE(vm->upscaleItems()[0].status, UpscaleItemStatus::Pending);
        vm->upscaleCompleted(uuid1, false);
        QCOMPARE(vm->upscaleItems()[0].status, UpscaleItemStatus::Failed);
        vm->unlikeCompleted("a", true);
        QCOMPARE(upscales, (QList<std::pair<QString, bool>>{{"ffffffff-0000-4000-8000-000000000000", true},
                                                            {uuid1, false}}));
        QCOMPARE(unlikes, (QList<std::pair<QString, bool>>{{"a", true}}));

        vm->onUpscaleResult = nullptr;
        vm->onUnlikeResult = nullptr;
        // The callbacks are empty functions now, and calling one unchecked would throw.
        vm->upscaleCompleted(uuid1, true);  // nobody registered: still fine
        vm->unlikeCompleted("a", false);
    }

    void recheckAfterUpscales()
    {
        detectSDOnly({{"a", video(uuid1)}, {"b", video(uuid2)}});
        vm->prepareUpscaleSheet();
        vm->upscaleCompleted(uuid1, true);
        vm->upscaleCompleted(uuid2, false);
        // Removes the two checks made during detection, so the list shows what recheckHD() asks
        // for.
        checks.clear();

        vm->recheckHD();
        QVERIFY(vm->isRechecking());
        QCOMPARE(vm->recheckFoundCount(), 0);
        QCOMPARE(vm->detectedItems().value("a").hdStatus, HDStatus::Checking);
        // b's upscale failed, so there is no reason to expect an HD version, and it keeps its old
        // answer.
        QCOMPARE(vm->detectedItems().value("b").hdStatus, HDStatus::Unavailable);
        QCOMPARE(checks, (QList<HDCheck>{{"a", video(uuid1).toString(QUrl::FullyEncoded)}}));

        // b becomes HD, but the found count takes only posts that were Checking, and the re-check
        // goes on because a has no answer yet.
        vm->hdCheckCompleted("b", true);  // b was not being checked
        QCOMPARE(vm->recheckFoundCount(), 0);
        QVERIFY(vm->isRechecking());  // a is still checking
        vm->hdCheckCompleted("a", true);
        QCOMPARE(vm->recheckFoundCount(), 1);
        QVERIFY(!vm->isRechecking());

        // A new sheet clears the re-check.
        vm->hdCheckCompleted("a", false);  // a later check found no HD for a after all
        // The line above took a back to Unavailable. Without it a would count as HD already and
        // this re-check would have nothing to ask.
        vm->recheckHD();
        QVERIFY(vm->isRechecking());
        vm->prepareUpscaleSheet();
        QVERIFY(!vm->isRechecking());
        QCOMPARE(vm->recheckFoundCount(), 0);

        // No successful upscale: nothing happens.
        checks.clear();
        // The new sheet holds a as Pending. A re-check looks for successful rows on the current
        // sheet, and the success on the old one no longer counts.
        vm->recheckHD();
        QVERIFY(!vm->isRechecking());
        QVERIFY(checks.isEmpty());
    }

    // Only a post that was being checked and is found now counts: a second
    // "available" for it, or one for a post already HD, does not; the
    // sheet's row of a found post says so.
    void recheckCountsEachFoundPostOnce()
    {
        detectSDOnly({{"a", video(uuid1)}, {"b", video(uuid2)}, {"c", video(uuid3)}});
        vm->prepareUpscaleSheet();
        for (const QString &id : {uuid1, uuid2, uuid3})
            vm->upscaleCompleted(id, true);
        // c is HD before the re-check starts, so recheckHD() asks for a and b only.
        vm->hdCheckCompleted("c", true);  // c's HD came before the recheck
        vm->recheckHD();
        QVERIFY(vm->isRechecking());
        vm->hdCheckCompleted("a", true);
        vm->hdCheckCompleted("a", true);
        vm->hdCheckCompleted("c", true);
        // Of three "available" answers one counts: the first for a. The second finds a already HD,
        // and c was not being checked.
        QCOMPARE(vm->recheckFoundCount(), 1);
        QVERIFY(vm->isRechecking());  // b is still being checked
        vm->hdCheckCompleted("b", false);
        QVERIFY(!vm->isRechecking());
        QCOMPARE(vm->recheckFoundCount(), 1);
        QList<bool> found;
        for (const UpscaleItem &item : vm->upscaleItems())
            found << item.hdAvailable;
        // The rows follow the posts' status and not the count: c is marked although it was not
        // counted as found.
        QCOMPARE(found, (QList<bool>{true, false, true}));

        // Every upscaled post is HD by now but b: with b's answer out too,
        // a recheck that asks nothing does not wait for an answer.
        vm->hdCheckCompleted("b", true);
        vm->recheckHD();
        // With nothing to ask there would be no answer to end the re-check, so it must not begin;
        // the found count still goes back to 0.
        QVERIFY(!vm->isRechecking());
        QCOMPARE(vm->recheckFoundCount(), 0);
    }

    void overridesScript_data()
    {
        // An invalid QVariant stands for a value that is not set, and such a value is left out of
        // the script.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QVariant>("length");
        QTest::addColumn<QVariant>("ratio");
        QTest::addColumn<QString>("script");
        const QString null = "window.grokVideoOverrides = null;";
        QTest::newRow("off") << false << "cat" << QVariant(6) << QVariant("16:9") << null;
        QTest::newRow("on, nothing set") << true << "" << QVariant() << QVariant() << null;
        // Each of the three characters would break the quoted string or change its meaning: the
        // quote gets a backslash, the line feed becomes \n and the backslash is doubled.
        QTest::newRow("quote, line feed, backslash")
            << true << "it's\nfine \\ ok" << QVariant() << QVariant()
            << "window.grokVideoOverrides = { prompt: 'it\\'s\\nfine \\\\ ok' };";
        QTest::newRow("length") << true << "" << QVariant(10) << QVariant()
                                << "window.grokVideoOverrides = { videoLength: 10 };";
        QTest::newRow("all") << true << "a cat" << QVariant(6) << QVariant("9:16")
                             << "window.grokVideoOverrides = { prompt: 'a cat', videoLength: 6, aspectRatio: '9:16' };";
        // Unescaped, this text would close the string and the object and run x = 1 as code.
        // Escaped, it remains one odd ratio, which overridesScript() confirms by looking at x.
        QTest::newRow("ratio escaped") << true << "" << QVariant() << QVariant("1:1'}; x = 1; ({'")
                                       << "window.grokVideoOverrides = { aspectRatio: '1:1\\'}; x = 1; ({\\'' };";
    }
    void overridesScript()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, prompt);
        QFETCH(QVariant, length);
        QFETCH(QVariant, ratio);
        QFETCH(QString, script);
        vm->setVideoOverridesEnabled(enabled);
        vm->setOverridePrompt(prompt);
        vm->setOverrideVideoLength(length);
        vm->setOverrideAspectRatio(ratio);
        vm->pushOverridesToWeb();
        // Exactly one script: the four setters send nothing by themselves, and the push sends
        // everything at once.
        QCOMPARE(page->scripts, QStringList{script});

        // The page reads back exactly the texts, and nothing else runs.
        QJSEngine engine;
        // Stands in for the browser: a plain object as window, and x as a witness that turns to 1
        // if text from a value is run as code.
        engine.evaluate("var window = {}; var x = 0;");
        const QJSValue result = engine.evaluate(script);
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QCOMPARE(engine.globalObject().property("x").toInt(), 0);
        const QJSValue overrides = engine.evaluate("window.grokVideoOverrides");
        // Here window.grokVideoOverrides is null and has no properties to compare.
        if (script.endsWith("null;"))
            return;
        // An empty prompt is left out and not sent as an empty string, so the page can tell "not
        // set" by undefined.
        QCOMPARE(overrides.property("prompt").isUndefined(), prompt.isEmpty());
        if (!prompt.isEmpty())
            QCOMPARE(overrides.property("prompt").toString(), prompt);
        if (ratio.isValid())
            QCOMPARE(overrides.property("aspectRatio").toString(), ratio.toString());
    }

    void overridesNeedThePage()
    {
        vm->setVideoOverridesEnabled(true);
        vm->setWebView(nullptr);
        vm->pushOverridesToWeb();
        QVERIFY(page->scripts.isEmpty());
    }

    void overrideProperties()
    {
        QSignalSpy changed(vm, &GrokImportViewModel::videoOverridesChanged);
        vm->setOverrideVideoLength(8);
        // Setting the same length twice gives one signal.
        vm->setOverrideVideoLength(8);
        QCOMPARE(vm->videoOverrides().videoLength, 8);
        QCOMPARE(changed.count(), 1);
        // An invalid QVariant is how QML's undefined arrives, and it clears the length.
        QVERIFY(vm->setProperty("overrideVideoLength", QVariant()));
        QCOMPARE(vm->videoOverrides().videoLength, std::nullopt);
        QVERIFY(vm->setProperty("overrideAspectRatio", "4:3"));
        QCOMPARE(vm->property("overrideAspectRatio"), QVariant("4:3"));
        // One signal each for the length 8, its removal and the ratio.
        QCOMPARE(changed.count(), 3);
    }

    // Each message starts its own timer; the first to fire clears the note,
    // even when a later message replaced it: two messages 3 s apart leave
    // the second note for 2 s only.
    void interceptionNoteClearedByTheFirstTimer()
    {
        // Counts three changes in the end: the first note, its replacement and the one clearing.
        QSignalSpy changed(vm, &GrokImportViewModel::lastInterceptionInfoChanged);
        vm->videoGenIntercepted({"prompt"});
        QCOMPARE(vm->lastInterceptionInfo(), QString("Modified: prompt"));
        QTest::qWait(3000);
        vm->videoGenIntercepted({"videoLength", "aspectRatio"});
        QCOMPARE(vm->property("lastInterceptionInfo").toString(), QString("Modified: videoLength, aspectRatio"));
        // About 4.5 s after the first message its timer has not fired yet, and the second note is
        // still there.
        QTest::qWait(1500);
        QVERIFY(vm->lastInterceptionInfo());
        // The note has to go by about 6 s. The first timer does that at about 5 s; the second
        // message's own timer would come at about 8 s, too late for this check.
        QTRY_VERIFY_WITH_TIMEOUT(!vm->lastInterceptionInfo(), 1500);
        // For QML a missing note reads as an empty string, not as an undefined value.
        QCOMPARE(vm->property("lastInterceptionInfo").toString(), QString());
        QCOMPARE(changed.count(), 3);
    }

    void resetKeepsThePageAndTheRecheck()
    {
        detectSDOnly({{"a", video(uuid1)}});
        vm->prepareUpscaleSheet();
        vm->upscaleCompleted(uuid1, true);
        // Moves a back to Checking, which is why the second sheet below lists b alone.
        vm->recheckHD();
        vm->setDownloadState(DownloadState::downloading(0, 4));
        vm->setShowBrowseGallery(true);
        vm->onUnlikeResult = [](const QString &, bool) {};
        vm->onUpscaleResult = [](const QString &, bool) {};
        vm->setVideoOverrides({"p", 6, "16:9"});
        vm->setVideoOverridesEnabled(true);
        vm->videoGenIntercepted({"prompt"});
        page->holdEvaluations = true;
        detectSDOnly({{"b", video(uuid2)}});
        // Replaces the first sheet and ends its re-check, so isRechecking() is false before
        // reset() is called.
        vm->prepareUpscaleSheet();
        vm->runUpscaleRequests();
        vm->recheckHD();  // nothing succeeded on this sheet: no change

        vm->reset();
        QVERIFY(vm->detectedItems().isEmpty());
        QVERIFY(vm->detectionOrder().isEmpty());
        QCOMPARE(vm->videoCount(), 0);
        QCOMPARE(vm->downloadState(), DownloadState::idle());
        QVERIFY(!vm->showBrowseGallery());
        // reset() drops the two callbacks of the browse gallery but keeps the page and its HD
        // check callback, so detection can go on at once.
        QVERIFY(!vm->onUnlikeResult);
        QVERIFY(!vm->onUpscaleResult);
        QVERIFY(vm->upscaleItems().isEmpty());
        QVERIFY(!vm->isUpscaling());
        QVERIFY(!vm->showUpscaleSheet());
        QCOMPARE(vm->videoOverrides(), VideoGenOverrides{});
        QVERIFY(!vm->videoOverridesEnabled());
        QVERIFY(!vm->lastInterceptionInfo());
        QCOMPARE(vm->webView(), page);
        QVERIFY(vm->onTriggerHDCheck);
        QCOMPARE(vm->isRechecking(), false);  // cleared by the second sheet, not by reset

        // The run of the discarded list does not go on.
        const int sent = int(page->scripts.size());
        // Finishes the script held since before the reset. A run still alive would go on from
        // here, and the wait gives it time to show.
        page->release();
        QTest::qWait(2 * GrokImportViewModel::requestPause.count());
        QCOMPARE(page->scripts.size(), sent);
    }

    void resetLeavesARecheckRunning()
    {
        detectSDOnly({{"a", video(uuid1)}});
        vm->prepareUpscaleSheet();
        vm->upscaleCompleted(uuid1, true);
        vm->recheckHD();
        QVERIFY(vm->isRechecking());
        vm->reset();
        // The posts are gone, but the state of the re-check is not part of what reset() clears; a
        // new sheet clears it.
        QVERIFY(vm->isRechecking());
        QCOMPARE(vm->recheckFoundCount(), 0);
    }

    // What the import screens will bind to.
    void qmlSeesTheState()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The properties bind to the model, so they update by its change signals. A missing or
        // misnamed signal would leave an old value in one of the comparisons below.
        component.setData(R"(
            import QtQml
            import Lumivane
            QtObject {
                required property GrokImportViewModel vm
                readonly property int videos: vm.videoCount
                readonly property bool downloading: vm.downloadState.kind === Grok.Downloading
                readonly property int total: vm.downloadState.total
                readonly property bool lengthKept: vm.overrideVideoLength === undefined
                readonly property int upscaleRows: vm.upscaleItems.count
                function setLength(seconds) { vm.overrideVideoLength = seconds }
                function keepLength() { vm.overrideVideoLength = undefined }
            })",
                          QUrl());
        // vm is a required property and must be given at creation; otherwise the object is not
        // created and root is null.
        std::unique_ptr<QObject> root(component.createWithInitialProperties({{"vm", QVariant::fromValue(vm)}}));
        QVERIFY2(root, qPrintable(component.errorString()));

        QVERIFY(root->property("lengthKept").toBool());
        vm->itemDetected("a", image("a"), video(uuid1), false);
        vm->hdCheckCompleted("a", false);
        vm->prepareUpscaleSheet();
        vm->setDownloadState(DownloadState::downloading(0, 7));
        QCOMPARE(root->property("videos").toInt(), 1);
        QCOMPARE(root->property("upscaleRows").toInt(), 1);
        QVERIFY(root->property("downloading").toBool());
        QCOMPARE(root->property("total").toInt(), 7);
        // A parameter without a type in a QML function is a QVariant, and the call by name has to
        // pass exactly that.
        QMetaObject::invokeMethod(root.get(), "setLength", Q_ARG(QVariant, 10));
        QCOMPARE(vm->videoOverrides().videoLength, 10);
        QVERIFY(!root->property("lengthKept").toBool());
        // Assigning undefined in QML arrives as an invalid value and clears the length in the
        // model.
        QMetaObject::invokeMethod(root.get(), "keepLength");
        QCOMPARE(vm->videoOverrides().videoLength, std::nullopt);
    }

    void fieldsNotifyOnlyOnChange()
    {
        QSignalSpy gallery(vm, &GrokImportViewModel::showBrowseGalleryChanged);
        QSignalSpy download(vm, &GrokImportViewModel::downloadStateChanged);
        vm->setShowBrowseGallery(true);
        vm->setShowBrowseGallery(true);
        vm->setDownloadState(DownloadState::complete(3));
        vm->setDownloadState(DownloadState::complete(3));
        // The way through the property is checked too: a state of another kind counts as a change,
        // so this is the second signal after complete(3).
        QVERIFY(vm->setProperty("downloadState", QVariant::fromValue(DownloadState::downloading(1, 3))));
        QCOMPARE(gallery.count(), 1);
        QCOMPARE(download.count(), 2);
        QCOMPARE(vm->downloadState().total, 3);
    }
};

QTEST_GUILESS_MAIN(TestGrokImport)
#include "tst_grokimport.moc"
