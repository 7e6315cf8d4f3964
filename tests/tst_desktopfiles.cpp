// The gallery's desktop file operations on a real library folder: opening
// files, the file manager asked over a private D-Bus (and the folder opened
// when it does not answer), the clipboard's file formats, and files dropped
// into the library (name clashes, pairs, folders, failures, cancelling).

#include "app/desktopfiles.h"
#include "gallery/libraryviewmodel.h"
#include "library/dropimport.h"
#include "library/librarymanager.h"
#include "testsupport.h"

#include <QClipboard>
#include <QDBusConnection>
#include <memory>
#include <QDBusContext>
#include <QDBusError>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace testsupport;

namespace {

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// A stand-in for the desktop's file manager on the bus.
class FakeFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    enum class Answer { shows, fails, never };
    Answer answer = Answer::shows;
    // One entry for each call received, holding the URIs in the order they were sent.
    QList<QStringList> shown;

public slots:
    // Exported as a D-Bus method through ExportAllSlots, under the interface named in the class
    // info. Name and parameter types form the method that callers look up, so the unused startupId
    // has to stay.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
        // For Answer::shows neither branch runs, and QtDBus sends the empty success reply itself
        // once the slot returns. It would do the same for Answer::never if the reply were not
        // declared delayed.
        if (answer == Answer::fails)
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show these"));
        else if (answer == Answer::never)
            setDelayedReply(true);  // and no reply ever comes
    }
};

} // namespace

