// Moving items between libraries on real folders: files, tags and hidden
// flags carried over, name clashes, videos, a target never used before,
// failures that leave the source alone, and the move dialog's logic.

#include "library/librarymanager.h"
#include "library/moveitems.h"
#include "store/databaseservice.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// Moves items between two libraries on real temporary folders, then checks files, database rows
// and returned counts on both sides. Each test starts from a source and a target that init()
// builds and indexes. m_db is the source's database; the target's is opened by path where a test
// looks into it. Moves are waited for in place, except in the dialog test, which polls the state
// of a MoveSession.
Q_DECLARE_METATYPE(MoveResult)

class TestMoveItems : public QObject
{
    Q_OBJECT

private slots:
    // The order of the two addLibrary() calls matters: the library added last is the active one,
    // and targetLibrary() takes the first in the list.
    void init()
    {
        // Assigning the new folder also deletes the previous test's, after cleanup() has let go of
        // the database and the manager.
        m_tmp = std::make_unique<QTemporaryDir>();
        m_source = m_tmp->filePath("source");
        m_target = m_tmp->filePath("target");
        QVERIFY(QDir().mkpath(m_source) && QDir().mkpath(m_target));
        writeFile(m_source, "a.png", "image a", 3600);
        writeFile(m_source, "a.mp4", "video a", 3600);
        writeFile(m_source, "b.jpg", "image b", 7200);
        writeFile(m_source, "c.png", "image c", 60);
        m_manager = std::make_unique<LibraryManager>(m_tmp->filePath("support"));
        QVERIFY(m_manager->addLibrary("target", m_target));
        QVERIFY(m_manager->addLibrary("source", m_source));  // active
        // The scan runs in the background, so the count is polled. Four files make three rows,
        // because a.mp4 belongs to the item of a.png.
        QTRY_COMPARE(await(m_manager->database()->getAllMedia()).size(), 3);
        m_db = m_manager->database();
    }

    void cleanup()
    {
        m_db.reset();
        m_manager.reset();
    }

    void moveWithTagsHiddenAndVideo()
    {
        // Snapshots from before the changes: a supplies the old id and file date for the checks
        // below, while the move gets a freshly read item("a") that carries the hidden flag.
        const MediaItem a = item("a"), b = item("b");
        await(m_db->bulkUpdateTags({a.id()}, TagAction::add, {"x", "y"}));
        await(m_db->updateMediaItem(a.id(), true));
        const QDateTime aDate = QFileInfo(m_source + "/a.png").lastModified();

        // Right after the activation's scan, inside the source scanner's
        // cooldown: the move's own rescan still runs.
        const Result<MoveResult> result = QCoro::waitFor(m_manager->moveItems({item("a"), b}, targetLibrary()));
        QVERIFY(result);
        // Two items moved, none skipped. The middle 2 goes with a's two tags; untagged c gives 0
        // there in moveDialog().
        QCOMPARE(*result, (MoveResult{2, 2, 0}));

        // The target holds the files, the same bytes and dates, indexed with
        // their tags and flags (new ids).
        QCOMPARE(readAll(m_target + "/a.png"), QByteArray("image a"));
        QCOMPARE(readAll(m_target + "/a.mp4"), QByteArray("video a"));
        QCOMPARE(QFileInfo(m_target + "/a.png").lastModified(), aDate);
        auto target = *DatabaseService::open(m_target + "/.image-library.db");
        const QList<MediaItem> rows = await(target->getAllMedia());
        QCOMPARE(rows.size(), 2);
        const MediaItem moved = *std::find_if(rows.begin(), rows.end(), [](auto &m) { return m.filename() == "a"; });
        QVERIFY(moved.id() != a.id());
        QVERIFY(moved.hidden);
        QCOMPARE(moved.videoPath(), QStringLiteral("a.mp4"));
        QCOMPARE(moved.fileDate(), a.fileDate());
        QCOMPARE(await(target->getTagsForMedia(moved.id())), QStringList({"x", "y"}));

        // The source lost the files, then the rows and their tags.
        QVERIFY(!QFile::exists(m_source + "/a.png") && !QFile::exists(m_source + "/a.mp4"));
        QVERIFY(!QFile::exists(m_source + "/b.jpg"));
        QCOMPARE(await(m_db->getAllMedia()).size(), 1);  // by the move's rescan, not the watcher
        QVERIFY(await(m_db->getAllTags()).isEmpty());
        QCOMPARE(m_manager->activeLibrary()->name, QStringLiteral("source"));  // still active
    }

