#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

#include <vector>

class JournalEntry;
class ModelContainer;
class ModelContext;

// Writing of the user's that the phone has not received yet.
//
// The user's own change of what a phone's version of an entry would replace (its title, body,
// mood, tags or place) marks the entry. The mark reaches the store in the same save as the change
// and goes with the entry, so it lasts exactly as long as the words: a restart keeps it, and text
// that a crash recovery puts back is marked as it is saved again. A mark goes only once a payload
// that carried the entry, as the store held it when the mark was given, has been delivered whole
// to the phone. A merge that would put a phone's version over a marked entry keeps the entry as
// the user has it, and the phone's version beside it.
//
// Main thread only (the merge's own context reads the marks of its thread too).
namespace UnsentWriting {

// The user's writing changed `entry`, a record of a context: the save that stores the change
// marks it. Nothing for an entry in no context.
void note(JournalEntry& entry);

// Whether the entry holds writing of the user's that no peer has received: a mark in the store,
// or one its unsaved change carries.
bool isMarked(ModelContext& context, const JournalEntry& entry);

// What a mark knows of the words the entry held before the user's unsent writing began (the
// words a peer last received of it, when it received any): their digest (wordsDigest), empty when
// the entry was new then. A peer's version with those very words is no version of its own: the
// peer sends back what it had.
struct Mark {
    QByteArray before;
};
// The marks the store holds among these entry rows (unsaved marks not included), by row.
QHash<qint64, Mark> markedAmong(ModelContext& context, const std::vector<qint64>& rows);
// The entry's mark: the stored one, else the one its unsaved change carries; none when unmarked.
std::optional<Mark> markOf(ModelContext& context, const JournalEntry& entry);
// The digest marks compare words by: title, body and mood as stored.
QByteArray wordsDigest(const QString& title, const QString& bodyText, const std::optional<QString>& moodRaw);

// The newest mark given so far: the writing a payload built now carries is marked up to it.
qint64 latestMark(const ModelContainer& container);

// A peer received these entries as the store held them when `mark` was the latest: their marks
// up to it go (a mark given since stays, for writing the peer has not seen), at once or, while a
// transaction of several turns holds the store, once it has ended. A failure is printed; the
// marks then stay.
void delivered(ModelContext& context, const std::vector<qint64>& rows, qint64 mark);

// The table of the marks, for the store's preparation; and its largest mark (0 when none).
QString createTableStatement();
QString latestStoredMarkQuery();

} // namespace UnsentWriting
