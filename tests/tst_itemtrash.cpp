// Moving a library's items to the trash and undoing it, on a real library
// folder with real pictures, its real index and the user's trash in a
// temporary home: files and rows go and come back with the same ids, tags
// and hidden flags; failures leave everything as it was; the undo offer's
// life; and scans held off while files and rows change.

#include "gallery/itemtrash.h"
#include "gallery/libraryviewmodel.h"
#include "library/filewatcher.h"
#include "library/librarymanager.h"
#include "library/scannerservice.h"
#include "store/databaseservice.h"
#include "testsupport.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoroFuture>
#include <QImage>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace testsupport;

namespace {

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// A small real JPEG, dated a minute ago (a scan passes over younger files).
void writeJpeg(const QString &folder, const QString &name, QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QDir(folder).filePath(name);
    QVERIFY(image.save(path, "JPG"));
    setAge(path, 60);
}

// Every media and tag row of the index at `path`, each column as text: the
// library as a whole, to compare before and after.
QStringList tableRows(const QString &path)
{
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
    QStringList rows;
    for (const char *sql : {"SELECT * FROM media ORDER BY id", "SELECT * FROM tags ORDER BY mediaId, tag"}) {
        SQLite::Statement query(db, sql);
        while (query.executeStep()) {
            QStringList columns;
            for (int i = 0; i < query.getColumnCount(); ++i)
                columns << (query.getColumn(i).isNull() ? QStringLiteral("NULL")
                                                        : QString::fromStdString(query.getColumn(i).getString()));
            rows << columns.join(QLatin1Char('|'));
        }
    }
    return rows;
}

void execSql(const QString &path, const char *sql)
{
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
    db.exec(sql);
}

// A read-only view of `source` at `folder` (a bind mount), for the length of
// a test. Needs root.
struct ReadOnlyView
{
    ReadOnlyView(const QString &source, QString folder)
        : folder(std::move(folder))
    {
        mounted = QDir().mkpath(this->folder)
                  && QProcess::execute("mount", {"--bind", source, this->folder}) == 0;
        if (mounted && QProcess::execute("mount", {"-o", "remount,bind,ro", this->folder}) != 0) {
            QProcess::execute("umount", {this->folder});
            mounted = false;
        }
    }
    ~ReadOnlyView()
    {
        if (mounted)
            QProcess::execute("umount", {"-l", folder});
    }
    const QString folder;
    bool mounted = false;
};

} // namespace