    // A taken image name is not an error: the move succeeds and counts one skipped item, the
    // target keeps its own bytes, and the source keeps both file and row.
    void nameClashIsSkipped()
    {
        writeFile(m_target, "c.png", "already there");
        const Result<MoveResult> result = QCoro::waitFor(m_manager->moveItems({item("c")}, targetLibrary()));
        QVERIFY(result);
        QCOMPARE(*result, (MoveResult{0, 0, 1}));
        QCOMPARE(readAll(m_target + "/c.png"), QByteArray("already there"));
        QVERIFY(QFile::exists(m_source + "/c.png"));
        QCOMPARE(await(m_db->getAllMedia()).size(), 3);
    }

    // The source's video may go only if the target holds the same bytes: "video a" is what init()
    // wrote, "another video" is not.
    void videoTheTargetAlreadyHasIsKept_data()
    {
        QTest::addColumn<QByteArray>("inTarget");
        QTest::addColumn<bool>("sourceVideoDeleted");
        QTest::newRow("a different file of that name") << QByteArray("another video") << false;
        QTest::newRow("the same bytes") << QByteArray("video a") << true;
    }

    void videoTheTargetAlreadyHasIsKept()
    {
        // The video was not copied, so deleting the source would lose it.
        QFETCH(QByteArray, inTarget);
        QFETCH(bool, sourceVideoDeleted);
        writeFile(m_target, "a.mp4", inTarget);
        const Result<MoveResult> result = QCoro::waitFor(m_manager->moveItems({item("a")}, targetLibrary()));
        QVERIFY(result);
        // The item moves although a.mp4 is taken, because its image name a.png is still free in
        // the target.
        QCOMPARE(result->moved, 1);
        QVERIFY(!QFile::exists(m_source + "/a.png"));
        QCOMPARE(QFile::exists(m_source + "/a.mp4"), !sourceVideoDeleted);
        QCOMPARE(readAll(m_target + "/a.mp4"), inTarget);
    }

    void videoMissingInTheSourceIsNoError()
    {
        QVERIFY(QFile::remove(m_source + "/a.mp4"));
        const Result<MoveResult> result = QCoro::waitFor(m_manager->moveItems({item("a")}, targetLibrary()));
        QVERIFY(result);
        QCOMPARE(result->moved, 1);
        QVERIFY(!QFile::exists(m_target + "/a.mp4"));
    }

    void targetNeverUsedBefore()
    {
        const QString fresh = m_tmp->filePath("fresh");
        QVERIFY(QDir().mkpath(fresh));
        // This library was never passed to addLibrary(), so the move has just this value and its
        // path to work with, and the database file has to be created on the way.
        const Library never{"NEVER", "fresh", fresh, std::nullopt, std::nullopt};
        const Result<MoveResult> result = QCoro::waitFor(m_manager->moveItems({item("c")}, never));
        QVERIFY(result);
        QCOMPARE(result->moved, 1);
        QVERIFY(QFile::exists(fresh + "/.image-library.db"));
        QCOMPARE(await((*DatabaseService::open(fresh + "/.image-library.db"))->getAllMedia()).size(), 1);
    }

