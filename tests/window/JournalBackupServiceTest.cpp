// The program's restore behind the window: how it shares the main thread with the window.
#include "window/JournalBackupService.h"

#include "harness/HarnessTask.h"
#include "importexport/DayOneExport.h"
#include "support/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

class JournalBackupServiceTest : public StoreFixture {
protected:
    QTemporaryDir scratch;

    QString writeBackup(int entries) {
        DayOneExport document;
        for (int i = 0; i < entries; ++i) {
            DayOneRawEntry entry;
            entry.uuid = QStringLiteral("U%1").arg(i);
            entry.text = QStringLiteral("# Day %1\n\nA line of its own.").arg(i);
            entry.creationDate = QStringLiteral("2024-03-01T08:15:30.250Z");
            document.entries.push_back(entry);
        }
        const QString folder = scratch.filePath(QStringLiteral("backup"));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("Journal.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toJson());
        return folder;
    }
};

} // namespace

// The backup is read and decoded on a worker: the restore gives the main thread back before it
// has read anything, with the card's "0 of 0" up, and the count then runs from 0 to the whole.
// (It was read on the main thread first: a 50,000-entry backup froze the window for seconds
// before any progress showed.)
TEST_F(JournalBackupServiceTest, TheBackupIsReadOffTheMainThreadWithProgressFromTheStart) {
    const QString folder = writeBackup(300);
    std::vector<std::pair<int, int>> reported;
    const auto service = JournalBackupService::standard();
    QCoro::Task<JournalBackupService::RestoreReport> restoring = service->restoreJournal(
        folder, container, [&](int done, int total) { reported.emplace_back(done, total); });
    // Back with the caller, the file not read on this thread.
    EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{0, 0}}));

    const JournalBackupService::RestoreReport report = Harness::await(std::move(restoring));
    EXPECT_FALSE(report.failure) << report.failure.value_or(QString()).toStdString();
    ASSERT_GE(reported.size(), 3u);
    EXPECT_EQ(reported[1], std::make_pair(0, 300));
    EXPECT_EQ(reported.back(), std::make_pair(300, 300));
    for (size_t i = 2; i < reported.size(); ++i)
        EXPECT_GT(reported[i].first, reported[i - 1].first);
    const auto journals = context().fetch(FetchDescriptor<Journal>());
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(journals[0]->name(), "Restored Journal");
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 300);
}

// A backup that cannot be read says why and stores nothing, whether it fails before its first
// entry or part-way through.
TEST_F(JournalBackupServiceTest, AnUnreadableBackupSaysWhyAndStoresNothing) {
    const QString folder = writeBackup(200);
    QFile file(QDir(folder).filePath(QStringLiteral("Journal.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray json = file.readAll();
    // Entry 150's text made a number: the walk finds every entry, the decoding stops there.
    const QByteArray marker = "\"text\" : \"# Day 150";
    const qsizetype at = json.indexOf(marker);
    ASSERT_GE(at, 0);
    const qsizetype end = json.indexOf('"', json.indexOf("own.", at));
    json.replace(at, end + 1 - at, QByteArray("\"text\" : 150"));
    file.resize(0);
    file.write(json);
    file.close();
    const auto service = JournalBackupService::standard();
    const auto report = Harness::await(service->restoreJournal(folder, container, [](int, int) {}));
    EXPECT_EQ(report.failure.value_or(QString()),
              "The export could not be read: entries[150].text is not text.");
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Journal>()), 0);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 0);
}
