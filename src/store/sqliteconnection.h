#pragma once

#include "shared/error.h"
#include "store/observation.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

namespace SQLite {
class Database;
}

// One SQLite connection owned by one worker thread. Every job runs there, one
// at a time, in the order it was submitted; callers co_await the QFuture they
// get back. Jobs report SQLite failures by throwing (SQLiteCpp does); the
// connection turns them into Error values.
//
// Observations: hooks on the connection record which tables a transaction
// changed; after a job whose transaction committed, every observation that
// tracks one of those tables re-runs its query on this connection and posts
// the value to its receiver's thread. A rolled-back transaction notifies no one.
class SqliteConnection
{
public:
    // How long a statement waits for a lock another connection holds.
    static constexpr std::chrono::milliseconds busyTimeout{5000};

    // Opens (creating if needed) the file with foreign keys on. Blocks until the
    // worker has opened it.
    static Result<std::unique_ptr<SqliteConnection>> open(const QString &path);
    ~SqliteConnection();

    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    const QString &path() const { return m_path; }

    // Runs `job(SQLite::Database &)` on the worker. The job returns a value, a
    // Result of a value, or nothing.
    template <typename Job>
    auto run(Job job);

    // Runs `fetch` now and after each commit that changed one of `tables`,
    // delivering each Result to `onValue` on `context`'s thread until the
    // returned handle is gone (or `context` is destroyed). While the receiver
    // has not taken a value, commits do not queue more: it gets the latest
    // state once it has, so a burst of commits costs one read, not one each.
    template <typename Fetch, typename OnValue>
    DatabaseObservation observe(QStringList tables, Fetch fetch, QObject *context, OnValue onValue);

    // Blocks until every job submitted so far has finished.
    void waitForIdle();

    // Called on the worker thread with every failure of a job or of an
    // observation's read, after the job has ended: the library's health
    // follows them. Set it before the connection is shared.
    void setFailureListener(std::function<void(const Error &)> listener);

private:
    struct Worker;
    struct Task
    {
        std::function<void(SQLite::Database &)> run;
        std::function<void(Error)> fail;
    };

    SqliteConnection() = default;
    void submit(Task task);
    void addObservation(QStringList tables, std::shared_ptr<ObservationChannel> channel, Task refresh);

    template <typename T>
    struct Unwrap
    {
        using type = T;
    };
    template <typename T>
    struct Unwrap<std::expected<T, Error>>
    {
        using type = T;
    };

    QString m_path;
    std::unique_ptr<Worker> m_worker;
};

template <typename Job>
auto SqliteConnection::run(Job job)
{
    using Returned = std::invoke_result_t<Job &, SQLite::Database &>;
    using Value = typename Unwrap<Returned>::type;
    auto promise = std::make_shared<QPromise<Result<Value>>>();
    QFuture<Result<Value>> future = promise->future();
    promise->start();
    submit(Task{
        [promise, job = std::move(job)](SQLite::Database &db) mutable {
            if constexpr (std::is_void_v<Returned>) {
                job(db);
                promise->addResult(Result<void>{});
            } else {
                promise->addResult(Result<Value>(job(db)));
            }
            promise->finish();
        },
        [promise](Error error) {
            promise->addResult(Result<Value>(fail(std::move(error))));
            promise->finish();
        },
    });
    return future;
}

template <typename Fetch, typename OnValue>
DatabaseObservation SqliteConnection::observe(QStringList tables, Fetch fetch, QObject *context, OnValue onValue)
{
    using Value = typename Unwrap<std::invoke_result_t<Fetch &, SQLite::Database &>>::type;
    auto channel = std::make_shared<ObservationChannel>(context);
    std::weak_ptr<ObservationChannel> weak = channel;
    auto deliver = [weak, onValue](Result<Value> value) {
        if (const auto c = weak.lock())
            c->post([onValue, value = std::move(value)] { onValue(value); });
    };
    addObservation(std::move(tables), channel,
                   Task{[fetch = std::move(fetch), deliver](SQLite::Database &db) { deliver(Result<Value>(fetch(db))); },
                        [deliver](Error error) { deliver(fail(std::move(error))); }});
    return DatabaseObservation(std::move(channel));
}
