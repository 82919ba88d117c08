#include "window/JournalBackupService.h"

#include "importexport/JournalExporter.h"
#include "importexport/JournalRestore.h"
#include "importexport/RunningJobs.h"
#include "platform/BackgroundWork.h"
#include "platform/EventLoopYield.h"
#include "store/Journal.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/WriteAheadLog.h"

#include <QElapsedTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

// A backup's folder read on a worker (JournalRestore::read), or why it could not be.
struct ReadBackup {
    std::shared_ptr<const JournalRestore::Source> source;
    std::optional<QString> failure;
};

ReadBackup readBackup(QString folder, std::shared_ptr<const std::atomic_bool> stop) {
    ReadBackup read;
    try {
        read.source = JournalRestore::read(folder, [stop](qint64, qint64) {
            if (*stop)
                throw DayOneExportReader::Stopped();
        });
    } catch (const std::exception& error) {
        read.failure = QString::fromUtf8(error.what());
    } catch (const DayOneExportReader::Stopped&) {
        read.failure = QString(); // the caller knows why
    }
    return read;
}

// A store's failure names the statement it ran, which is for the console: the window says what
// failed in the user's words, and what stays as it was.
JournalBackupService::RestoreReport restoreFailure(const StoreError& error, const QString& step) {
    JournalBackupService::RestoreReport report;
    report.failure =
        QStringLiteral("%1: %2 Nothing of the backup was restored; your journals are as they were.")
            .arg(step, error.reasonForUser());
    report.failureDetail = error.description();
    return report;
}

const QString readingStep = QStringLiteral("The journals could not be read");

// The program's backup writer and restore, behind the window's contract.
class StandardJournalBackup : public JournalBackupService {
public:
    QCoro::Task<ExportReport> exportJournal(std::shared_ptr<Journal> journal, QString folder,
                                            bool includeMedia,
                                            std::function<void(int, int)> progress) override {
        ExportReport report;
        try {
            // Held in a named local: GCC 12 mishandles temporaries inside a co_await expression.
            QCoro::Task<JournalExporter::BackupOutcome> task =
                JournalExporter::exportJournal(std::move(journal), folder, includeMedia, std::move(progress));
            const JournalExporter::BackupOutcome written = co_await task;
            report.unwrittenFiles = written.unwrittenFiles;
            report.keptEarlierFiles = written.keptEarlierFiles;
            report.earlierLinkTarget = written.earlierLinkTarget;
        } catch (const std::exception& error) {
            report.failure = QString::fromUtf8(error.what());
        }
        co_return report;
    }

