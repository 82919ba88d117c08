/*
 * Stores are prepared on disk in several states and then opened through ModelContainer, which
 * either yields a working context or throws a StoreError whose kind tells why. The tests cover
 * migration from layout 1 to 2, a plain reopen at the current layout, files that must be refused
 * unchanged, and a store that is already open. A container holds its store for as long as it
 * lives, so the tests that open a path twice depend on when the first container is destroyed.
 */
#include "platform/AppPaths.h"
#include "store/ColumnCodec.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/QuillnestSchema.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

const QString journalId = QStringLiteral("11111111-2222-3333-4444-555555555555");

// A store written in the 1.0.0 layout: one journal, a starred geotagged entry with two media
// records and a tag, a trashed entry sharing the tag, and an entry with an originalUUID that
// is no UUID at all.
void writeVersion1Store(const QString& path) {
    SqliteDatabase db(path, true);
    db.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    for (const QString& statement : QuillnestSchemaV1::createStatements())
        db.exec(statement);
    // SQLite keeps this number in the database file, and a new file starts at 0. The layout is
    // recognised by it: 1 here, 2 once migrated, and 3 stands for a newer layout further down.
    db.exec(QStringLiteral("PRAGMA user_version = 1"));
    // These INSERTs name no columns, so the values must match the version 1 tables in both count
    // and order.
    db.exec(
        QStringLiteral("INSERT INTO Journal VALUES (1, '%1', 'Old', '#FF8800', 'globe', 2, 1600000000000)")
            .arg(journalId));
    db.exec(QStringLiteral(
        "INSERT INTO JournalEntry VALUES (1, 'AAAAAAAA-0000-0000-0000-000000000001', 'Star', 'Body', "
        "1600000001000, "
        "1600000002000, NULL, 'snip', 1, 1, 'Rain', 'Mac', 'DAYONE-123', 48.85, 2.35, 'Paris', 1)"));
    db.exec(
        QStringLiteral("INSERT INTO JournalEntry VALUES (2, 'AAAAAAAA-0000-0000-0000-000000000002', "
                       "'Binned', '', 1600000003000, "
                       "NULL, 1600000004000, NULL, 0, 0, NULL, NULL, 'not a uuid', NULL, NULL, NULL, 1)"));
    db.exec(
        QStringLiteral("INSERT INTO Attachment VALUES (1, 'BBBBBBBB-0000-0000-0000-000000000001', 'photo', "
                       "'a.jpeg', 1600000001000, 1)"));
    db.exec(QStringLiteral("INSERT INTO Attachment VALUES (2, 'BBBBBBBB-0000-0000-0000-000000000002', 'gif', "
                           "'b.gif', 1600000001000, 1)"));
    db.exec(QStringLiteral("INSERT INTO Tag VALUES (1, 'travel')"));
    // Both entries link to the one tag, so removing either entry later must leave the other's link
    // in place.
    db.exec(QStringLiteral("INSERT INTO JournalEntry_tags (entry, tag) VALUES (1, 1), (2, 1)"));
}

class SchemaMigrationTest : public ::testing::Test {
protected:
    TempDataFolder folder;
};

} // namespace

TEST_F(SchemaMigrationTest, Version1StoreOpensWithEveryValueAndLinkKept) {
    const QString path = AppPaths::storeFilePath();
    writeVersion1Store(path);
    auto container = ModelContainer::open(path);
    ModelContext& context = container->mainContext();

    // The empty predicate also returns the trashed entry. Sorting by creationDate puts the starred
    // one (1600000001000) at index 0 and the trashed one (1600000003000) at index 1.
    auto entries =
        context.fetch(FetchDescriptor<JournalEntry>(Predicate(), {{QStringLiteral("creationDate")}}));
    // A fatal assertion, because the lines below index into the list.
    ASSERT_EQ(entries.size(), 2u);
    auto star = entries[0];
    EXPECT_EQ(star->title(), "Star");
    EXPECT_EQ(star->creationDate(), ColumnCodec::dateFromMilliseconds(1600000001000));
    EXPECT_EQ(star->modifiedDate(), ColumnCodec::dateFromMilliseconds(1600000002000));
    EXPECT_TRUE(star->isStarred());
    EXPECT_TRUE(star->isPinned());
    EXPECT_EQ(star->latitude(), 48.85);
    EXPECT_EQ(star->locationName(), QStringLiteral("Paris"));
    EXPECT_EQ(star->originalUUID(), QStringLiteral("DAYONE-123"));
    EXPECT_FALSE(star->moodRaw().has_value());
    EXPECT_EQ(star->journal()->id(), QUuid::fromString(journalId));
    EXPECT_EQ(star->attachments().size(), 2u);
    ASSERT_EQ(star->tags().size(), 1u);
    EXPECT_EQ(star->tags().front()->name(), "travel");
    auto binned = entries[1];
    EXPECT_EQ(binned->trashedDate(), ColumnCodec::dateFromMilliseconds(1600000004000));
    // The malformed text must come through unchanged: a migration that parsed it as a UUID would
    // lose it.
    EXPECT_EQ(binned->originalUUID(), QStringLiteral("not a uuid"));
    EXPECT_FALSE(binned->mood());

    // The live layout's rules hold on the migrated store.
    star->setMood(Mood::epic);
    // The tag had two entries, so after this removal is saved it should list one, the starred
    // entry.
    context.remove(binned);
    context.save();
    EXPECT_EQ(context.fetch<Tag>().front()->entries().size(), 1u);
    // Removing the journal must take its remaining entry and that entry's two attachments along,
    // while the tag survives with no entries left.
    context.remove(star->journal());
    context.save();
    EXPECT_EQ(context.fetchCount<JournalEntry>(), 0);
    EXPECT_EQ(context.fetchCount<Attachment>(), 0);
    EXPECT_EQ(context.fetchCount<Tag>(), 1);
    EXPECT_EQ(context.database().scalar(QStringLiteral("PRAGMA user_version")).toInt(), 2);
}

