#pragma once

#include "importexport/JobLog.h"

#include <QString>

// A backup folder appears whole or not at all: it is written into a hidden folder of its own
// beside its place (".<folder name>.XXXXXX.part") and put in place once every file is in it. A
// backup that replaces an earlier one of the same journal takes its place in two renames: the
// earlier folder steps aside whole (one rename of the entry itself, a link as a link), the new one
// takes its name. Of the earlier folder only the files the new backup replaces then go, together
// with the kind folders they leave empty; anything else it holds (files of the user's, media the
// new backup lacks, a link to a folder elsewhere) is kept, untouched, in one folder of earlier
// files beside the new backup, which the leftovers of later backups join. Nothing here follows a
// link. Every step is noted in the backup's JobLog first,
// so a backup cut short anywhere is put right at the next start (recover()).
namespace BackupFolderSwap {

// The longest file name, in bytes, that the file systems in use take.
constexpr qsizetype maxFileNameBytes = 255;

// `name` cut at a character boundary to at most `bytes` bytes of UTF-8.
QString shortenedToBytes(const QString& name, qsizetype bytes);

// A new hidden folder beside `folder` for the backup to be written into; empty when it cannot be
// made (`failure` then says why). Its name fits however long the folder's name is.
QString makeTemporaryFolder(const QString& folder, QString* failure);

// What putting a backup in place did.
struct Placement {
    bool placed = false;
    QString failure; // not placed: why (the destination is as it was)
    // The earlier backup, stepped aside under a hidden name (empty when there was none): for
    // keepEarlier(), before the log is finished.
    QString earlier;
    // Where the earlier `folder` led when it was a link (empty when it was a folder).
    QString earlierLinkTarget;
};

// Puts the whole backup in `temporary` in place as `folder`.
Placement putInPlace(JobLog& log, const QString& temporary, const QString& folder);

// Sorts out the earlier backup `old` that stepped aside for the new one in `folder`: the files
// the new one replaces go, and the rest joins "<folder> (earlier files)" (a link as a link, under
// the backup's name): a file of the same name and bytes as one there already is not kept again,
// one of the same name and other bytes takes a numbered name. Returns that folder, or nothing when
// nothing was left that was not kept there already. It reads files to compare them: not for the
// main thread.
QString keepEarlier(const QString& old, const QString& folder);

// Removes the hidden folder of a backup that will not be put in place; false when something of
// it could not be removed.
bool takeBack(const QString& temporary);

// Finishes or takes back the backup of a log its job left: true when nothing is left to do (the
// log can go), false when its destination cannot be reached now (an unplugged disk, say).
bool recover(const JobLog::Record& record);

} // namespace BackupFolderSwap
