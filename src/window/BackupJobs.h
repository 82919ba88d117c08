#pragma once

#include "window/JournalBackupService.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class Journal;
class ModelContainer;
class ModelContext;

// The window's backup of one journal and its restore of a backup folder, as jobs: each takes its
// turn among the jobs (JobTurn: the user's writing is saved first, so the backup holds the words
// typed last and the restore reads the tags as stored), runs through the backup service and gives
// back its report, a turn the store could not give reported as the job's failure. The window starts
// them, shows their progress and says how they ended.
namespace BackupJobs {

using Progress = std::function<void(int done, int total)>;

// The report of an export of `journal` into `folder`, media included; none is written when
// `owner` went while the export waited for its turn (an empty report).
QCoro::Task<JournalBackupService::ExportReport>
exportJournal(std::shared_ptr<JournalBackupService> backup, ModelContext& context,
              std::shared_ptr<Journal> journal, QString folder, Progress progress, QPointer<QObject> owner);

// The report of a restore of the backup in `folder` into a new journal of `container`'s store.
QCoro::Task<JournalBackupService::RestoreReport> restoreFolder(std::shared_ptr<JournalBackupService> backup,
                                                               std::shared_ptr<ModelContainer> container,
                                                               QString folder, Progress progress);

} // namespace BackupJobs
