#pragma once

#include "importexport/JobLog.h"

#include <QString>

// A backup folder appears whole or not at all: it is written into a hidden folder of its own
// beside its place (".<folder name>.XXXXXX.part") and put in place once every file is in it. A
// backup that replaces an earlier one of the same journal takes its place in two renames, and the
// earlier backup's files that the new one does not have stay, moved over, as they would if the
// new backup had been written into the old folder. Every step is noted in the backup's JobLog
// first, so a backup cut short anywhere is put right at the next start (recover()).
namespace BackupFolderSwap {

// A new hidden folder beside `folder` for the backup to be written into; empty when it cannot be
// made (`failure` then says why).
QString makeTemporaryFolder(const QString& folder, QString* failure);

// Puts the whole backup in `temporary` in place as `folder`. False with `failure` when it could
// not: the earlier backup, if any, is then back in place.
bool putInPlace(JobLog& log, const QString& temporary, const QString& folder, QString* failure);

// Finishes or takes back the backup of a log its job left: true when nothing is left to do (the
// log can go), false when its destination cannot be reached now (an unplugged disk, say).
bool recover(const JobLog::Record& record);

} // namespace BackupFolderSwap
