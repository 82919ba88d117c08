#include "window/BackupJobs.h"

#include "store/JobTurn.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

namespace BackupJobs {

// Arguments and tasks are named locals: g++ 12 mishandles temporaries inside a co_await
// expression (some are destroyed twice).

QCoro::Task<JournalBackupService::ExportReport>
exportJournal(std::shared_ptr<JournalBackupService> backup, ModelContext& context,
              std::shared_ptr<Journal> journal, QString folder, Progress progress, QPointer<QObject> owner) {
    QCoro::Task<JobTurn::Taken> taking = JobTurn::take(context, QStringLiteral("the backup"));
    JobTurn::Taken turn = co_await taking;
    JournalBackupService::ExportReport report;
    if (turn.failure) {
        report.failure = *turn.failure;
        co_return report;
    }
    if (!owner)
        co_return report;
    QCoro::Task<JournalBackupService::ExportReport> exporting =
        backup->exportJournal(std::move(journal), std::move(folder), true, std::move(progress));
    report = co_await exporting;
    co_return report; // the turn is released with it
}

QCoro::Task<JournalBackupService::RestoreReport> restoreFolder(std::shared_ptr<JournalBackupService> backup,
                                                               std::shared_ptr<ModelContainer> container,
                                                               QString folder, Progress progress) {
    QCoro::Task<JobTurn::Taken> taking =
        JobTurn::take(container->mainContext(), QStringLiteral("the restore"));
    JobTurn::Taken turn = co_await taking;
    JournalBackupService::RestoreReport report;
    if (turn.failure) {
        report.failure = *turn.failure;
        co_return report;
    }
    // Whatever else is pending is stored too: the restore reads the tags the store holds. (What
    // cannot be stored stays pending, as it was.)
    if (ModelContext& main = container->mainContext(); main.hasChanges()) {
        try {
            main.save();
        } catch (const StoreError&) {
        }
    }
    QCoro::Task<JournalBackupService::RestoreReport> restoring =
        backup->restoreJournal(std::move(folder), std::move(container), std::move(progress));
    report = co_await restoring;
    co_return report;
}

} // namespace BackupJobs
