#pragma once

#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/Tag.h"

#include <QStringList>

class SqliteDatabase;

struct SchemaVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    friend bool operator==(const SchemaVersion&, const SchemaVersion&) = default;
};

// The store's layouts. The version is kept in the file's user_version (1 or 2).
//
// 1.0.0: journals, entries, media records, tags and the entry–tag links.
namespace QuillnestSchemaV1 {
SchemaVersion versionIdentifier();
inline constexpr int userVersion = 1;
// The statements that create an empty 1.0.0 store (kept so old stores can be made in tests).
QStringList createStatements();
} // namespace QuillnestSchemaV1

// 2.0.0, the live layout: 1.0.0 plus the entry's moodRaw.
namespace QuillnestSchemaV2 {
using Journal = ::Journal;
using JournalEntry = ::JournalEntry;
using Attachment = ::Attachment;
using Tag = ::Tag;
SchemaVersion versionIdentifier();
inline constexpr int userVersion = 2;
QStringList createStatements();
} // namespace QuillnestSchemaV2

namespace QuillnestMigrationPlan {
// Reads the layout without writing anything: throws StoreError (NewerVersion, Unreadable) for a
// database we must not touch.
void check(SqliteDatabase& db);
// Brings the open database to the live layout: creates it when empty, migrates 1.0.0 in one
// transaction. Throws StoreError (NewerVersion for a layout we do not know yet, Unreadable
// for a database that is not a store of ours).
void prepare(SqliteDatabase& db);
} // namespace QuillnestMigrationPlan
