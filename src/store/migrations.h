#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace SQLite {
class Database;
}

// Named schema changes applied in order. The identifiers of those applied are
// kept in the bookkeeping table "schema_migrations" (one text column); each
// pending migration runs in its own transaction, with foreign-key checks
// deferred to its end, and is recorded in that same transaction.
struct Migration
{
    QString identifier;
    std::function<void(SQLite::Database &)> apply;
};

// `onCreate`, when given, runs in the transaction of the first migration of a
// database that had none applied yet (one being created), so that what it
// writes exists exactly when the schema does.
void applyMigrations(SQLite::Database &db, const std::vector<Migration> &migrations,
                     const std::function<void(SQLite::Database &)> &onCreate = {});

// The migrations of a library database.
const std::vector<Migration> &libraryMigrations();
