// The gallery screen's rules without a window: auto-preview of the most
// recently selected videos, taps in both playback modes, the stop button,
// selection-mode changes, stepping through the detail overlay, and the
// overlay's video file.

#include "app/galleryviewstate.h"
#include "gallery/libraryviewmodel.h"
#include "store/databaseservice.h"
#include "store/settingsviewmodel.h"
#include "testsupport.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// Drives a GalleryViewState by calls alone and reads the outcome back from its properties. Qt Test
// runs init before every test function, so each one starts from a new database file in a new
// temporary folder, with no selection, setting or playback carried over. The items go from the
// database into the library view model, the settings view model connects to the same database, and
// the state is handed both. Tests change settings and selection mode on those two models, and
// taps, selection toggles and overlay steps go to the state.
class TestGalleryRules : public QObject
{
    Q_OBJECT

private slots:
    // Leaves five items with upper-case ids, V1 to V4 and IMG, all loaded before a test starts.
    // Anything a test does not set stays at its default, which some tests rely on.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_db = *DatabaseService::open(m_tmp->filePath(DatabaseService::fileName));
        QList<MediaItem> items;
        // One day per item, in list order: v1 gets 2025-01-01 and img 2025-01-05. The overlay test
        // depends on these dates for its newest-first order.
        int day = 1;
        for (const char *name : {"v1", "v2", "v3", "v4", "img"}) {
            MediaItem m = makeItem(name, QStringLiteral("2025-01-0%1T00:00:00Z").arg(day++));
            m.setId(QString(name).toUpper());
            // Only the names starting with v become videos, so img has neither a video path nor
            // the video flag.
            if (m.filename().startsWith('v')) {
                m.setVideoPath(m.filename() + ".mp4");
                m.hasVideo = true;
                m.setVideoSize(10);
            }
            items << m;
        }
        await(m_db->setMedia(items));
        m_gallery = std::make_unique<LibraryViewModel>();
        m_gallery->connect(m_db);
        // The list fills some time after connect, so this waits until all five items are there;
        // the tests look items up by id straight away.
        QTRY_COMPARE(m_gallery->items().size(), 5);
        m_settings = std::make_unique<SettingsViewModel>();
        QCoro::waitFor(m_settings->connect(m_db));
        m_state = std::make_unique<GalleryViewState>();
        m_state->setGallery(m_gallery.get());
        m_state->setSettings(m_settings.get());
    }

    void autoPreviewKeepsTheMostRecentVideos()
    {
        m_settings->set("autoPreviewOnSelect", true);
        m_settings->set("autoPreviewMaxCount", 3);
        m_gallery->setSelectionMode(true);
        // With a limit of 3, the fourth selection pushes out the oldest preview: V1, V2, V3
        // becomes V2, V3, V4. V1 stays selected, hence the four selected ids below.
        for (const char *id : {"V1", "V2", "V3", "V4"})
            m_state->toggleSelection(id);
        QCOMPARE(m_state->autoPreviewIds(), QStringList({"V2", "V3", "V4"}));
        QVERIFY(!m_state->isPlayingInline("V1"));
        QCOMPARE(m_gallery->selectedIds().size(), 4);

        // V1 is still selected but does not come back into the freed place.
        m_state->toggleSelection("V3");  // deselected: stops
        QCOMPARE(m_state->autoPreviewIds(), QStringList({"V2", "V4"}));
        m_state->toggleSelection("IMG");  // an image starts nothing
        QCOMPARE(m_state->autoPreviewIds(), QStringList({"V2", "V4"}));

        m_state->stopInline("V4");  // the stop button keeps the selection
        QCOMPARE(m_state->autoPreviewIds(), QStringList({"V2"}));
        QVERIFY(m_gallery->isSelected("V4"));

        m_gallery->setSelectionMode(false);  // leaving selection mode stops the previews
        QVERIFY(m_state->autoPreviewIds().isEmpty());
    }

    void autoPreviewOffStartsNothing()
    {
        // No setting is written here, so this also checks that auto-preview is off by default.
        m_gallery->setSelectionMode(true);
        m_state->toggleSelection("V1");
        QVERIFY(m_gallery->isSelected("V1"));
        QVERIFY(m_state->autoPreviewIds().isEmpty());
    }

    void tapsByPlaybackMode()
    {
        // Modal: every tap opens the overlay.
        m_state->tap("V1");
        QCOMPARE(m_state->selectedItemId(), QStringLiteral("V1"));
        m_state->closeItem();

        // Inline: a video plays in place, a second tap stops it, another moves
        // playback there; an image opens the overlay.
        m_settings->set("videoPlaybackMode", int(VideoPlaybackMode::inline_));
        m_state->tap("V1");
        QCOMPARE(m_state->inlinePlayingId(), QStringLiteral("V1"));
        QVERIFY(m_state->selectedItemId().isEmpty());
        m_state->tap("V2");
        QCOMPARE(m_state->inlinePlayingId(), QStringLiteral("V2"));
        m_state->tap("V2");
        QVERIFY(m_state->inlinePlayingId().isEmpty());
        m_state->tap("IMG");
        QCOMPARE(m_state->selectedItemId(), QStringLiteral("IMG"));
        m_state->closeItem();

        // In selection mode a tap does nothing, and entering it stops playback.
        m_state->tap("V1");
        // V1 is playing inline at this point, so the empty id below comes from the mode change.
        m_gallery->setSelectionMode(true);
        QVERIFY(m_state->inlinePlayingId().isEmpty());
        m_state->tap("V3");
        QVERIFY(m_state->inlinePlayingId().isEmpty());
        QVERIFY(m_state->selectedItemId().isEmpty());
    }

    void detailOverlayStepsWithoutWrapping()
    {
        // Newest first: img, v4, v3, v2, v1.
        m_state->openItem("IMG");
        QCOMPARE(m_state->position(), QStringLiteral("1 / 5"));
        QCOMPARE(m_state->selectedItemData().value("filename").toString(), QStringLiteral("img"));
        QVERIFY(!m_state->hasPrevious());
        m_state->previous();
        QCOMPARE(m_state->selectedItemId(), QStringLiteral("IMG"));
        m_state->next();
        QCOMPARE(m_state->selectedItemId(), QStringLiteral("V4"));
        // The ends are reached from their neighbours.
        m_state->openItem("V2");
        QVERIFY(m_state->hasNext());
        m_state->next();
        QCOMPARE(m_state->selectedItemId(), QStringLiteral("V1"));
        m_state->openItem("V4");
        QVERIFY(m_state->hasPrevious());
        m_state->previous();
        QCOMPARE(m_state->selectedItemId(), QStringLiteral("IMG"));
        m_state->openItem("V1");
        QCOMPARE(m_state->position(), QStringLiteral("5 / 5"));
        QVERIFY(!m_state->hasNext());
        m_state->next();
        QCOMPARE(m_state->selectedItemId(), QStringLiteral("V1"));
        // Made after the steps above, so it counts only the signal from closing.
        QSignalSpy closed(m_state.get(), &GalleryViewState::selectedItemChanged);
        m_state->closeItem();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!m_state->hasNext() && !m_state->hasPrevious());
    }

    void detailVideoOnlyWhenTheFileIsThere()
    {
        // An empty file is enough: the URL depends on the file being there, not on the size of 10
        // stored with the item.
        QFile video(m_tmp->filePath("v2.mp4"));
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.close();
        m_state->openItem("V2");
        QVERIFY(m_state->detailVideoUrl().isEmpty());  // no library folder yet

        QSignalSpy changed(m_state.get(), &GalleryViewState::selectedItemChanged);
        // V2 stays open while the folder changes, so selectedItemChanged has to be sent for the
        // video URL to be read again.
        m_state->setFolderUrl(QUrl::fromLocalFile(m_tmp->path()));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_state->detailVideoUrl(), QUrl::fromLocalFile(m_tmp->filePath("v2.mp4")));
        m_state->openItem("V1");  // its file is missing
        QVERIFY(m_state->detailVideoUrl().isEmpty());
        m_state->openItem("IMG");
        QVERIFY(m_state->detailVideoUrl().isEmpty());
    }

private:
    // Members are destroyed in reverse order: the state goes before the two models it points to,
    // and the folder goes last, after the database kept in it.
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::shared_ptr<DatabaseService> m_db;
    std::unique_ptr<LibraryViewModel> m_gallery;
    std::unique_ptr<SettingsViewModel> m_settings;
    std::unique_ptr<GalleryViewState> m_state;
};

QTEST_GUILESS_MAIN(TestGalleryRules)
#include "tst_galleryrules.moc"
