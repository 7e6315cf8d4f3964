// The library manager on real folders and a real list file: start-up choice,
// adding, activating (order, published services, log lines), removing, the
// list file's form, and the hand-over to the db.json import.

#include "library/filewatcher.h"
#include "library/librarymanager.h"
#include "library/scannerservice.h"
#include "library/thumbnailloader.h"
#include "library/thumbnailservice.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/Database.h>

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// Counts the folders handed to the db.json import. An import that "crashes"
// never clears the database's pending mark, as a kill -9 during it would not.
class RecordingManager : public LibraryManager
{
public:
    using LibraryManager::LibraryManager;
    QStringList imported;
    bool crashDuringImport = false;

protected:
    QCoro::Task<> importDbJson(QString libraryURL, std::shared_ptr<DatabaseService> database) override
    {
        imported << libraryURL;
        if (!crashDuringImport)
            co_await database->clearFirstImportPending();
    }
};

QJsonObject entry(const QString &id, const QString &path, std::optional<double> lastOpened)
{
    QJsonObject o{{"id", id}, {"name", QFileInfo(path).fileName()}, {"path", path}};
    if (lastOpened)
        o.insert("lastOpened", *lastOpened);
    return o;
}

int mediaCount(LibraryManager &manager)
{
    return int(await(manager.database()->getAllMedia()).size());
}

} // namespace

