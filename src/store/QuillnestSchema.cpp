/*
 * Creates, verifies and migrates the SQLite tables that hold journals, entries, attachments and
 * tags. One flag, whether entries have moodRaw, selects between the two layouts, both for the DDL
 * that builds a store and for the column lists that verify one. The file's user_version drives the
 * control flow: check reads it and refuses what does not fit, then prepare creates, migrates or
 * leaves the tables and tops up indexes and the UnsentWriting table. Changes to the main tables
 * and the version number that describes them share a transaction, so the two cannot disagree after
 * a failure.
 */
#include "store/QuillnestSchema.h"

#include "store/EntryConditions.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "store/UnsentWriting.h"

#include <QSet>

namespace {

// Columns shared by both layouts; 2.0.0 adds moodRaw to the entries.
QStringList statements(bool withMood) {
    // Where foreign keys are enforced, a deferred reference is checked at commit rather than per
    // statement, so an entry may be written before the journal it points at within one
    // transaction.
    const QString deferred = QStringLiteral("DEFERRABLE INITIALLY DEFERRED");
    // The list is run in order, so each table stands before the indexes on it. Column names here
    // must agree with expectedColumns.
    return {
        QStringLiteral("CREATE TABLE Journal ("
                       "pk INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL, name TEXT NOT NULL, "
                       "colorHex TEXT NOT NULL, iconName TEXT, sortOrder INTEGER NOT NULL, "
                       "creationDate INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE JournalEntry ("
                       "pk INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL, title TEXT NOT NULL, "
                       "bodyText TEXT NOT NULL, creationDate INTEGER NOT NULL, modifiedDate INTEGER, "
                       "trashedDate INTEGER, previewSnippet TEXT, isStarred INTEGER NOT NULL, "
                       "isPinned INTEGER NOT NULL, weatherSummary TEXT, deviceInfo TEXT, originalUUID TEXT, "
                       "latitude REAL, longitude REAL, locationName TEXT, "
                       "journal INTEGER REFERENCES Journal(pk) ON DELETE CASCADE %1%2)")
            .arg(deferred, withMood ? QStringLiteral(", moodRaw TEXT") : QString()),
        QStringLiteral("CREATE TABLE Attachment ("
                       "pk INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL, typeRaw TEXT NOT NULL, "
                       "filename TEXT NOT NULL, creationDate INTEGER NOT NULL, "
                       "entry INTEGER REFERENCES JournalEntry(pk) ON DELETE CASCADE %1)")
            .arg(deferred),
        QStringLiteral("CREATE TABLE Tag (pk INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE)"),
        QStringLiteral("CREATE TABLE JournalEntry_tags ("
                       "entry INTEGER NOT NULL REFERENCES JournalEntry(pk) ON DELETE CASCADE %1, "
                       "tag INTEGER NOT NULL REFERENCES Tag(pk) ON DELETE CASCADE %1, "
                       "UNIQUE (entry, tag))")
            .arg(deferred),
        QStringLiteral(
            "CREATE INDEX JournalEntry_byJournal ON JournalEntry (journal, trashedDate, creationDate)"),
        QStringLiteral("CREATE INDEX JournalEntry_byTrashedDate ON JournalEntry (trashedDate, creationDate)"),
        QStringLiteral("CREATE INDEX JournalEntry_byId ON JournalEntry (id)"),
        QStringLiteral("CREATE INDEX Journal_byId ON Journal (id)"),
        QStringLiteral("CREATE INDEX Attachment_byEntry ON Attachment (entry)"),
        QStringLiteral("CREATE INDEX Attachment_byId ON Attachment (id)"),
        QStringLiteral("CREATE INDEX JournalEntry_tags_byTag ON JournalEntry_tags (tag, entry)"),
    };
}

// Column names of every table a layout must have.
QHash<QString, QStringList> expectedColumns(bool withMood) {
    // A name listed here but absent from the CREATE TABLE text would let prepare create a store
    // that the next check rejects, because a freshly created store is not verified.
    QStringList entry{QStringLiteral("pk"),
                      QStringLiteral("id"),
                      QStringLiteral("title"),
                      QStringLiteral("bodyText"),
                      QStringLiteral("creationDate"),
                      QStringLiteral("modifiedDate"),
                      QStringLiteral("trashedDate"),
                      QStringLiteral("previewSnippet"),
                      QStringLiteral("isStarred"),
                      QStringLiteral("isPinned"),
                      QStringLiteral("weatherSummary"),
                      QStringLiteral("deviceInfo"),
                      QStringLiteral("originalUUID"),
                      QStringLiteral("latitude"),
                      QStringLiteral("longitude"),
                      QStringLiteral("locationName"),
                      QStringLiteral("journal")};
    if (withMood)
        entry << QStringLiteral("moodRaw");
    return {
        {QStringLiteral("Journal"),
         {QStringLiteral("pk"), QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("colorHex"),
          QStringLiteral("iconName"), QStringLiteral("sortOrder"), QStringLiteral("creationDate")}},
        {QStringLiteral("JournalEntry"), entry},
        {QStringLiteral("Attachment"),
         {QStringLiteral("pk"), QStringLiteral("id"), QStringLiteral("typeRaw"), QStringLiteral("filename"),
          QStringLiteral("creationDate"), QStringLiteral("entry")}},
        {QStringLiteral("Tag"), {QStringLiteral("pk"), QStringLiteral("name")}},
        {QStringLiteral("JournalEntry_tags"), {QStringLiteral("entry"), QStringLiteral("tag")}},
    };
}

// Tests only that the expected columns are present: extra columns pass, and types, constraints and
// indexes are not compared. A missing table yields no rows, so it is reported as a missing column
// of that table.
void requireLayout(SqliteDatabase& db, bool withMood) {
    const auto expected = expectedColumns(withMood);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QSet<QString> present;
        auto info = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        info->bind(1, it.key());
        while (info->step())
            present.insert(info->columnText(0));
        info->reset();
        for (const QString& column : it.value()) {
            if (!present.contains(column))
                throw StoreError(StoreError::Kind::Unreadable,
                                 QStringLiteral("The store has no column %1.%2").arg(it.key(), column));
        }
    }
}

