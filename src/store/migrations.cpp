/*
 * Brings a database's schema up to date by running, in list order, the migrations it has not
 * recorded yet. An exception rolls back the migration in progress and keeps those committed before
 * it, so the next call resumes there.
 */
#include "store/migrations.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QSet>

void applyMigrations(SQLite::Database &db, const std::vector<Migration> &migrations,
                     const std::function<void(SQLite::Database &)> &onCreate)
{
    db.exec("CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)");

    QSet<QString> applied;
    SQLite::Statement query(db, "SELECT identifier FROM schema_migrations");
    while (query.executeStep())
        applied.insert(QString::fromUtf8(query.getColumn(0).getText()));

    // Read before the loop, while an empty record still means that no migration has run.
    bool creating = applied.isEmpty();
    for (const Migration &migration : migrations) {
        if (applied.contains(migration.identifier))
            continue;
        SQLite::Transaction transaction(db);
        // SQLite resets this at every commit, so each transaction sets it again.
        db.exec("PRAGMA defer_foreign_keys = ON");
        migration.apply(db);
        if (creating && onCreate)
            onCreate(db);
        // With two migrations pending on a new database, onCreate runs after the first only.
        creating = false;
        SQLite::Statement record(db, "INSERT INTO schema_migrations (identifier) VALUES (?)");
        record.bind(1, migration.identifier.toStdString());
        record.exec();
        transaction.commit();
    }
}

const std::vector<Migration> &libraryMigrations()
{
    // A recorded identifier is skipped, so editing an applied entry leaves existing databases
    // unchanged; a schema change needs a new entry at the end.
    static const std::vector<Migration> migrations{
        {QStringLiteral("v1"),
         [](SQLite::Database &db) {
             db.exec(R"(CREATE TABLE "media" (
  "id" TEXT PRIMARY KEY NOT NULL,
  "filename" TEXT NOT NULL UNIQUE,
  "imagePath" TEXT NOT NULL,
  "imageExtension" TEXT NOT NULL,
  "imageSize" INTEGER NOT NULL,
  "videoPath" TEXT,
  "hasVideo" BOOLEAN NOT NULL DEFAULT 0,
  "videoSize" INTEGER,
  "fileDate" TEXT NOT NULL,
  "indexedAt" TEXT NOT NULL,
  "hidden" BOOLEAN NOT NULL DEFAULT 0
))");
             // The cascade works only on connections with foreign keys switched on.
             db.exec(R"(CREATE TABLE "tags" (
  "mediaId" TEXT NOT NULL REFERENCES "media"("id") ON DELETE CASCADE,
  "tag" TEXT NOT NULL,
  "createdAt" TEXT NOT NULL,
  "updatedAt" TEXT NOT NULL,
  PRIMARY KEY ("mediaId", "tag")
))");
             db.exec(R"(CREATE TABLE "settings" (
  "key" TEXT PRIMARY KEY NOT NULL,
  "value" TEXT NOT NULL
))");
         }},
    };
    return migrations;
}