    QCoro::Task<RestoreReport> restoreJournal(QString folder, std::shared_ptr<ModelContainer> container,
                                              std::function<void(int, int)> progress) override {
        RestoreReport report;
        const QString stoppedByQuit = QStringLiteral("The restore was stopped because Quillnest quit.");
        // The backup is read on a worker, the card up meanwhile; the program's quit ends the
        // reading at once.
        progress(0, 0);
        const auto stop = std::make_shared<std::atomic_bool>(false);
        std::optional<RunningJobs::Registration> reading(RunningJobs::add([stop] { *stop = true; }));
        QFuture<ReadBackup> readingFuture = BackgroundWork::start(readBackup, folder, stop);
        ReadBackup read = co_await readingFuture;
        reading.reset();
        if (*stop) {
            report.failure = stoppedByQuit;
            co_return report;
        }
        if (!read.source) {
            report.failure = read.failure;
            co_return report;
        }
        ModelContext context(container);
        std::unique_ptr<JournalRestore>
            restore; // dropped before the context: takes back an unfinished restore
        try {
            restore = std::make_unique<JournalRestore>(read.source, context);
        } catch (const StoreError& error) {
            report = restoreFailure(error, readingStep);
        } catch (const std::exception& error) {
            report.failure = QString::fromUtf8(error.what());
        }
        if (!restore)
            co_return report;
        const int total = int(restore->total());
        progress(0, total);
        const auto stopped = [&] {
            if (!restore->isStopped())
                return false;
            report.failure = stoppedByQuit;
            return true;
        };
        // The entries are decoded a stretch at a time on a worker, the next stretch while this
        // one is restored. Their media files are copied on a worker too, a run of entries' at a
        // time, while the window goes on.
        QFuture<DayOneExportReader::Stretch> ahead;
        if (!restore->atEnd())
            ahead = BackgroundWork::start(&DayOneExportReader::stretchFrom, read.source->reader, qint64(0));
        QElapsedTimer slice;
        slice.start();
        qint64 reported = 0;
        while (!restore->atEnd()) {
            DayOneExportReader::Stretch stretch = co_await ahead;
            ahead = {};
            if (stopped())
                co_return report;
            if (stretch.error) {
                report.failure = stretch.error->description();
                co_return report;
            }
            const qint64 next = restore->done() + qint64(stretch.records.size());
            if (next < restore->total())
                ahead = BackgroundWork::start(&DayOneExportReader::stretchFrom, read.source->reader, next);
            size_t k = 0;
            while (k < stretch.records.size()) {
                const size_t run = std::min(stretch.records.size() - k, copiedTogether);
                std::vector<JournalRestore::MediaCopies> copies;
                bool anyFiles = false;
                try {
                    for (size_t i = 0; i < run; ++i) {
                        copies.push_back(restore->mediaCopies(stretch.records[k + i], qint64(i)));
                        anyFiles = anyFiles || !copies.back().empty();
                    }
                } catch (const std::exception& error) {
                    report.failure = QString::fromUtf8(error.what());
                    co_return report;
                }
                if (anyFiles) {
                    // The count stands at the entries before them while their files are copied.
                    if (restore->done() != reported)
                        progress(int(reported = restore->done()), total);
                    QFuture<std::vector<JournalRestore::MediaCopies>> copying =
                        BackgroundWork::start(copyAll, std::move(copies));
                    copies = co_await copying;
                    if (stopped())
                        co_return report;
                }
                try {
                    for (size_t i = 0; i < run; ++i)
                        restore->restoreRecord(stretch.records[k + i], std::move(copies[i]));
                } catch (const StoreError& error) {
                    co_return restoreFailure(error, readingStep);
                } catch (const std::exception& error) {
                    report.failure = QString::fromUtf8(error.what());
                    co_return report;
                }
                k += run;
                if (anyFiles || slice.elapsed() >= sliceMilliseconds || restore->atEnd()) {
                    progress(int(reported = restore->done()), total);
                    EventLoopYield pause = yieldToEventLoop();
                    co_await pause;
                    if (stopped())
                        co_return report;
                    slice.start();
                }
            }
        }
        // One transaction written a step at a time, the event loop running between the steps: the
        // store holds all of the restore or, after a failure, a quit or a kill, none of it. The log's
        // disk syncs and its copying into the store file run on a worker (as for the stepped
        // repairs), so the commit on this thread writes only its last frame.
        const QString storePath = container->storePath();
        try {
            auto holdCheckpoints = std::make_unique<ModelContext::CheckpointHold>(context);
            const QFuture<void> logStarted = WriteAheadLog::startLog(storePath);
            co_await logStarted;
            if (stopped())
                co_return report;
            restore->beginSave();
            while (!restore->saveStep(saveStretch)) {
                EventLoopYield pause = yieldToEventLoop();
                co_await pause;
                if (stopped())
                    co_return report;
            }
            const QFuture<void> synced = WriteAheadLog::syncToDisk(storePath);
            co_await synced;
            if (stopped())
                co_return report;
            restore->commitSave();
            // The commit counts once on the disk; the log's sync runs on a worker too.
            const QFuture<QString> durable = WriteAheadLog::syncCommitted(storePath);
            const QString syncFailure = co_await durable;
            const auto journal = restore->savedToDisk(syncFailure.isEmpty());
            report.unrestoredMedia = restore->unrestoredMedia();
            report.restored = restore->done();
            report.journalName = journal->name();
            while (!restore->releaseStep(saveStretch)) {
                EventLoopYield pause = yieldToEventLoop();
                co_await pause;
            }
        } catch (const StoreError& error) {
            co_return restoreFailure(error, QStringLiteral("The restored journal could not be saved"));
        } catch (const std::exception& error) {
            report.failure = QString::fromUtf8(error.what());
            co_return report;
        }
        const QFuture<void> checkpointed = WriteAheadLog::checkpoint(storePath);
        co_await checkpointed;
        // What was read of a large backup (its sidecar's details of every entry) goes on a worker.
        auto source = restore->source();
        restore.reset();
        readingFuture = {};
        read.source.reset();
        BackgroundWork::pool()->start([source = std::move(source)]() mutable { source.reset(); });
        co_return report;
    }

private:
    static std::vector<JournalRestore::MediaCopies> copyAll(std::vector<JournalRestore::MediaCopies> copies) {
        for (JournalRestore::MediaCopies& entry : copies)
            entry.copy();
        return copies;
    }

    // Main-thread time the restore takes before it lets the window draw and take events.
    static constexpr qint64 sliceMilliseconds = 12;
    // How long one step of the final save may keep the main thread.
    static constexpr std::chrono::milliseconds saveStretch{8};
    // The entries whose media files one worker's turn copies.
    static constexpr size_t copiedTogether = 32;
};

} // namespace

std::shared_ptr<JournalBackupService> JournalBackupService::standard() {
    return std::make_shared<StandardJournalBackup>();
}
