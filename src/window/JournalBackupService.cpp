#include "window/JournalBackupService.h"

#include "importexport/JournalExporter.h"
#include "importexport/JournalRestore.h"
#include "platform/EventLoopYield.h"
#include "store/Journal.h"
#include "store/ModelContext.h"

#include <QElapsedTimer>

#include <stdexcept>

namespace {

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
        ModelContext context(container);
        std::unique_ptr<JournalRestore>
            restore; // dropped before the context: takes back an unfinished restore
        try {
            restore = std::make_unique<JournalRestore>(folder, context);
        } catch (const std::exception& error) {
            report.failure = QString::fromUtf8(error.what());
        }
        if (!restore)
            co_return report;
        const int total = int(restore->total());
        progress(0, total);
        QElapsedTimer slice;
        while (!restore->atEnd()) {
            slice.start();
            try {
                do
                    restore->restoreNext(1);
                while (!restore->atEnd() && slice.elapsed() < sliceMilliseconds);
            } catch (const std::exception& error) {
                report.failure = QString::fromUtf8(error.what());
                co_return report;
            }
            progress(int(restore->done()), total);
            EventLoopYield pause = yieldToEventLoop();
            co_await pause;
            if (restore->isStopped()) {
                report.failure = QStringLiteral("The restore was stopped because Quillnest quit.");
                co_return report;
            }
        }
        try {
            restore->finish();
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
