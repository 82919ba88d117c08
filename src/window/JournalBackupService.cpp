#include "window/JournalBackupService.h"

#include "importexport/JournalExporter.h"
#include "importexport/JournalRestore.h"
#include "importexport/RunningJobs.h"
#include "platform/BackgroundWork.h"
#include "platform/EventLoopYield.h"
#include "store/Journal.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <atomic>

#include <stdexcept>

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
        const ReadBackup read = co_await readingFuture;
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
        // The entries are decoded a stretch at a time on a worker, the next stretch while this
        // one is restored.
        QFuture<DayOneExportReader::Stretch> ahead;
        if (!restore->atEnd())
            ahead = BackgroundWork::start(&DayOneExportReader::stretchFrom, read.source->reader, qint64(0));
        QElapsedTimer slice;
        while (!restore->atEnd()) {
            DayOneExportReader::Stretch stretch = co_await ahead;
            ahead = {};
            if (restore->isStopped()) {
                report.failure = stoppedByQuit;
                co_return report;
            }
            if (stretch.error) {
                report.failure = stretch.error->description();
                co_return report;
            }
            const qint64 next = restore->done() + qint64(stretch.records.size());
            if (next < restore->total())
                ahead = BackgroundWork::start(&DayOneExportReader::stretchFrom, read.source->reader, next);
            size_t k = 0;
            while (k < stretch.records.size()) {
                slice.start();
                try {
                    do
                        restore->restoreRecord(stretch.records[k++]);
                    while (k < stretch.records.size() && slice.elapsed() < sliceMilliseconds);
                } catch (const StoreError& error) {
                    co_return restoreFailure(error, readingStep);
                } catch (const std::exception& error) {
                    report.failure = QString::fromUtf8(error.what());
                    co_return report;
                }
                progress(int(restore->done()), total);
                EventLoopYield pause = yieldToEventLoop();
                co_await pause;
                if (restore->isStopped()) {
                    report.failure = stoppedByQuit;
                    co_return report;
                }
            }
        }
        try {
            const auto journal = restore->finish();
            report.unrestoredMedia = restore->unrestoredMedia();
            report.restored = restore->done();
            report.journalName = journal->name();
        } catch (const StoreError& error) {
            report = restoreFailure(error, QStringLiteral("The restored journal could not be saved"));
        } catch (const std::exception& error) {
            report.failure = QString::fromUtf8(error.what());
        }
        co_return report;
    }

private:
    // Main-thread time the restore takes before it lets the window draw and take events.
    static constexpr qint64 sliceMilliseconds = 12;
};

} // namespace

std::shared_ptr<JournalBackupService> JournalBackupService::standard() {
    return std::make_shared<StandardJournalBackup>();
}