// Leaves out SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings, so that
// only tables someone created count.
int tableCount(SqliteDatabase& db) {
    return db
        .scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                               "AND name NOT LIKE 'sqlite_%'"))
        .toInt();
}

// If a statement throws, the transaction is rolled back with its tables. Otherwise a half-built
// file would have tables at version 0, which check refuses as foreign.
void create(SqliteDatabase& db, const QStringList& ddl, int version) {
    SqliteTransaction transaction(db);
    for (const QString& statement : ddl)
        db.exec(statement);
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    transaction.commit();
}

} // namespace

namespace QuillnestSchemaV1 {
// The file records only the integer userVersion; check and prepare decide by that, not by this
// triple.
SchemaVersion versionIdentifier() {
    return {1, 0, 0};
}
QStringList createStatements() {
    // Both layouts share one text, so an edit to its common part also changes what a 1.0.0 store
    // looks like.
    return statements(false);
}
} // namespace QuillnestSchemaV1

namespace QuillnestSchemaV2 {
SchemaVersion versionIdentifier() {
    return {2, 0, 0};
}
QStringList createStatements() {
    return statements(true);
}
} // namespace QuillnestSchemaV2

namespace QuillnestMigrationPlan {

void check(SqliteDatabase& db) {
    // A new, empty database reads 0 here and passes; 3 is refused as newer, -1 as unknown.
    const int version = db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version > QuillnestSchemaV2::userVersion)
        throw StoreError(StoreError::Kind::NewerVersion,
                         QStringLiteral("The store was written by a newer version of Quillnest (layout %1).")
                             .arg(version));
    if (version == 0 && tableCount(db) != 0)
        throw StoreError(StoreError::Kind::Unreadable, QStringLiteral("The file is not a Quillnest store."));
    if (version < 0 || (version > 0 && version != QuillnestSchemaV1::userVersion &&
                        version != QuillnestSchemaV2::userVersion))
        throw StoreError(StoreError::Kind::Unreadable, QStringLiteral("The store has an unknown layout."));
    if (version > 0)
        requireLayout(db, version == QuillnestSchemaV2::userVersion);
}

void prepare(SqliteDatabase& db) {
    check(db);
    // After check, only 0, 1 or 2 can arrive here; 2 skips both branches.
    const int version = db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version == 0) {
        create(db, QuillnestSchemaV2::createStatements(), QuillnestSchemaV2::userVersion);
    } else if (version == QuillnestSchemaV1::userVersion) {
        // The one lightweight step: every entry gains an empty mood; nothing else changes.
        SqliteTransaction transaction(db);
        // Existing rows read NULL in the new column.
        db.exec(QStringLiteral("ALTER TABLE JournalEntry ADD COLUMN moodRaw TEXT"));
        // Must commit together with the column: were the version left at 1, the next run would add
        // moodRaw again and fail on the duplicate.
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(QuillnestSchemaV2::userVersion));
        transaction.commit();
        requireLayout(db, true);
    }
    // Indexes of the live layout that older stores (and older builds' stores) may lack. Building
    // them on a large store takes a moment, once.
    SqliteTransaction transaction(db);
    // Runs on every prepare, whatever the version, so these statements must accept indexes that
    // already exist.
    for (const QString& statement : EntryConditions::indexStatements())
        db.exec(statement);
    // Ends the transaction here so that a failure below cannot undo the indexes.
    transaction.commit();
    // The marks of the user's writing no peer has received sit beside the entries, in a table of
    // their own (stores of the layout without it gain it here). A store that can only be read
    // keeps none: nothing can be written in it anyway.
    try {
        db.exec(UnsentWriting::createTableStatement());
        // SQLite has no "add column if missing", so the count decides: 0 adds the column, 1 leaves
        // the table alone.
        if (db.scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info('UnsentWriting') "
                                     "WHERE name = 'before'"))
                .toInt() == 0)
            db.exec(QStringLiteral("ALTER TABLE UnsentWriting ADD COLUMN before BLOB"));
    } catch (const StoreError& error) {
        // Any other kind of error still stops the opening.
        if (error.kind() != StoreError::Kind::ReadOnly)
            throw;
    }
}

} // namespace QuillnestMigrationPlan
