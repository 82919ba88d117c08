#include "platform/AppPaths.h"
#include "support/TestEnvironment.h"
#include "sync/SyncManager.h"

#include <gtest/gtest.h>

TEST(Tombstones, RecordingKeepsOneUpperCaseCopyOfEachValidId) {
    TempDataFolder folder;
    const QUuid a = QUuid::fromString(QStringLiteral("aaaaaaaa-1111-2222-3333-444444444444"));
    const QUuid b = QUuid::createUuid();
    {
        auto settings = AppPaths::openSettings();
        AppPaths::writeStringList(*settings, QStringLiteral("sync_deleted_attachment_ids"),
                                  {QStringLiteral("garbage"), a.toString(QUuid::WithoutBraces)});
    }
    EXPECT_EQ(SyncManager::deletedAttachmentIDs(), QList<QUuid>{a});
    SyncManager::recordDeletedAttachmentID(a); // present in lower case: nothing written
    {
        auto settings = AppPaths::openSettings();
        EXPECT_EQ(AppPaths::readStringList(*settings, QStringLiteral("sync_deleted_attachment_ids")).size(),
                  2);
    }
    SyncManager::recordDeletedAttachmentID(b);
    auto settings = AppPaths::openSettings();
    EXPECT_EQ(AppPaths::readStringList(*settings, QStringLiteral("sync_deleted_attachment_ids")),
              (QStringList{a.toString(QUuid::WithoutBraces).toUpper(),
                           b.toString(QUuid::WithoutBraces).toUpper()}));

    settings->setValue(QStringLiteral("sync_deleted_journal_ids"), 42);
    settings->sync();
    EXPECT_TRUE(SyncManager::deletedJournalIDs().isEmpty());
    SyncManager::recordDeletedJournalID(a);
    SyncManager::recordDeletedJournalID(a);
    EXPECT_EQ(SyncManager::deletedJournalIDs(), QList<QUuid>{a});
}