    // Pins the order of a move: copy the files, write the target's rows, delete from the source
    // last. A failure while copying therefore costs the source nothing.
    void failedCopyLeavesTheSourceAlone()
    {
        // The second item's image is gone from the source: the first copy
        // stays in the target, nothing is deleted, no database is written.
        const MediaItem a = item("a"), b = item("b");
        // b was read while its file still existed, because a rescan after the removal could drop
        // its row.
        QVERIFY(QFile::remove(m_source + "/b.jpg"));
        const Result<MoveResult> result = QCoro::waitFor(m_manager->moveItems({a, b}, targetLibrary()));
        QVERIFY(!result);
        QCOMPARE(result.error().domain, QStringLiteral("FileSystem"));
        QVERIFY(QFile::exists(m_target + "/a.png"));
        QVERIFY(QFile::exists(m_source + "/a.png") && QFile::exists(m_source + "/a.mp4"));
        QVERIFY(await((*DatabaseService::open(m_target + "/.image-library.db"))->getAllMedia()).isEmpty());
        // No half-written leftovers: the database and a's two copies.
        QCOMPARE(QDir(m_target).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({".image-library.db", "a.mp4", "a.png"}));

        // A target folder that is gone fails the same way.
        const Library gone{"GONE", "gone", m_tmp->filePath("gone"), std::nullopt, std::nullopt};
        QVERIFY(!QCoro::waitFor(m_manager->moveItems({item("c")}, gone)));
        QVERIFY(QFile::exists(m_source + "/c.png"));
    }

    void noActiveLibraryAndNothingToMove()
    {
        QCOMPARE(*QCoro::waitFor(m_manager->moveItems({}, targetLibrary())), MoveResult{});
        m_manager->removeLibrary(m_manager->activeLibrary()->id);
        // The target does not become active in the source's place. m_db is the test's own share,
        // so item() can still query it after the library is removed.
        const Result<MoveResult> result = QCoro::waitFor(m_manager->moveItems({item("a")}, targetLibrary()));
        QVERIFY(!result);
        QCOMPARE(result.error(), (Error{"LibraryManager", 1, "No active library"}));
    }

    void moveDialog()
    {
        MoveSession session(m_manager.get(), {item("c")});
        QCOMPARE(session.otherLibraries().size(), 1);
        QCOMPARE(session.otherLibraries().first().name, QStringLiteral("target"));
        QCOMPARE(session.state().kind, MoveState::Kind::picking);

        session.performMove();  // no target chosen: nothing
        QCOMPARE(session.state().kind, MoveState::Kind::picking);
        session.setTargetId(m_manager->activeLibrary()->id);  // not among the others
        session.performMove();
        QCOMPARE(session.state().kind, MoveState::Kind::picking);

        session.setTargetId(targetLibrary().id);
        session.performMove();
        // The moving state is set before performMove() returns, so it is compared directly; the
        // end comes later and is polled.
        QCOMPARE(session.state().kind, MoveState::Kind::moving);
        QCOMPARE(session.state().total, 1);
        QTRY_COMPARE(session.state().kind, MoveState::Kind::done);
        QCOMPARE(session.state().result, (MoveResult{1, 0, 0}));

        // A c.png left in the target could count as a name clash, which is a skip and not the
        // error wanted here.
        QVERIFY(QFile::remove(m_target + "/c.png"));
        MoveSession failing(m_manager.get(), {item("c")});  // its file is gone now
        failing.setTargetId(targetLibrary().id);
        failing.performMove();
        QTRY_COMPARE(failing.state().kind, MoveState::Kind::error);
        QVERIFY(!failing.state().message.isEmpty());
    }

private:
    // Reads the rows afresh on each call and matches the name without extension. If no row
    // matches, as for c once it has moved, the caller gets an item from makeItem() instead.
    MediaItem item(const QString &filename)
    {
        for (const MediaItem &m : await(m_db->getAllMedia()))
            if (m.filename() == filename)
                return m;
        return makeItem(filename);
    }
    // Holds because init() adds the target first, and still holds once the source is removed.
    Library targetLibrary() const { return m_manager->libraries().first(); }
    // A file that cannot be opened reads as empty. The contents expected in these tests are not
    // empty, so a missing file fails the comparison.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared first and so destroyed last, after the manager and the database that work inside
    // the folder.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_source, m_target;
    std::unique_ptr<LibraryManager> m_manager;
    std::shared_ptr<DatabaseService> m_db;
};

QTEST_GUILESS_MAIN(TestMoveItems)
#include "tst_moveitems.moc"