TEST_F(SchemaMigrationTest, Version2StoreOpensWithoutMigratingAndKeepsMoods) {
    const QString path = AppPaths::storeFilePath();
    {
        // The inner block ends the first container's life. Otherwise the second open would be
        // refused as busy, and the mood has to come from the file rather than from objects still
        // in memory.
        auto container = ModelContainer::open(path);
        auto entry = JournalEntry::make(QStringLiteral("m"), {}, QDateTime::currentDateTime(), {}, nullptr);
        entry->setMood(Mood::mid);
        container->mainContext().insert(entry);
        container->mainContext().save();
    }
    auto container = ModelContainer::open(path);
    EXPECT_EQ(container->mainContext().fetch<JournalEntry>().front()->mood(), Mood::mid);
}

TEST_F(SchemaMigrationTest, StoresWeCannotUseAreRefusedWithoutBeingTouched) {
    const QString path = AppPaths::storeFilePath();
    // The cases write straight to the path, and neither QFile nor SQLite creates missing parent
    // folders.
    QDir().mkpath(AppPaths::dataDirectory());

    struct Case {
        const char* name;
        std::function<void()> write;
        StoreError::Kind kind;
    };
    const Case cases[] = {
        {"garbage",
         [&] {
             // A run of 'x' bytes lacks the header that SQLite files begin with. The local QFile
             // flushes and closes when the lambda returns, so the bytes are on disk before the
             // open.
             QFile file(path);
             file.open(QIODevice::WriteOnly);
             file.write(QByteArray(4096, 'x'));
         },
         StoreError::Kind::Unreadable},
        {"newer layout",
         [&] {
             SqliteDatabase db(path, true);
             db.exec(QStringLiteral("CREATE TABLE Future (x)"));
             db.exec(QStringLiteral("PRAGMA user_version = 3"));
         },
         StoreError::Kind::NewerVersion},
        {"foreign database",
         [&] {
             // user_version stays 0 here, as in a brand-new file, so it is the unknown table that
             // must lead to the refusal.
             SqliteDatabase db(path, true);
             db.exec(QStringLiteral("CREATE TABLE Something (x)"));
         },
         StoreError::Kind::Unreadable},
        {"1.0.0 missing a column",
         [&] {
             SqliteDatabase db(path, true);
             // The version number claims layout 1 but Journal has nothing besides pk, so the
             // number alone must not be enough for the store to be accepted.
             db.exec(QStringLiteral("CREATE TABLE Journal (pk INTEGER PRIMARY KEY)"));
             db.exec(QStringLiteral("PRAGMA user_version = 1"));
         },
         StoreError::Kind::Unreadable},
    };
    for (const auto& c : cases) {
        // SQLite keeps its write-ahead log and shared memory beside the database. Leftovers from
        // the previous case would be paired with the next case's file.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        c.write();
        // The snapshot is taken after the writer has closed its file and before the open, so a
        // difference later can only come from the refused open.
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        try {
            ModelContainer::open(path);
            // Unlike FAIL(), this does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": opened";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
        }
        QFile after(path);
        after.open(QIODevice::ReadOnly);
        // Only the main database file is compared, so side files created during the attempt would
        // not show up here.
        EXPECT_EQ(after.readAll(), before) << c.name;
    }
}

TEST_F(SchemaMigrationTest, ASecondOpenOfAStoreInUseIsRefusedAsBusy) {
    const QString path = AppPaths::storeFilePath();
    auto first = ModelContainer::open(path);
    try {
        ModelContainer::open(path);
        FAIL() << "opened twice";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::Busy);
    }
    // Dropping the container must release the store, so the refusal lasts only as long as the
    // first holder.
    first.reset();
    EXPECT_NO_THROW(ModelContainer::open(path));
}
