#include "store/sqliteconnection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QSemaphore>
#include <QThread>

#include <cstring>
#include <vector>

struct SqliteConnection::Worker
{
    struct Entry
    {
        QStringList tables;
        std::shared_ptr<ObservationChannel> channel;
        Task refresh;
    };

    QThread thread;
    QObject *context = nullptr;  // lives on `thread`; jobs are posted to it
    std::unique_ptr<SQLite::Database> db;
    std::function<void(const Error &)> onFailure;

    // Touched by the hooks and the worker only (same thread).
    std::vector<std::string> changedInTransaction;
    std::vector<std::string> committedChanges;
    std::vector<Entry> entries;

    static void recordChange(std::vector<std::string> &tables, const char *table)
    {
        for (const auto &t : tables)
            if (t == table)
                return;
        tables.emplace_back(table);
    }

    static void onUpdate(void *self, int, const char *, const char *table, sqlite3_int64)
    {
        recordChange(static_cast<Worker *>(self)->changedInTransaction, table);
    }

    static int onCommit(void *self)
    {
        auto *w = static_cast<Worker *>(self);
        for (const auto &t : w->changedInTransaction)
            recordChange(w->committedChanges, t.c_str());
        w->changedInTransaction.clear();
        return 0;  // let the commit go ahead
    }

    static void onRollback(void *self) { static_cast<Worker *>(self)->changedInTransaction.clear(); }

    // A DELETE without WHERE would empty the table in one step (the truncate
    // optimisation), which fires no update hook and so would escape
    // observation (and the rows deleted with it). Answering SQLITE_IGNORE for a
    // DELETE keeps the statement's meaning but makes SQLite delete row by row.
    static int authorize(void *, int action, const char *table, const char *, const char *, const char *)
    {
        if (action == SQLITE_DELETE && table && std::strncmp(table, "sqlite_", 7) != 0)
            return SQLITE_IGNORE;
        return SQLITE_OK;
    }

    void execute(Task &task)
    {
        std::optional<Error> error;
        try {
            task.run(*db);
        } catch (const SQLite::Exception &e) {
            error = Error::sqlite(e.getExtendedErrorCode(), QString::fromUtf8(e.what()));
        } catch (const std::exception &e) {
            error = Error{QStringLiteral("DatabaseService"), -1, QString::fromUtf8(e.what())};
        }
        if (!error)
            return;
        task.fail(*error);
        if (onFailure)
            onFailure(*error);
    }

    void runJob(Task &task)
    {
        execute(task);
        notifyObservers();
    }

    void notifyObservers()
    {
        if (committedChanges.empty())
            return;
        const auto changed = std::move(committedChanges);
        committedChanges.clear();
        std::erase_if(entries, [](const Entry &e) { return !e.channel->isActive(); });
        for (auto &entry : entries) {
            const bool concerned = std::any_of(changed.begin(), changed.end(), [&](const std::string &t) {
                return entry.tables.contains(QString::fromStdString(t), Qt::CaseInsensitive);
            });
            if (concerned && entry.channel->readyForValue())
                execute(entry.refresh);
        }
        // A refresh only reads, so it cannot have committed anything new.
    }

    // A value held back while the receiver had not taken the one before.
    void refreshOwed(const std::shared_ptr<ObservationChannel> &channel)
    {
        for (auto &entry : entries)
            if (entry.channel == channel && channel->isActive() && channel->readyForValue())
                execute(entry.refresh);
    }
};

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::open(const QString &path)
{
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection);
    connection->m_path = path;
    connection->m_worker = std::make_unique<Worker>();
    Worker *w = connection->m_worker.get();
    w->thread.setObjectName(QStringLiteral("DatabaseService"));
    w->context = new QObject;
    w->context->moveToThread(&w->thread);
    QObject::connect(&w->thread, &QThread::finished, w->context, &QObject::deleteLater);
    w->thread.start();

    Result<void> opened;
    QMetaObject::invokeMethod(
        w->context,
        [w, &path, &opened] {
            try {
                // Only the worker thread ever touches the connection, so SQLite's
                // own per-call locking would be pure cost.
                w->db = std::make_unique<SQLite::Database>(
                    path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
                sqlite3 *handle = w->db->getHandle();
                // Another program (a backup, the sqlite3 shell) may hold a lock
                // on the file for a moment: wait for it rather than fail.
                w->db->setBusyTimeout(int(busyTimeout.count()));
                w->db->exec("PRAGMA foreign_keys = ON");
                sqlite3_update_hook(handle, &Worker::onUpdate, w);
                sqlite3_commit_hook(handle, &Worker::onCommit, w);
                sqlite3_rollback_hook(handle, &Worker::onRollback, w);
                sqlite3_set_authorizer(handle, &Worker::authorize, nullptr);
            } catch (const SQLite::Exception &e) {
                w->db.reset();
                opened = fail(Error::sqlite(e.getExtendedErrorCode(), QString::fromUtf8(e.what())));
            }
        },
        Qt::BlockingQueuedConnection);
    if (!opened)
        return fail(opened.error());  // the destructor stops the thread
    return connection;
}

SqliteConnection::~SqliteConnection()
{
    if (!m_worker)
        return;
    Worker *w = m_worker.get();
    Q_ASSERT(QThread::currentThread() != &w->thread);
    // Queued after every job already submitted, so those finish first.
    QMetaObject::invokeMethod(
        w->context,
        [w] {
            for (const auto &entry : w->entries)
                entry.channel->setOwed(nullptr);
            w->entries.clear();
            w->db.reset();
        },
        Qt::BlockingQueuedConnection);
    w->thread.quit();
    w->thread.wait();
}

void SqliteConnection::submit(Task task)
{
    Worker *w = m_worker.get();
    QMetaObject::invokeMethod(w->context, [w, task = std::move(task)]() mutable { w->runJob(task); },
                              Qt::QueuedConnection);
}

void SqliteConnection::addObservation(QStringList tables, std::shared_ptr<ObservationChannel> channel, Task refresh)
{
    Worker *w = m_worker.get();
    QMetaObject::invokeMethod(
        w->context,
        [w, entry = Worker::Entry{std::move(tables), std::move(channel), std::move(refresh)}]() mutable {
            // Called under the channel's lock, on the receiver's thread; the
            // worker clears it before it goes.
            std::weak_ptr<ObservationChannel> weak = entry.channel;
            entry.channel->setOwed([w, weak] {
                QMetaObject::invokeMethod(
                    w->context,
                    [w, weak] {
                        if (const auto channel = weak.lock())
                            w->refreshOwed(channel);
                    },
                    Qt::QueuedConnection);
            });
            // The first value, then one after each relevant commit (or, for a
            // receiver still busy with the one before, the latest once it is free).
            w->execute(entry.refresh);
            w->entries.push_back(std::move(entry));
        },
        Qt::QueuedConnection);
}

void SqliteConnection::setFailureListener(std::function<void(const Error &)> listener)
{
    Worker *w = m_worker.get();
    QMetaObject::invokeMethod(w->context, [w, listener = std::move(listener)] { w->onFailure = listener; },
                              Qt::BlockingQueuedConnection);
}

void SqliteConnection::waitForIdle()
{
    QMetaObject::invokeMethod(m_worker->context, [] {}, Qt::BlockingQueuedConnection);
}
