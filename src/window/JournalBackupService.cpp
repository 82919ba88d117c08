#include "window/JournalBackupService.h"

#include "importexport/JournalExporter.h"
#include "store/Journal.h"

#include <stdexcept>

namespace {

// The program's backup writer and restore, behind the window's contract.
class StandardJournalBackup : public JournalBackupService {
public:
    QCoro::Task<ExportReport> exportJournal(std::shared_ptr<Journal> journal, QString folder, bool includeMedia,
                                            std::function<void(int, int)> progress) override {
        ExportReport report;
        try {
            // Held in a named local: GCC 12 mishandles temporaries inside a co_await expression.
            QCoro::Task<JournalExporter::BackupOutcome> task =
                JournalExporter::exportJournal(std::move(journal), folder, includeMedia, std::move(progress));
            const JournalExporter::BackupOutcome written = co_await task;
            report.unwrittenFiles = written.unwrittenFiles;
        } catch (const std::exception& error) {
            report.failure = QString::fromUtf8(error.what());
        }
        co_return report;
    }

    void restoreJournal(const QString& folder, ModelContext& context) override {
        JournalExporter::restoreJournal(folder, context);
    }
};

} // namespace

std::shared_ptr<JournalBackupService> JournalBackupService::standard() {
    return std::make_shared<StandardJournalBackup>();
}
