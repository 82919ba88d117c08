// The program's restore behind the window: how it shares the main thread with the window.
#include "window/JournalBackupService.h"

#include "harness/HarnessTask.h"
#include "importexport/DayOneExport.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "store/Attachment.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace {

class JournalBackupServiceTest : public StoreFixture {
protected:
    QTemporaryDir scratch;

    // `entries` records; those named in `withMedia` hold a photo and a video of their own, whose
    // files the backup holds.
    QString writeBackup(int entries, const std::vector<int>& withMedia = {}) {
        DayOneExport document;
        const QString folder = scratch.filePath(QStringLiteral("backup"));
        for (int i = 0; i < entries; ++i) {
            DayOneRawEntry entry;
            entry.uuid = QStringLiteral("U%1").arg(i);
            entry.text = QStringLiteral("# Day %1\n\nA line of its own.").arg(i);
            entry.creationDate = QStringLiteral("2024-03-01T08:15:30.250Z");
            if (std::find(withMedia.begin(), withMedia.end(), i) != withMedia.end()) {
                entry.text = QStringLiteral("# Day %1\n\n![](p%1.jpeg)\n[Video](v%1.mp4)").arg(i);
                entry.photos =
                    std::vector<DayOneRawMedia>{{QStringLiteral("p%1").arg(i), {}, QStringLiteral("jpeg")}};
                entry.videos =
                    std::vector<DayOneRawMedia>{{QStringLiteral("v%1").arg(i), {}, QStringLiteral("mp4")}};
                writeFile(folder + QStringLiteral("/photos/p%1.jpeg").arg(i),
                          "photo " + QByteArray::number(i));
                writeFile(folder + QStringLiteral("/videos/v%1.mp4").arg(i),
                          "video " + QByteArray::number(i));
            }
            document.entries.push_back(entry);
        }
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("Journal.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toJson());
        return folder;
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QStringList mediaFolderFiles() {
        return QDir(AppPaths::mediaDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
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

// The media files are copied on a worker: with every worker held, the restore waits for one, and
// meanwhile the main thread handles what is posted to it and the count stands where the copying
// began; let go, the restore ends as it would have, every entry and file in place.
TEST_F(JournalBackupServiceTest, MediaFilesAreCopiedOnAWorkerWhileTheMainThreadGoesOn) {
    const QString folder = writeBackup(40, {34, 36});
    QThreadPool* pool = BackgroundWork::pool();
    const int workers = pool->maxThreadCount();
    QSemaphore release;
    std::atomic<int> held{0};
    bool holding = false;
    std::vector<std::pair<int, int>> reported;
    // At the first count part-way (the files of entry 34 are next), every worker is taken up.
    const auto progress = [&](int done, int total) {
        reported.emplace_back(done, total);
        if (!holding && done > 0 && done < total) {
            holding = true;
            for (int i = 0; i < workers; ++i)
                pool->start([&] {
                    ++held;
                    release.acquire();
                });
        }
    };
    const auto service = JournalBackupService::standard();
    QCoro::Task<JournalBackupService::RestoreReport> restoring =
        service->restoreJournal(folder, container, progress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding && held == workers; }, EventLoopWait::patienceMs));
    bool handled = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
    const bool turned = QTest::qWaitFor([&] { return handled; }, EventLoopWait::patienceMs);
    const auto whileHeld = reported.back();
    const QStringList filesWhileHeld = mediaFolderFiles();
    const int journalsWhileHeld = context().fetchCount(FetchDescriptor<Journal>());
    release.release(workers);
    const JournalBackupService::RestoreReport report = Harness::await(std::move(restoring));

    EXPECT_TRUE(turned);
    EXPECT_EQ(whileHeld.second, 40);
    EXPECT_LE(whileHeld.first, 34);
    EXPECT_TRUE(filesWhileHeld.isEmpty()) << filesWhileHeld.join(", ").toStdString();
    EXPECT_EQ(journalsWhileHeld, 0);
    // The count went on from there to the whole.
    EXPECT_EQ(reported.back(), std::make_pair(40, 40));
    EXPECT_FALSE(report.failure) << report.failure.value_or(QString()).toStdString();
    EXPECT_TRUE(report.unrestoredMedia.isEmpty());
    EXPECT_EQ(report.restored, 40);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 40);
    EXPECT_EQ(mediaFolderFiles(), (QStringList{"p34.jpeg", "p36.jpeg", "v34.mp4", "v36.mp4"}));
    QFile copy(QDir(AppPaths::mediaDirectory()).filePath("v36.mp4"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "video 36");
    const auto entries = context().fetch(
        FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), QStringLiteral("Day 34"))));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->attachments().size(), 2u);
    EXPECT_EQ(entries[0]->bodyText(), "![](p34.jpeg)\n[Video](v34.mp4)");
}