class TestLibraryManager : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_support = m_tmp->filePath("support/Lumivane");
        for (const char *name : {"one", "two", "three"}) {
            QVERIFY(QDir().mkpath(m_tmp->filePath(name)));
            writeFile(m_tmp->filePath(name), QStringLiteral("%1.png").arg(name));
        }
    }

    void firstLaunch()
    {
        LibraryManager manager(m_support);
        QVERIFY(QFileInfo(m_support).isDir());
        QVERIFY(manager.libraries().isEmpty());
        QVERIFY(!manager.activeLibrary());
        QVERIFY(!manager.database() && !manager.scanner() && !manager.thumbnails() && !manager.thumbnailLoader()
                && !manager.fileWatcher());
        QVERIFY(!QFile::exists(listFile()));
    }

    void startUpChoosesTheLatest_data()
    {
        QTest::addColumn<QList<std::optional<double>>>("lastOpened");
        QTest::addColumn<QString>("expected");
        QTest::newRow("later wins") << QList<std::optional<double>>{100.0, 300.5, 200.0} << "two";
        QTest::newRow("never opened loses") << QList<std::optional<double>>{std::nullopt, 5.0, std::nullopt} << "two";
        QTest::newRow("none opened: first") << QList<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt}
                                            << "one";
        QTest::newRow("tie: earlier entry") << QList<std::optional<double>>{std::nullopt, 7.0, 7.0} << "two";
    }

    void startUpChoosesTheLatest()
    {
        QFETCH(QList<std::optional<double>>, lastOpened);
        QFETCH(QString, expected);
        QJsonArray list;
        const QStringList names{"one", "two", "three"};
        for (int i = 0; i < 3; ++i)
            list.append(entry(names[i].toUpper(), m_tmp->filePath(names[i]), lastOpened[i]));
        writeList(QJsonDocument(list).toJson());

        LibraryManager manager(m_support);
        QCOMPARE(manager.libraries().size(), 3);
        QVERIFY(manager.activeLibrary());
        QCOMPARE(manager.activeLibrary()->id, expected.toUpper());
        QCOMPARE(manager.database()->path(), m_tmp->filePath(expected + "/.image-library.db"));
        QTRY_COMPARE(mediaCount(manager), 1);  // scanned

        // Opening stamps lastOpened in the list, not in the published value.
        const Library stored = *std::find_if(manager.libraries().begin(), manager.libraries().end(),
                                             [&](const Library &l) { return l.id == expected.toUpper(); });
        QVERIFY(stored.lastOpened && stored.lastOpened->secsTo(QDateTime::currentDateTimeUtc()) < 5);
        QCOMPARE(manager.activeLibrary()->lastOpened.has_value(), lastOpened[names.indexOf(expected)].has_value());
    }

    void unreadableListIsLeftAlone()
    {
        writeList("this is { not json");
        {
            LibraryManager manager(m_support);
            QVERIFY(manager.libraries().isEmpty());
            QVERIFY(!manager.activeLibrary());
        }
        QCOMPARE(readList(), QByteArray("this is { not json"));

        // An entry with a wrong type spoils the whole list the same way.
        writeList(R"([{"id":"A","name":"a","path":"/tmp"},{"id":1,"name":"b","path":"/tmp"}])");
        LibraryManager manager(m_support);
        QVERIFY(manager.libraries().isEmpty());

        // Until the list changes.
        QVERIFY(manager.addLibrary("one", m_tmp->filePath("one")));
        QCOMPARE(decodeLibraries(readList())->size(), 1);
    }

    void addingSavesAndActivates()
    {
        RecordingManager manager(m_support);
        const QString folder = m_tmp->filePath("one");
        QVERIFY(manager.addLibrary("one", folder));

        QCOMPARE(manager.libraries().size(), 1);
        const Library added = manager.libraries().first();
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(added.id).hasMatch());
        QCOMPARE(added.path, folder);
        QCOMPARE(manager.activeLibrary()->id, added.id);
        QTRY_COMPARE(mediaCount(manager), 1);
        QTRY_COMPARE(manager.imported, QStringList({folder}));  // new folder: handed to the import once

        // The list file: compact, base64 bookmark, seconds since 2001.
        const QByteArray raw = readList();
        QVERIFY(!raw.contains('\n') && !raw.contains(": "));
        const QJsonObject o = QJsonDocument::fromJson(raw).array().first().toObject();
        QCOMPARE(QByteArray::fromBase64(o.value("bookmarkData").toString().toLatin1()), folder.toUtf8());
        const double since2001 = double(QDateTime::currentSecsSinceEpoch() - 978307200);
        QVERIFY(qAbs(o.value("lastOpened").toDouble() - since2001) < 10);
        QCOMPARE(o.value("name").toString(), QStringLiteral("one"));

        // A missing folder cannot be added.
        QVERIFY(!manager.addLibrary("gone", m_tmp->filePath("gone")));
        QCOMPARE(manager.libraries().size(), 1);

        // The screen's folder dialog hands over a URL.
        manager.showAddLibraryPanel(QUrl::fromLocalFile(m_tmp->filePath("two")));
        QCOMPARE(manager.libraries().size(), 2);
        QCOMPARE(manager.libraries().last().name, QStringLiteral("two"));
        manager.showAddLibraryPanel(QUrl());  // cancelled
        QCOMPARE(manager.libraries().size(), 2);
    }

    void importHappensOnlyForNewFolders()
    {
        const QString folder = m_tmp->filePath("one");
        {
            RecordingManager manager(m_support);
            QVERIFY(manager.addLibrary("one", folder));
            QTRY_COMPARE(manager.imported.size(), 1);
        }
        RecordingManager later(m_support);  // activates the same folder at start-up
        QVERIFY(later.activeLibrary());
        QTRY_COMPARE(mediaCount(later), 1);
        QTest::qWait(100);
        QVERIFY(later.imported.isEmpty());
        later.activateLibrary(later.libraries().first());
        QTest::qWait(100);
        QVERIFY(later.imported.isEmpty());
    }

    void importCutShortRunsAgain()
    {
        // Killed during the first activation's import: the database exists,
        // but still says its import is pending, so the next start imports.
        const QString folder = m_tmp->filePath("one");
        {
            RecordingManager manager(m_support);
            manager.crashDuringImport = true;
            QVERIFY(manager.addLibrary("one", folder));
            QTRY_COMPARE(manager.imported.size(), 1);
        }
        QVERIFY(QFile::exists(folder + "/.image-library.db"));
        {
            RecordingManager restarted(m_support);
            QTRY_COMPARE(restarted.imported, QStringList{folder});
        }
        RecordingManager afterThat(m_support);  // the import ran to its end
        QTRY_COMPARE(mediaCount(afterThat), 1);
        QTest::qWait(100);
        QVERIFY(afterThat.imported.isEmpty());

        // A database that was never a first activation's (made by a move, or
        // by an older version) carries no mark and is not new.
        const QString other = m_tmp->filePath("other");
        QVERIFY(QDir().mkpath(other));
        (void)*DatabaseService::open(other + "/.image-library.db");
        QVERIFY(afterThat.addLibrary("other", other));
        QTRY_COMPARE(mediaCount(afterThat), 0);
        QTest::qWait(100);
        QVERIFY(afterThat.imported.isEmpty());
    }

    void killedBeforeTheSchemaWasWritten()
    {
        // The file was created, but the process died before the tables were:
        // the first real open creates them, and the mark with them.
        const QString folder = m_tmp->filePath("one");
        QFile empty(folder + "/.image-library.db");
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        RecordingManager manager(m_support);
        QVERIFY(manager.addLibrary("one", folder));
        QTRY_COMPARE(manager.imported.size(), 1);
    }

    void activationOrder()
    {
        LibraryManager manager(m_support);
        QVERIFY(manager.addLibrary("one", m_tmp->filePath("one")));
        QVERIFY(manager.addLibrary("two", m_tmp->filePath("two")));
        const std::shared_ptr<DatabaseService> twoDb = manager.database();
        std::weak_ptr<DatabaseService> oneDb;

        QStringList order;
        const auto record = [&](const char *signal, auto method) {
            connect(&manager, method, this, [&order, signal] { order << signal; });
        };
        record("database", &LibraryManager::databaseChanged);
        record("scanner", &LibraryManager::scannerChanged);
        record("thumbnails", &LibraryManager::thumbnailsChanged);
        record("thumbnailLoader", &LibraryManager::thumbnailLoaderChanged);
        record("activeLibrary", &LibraryManager::activeLibraryChanged);
        record("fileWatcher", &LibraryManager::fileWatcherChanged);
        manager.activateLibrary(manager.libraries().first());
        QCOMPARE(order, QStringList({"database", "scanner", "thumbnails", "thumbnailLoader", "activeLibrary",
                                     "fileWatcher"}));

        // Every service belongs to the one folder.
        const QString folder = m_tmp->filePath("one");
        QCOMPARE(manager.database()->path(), folder + "/.image-library.db");
        QCOMPARE(manager.scanner()->mediaDirectory(), folder);
        QCOMPARE(manager.thumbnails()->mediaDirectory(), folder);
        QCOMPARE(manager.thumbnailLoader()->thumbnailService(), manager.thumbnails());
        QCOMPARE(manager.fileWatcher()->directory(), folder);
        QCOMPARE(manager.securityScopedURL(), folder);
        QVERIFY(QFileInfo(folder + "/.thumbnails").isDir());
        QVERIFY(manager.database() != twoDb);
    }

    void watcherRescansTheActiveFolder()
    {
        LibraryManager manager(m_support);
        QVERIFY(manager.addLibrary("one", m_tmp->filePath("one")));
        QTRY_COMPARE(mediaCount(manager), 1);
        // A copy lands with a fresh date: indexed once it has settled.
        writeFile(m_tmp->filePath("one"), "copied.jpg", "x", 0);
        QTRY_COMPARE_WITH_TIMEOUT(mediaCount(manager), 2, 10000);
    }

    void stoppingDoesNotWaitForAWatcherScan_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("activating another library") << "activate";
        QTest::newRow("removing the library") << "remove";
        QTest::newRow("quitting") << "quit";
    }

    void stoppingDoesNotWaitForAWatcherScan()
    {
        // A watcher-triggered scan is held up (its database is busy elsewhere);
        // whatever the GUI thread does meanwhile returns without waiting for it.
        QFETCH(QString, how);
        auto manager = std::make_unique<LibraryManager>(m_support);
        QVERIFY(manager->addLibrary("two", m_tmp->filePath("two")));
        QVERIFY(manager->addLibrary("one", m_tmp->filePath("one")));
        QTRY_COMPARE(mediaCount(*manager), 1);
        const std::shared_ptr<ScannerService> scanner = manager->scanner();

        QSemaphore release;
        manager->database()->connection().run([&](SQLite::Database &) { release.tryAcquire(1, 5000); });
        writeFile(m_tmp->filePath("one"), "new.png");
        QTRY_VERIFY(scanner->isScanning());

        if (how == "activate")
            manager->activateLibrary(manager->libraries().first());
        else if (how == "remove")
            manager->removeLibrary(manager->activeLibrary()->id);
        else
            manager.reset();
        QVERIFY(scanner->isScanning());  // returned while the scan still runs
        release.release();
        QTRY_VERIFY(!scanner->isScanning());
    }

    void removingTheActiveLibrary()
    {
        LibraryManager manager(m_support);
        QVERIFY(manager.addLibrary("one", m_tmp->filePath("one")));
        QVERIFY(manager.addLibrary("two", m_tmp->filePath("two")));
        QTRY_COMPARE(mediaCount(manager), 1);
        const QString removed = manager.activeLibrary()->id;
        manager.removeLibrary(removed);

        QVERIFY(!manager.activeLibrary());
        QVERIFY(!manager.database() && !manager.scanner() && !manager.thumbnails() && !manager.thumbnailLoader()
                && !manager.fileWatcher());
        QVERIFY(manager.securityScopedURL().isEmpty());
        QCOMPARE(manager.libraries().size(), 1);
        QCOMPARE(decodeLibraries(readList())->size(), 1);
        // Nothing on disk is touched.
        QVERIFY(QFile::exists(m_tmp->filePath("two/.image-library.db")));
        QVERIFY(QFile::exists(m_tmp->filePath("two/two.png")));

        // Removing another library leaves the active one alone.
        manager.activateLibrary(manager.libraries().first());
        manager.removeLibrary("NOT-THERE");
        QVERIFY(manager.activeLibrary());
    }

    void missingFolderWarnsAndFails()
    {
        const QString gone = m_tmp->filePath("gone");
        QJsonObject o = entry("GONE", gone, 50.0);
        o.insert("bookmarkData", QString::fromLatin1(gone.toUtf8().toBase64()));
        writeList(QJsonDocument(QJsonArray{o, entry("ONE", m_tmp->filePath("one"), 10.0)}).toJson());

        std::unique_ptr<LibraryManager> manager;
        const QByteArray log = captureStdout([&] { manager = std::make_unique<LibraryManager>(m_support); });
        const QList<QByteArray> lines = log.split('\n');
        QCOMPARE(lines.value(0), ("Warning: Failed to resolve bookmark for " + gone).toUtf8());
        QVERIFY2(lines.value(1).startsWith("Failed to activate library: SQLite error 14"), lines.value(1).constData());
        QVERIFY(!manager->activeLibrary());
        QVERIFY(!manager->database());

        // A failed activation keeps the previous services, watcher stopped.
        manager->activateLibrary(manager->libraries().last());
        const auto db = manager->database();
        captureStdout([&] { manager->activateLibrary(manager->libraries().first()); });
        QCOMPARE(manager->database(), db);
        QCOMPARE(manager->activeLibrary()->id, QStringLiteral("ONE"));
    }

private:
    QString listFile() const { return m_support + "/libraries.json"; }
    void writeList(const QByteArray &json)
    {
        QDir().mkpath(m_support);
        QFile f(listFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    QByteArray readList() const
    {
        QFile f(listFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_support;
};

QTEST_GUILESS_MAIN(TestLibraryManager)
#include "tst_librarymanager.moc"