class TestItemTrash : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        qputenv("HOME", QFile::encodeName(m_tmp->filePath("home")));
        m_data = m_tmp->filePath("home/.local/share");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data));
        m_folder = m_tmp->filePath("library");
        QVERIFY(QDir().mkpath(m_folder));
        m_manager = std::make_unique<LibraryManager>(m_tmp->filePath("support"));
        m_viewModel = std::make_unique<LibraryViewModel>();
        m_trash = std::make_unique<ItemTrash>(m_manager.get(), m_viewModel.get());
    }

    void cleanup()
    {
        m_trash.reset();
        m_viewModel.reset();
        m_manager.reset();
        m_tmp.reset();
    }

    // a (tagged, with a video), b (hidden) and c, indexed; a's tag rows
    // carry dates of their own, which no restore could make up.
    void openLibrary(const QString &folder)
    {
        writeJpeg(folder, "a.jpg", Qt::red);
        writeFile(folder, "a.mp4", "video a");
        writeJpeg(folder, "b.jpg", Qt::green);
        writeJpeg(folder, "c.jpg", Qt::blue);
        activate("library", folder);
        await(m_manager->database()->bulkUpdateTags({id("a")}, TagAction::add, {"cat", "sky"}));
        execSql(indexPath(), "UPDATE tags SET createdAt = '2024-01-02T03:04:05Z', updatedAt = '2024-05-06T07:08:09Z'");
        QVERIFY(await(m_manager->database()->updateMediaItem(id("b"), true)));
        QTRY_VERIFY(m_viewModel->item(id("b")) && m_viewModel->item(id("b"))->hidden);
    }

    void trashAndUndo()
    {
        openLibrary(m_folder);
        const QStringList before = tableRows(indexPath());
        const QString a = id("a"), b = id("b");
        QCOMPARE(m_trash->describe({a, b, "no such id"}),
                 (QVariantMap{{"items", 2}, {"files", 3}}));  // a's image and video, b's image
        m_viewModel->setSelectedIds({a, b});

        const QByteArray trashLog = captureStdout([&] { QCoro::waitFor(m_trash->trash({a, b})); });
        QCOMPARE(m_trash->errorMessage(), QString());
        QVERIFY(trashLog.contains("Trash: moved 2 items (3 files) to the trash"));

        // In the trash as file managers read it; gone from the folder and the index.
        QCOMPARE(entries(m_data + "/Trash/files"), QStringList({"a.jpg", "a.mp4", "b.jpg"}));
        QCOMPARE(entries(m_data + "/Trash/info"),
                 QStringList({"a.jpg.trashinfo", "a.mp4.trashinfo", "b.jpg.trashinfo"}));
        QVERIFY(fileBytes(m_data + "/Trash/info/a.mp4.trashinfo")
                    .contains("\nPath=" + QFile::encodeName(m_folder + "/a.mp4").toPercentEncoding("/") + "\n"));
        QCOMPARE(entries(m_folder), QStringList({"c.jpg"}));
        QCOMPARE(names(), QStringList({"c"}));
        QVERIFY(await(m_manager->database()->getAllTags()).isEmpty());
        QTRY_COMPARE(m_viewModel->itemCount(), 1);
        QVERIFY(m_viewModel->selectedIds().isEmpty());
        QVERIFY(m_trash->canUndo());
        QCOMPARE(m_trash->undoMessage(), QStringLiteral("Moved 2 items to the Trash."));
        QVERIFY(!m_trash->busy());

        // The library exactly as it was: ids, dates, hidden flag, tag rows.
        const QByteArray undoLog = captureStdout([&] { QCoro::waitFor(m_trash->restore()); });
        QCOMPARE(m_trash->errorMessage(), QString());
        QVERIFY(undoLog.contains("Trash: restored 2 items"));
        QCOMPARE(tableRows(indexPath()), before);
        QCOMPARE(fileBytes(m_folder + "/a.mp4"), QByteArray("video a"));
        QCOMPARE(entries(m_data + "/Trash/files"), QStringList());
        QCOMPARE(entries(m_data + "/Trash/info"), QStringList());
        QVERIFY(!m_trash->canUndo());
        QCOMPARE(m_trash->undoMessage(), QString());
        QTRY_COMPARE(m_viewModel->itemCount(), 3);

        // A scan finds the files of rows it knows: the ids stay.
        QVERIFY(awaitResult(m_manager->scanner()->scanNow()));
        QCOMPARE(tableRows(indexPath()), before);
    }

    void aNewTrashReplacesTheUndo()
    {
        openLibrary(m_folder);
        QCoro::waitFor(m_trash->trash({id("a")}));
        const QString c = id("c");
        QSignalSpy canUndo(m_trash.get(), &ItemTrash::canUndoChanged);
        QCoro::waitFor(m_trash->trash({c}));
        QCOMPARE(m_trash->undoMessage(), QStringLiteral("Moved 1 item to the Trash."));
        QCOMPARE(canUndo.size(), 0);  // offered all along

        QCoro::waitFor(m_trash->restore());
        QCOMPARE(names(), QStringList({"b", "c"}));
        QCOMPARE(id("c"), c);
        QCOMPARE(entries(m_data + "/Trash/files"), QStringList({"a.jpg", "a.mp4"}));
    }

    // Nothing is moved and nothing changes in the index when a file cannot
    // go to the trash; the error names it and says why.
    void fileThatCannotBeTrashed_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("read-only folder")
            << "read-only" << QStringLiteral("Cannot move “a.jpg” to the trash: the folder is read-only.");
        QTest::newRow("drive without a usable trash")
            << "no trash" << QStringLiteral("Cannot move “a.jpg” to the trash: the trash folder on its drive cannot be used.");
    }

    void fileThatCannotBeTrashed()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        // A drive of its own, so that the files' trash is not the home one.
        Tmpfs drive(m_tmp->filePath("drive"));
        if (!drive.mounted)
            QSKIP("mounting a tmpfs needs root");
        openLibrary(drive.folder);
        std::optional<ReadOnlyView> view;
        QString folder = drive.folder;
        if (fault == "read-only") {
            // The same library seen through a read-only mount: its index
            // opens for reading.
            view.emplace(drive.folder, m_tmp->filePath("read-only"));
            if (!view->mounted)
                QSKIP("a read-only bind mount needs root");
            folder = view->folder;
            activate("read-only", folder);
        } else {
            writeFile(drive.folder, ".Trash-" + QString::number(::getuid()), "not a folder");
        }
        const QStringList rows = tableRows(indexPath());
        const QStringList files = entries(folder);

        const QByteArray log = captureStdout([&] { QCoro::waitFor(m_trash->trash({id("a")})); });
        QCOMPARE(m_trash->errorMessage(), error);
        QVERIFY(log.contains("Trash: cannot move 1 item to the trash: " + error.toUtf8()));
        QVERIFY(!m_trash->canUndo() && !m_trash->busy());
        QCOMPARE(entries(folder), files);
        QCOMPARE(tableRows(indexPath()), rows);
        QCOMPARE(entries(m_data + "/Trash/files"), QStringList());
        QVERIFY(!QFileInfo::exists(drive.folder + "/.Trash-" + QString::number(::getuid()) + "/files"));

        m_trash->dismissError();
        QCOMPARE(m_trash->errorMessage(), QString());
    }

    void rowsThatCannotBeDeletedPutTheFilesBack()
    {
        openLibrary(m_folder);
        const QStringList rows = tableRows(indexPath());
        // Another program holds the index's write lock past the busy timeout.
        SQLite::Database other(QFile::encodeName(indexPath()).toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        QCoro::waitFor(m_trash->trash({id("a")}));
        other.exec("ROLLBACK");

        QVERIFY2(m_trash->errorMessage().startsWith("The items could not be removed from the library (database is "
                                                    "locked), so their files were put back."),
                 qPrintable(m_trash->errorMessage()));
        QVERIFY(!m_trash->canUndo());
        QCOMPARE(entries(m_folder), QStringList({"a.jpg", "a.mp4", "b.jpg", "c.jpg"}));
        QCOMPARE(entries(m_data + "/Trash/files"), QStringList());
        QCOMPARE(entries(m_data + "/Trash/info"), QStringList());
        QCOMPARE(tableRows(indexPath()), rows);
    }

    void undoWhenANameWasTakenMeanwhile()
    {
        openLibrary(m_folder);
        const QString b = id("b");
        QCoro::waitFor(m_trash->trash({id("a"), b}));
        writeJpeg(m_folder, "a.jpg", Qt::yellow);  // a new picture of that name
        const QByteArray newPicture = fileBytes(m_folder + "/a.jpg");

        QCoro::waitFor(m_trash->restore());
        QCOMPARE(m_trash->errorMessage(),
                 QStringLiteral("Cannot restore “a.jpg”: another file of that name is in its folder now; it stays in "
                                "the trash."));
        QCOMPARE(fileBytes(m_folder + "/a.jpg"), newPicture);
        QCOMPARE(entries(m_data + "/Trash/files"), QStringList({"a.jpg"}));
        QCOMPARE(entries(m_data + "/Trash/info"), QStringList({"a.jpg.trashinfo"}));
        // b is back as it was; a's old row is not, its image being in the trash.
        const std::optional<MediaItem> row = await(m_manager->database()->getMedia(b));
        QVERIFY(row && row->hidden);
        QVERIFY(QFile::exists(m_folder + "/b.jpg") && QFile::exists(m_folder + "/a.mp4"));
        QVERIFY(await(m_manager->database()->getAllTags()).isEmpty());
        QVERIFY(!m_trash->canUndo());
    }

    void undoIsWithdrawn_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("its time ran out") << "time";
        QTest::newRow("another library opened") << "library";
        QTest::newRow("dismissed") << "dismiss";
    }

    void undoIsWithdrawn()
    {
        QFETCH(QString, by);
        openLibrary(m_folder);
        m_trash->setUndoWindow(by == "time" ? std::chrono::milliseconds(50) : std::chrono::milliseconds(60000));
        QCoro::waitFor(m_trash->trash({id("a")}));
        QVERIFY(m_trash->canUndo());
        QSignalSpy canUndo(m_trash.get(), &ItemTrash::canUndoChanged);
        QSignalSpy message(m_trash.get(), &ItemTrash::undoMessageChanged);
        if (by == "library") {
            const QString other = m_tmp->filePath("other");
            QVERIFY(QDir().mkpath(other));
            activate("other", other);
            m_manager->activateLibraryWithId(m_manager->libraries().first().id);  // and back
        } else if (by == "dismiss") {
            m_trash->dismissUndo();
        }
        QTRY_VERIFY(!m_trash->canUndo());
        QCOMPARE(canUndo.size(), 1);
        QCOMPARE(message.size(), 1);
        QCOMPARE(m_trash->undoMessage(), QString());

        QCoro::waitFor(m_trash->restore());  // nothing to undo
        QCOMPARE(entries(m_data + "/Trash/files"), QStringList({"a.jpg", "a.mp4"}));
        QVERIFY(!QFile::exists(m_folder + "/a.jpg"));
    }

    // While a hold lasts no scan runs: a scan asked for does nothing and asks
    // to be followed up, one that must run waits; a hold waits for a running
    // scan to end.
    void scansAreHeldOff()
    {
        writeJpeg(m_folder, "a.jpg", Qt::red);
        auto database = *DatabaseService::open(m_tmp->filePath("index.db"));
        auto scanner = std::make_shared<ScannerService>(m_folder, database);

        std::unique_ptr<ScanHold> hold = scanner->holdScans();
        QVERIFY(hold->granted().isFinished());
        QCOMPARE(*awaitResult(scanner->scan()), ScanResult{});
        QVERIFY(scanner->followUpDelay());
        QFuture<Result<ScanResult>> waiting = scanner->scanNow();
        QTest::qWait(200);
        QVERIFY(!waiting.isFinished());
        QVERIFY(await(database->getAllMedia()).isEmpty());
        hold.reset();
        QCOMPARE(*awaitResult(waiting), (ScanResult{1, 1, 0}));

        std::atomic<bool> first = true;
        QSemaphore paused, resume;
        scanner->setBetweenReadAndWrite([&] {
            if (!first.exchange(false))
                return;
            paused.release();
            resume.acquire();
        });
        QFuture<Result<ScanResult>> running = scanner->scanNow();
        QVERIFY(paused.tryAcquire(1, 5000));
        hold = scanner->holdScans();
        std::unique_ptr<ScanHold> gaveUp = scanner->holdScans();
        std::unique_ptr<ScanHold> next = scanner->holdScans();
        QTest::qWait(100);
        QVERIFY(!hold->granted().isFinished());
        resume.release();
        QVERIFY(awaitResult(running));
        hold->granted().waitForFinished();
        gaveUp.reset();  // before its turn: the one after it gets the gate
        QTest::qWait(100);
        QVERIFY(!next->granted().isFinished());  // one hold at a time
        hold.reset();
        next->granted().waitForFinished();
        next.reset();
        QVERIFY(awaitResult(scanner->scanNow()));
    }

    // An undo asked for while a scan runs waits for it: that scan read the
    // rows and the folder while the items were in the trash.
    void undoWaitsForARunningScan()
    {
        openLibrary(m_folder);
        const QStringList before = tableRows(indexPath());
        QCoro::waitFor(m_trash->trash({id("a")}));
        // Only the scan started here runs from now on.
        m_manager->fileWatcher()->stop();
        const std::shared_ptr<ScannerService> scanner = m_manager->scanner();
        QTRY_VERIFY(!scanner->isScanning());
        QSemaphore paused, resume;
        scanner->setBetweenReadAndWrite([&] {
            paused.release();
            resume.acquire();
        });
        QFuture<Result<ScanResult>> scan = scanner->scanNow();
        QVERIFY(paused.tryAcquire(1, 5000));
        QCoro::Task<> undo = m_trash->restore();
        QTest::qWait(200);
        QVERIFY(m_trash->busy());
        QVERIFY(!QFile::exists(m_folder + "/a.jpg"));
        resume.release();
        QCoro::waitFor(std::move(undo));
        QVERIFY(awaitResult(scan));
        scanner->setBetweenReadAndWrite({});
        QCOMPARE(m_trash->errorMessage(), QString());
        QCOMPARE(tableRows(indexPath()), before);
    }

    // A row that took the restored file's name (a scan that found the file
    // back first gave it a new id) gives way to the row put back.
    void restoreReplacesARowOfTheSameName()
    {
        openLibrary(m_folder);
        const std::shared_ptr<DatabaseService> database = m_manager->database();
        const QStringList before = tableRows(indexPath());
        const QList<RemovedMedia> removed = await(database->deleteMedia({id("a"), id("b")}));
        QCOMPARE(removed.size(), 2);
        QCOMPARE(removed.first().tags.size(), 2);
        QVERIFY(awaitResult(m_manager->scanner()->scanNow()));
        QVERIFY(id("a") != removed.first().item.id());  // indexed anew

        QVERIFY(awaitResult(database->restoreMedia(removed)));
        QCOMPARE(tableRows(indexPath()), before);
    }

private:
    void activate(const QString &name, const QString &folder)
    {
        QVERIFY(m_manager->addLibrary(name, folder));
        m_viewModel->connect(m_manager->database());
        QTRY_COMPARE(m_viewModel->itemCount(), int(QDir(folder).entryList({"*.jpg"}, QDir::Files).size()));
    }
    QString indexPath() const { return m_manager->database()->path(); }
    QString id(const QString &filename) const
    {
        for (const MediaItem &m : await(m_manager->database()->getAllMedia()))
            if (m.filename() == filename)
                return m.id();
        return {};
    }
    QStringList names() const
    {
        QStringList out;
        for (const MediaItem &m : await(m_manager->database()->getAllMedia()))
            out << m.filename();
        out.sort();
        return out;
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_data;    // XDG_DATA_HOME
    QString m_folder;  // the library, on the home trash's file system
    std::unique_ptr<LibraryManager> m_manager;
    std::unique_ptr<LibraryViewModel> m_viewModel;
    std::unique_ptr<ItemTrash> m_trash;
};

QTEST_GUILESS_MAIN(TestItemTrash)
#include "tst_itemtrash.moc"