// Every test gets a fresh library on disk, indexed by a real LibraryManager and seen through a
// LibraryViewModel, with a DesktopFiles on top. Its URL opener is replaced by one that only
// records, so no program is started. The private bus is the one thing shared by all tests; those
// that need it open their own named connections to it.
class TestDesktopFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A private bus for the file manager stand-in.
        m_bus = std::make_unique<PrivateBus>();
        m_busAddress = m_bus->address();
        // When initTestCase fails, Qt Test runs none of the test functions, so without a bus the
        // failure shows here and not as a series of timeouts.
        QVERIFY(!m_busAddress.isEmpty());
    }

    void cleanupTestCase() { m_bus.reset(); }

    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_library = m_tmp->filePath("library");
        m_drop = m_tmp->filePath("drop");
        QVERIFY(QDir().mkpath(m_library) && QDir().mkpath(m_drop));
        // Six files make five items, as a.jpg and a.mp4 share a stem and form one item with image
        // and video. The other names are chosen to clash with the files dropped later, or to need
        // escaping in a URL.
        writeFile(m_library, "a.jpg", "old a image", 3600);
        writeFile(m_library, "a.mp4", "old a video", 3600);
        writeFile(m_library, "b c é.png", "b image", 3600);
        writeFile(m_library, "sunset (2).jpg", "old sunset", 3600);
        writeFile(m_library, "c.png", "old c", 3600);
        writeFile(m_library, "d.png", "old d", 3600);
        m_manager = std::make_unique<LibraryManager>(m_tmp->filePath("support"));
        QVERIFY(m_manager->addLibrary("library", m_library));
        m_items = std::make_unique<LibraryViewModel>();
        m_items->connect(m_manager->database());
        // The scan runs in the background, and the tests look their ids up by name, so none may
        // begin before all five items are listed.
        QTRY_COMPARE(m_items->items().size(), 5);
        m_opened.clear();
        m_openerWorks = true;
        // A QDBusConnection with an empty name is not connected, so by default the tests have no
        // file manager to ask.
        m_files = makeFiles(QDBusConnection(QString()));
    }

    void cleanup()
    {
        // Taken down from the top: m_files holds plain pointers to the manager and the view model,
        // and the view model is connected to the manager's database. The folder goes last, when
        // nothing uses it any more.
        m_files.reset();
        m_items.reset();
        m_manager.reset();
        m_tmp.reset();
    }

    void openUsesTheDefaultProgram_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("fileGone");
        QTest::addColumn<bool>("openerWorks");
        QTest::addColumn<QString>("opened");  // file name, or empty when nothing was opened
        QTest::addColumn<QString>("error");
        QTest::newRow("image") << "a" << false << false << true << "a.jpg" << "";
        QTest::newRow("video") << "a" << true << false << true << "a.mp4" << "";
        QTest::newRow("name with spaces and accents") << "b c é" << false << false << true << "b c é.png" << "";
        // The opener is asked and refuses, so the URL is recorded and the error is shown as well.
        QTest::newRow("no program for it")
            << "a" << false << false << false << "a.jpg" << "Could not open “a.jpg”: no program is set for this kind of file.";
        // For a missing file the opener must not be asked at all, hence the empty "opened" column.
        // The same holds for the next row, where the item has an image only.
        QTest::newRow("file gone") << "a" << false << true << true << ""
                                   << "Could not open “a.jpg”: the file no longer exists.";
        QTest::newRow("no video") << "b c é" << true << false << true << "" << "“b c é.png” has no video.";
    }

    void openUsesTheDefaultProgram()
    {
        QFETCH(QString, item);
        QFETCH(bool, video);
        QFETCH(bool, fileGone);
        QFETCH(bool, openerWorks);
        QFETCH(QString, opened);
        QFETCH(QString, error);
        m_openerWorks = openerWorks;
        const QString id = idOf(item);
        // Gone from the folder, not yet from the index (no event has run since).
        if (fileGone)
            QVERIFY(QFile::remove(m_library + "/a.jpg"));
        if (video)
            m_files->openVideo(id);
        else
            m_files->open(id);
        // Comparing the whole list also catches a second call, for instance opening the image as
        // well as the video.
        QCOMPARE(m_opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{fileUrl(m_library + u'/' + opened)});
        QCOMPARE(m_files->errorMessage(), error);
        m_files->dismissError();
        QCOMPARE(m_files->errorMessage(), QString());
    }

    void clipboardHoldsTheFiles()
    {
        // Each item's image then its video; an unknown id adds nothing.
        const QString library = QString::fromUtf8(QFile::encodeName(m_library));
        const QStringList paths{m_library + "/a.jpg", m_library + "/a.mp4", m_library + "/b c é.png"};
        // The expected bytes are written out by hand: a space becomes %20, and é becomes the two
        // UTF-8 bytes %C3%A9.
        const QList<QByteArray> uris{"file://" + library.toUtf8() + "/a.jpg", "file://" + library.toUtf8() + "/a.mp4",
                                     "file://" + library.toUtf8() + "/b%20c%20%C3%A9.png"};
        // The unknown id stands between two good ones, so it must neither end the list early nor
        // cause an error.
        const QStringList ids{idOf("a"), "no such id", idOf("b c é")};
        QCOMPARE(m_files->filesOf(ids), paths);
        QVariantList urls;
        for (const QByteArray &uri : uris)
            urls.append(QUrl::fromEncoded(uri));
        QCOMPARE(m_files->fileUrls(ids), urls);

        m_files->copy(ids);
        QCOMPARE(m_files->errorMessage(), QString());
        // Read back as another program would ask for it, format by format.
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        // The formats differ in their line ends. In text/uri-list each line ends with CRLF, the
        // last one too. The GNOME format begins with the action "copy" and puts plain newlines
        // between the entries, with none at the end.
        QCOMPARE(data->data("text/uri-list"), uris.join("\r\n") + "\r\n");
        QCOMPARE(data->data("x-special/gnome-copied-files"), "copy\n" + uris.join('\n'));
        QCOMPARE(data->text(), paths.join('\n'));

        // An error appears only when no id at all leads to a file.
        m_files->copy({"no such id"});
        QCOMPARE(m_files->errorMessage(),
                 QStringLiteral("Could not copy the files: they are no longer in the library's folder."));
    }

    void showInFolderAsksTheFileManager()
    {
        QDBusConnection service = QDBusConnection::connectToBus(m_busAddress, "fileManager");
        FakeFileManager fileManager;
        QVERIFY(service.registerService(DesktopFiles::fileManagerService));
        QVERIFY(service.registerObject(DesktopFiles::fileManagerPath, &fileManager, QDBusConnection::ExportAllSlots));
        {
            const auto files = makeFiles(QDBusConnection::connectToBus(m_busAddress, "app"));
            files->showInFolder({idOf("a"), idOf("b c é")});
            // Asked, not waited for: the stand-in answers on this same thread.
            QVERIFY(fileManager.shown.isEmpty());
            QTRY_COMPARE(fileManager.shown.size(), 1);
            const QString folder = "file://" + m_library;
            QCOMPARE(fileManager.shown.first(),
                     QStringList({folder + "/a.jpg", folder + "/a.mp4", folder + "/b%20c%20%C3%A9.png"}));
            QTest::qWait(200);  // the answer arrives
            // After a successful answer the folder must not be opened too; that is kept for when
            // the file manager does not answer or answers with an error.
            QCOMPARE(m_opened, QList<QUrl>());
            QCOMPARE(files->errorMessage(), QString());
        }
        // Connection names are valid for the whole process, so they are given back here. The block
        // above has already ended the DesktopFiles that used "app".
        QDBusConnection::disconnectFromBus("app");
        QDBusConnection::disconnectFromBus("fileManager");
    }

    void showInFolderOpensTheFolderWithoutAFileManager_data()
    {
        QTest::addColumn<QString>("fileManager");
        QTest::addColumn<bool>("openerWorks");
        QTest::newRow("none on the bus") << "none" << true;
        QTest::newRow("answers an error") << "fails" << true;
        QTest::newRow("never answers") << "never" << true;
        QTest::newRow("no bus at all") << "no bus" << true;
        // The folder is still handed to the opener here, but its refusal has to end in an error
        // message.
        QTest::newRow("no program for folders either") << "none" << false;
    }

    void showInFolderOpensTheFolderWithoutAFileManager()
    {
        QFETCH(QString, fileManager);
        QFETCH(bool, openerWorks);
        m_openerWorks = openerWorks;
        // The row's name is part of both connection names, so no row picks up a connection
        // belonging to another.
        const QString serviceName = QStringLiteral("fileManager ") + QTest::currentDataTag();
        const QString appName = QStringLiteral("app ") + QTest::currentDataTag();
        // Declared outside the branch, because it has to outlive its registration on the bus and
        // its list is read in every row, empty where it was never registered.
        FakeFileManager stand;
        if (fileManager == "fails" || fileManager == "never") {
            // The local variable ends with this branch, but the named connection stays open until
            // disconnectFromBus below, so the service remains reachable.
            QDBusConnection service = QDBusConnection::connectToBus(m_busAddress, serviceName);
            stand.answer = fileManager == "fails" ? FakeFileManager::Answer::fails : FakeFileManager::Answer::never;
            QVERIFY(service.registerService(DesktopFiles::fileManagerService));
            QVERIFY(service.registerObject(DesktopFiles::fileManagerPath, &stand, QDBusConnection::ExportAllSlots));
        }
        {
            const auto files = makeFiles(fileManager == "no bus" ? QDBusConnection(QString())
                                                                 : QDBusConnection::connectToBus(m_busAddress, appName));
            // Short enough for the row that never answers to reach the fallback well within the
            // waiting time of QTRY_COMPARE.
            files->setShowTimeout(std::chrono::milliseconds(300));
            files->showInFolder({idOf("b c é")});
            QTRY_COMPARE(m_opened, QList<QUrl>{fileUrl(m_library)});
            QCOMPARE(stand.shown.size(), fileManager == "fails" || fileManager == "never" ? 1 : 0);
            QCOMPARE(files->errorMessage(),
                     openerWorks ? QString() : QStringLiteral("Could not show “library”: no program is set to open folders."));
        }
        QDBusConnection::disconnectFromBus(appName);
        QDBusConnection::disconnectFromBus(serviceName);
    }

    void dropCopiesMediaUnderFreeNames()
    {
        // Clashing names, a pair, a "-HD" video, a numbered name, a name the
        // scanner would merge with another image, a folder with a nested
        // image beside a text file, hidden files and a link back up, and a
        // file of the library itself.
        writeFile(m_drop, "a.jpg", "new a image", 5 * 3600);
        writeFile(m_drop, "a.mp4", "new a video", 5 * 3600);
        writeFile(m_drop, "sunset (2).jpg", "new sunset");
        // No file named c.jpg exists in the library, but c.png does, and the two would share the
        // stem "c". The copy therefore has to become "c (2).jpg".
        writeFile(m_drop, "c.jpg", "new c");
        writeFile(m_drop, "d.png", "new d");
        // d.png and d-HD.mp4 belong together, so both must get the same number, which goes before
        // the "-HD": "d (2).png" and "d (2)-HD.mp4".
        writeFile(m_drop, "d-HD.mp4", "new d video");
        const QString nested = m_drop + "/nested dir";
        QVERIFY(QDir().mkpath(nested + "/deeper") && QDir().mkpath(nested + "/.thumbnails"));
        writeFile(nested + "/deeper", "ünï cødé.webp", "nested image");
        writeFile(nested, "notes.txt", "not media");
        writeFile(nested, ".hidden.png", "hidden");
        writeFile(nested + "/.thumbnails", "x.jpg", "a thumbnail");
        // The link leads back to the drop folder that contains it; following it would walk in
        // circles.
        QVERIFY(QFile::link(m_drop, nested + "/loop"));
        // The list ends with a.jpg for a second time, which must not give a second copy. Seven
        // files remain to be copied: the pair a, sunset, c, the pair d and the nested image. The
        // library's own file is only counted as being there already.
        const QList<QUrl> urls{fileUrl(m_drop + "/a.jpg"),          fileUrl(m_drop + "/a.mp4"),
                               fileUrl(m_drop + "/sunset (2).jpg"), fileUrl(m_drop + "/c.jpg"),
                               fileUrl(m_drop + "/d.png"),          fileUrl(m_drop + "/d-HD.mp4"),
                               fileUrl(nested),                     fileUrl(m_library + "/b c é.png"),
                               fileUrl(m_drop + "/a.jpg")};

        {
            // The copy waits behind a task that holds the only worker thread,
            // so it is surely still running when the second drop comes.
            QThreadPool *pool = QThreadPool::globalInstance();
            // The pool is shared by the whole process, so its size is remembered, and the guard
            // below restores it even when a check leaves the block early.
            const int threads = pool->maxThreadCount();
            pool->setMaxThreadCount(1);
            // The semaphore starts with nothing to acquire, so the task holds the single worker
            // until the guard releases it.
            QSemaphore gate;
            pool->start([&gate] { gate.acquire(); });
            const auto reopen = qScopeGuard([&] {
                gate.release();
                pool->setMaxThreadCount(threads);
            });
            m_files->importDropped(urls);
            QVERIFY(m_files->importing());  // copied on a worker
            // The second drop is neither queued nor merged with the first: it only sets the
            // message, and the totals checked below remain those of a single drop.
            m_files->importDropped(urls);   // refused while that runs
            QCOMPARE(m_files->errorMessage(),
                     QStringLiteral("Files are still being copied into the library. Drop these again once it is done."));
        }
        QTRY_VERIFY(!m_files->importing());
        QCOMPARE(m_files->importMessage(), QStringLiteral("Copied 7 files into the library; 1 was in it already."));
        QCOMPARE(m_files->importDone(), 7);
        QCOMPARE(m_files->importTotal(), 7);

        const QStringList shown = QDir(m_library).entryList(QDir::Files, QDir::Name);
        // Six old files and seven new ones. "sunset (2).jpg" was taken, so its own number goes on
        // to 3 and no second one is added. The text file, the hidden image and the thumbnail are
        // absent.
        QCOMPARE(shown, QStringList({"a (2).jpg", "a (2).mp4", "a.jpg", "a.mp4", "b c é.png", "c (2).jpg", "c.png",
                                     "d (2)-HD.mp4", "d (2).png", "d.png", "sunset (2).jpg", "sunset (3).jpg",
                                     "ünï cødé.webp"}));
        // entryList above leaves out names that begin with a dot, so leftovers of the copying are
        // looked for separately.
        for (const QString &name : folderEntries(m_library))
            QVERIFY2(!name.startsWith(".lumivane-drop-"), qPrintable(name));
        QCOMPARE(fileBytes(m_library + "/a.jpg"), QByteArray("old a image"));
        QCOMPARE(fileBytes(m_library + "/a.mp4"), QByteArray("old a video"));
        QCOMPARE(fileBytes(m_library + "/a (2).jpg"), QByteArray("new a image"));
        QCOMPARE(fileBytes(m_library + "/a (2).mp4"), QByteArray("new a video"));
        QCOMPARE(fileBytes(m_library + "/sunset (3).jpg"), QByteArray("new sunset"));
        QCOMPARE(fileBytes(m_library + "/ünï cødé.webp"), QByteArray("nested image"));
        // A copy keeps the modification time of its source and does not take the time of copying.
        QCOMPARE(QFileInfo(m_library + "/a (2).jpg").lastModified(), QFileInfo(m_drop + "/a.jpg").lastModified());
        QCOMPARE(fileBytes(m_drop + "/a.jpg"), QByteArray("new a image"));  // the dropped files stay

        // The watcher indexes them, each copied pair as one item.
        QTRY_COMPARE_WITH_TIMEOUT(m_items->items().size(), 10, 15000);
        QCOMPARE(videoOf("a (2)"), QStringLiteral("a (2).mp4"));
        QCOMPARE(videoOf("d (2)"), QStringLiteral("d (2)-HD.mp4"));
        QCOMPARE(videoOf("a"), QStringLiteral("a.mp4"));
    }

    void dropWithFailuresCopiesTheRest()
    {
        // A drive too small for one of the files: that one fails, leaving
        // nothing behind, and the others are copied.
        Tmpfs small(m_tmp->filePath("small"), "64k");
        if (!small.mounted)
            QSKIP("mounting a tmpfs needs root");
        writeFile(m_drop, "big.png", QByteArray(256 * 1024, 'x'));
        writeFile(m_drop, "small.png", "small");
        // Nothing is set on the control, so the copy has to manage without a progress callback.
        DropImport::Control control;
        const DropImport::Outcome outcome = DropImport::copyInto(
            {fileUrl(m_drop + "/big.png"), QUrl("https://example.invalid/remote.jpg"), fileUrl(m_drop + "/gone.png"),
             fileUrl(m_drop + "/small.png")},
            small.folder, control);
        QCOMPARE(outcome.copied, 1);
        // Only big.png and small.png count towards the total. The remote URL and the missing file
        // are turned down before copying begins, so their reasons come first although big.png was
        // dropped first.
        QCOMPARE(outcome.total, 2);
        QStringList reasons;
        for (const Error &failure : outcome.failures)
            reasons.append(failure.message);
        QCOMPARE(reasons, QStringList({"“https://example.invalid/remote.jpg” is not a file on this computer",
                                       "“gone.png” no longer exists",
                                       "cannot write “big.png” into the library: No space left on device"}));
        // The unfinished copy of big.png is gone, under any name.
        QCOMPARE(folderEntries(small.folder), QStringList({"small.png"}));
        // The message counts all three failures but quotes only the first reason.
        QCOMPARE(DesktopFiles::describe(outcome),
                 QStringLiteral("Copied 1 file; 3 could not be copied: "
                                "“https://example.invalid/remote.jpg” is not a file on this computer."));
    }

    void cancelStopsBeforeTheNextFile_data()
    {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("copied");
        QTest::addColumn<QString>("message");
        QTest::newRow("between items") << QStringList({"x.png", "y.png", "z.png"}) << QStringList({"x.png"})
                                       << "Stopped after copying 1 of 3 files.";
        // The video copied, its image not: neither goes in.
        QTest::newRow("inside a pair") << QStringList({"p.png", "p.mp4", "q.png"}) << QStringList()
                                       << "Stopped after copying 0 of 3 files.";
    }

    void cancelStopsBeforeTheNextFile()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, copied);
        QFETCH(QString, message);
        QList<QUrl> urls;
        for (const QString &name : dropped)
            urls.append(fileUrl(writeFile(m_drop, name, name.toUtf8())));
        // An empty folder apart from the library, so that its entries are exactly what this copy
        // left behind.
        const QString target = m_tmp->filePath("target");
        QVERIFY(QDir().mkpath(target));
        DropImport::Control control;
        // Cancels from inside the progress call after the first file; the flag is then noticed
        // before the next one begins. In the pair row that first file is the video, which is why
        // the message says 0 files: it counts what ended up in the folder, not how often progress
        // was reported.
        control.progress = [&](int done, int) {
            if (done == 1)
                control.cancelled = true;
        };
        const DropImport::Outcome outcome = DropImport::copyInto(urls, target, control);
        QVERIFY(outcome.cancelled);
        QCOMPARE(folderEntries(target), copied);
        QCOMPARE(DesktopFiles::describe(outcome), message);
    }

    void freeStemNumbersOn_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("free");
        QTest::newRow("free as it is") << "sunset" << QStringList() << "sunset";
        QTest::newRow("taken") << "sunset" << QStringList({"sunset"}) << "sunset (2)";
        QTest::newRow("first free number") << "sunset" << QStringList({"sunset", "sunset (2)", "sunset (3)"})
                                           << "sunset (4)";
        QTest::newRow("numbered goes on") << "sunset (2)" << QStringList({"sunset (2)"}) << "sunset (3)";
        // Only a number in brackets is counted on; any other bracketed text belongs to the name
        // and gets its own number after it.
        QTest::newRow("not a number") << "sunset (x)" << QStringList({"sunset (x)"}) << "sunset (x) (2)";
        // 250 bytes of name and ".jpg": " (2)" fits once two characters go.
        QTest::newRow("longest name") << QString(125, u'é') << QStringList({QString(125, u'é')})
                                      << QString(123, u'é') + " (2)";
    }

    void freeStemNumbersOn()
    {
        QFETCH(QString, stem);
        QFETCH(QStringList, taken);
        QFETCH(QString, free);
        // The 4 is the length of ".jpg", which has to fit into the name limit of 255 bytes along
        // with the stem. In the longest row, 125 é take 250 bytes, and adding " (2)" and ".jpg"
        // gives 258. One é less still leaves 256, two less give 254, so 123 remain.
        QCOMPARE(DropImport::freeStem(stem, 4, [&](const QString &candidate) { return !taken.contains(candidate); }),
                 free);
    }

