/*
 * Gives each test an empty data folder and a store opened in it, plus helpers that fill the store.
 * GoogleTest constructs the fixture first, which redirects the application's paths into the
 * folder, and only then calls SetUp, which opens the store there.
 */
#pragma once

#include "platform/AppPaths.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Tag.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

// A test with its own data folder and an open store in it.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override { openStore(); }
    void TearDown() override { container.reset(); }

    void openStore() { container = ModelContainer::open(AppPaths::storeFilePath()); }
    // Closes and opens the store again, as a restart would.
    void reopenStore() {
        // Let go first: assigning directly would open the new container while the old one still
        // held the file.
        container.reset();
        openStore();
    }
    // The reference belongs to the current container; take it again after reopenStore.
    ModelContext& context() { return container->mainContext(); }

    std::shared_ptr<Journal> addJournal(const QString& name = QStringLiteral("Personal"),
                                        qint64 sortOrder = 0);
    std::shared_ptr<JournalEntry> addEntry(const std::shared_ptr<Journal>& journal, const QString& title,
                                           const QString& body = QString(),
                                           const QDateTime& date = QDateTime::currentDateTime());
    std::shared_ptr<Attachment> addAttachment(const std::shared_ptr<JournalEntry>& entry,
                                              const QString& filename,
                                              AttachmentType type = AttachmentType::photo);

    // Declared before the container, so it outlives it.
    TempDataFolder folder;
    std::shared_ptr<ModelContainer> container;
};
