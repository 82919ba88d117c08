#pragma once

#include "store/RepairResult.h"

#include <QPointer>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

class ModelContext;

// Repairs over the entries of the store (trashed ones too), run on the main thread in steps (see
// SteppedEntryRepair), so the window keeps drawing however large the library is. Each is a bulk
// job of the context (BulkJobQueue): it waits for the job holding the turn, reads the entries once
// it has it, and stores its changes in batches, each computed again from the entry as it then
// reads (the open editors' text saved first, so it repairs the text as typed). Each posts
// "journalEntryUpdated" once when it stored a change. A failed read or save is reported in the
// result; a save that fails part-way takes back its own batch and keeps the batches stored before
// it (counted in the result next to the failure), and whatever else was pending in the context
// stays as it was.
namespace JournalCleaner {

// Points Day One media links ("![alt](photo:…)", "video:", "pdf:", "dayone-moment:") at the
// entry's own media files that its text does not name yet, pairing links and files in order:
// "![alt](file)" for pictures, "[Video](file)" for videos, "[Document](file)" for the rest.
// Day One links of kinds that are no media file of the entry ("dayone-moment:/audio/…") are
// left as they are and take no file. Counts the entries whose text changed. `progress` hears,
// before each turn it gives the event loop, how far it has read (position, total); the run stops
// when `owner`, if given, goes away.
// The setting that marks a fixDayOneLinks run a crash or a quit cut short (see SteppedEntryRepair).
inline constexpr const char* unfinishedDayOneLinksKey = "unfinishedDayOneLinkRepair";
QCoro::Task<RepairResult> fixDayOneLinks(ModelContext& context, std::function<void(int, int)> progress = {},
                                         QPointer<QObject> owner = {});
// The body with its Day One media links pointed at those of `filenames` it does not name yet.
QString linkedDayOneMedia(const QString& body, const QStringList& filenames);

// Gives entries whose title is empty or only a media reference the first line of real text as
// title (heading marks removed) and takes that line out of the body. A media reference is an
// image mark ("![…"), or a line of nothing but links to media ("[Video](clip.mov)", "[Audio
// recording, not imported](…)", a Day One link); a web link, or words beside a link, is a
// title. "Untitled Entry" when there is none. Nothing is discarded: what the replaced title
// held goes at the top of the body. Counts the entries that got a title from their text.
QCoro::Task<RepairResult> fixEntryTitles(ModelContext& context);

// Rewrites the links of older Day One imports, "dayone-moment:/video/<id>" and
// "dayone-moment:/photo/<id>" (with or without "![](…)" or "[text](…)" around them, any letter
// case, any number of slashes), into "[Video](<id>.mov)" and "![](<id>.jpg)"; a name that has an
// extension keeps it. Links of other kinds ("dayone-moment:/audio/<id>"…) and links whose name
// is not a Day One id are left exactly as they are. Sets the modified date of the entries it changes. Counts
// the entries whose text changed.
QCoro::Task<RepairResult> repairLegacyDayOneLinks(ModelContext& context);
// The body with its legacy Day One links rewritten as above.
QString rewriteLegacyDayOneLinks(const QString& body);

} // namespace JournalCleaner
