#pragma once

#include <QString>

// The data folder's "Jobs" folder, where a long job keeps its record of progress while it runs
// (an import's log, the list of entries "Empty Trash" sets out to remove), and the words a job
// uses when it cannot keep its record there: it does not start, since one cut short without its
// record could not be put right.
namespace JobRecords {

// Makes `folder` (for the user alone) when missing. Empty when it is there, else why it cannot
// be, in the user's words ("a file named “Jobs” is in the way", or the system's reason).
QString makeFolder(const QString& folder);

// The system's words for the error number `error`.
QString errorText(int error);

// Why `job` ("The import", "Empty Trash") did not start: its record could not be created in the
// folder `where` for `reason`; `oneCutShort` ("an import") names a job of its kind.
QString refusal(const QString& job, const QString& oneCutShort, const QString& where, const QString& reason);

} // namespace JobRecords
