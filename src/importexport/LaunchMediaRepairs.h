#pragma once

#include "store/MediaRepairs.h"

#include <QPointer>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ModelContext;
class QObject;

// The one-time repairs of media references, run when the main window is first shown. Each is a
// quiet pass over every entry of the store (trashed ones too) through SteppedEntryRepair: the
// window stays live while it works, an entry edited meanwhile is repaired as it then reads, and
// the repaired entries are stored in batches, so a run that is stopped (the program quits or is
// killed) keeps what it stored and the next run finishes the rest. Each saves what it changed,
// posts "journalEntryUpdated" (no entry) once when it changed something, and prints one "✅"
// line; a failed save prints a "❌" line and is given in the outcome.
//
// `owner`: the object the run works for; when it or the context goes away the run stops at its
// next turn (the outcome is then interrupted). `writeEdits`, when given, is called just before
// each batch is repaired: it writes the open editors' unsaved text into their entries, so that
// text is repaired as typed instead of meeting a repaired version it did not start from.

// Rewrites the older forms of media references to an entry's own attachments into the current
// one (MediaRepairs::standardizedBody), setting the modified date of each entry it changes.
QCoro::Task<MediaRepairOutcome> standardizeMediaTags(ModelContext& context, QPointer<QObject> owner = {},
                                                     std::function<void()> writeEdits = {});

// Strips the references to the twenty known-broken images from every body (setting the modified
// date), then deletes their attachment records (MediaRepairs::deleteKnownBrokenAttachments).
QCoro::Task<MediaRepairOutcome> cleanKnownBrokenAttachments(ModelContext& context,
                                                            QPointer<QObject> owner = {},
                                                            std::function<void()> writeEdits = {});

// A repair the user started from a sheet that an earlier run did not live to finish, as this start
// ended it.
struct ResumedRepair {
    QString job;                    // as the sheet names it: "Normalize Media Links", "the media link repair"
    qint64 entries = 0;             // the entries this start changed
    std::optional<QString> failure; // why it could not be finished (the flag is gone: run it again)
};

// Runs each repair whose user-defaults flag (MediaRepairs::standardizedKey, cleanedKey) is still
// false, in that order, and sets the flag only once the repair has run to its end; a repair that
// failed or was stopped keeps its flag false and runs again at the next launch. Then the sheets'
// repairs a crash or a quit cut short go on where they stopped, each told to `resumed` when it has
// ended (not when it was stopped again). True when every repair is done.
QCoro::Task<bool> runPendingMediaRepairs(ModelContext& context, QPointer<QObject> owner = {},
                                         std::function<void()> writeEdits = {},
                                         std::function<void(const ResumedRepair&)> resumed = {});