private:
    // The result keeps plain pointers to m_manager and m_items, so it must be destroyed before
    // them.
    std::unique_ptr<DesktopFiles> makeFiles(QDBusConnection bus)
    {
        auto files = std::make_unique<DesktopFiles>(m_manager.get(), m_items.get(), std::move(bus));
        // The opener notes every URL, even when it then reports failure. It reads m_openerWorks at
        // the time of the call, so a test can change the flag after init has built m_files.
        files->setUrlOpener([this](const QUrl &url) {
            m_opened.append(url);
            return m_openerWorks;
        });
        return files;
    }

    // Takes the item's name without its suffix, such as "a" for a.jpg. An unknown name gives an
    // empty id, so a misspelt one shows up as a failed comparison later in the test.
    QString idOf(const QString &filename) const
    {
        for (const MediaItem &item : m_items->items())
            if (item.filename() == filename)
                return item.id();
        return {};
    }

    QString videoOf(const QString &filename) const
    {
        const std::optional<MediaItem> item = m_items->item(idOf(filename));
        // Tells two cases apart that would otherwise look alike: an item without a video gives an
        // empty text, a missing item gives "(no item)".
        return item ? item->videoPath().value_or(QString()) : QStringLiteral("(no item)");
    }

    // Lives from initTestCase to cleanupTestCase, while the folder, manager, view model and
    // m_files are made anew for each test.
    std::unique_ptr<PrivateBus> m_bus;
    QString m_busAddress;
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_library, m_drop;
    std::unique_ptr<LibraryManager> m_manager;
    std::unique_ptr<LibraryViewModel> m_items;
    std::unique_ptr<DesktopFiles> m_files;
    QList<QUrl> m_opened;
    bool m_openerWorks = true;
};

// The clipboard belongs to QGuiApplication, so this main is needed here in place of the one
// without a GUI.
QTEST_MAIN(TestDesktopFiles)
#include "tst_desktopfiles.moc"
