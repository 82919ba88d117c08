#include "store/EntryChanges.h"

#include "platform/Clock.h"
#include "platform/ConsoleLine.h"
#include "store/AppEvents.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"

#include <QHash>

namespace EntryChanges {

namespace {

QString kindName(Kind kind) {
    switch (kind) {
    case Kind::writeBack:
        return QStringLiteral("writing");
    case Kind::newEntry:
        return QStringLiteral("new entry");
    case Kind::moveToTrash:
        return QStringLiteral("move to the trash");
    case Kind::restore:
        return QStringLiteral("restore");
    case Kind::mood:
        return QStringLiteral("mood");
    case Kind::tags:
        return QStringLiteral("tags");
    case Kind::place:
        return QStringLiteral("place");
    case Kind::date:
        return QStringLiteral("date");
    case Kind::templateText:
        return QStringLiteral("template");
    case Kind::mediaAdded:
        return QStringLiteral("media added");
    case Kind::mediaRemoved:
        return QStringLiteral("media removed");
    case Kind::placeAndWeatherFill:
        return QStringLiteral("place and weather");
    case Kind::repair:
        return QStringLiteral("repair");
    case Kind::importFillIn:
        return QStringLiteral("import");
    case Kind::merge:
        return QStringLiteral("sync");
    }
    return QString();
}

// Entry id → the mark of the user's last writing in it that no peer was sent.
struct UnsentWriting {
    QHash<QUuid, quint64> marks;
    quint64 last = 0;
};

UnsentWriting& unsentWriting() {
    static UnsentWriting notes;
    return notes;
}

} // namespace

bool allows(const JournalEntry& entry, Kind kind) {
    if (entry.isDeleted())
        return false;
    const bool inTrash = entry.trashedDate().has_value();
    return kind == Kind::restore ? inTrash : !inTrash;
}

bool admit(const JournalEntry& entry, Kind kind) {
    if (allows(entry, kind))
        return true;
    printConsoleLine(QStringLiteral("Change refused (%1): the entry %2 is %3.")
                         .arg(kindName(kind), entry.id().toString(QUuid::WithoutBraces),
                              entry.isDeleted()     ? QStringLiteral("deleted")
                              : entry.trashedDate() ? QStringLiteral("in the trash")
                                                    : QStringLiteral("not in the trash")));
    return false;
}

Outcome apply(ModelContext& context, const std::shared_ptr<JournalEntry>& entry, Kind kind,
              const std::function<void(JournalEntry&)>& change, const Options& options) {
    Outcome outcome;
    if (!entry || !admit(*entry, kind)) {
        outcome.status = Outcome::Status::refused;
        return outcome;
    }
    const auto mark = context.markPendingChanges();
    if (change)
        change(*entry);
    if (options.stamp && !entry->isDeleted())
        entry->setModifiedDate(Clock::now());
    try {
        context.save();
    } catch (const StoreError& error) {
        context.rollback(mark);
        printConsoleLine(QStringLiteral("❌ Saving a change of an entry (%1) failed: %2")
                             .arg(kindName(kind), error.description()));
        outcome.status = Outcome::Status::saveFailed;
        outcome.error = error;
        return outcome;
    }
    std::vector<std::shared_ptr<JournalEntry>> changed = options.alsoChanged;
    changed.insert(changed.begin(), entry);
    announce(std::move(changed));
    return outcome;
}

Outcome insert(ModelContext& context, const std::shared_ptr<JournalEntry>& entry) {
    Outcome outcome;
    if (!entry) {
        outcome.status = Outcome::Status::refused;
        return outcome;
    }
    const auto mark = context.markPendingChanges();
    context.insert(entry);
    try {
        context.save();
    } catch (const StoreError& error) {
        // Taken back, so no later save stores an entry the user was never shown.
        context.rollback(mark);
        printConsoleLine(QStringLiteral("❌ The new entry could not be saved: ") + error.description());
        outcome.status = Outcome::Status::saveFailed;
        outcome.error = error;
        return outcome;
    }
    announce(entry);
    return outcome;
}

void announce(std::vector<std::shared_ptr<JournalEntry>> entries) {
    std::erase(entries, nullptr);
    if (entries.empty())
        return;
    if (entries.size() == 1)
        AppEvents::postJournalEntryUpdated(entries.front());
    else
        AppEvents::postJournalEntriesUpdated(std::move(entries));
}

void announce(const std::shared_ptr<JournalEntry>& entry) {
    if (entry)
        AppEvents::postJournalEntryUpdated(entry);
}

void announceEverything() {
    AppEvents::postJournalEntryUpdated(nullptr);
}

void noteUsersWriting(const QUuid& entryID) {
    UnsentWriting& notes = unsentWriting();
    notes.marks.insert(entryID, ++notes.last);
}

bool holdsUnsentWriting(const QUuid& entryID) {
    return unsentWriting().marks.contains(entryID);
}

quint64 writingMark() {
    return unsentWriting().last;
}

void noteSentToPeer(const QList<QUuid>& entryIDs, quint64 mark) {
    UnsentWriting& notes = unsentWriting();
    for (const QUuid& id : entryIDs) {
        const auto found = notes.marks.find(id);
        if (found != notes.marks.end() && found.value() <= mark)
            notes.marks.erase(found);
    }
}

void forgetWriting() {
    unsentWriting().marks.clear();
}

} // namespace EntryChanges
