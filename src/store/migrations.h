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

void applyMigrations(SQLite::Database &db, const std::vector<Migration> &migrations);

// The migrations of a library database.
const std::vector<Migration> &libraryMigrations();
