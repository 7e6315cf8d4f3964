// Observations of the database: the first value, a value after each commit
// that touched the table, none after a rollback or once the handle is gone,
// deliveries on the receiver's thread, and the row changes SQLite makes
// without telling (deletes without WHERE, cascades).

#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// Receives media lists on the thread it lives on and remembers them.
struct Recorder : QObject
{
    QList<QList<MediaItem>> values;
    QList<QThread *> threads;
    DatabaseObservation observation;

    void observe(DatabaseService &db)
    {
        observation = db.observeMedia(this, [this](const Result<QList<MediaItem>> &value) {
            QVERIFY(value.has_value());
            values.append(*value);
            threads.append(QThread::currentThread());
        });
    }
    QStringList lastNames() const
    {
        QStringList names;
        for (const MediaItem &item : values.last())
            names << item.filename();
        return names;
    }
};

// Lets every queued job and delivery run, then a little more.
void settle(DatabaseService &db)
{
    db.connection().waitForIdle();
    QTest::qWait(50);
}

} // namespace

class TestObservation : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        auto opened = DatabaseService::open(m_tmp->filePath(DatabaseService::fileName));
        QVERIFY(opened);
        m_db = *opened;
        m_items = {makeItem("b", "2025-01-02T00:00:00Z"), makeItem("d", "2025-01-04T00:00:00Z"),
                   makeItem("a", "2025-01-01T00:00:00Z"), makeItem("e", "2025-01-05T00:00:00Z"),
                   makeItem("c", "2025-01-03T00:00:00Z")};
        await(m_db->setMedia(m_items));
    }

    void cleanup() { m_db.reset(); }

    void firstValueThenOneAfterEachCommit()
    {
        Recorder recorder;
        recorder.observe(*m_db);
        QVERIFY(recorder.values.isEmpty());  // delivered asynchronously
        QTRY_COMPARE(recorder.values.size(), 1);
        QCOMPARE(recorder.lastNames(), QStringList({"e", "d", "c", "b", "a"}));
        QCOMPARE(recorder.threads.last(), QThread::currentThread());

        await(m_db->updateMediaItem(m_items[0].id(), true));
        QTRY_COMPARE(recorder.values.size(), 2);
        QCOMPARE(recorder.values.last().size(), 5);
        QCOMPARE(recorder.values.last()[3].hidden, true);

        // Writes that change no row wake no one: an unknown id, or the list
        // the table already holds (a rescan that found nothing new).
        await(m_db->updateMediaItem(QStringLiteral("nope"), true));
        QList<MediaItem> same = recorder.values.last();
        await(m_db->setMedia(same));
        settle(*m_db);
        QCOMPARE(recorder.values.size(), 2);

        same[4].imageSize = 99;
        await(m_db->setMedia(same));
        QTRY_COMPARE(recorder.values.size(), 3);
        QCOMPARE(recorder.values.last()[4].imageSize, 99);
    }

    // Commits that come while the receiver has not taken its last value do
    // not pile up values (a db.json import commits in hundreds of batches):
    // the receiver gets the value it was sent, then the latest state once.
    void burstWhileTheReceiverIsBusyArrivesOnce()
    {
        Recorder recorder;
        recorder.observe(*m_db);
        QTRY_COMPARE(recorder.values.size(), 1);
        // The receiver's thread takes no events while these commit.
        for (int i = 0; i < 40; ++i)
            QVERIFY(m_db->updateMediaItem(m_items[i % 5].id(), i % 2 == 0).result());
        settle(*m_db);
        QTRY_COMPARE(recorder.values.size(), 3);
        QTest::qWait(200);
        QCOMPARE(recorder.values.size(), 3);
        QHash<QString, bool> hidden;
        for (const MediaItem &item : recorder.values.last())
            hidden.insert(item.id(), item.hidden);
        for (int i = 35; i < 40; ++i)  // the last write of each item
            QCOMPARE(hidden.value(m_items[i % 5].id()), i % 2 == 0);

        // Free again, each commit is delivered.
        await(m_db->updateMediaItem(m_items[0].id(), true));
        QTRY_COMPARE(recorder.values.size(), 4);
    }

    void deliversOnTheReceiversThread()
    {
        QThread other;
        other.start();
        auto *recorder = new Recorder;
        recorder->moveToThread(&other);
        QMetaObject::invokeMethod(recorder, [&] { recorder->observe(*m_db); }, Qt::BlockingQueuedConnection);
        await(m_db->updateMediaItem(m_items[1].id(), true));
        const auto countThere = [&] {
            qsizetype n = 0;
            QMetaObject::invokeMethod(recorder, [&] { n = recorder->values.size(); }, Qt::BlockingQueuedConnection);
            return n;
        };
        QTRY_COMPARE(countThere(), 2);
        QList<QThread *> threads;
        QMetaObject::invokeMethod(recorder, [&] {
            threads = recorder->threads;
            delete recorder;
        }, Qt::BlockingQueuedConnection);
        other.quit();
        other.wait();
        QCOMPARE(threads, QList<QThread *>({&other, &other}));
    }

    void rollbackDeliversNothing()
    {
        Recorder recorder;
        recorder.observe(*m_db);
        QTRY_COMPARE(recorder.values.size(), 1);

        const auto failed = awaitResult(m_db->connection().run([](SQLite::Database &db) {
            SQLite::Transaction transaction(db);
            db.exec("UPDATE media SET hidden = 1");
            throw std::runtime_error("changed my mind");
        }));
        QVERIFY(!failed);
        QCOMPARE(failed.error().message, QStringLiteral("changed my mind"));
        settle(*m_db);
        QCOMPARE(recorder.values.size(), 1);

        // The rolled-back change must not leak into the next commit's set either:
        // a later commit on another table does not wake the media observation.
        await(m_db->connection().run([](SQLite::Database &db) {
            db.exec("INSERT INTO settings VALUES ('k', 'v')");
        }));
        settle(*m_db);
        QCOMPARE(recorder.values.size(), 1);
    }

    void deleteWithoutWhereIsSeen()
    {
        // SQLite empties a table without foreign keys in one step, without
        // reporting the rows: the settings table is such a table.
        await(m_db->connection().run([](SQLite::Database &db) {
            db.exec("INSERT INTO settings VALUES ('a', '1'), ('b', '2')");
        }));
        QList<int> counts;
        QObject context;
        const auto observation = observeCount("settings", &context, counts);
        QTRY_COMPARE(counts, QList<int>({2}));
        await(m_db->connection().run([](SQLite::Database &db) { db.exec("DELETE FROM settings"); }));
        QTRY_COMPARE(counts, QList<int>({2, 0}));

        // Tables linked by a foreign key are emptied row by row anyway.

        Recorder recorder;
        recorder.observe(*m_db);
        QTRY_COMPARE(recorder.values.size(), 1);
        await(m_db->connection().run([](SQLite::Database &db) { db.exec("DELETE FROM media"); }));
        QTRY_COMPARE(recorder.values.size(), 2);
        QVERIFY(recorder.values.last().isEmpty());
    }

    void cascadedDeletesReachTagObservers()
    {
        tagAll();
        QList<int> counts;
        QObject context;
        const auto observation = observeCount("tags", &context, counts);
        QTRY_COMPARE(counts, QList<int>({5}));

        await(m_db->setMedia(m_items.mid(0, 3)));  // two media rows go, their tags by cascade
        QTRY_COMPARE(counts, QList<int>({5, 3}));
        await(m_db->connection().run([](SQLite::Database &db) { db.exec("DELETE FROM media"); }));
        QTRY_COMPARE(counts, QList<int>({5, 3, 0}));
    }

    void tagChangesDoNotWakeTheMediaObservation()
    {
        Recorder recorder;
        recorder.observe(*m_db);
        QTRY_COMPARE(recorder.values.size(), 1);
        await(m_db->connection().run([this](SQLite::Database &db) {
            SQLite::Statement tag(db, "INSERT INTO tags VALUES (?, 'cat', 'x', 'x')");
            tag.bind(1, m_items[0].id().toStdString());
            tag.exec();
        }));
        settle(*m_db);
        QCOMPARE(recorder.values.size(), 1);
    }

    void nothingAfterTheHandleIsGone()
    {
        Recorder recorder;
        recorder.observe(*m_db);
        QTRY_COMPARE(recorder.values.size(), 1);

        // A value already on its way when the handle goes is dropped too.
        await(m_db->updateMediaItem(m_items[0].id(), true));
        m_db->connection().waitForIdle();
        recorder.observation.cancel();
        QTest::qWait(50);
        QCOMPARE(recorder.values.size(), 1);

        await(m_db->updateMediaItem(m_items[0].id(), false));
        settle(*m_db);
        QCOMPARE(recorder.values.size(), 1);
    }

    void nothingAfterTheContextIsGone()
    {
        int delivered = 0;
        DatabaseObservation observation;
        {
            QObject context;
            observation = m_db->observeMedia(&context, [&](const auto &) { ++delivered; });
            QTRY_COMPARE(delivered, 1);
            await(m_db->updateMediaItem(m_items[0].id(), true));
            m_db->connection().waitForIdle();
        }
        QTest::qWait(50);
        QCOMPARE(delivered, 1);
    }

    void handleMayOutliveTheDatabase()
    {
        Recorder recorder;
        recorder.observe(*m_db);
        QTRY_COMPARE(recorder.values.size(), 1);
        m_db.reset();  // closes the connection; the handle is still held
        QTest::qWait(50);
        QCOMPARE(recorder.values.size(), 1);  // closing delivers nothing
        recorder.observation.cancel();       // and the handle still cancels cleanly
        QVERIFY(!recorder.observation.isActive());
    }

private:
    void tagAll()
    {
        await(m_db->connection().run([this](SQLite::Database &db) {
            SQLite::Statement tag(db, "INSERT INTO tags VALUES (?, 'cat', 'x', 'x')");
            for (const MediaItem &item : m_items) {
                tag.reset();
                tag.bind(1, item.id().toStdString());
                tag.exec();
            }
        }));
    }

    DatabaseObservation observeCount(const QString &table, QObject *context, QList<int> &counts)
    {
        return m_db->connection().observe(
            {table},
            [table](SQLite::Database &db) {
                return db.execAndGet("SELECT COUNT(*) FROM " + table.toStdString()).getInt();
            },
            context, [&counts](const Result<int> &count) { counts.append(count.value_or(-1)); });
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::shared_ptr<DatabaseService> m_db;
    QList<MediaItem> m_items;
};

QTEST_GUILESS_MAIN(TestObservation)
#include "tst_observation.moc"
