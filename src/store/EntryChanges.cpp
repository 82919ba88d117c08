/*
 * Runs changes of entries and journals through one sequence: check, mark the context, change it,
 * save, announce. A refused check ends the call before the context is touched. A StoreError from
 * the save leads back to the mark and into the returned Outcome, and no announcement follows. The
 * mark must therefore be taken before the first change, and the announcement must stay after the
 * save. Listeners hear of one entry, a list of entries, or a null entry that stands for possibly
 * every one.
 */
#include "store/EntryChanges.h"

#include "platform/Clock.h"
#include "platform/ConsoleLine.h"
#include "platform/EventLoopYield.h"
#include "store/AppEvents.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/UnsentWriting.h"

#include <algorithm>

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
    case Kind::deleteForGood:
        return QStringLiteral("deletion for good");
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

// The user's own values of what a phone's version of the entry would replace.
bool isUsersWriting(Kind kind) {
    switch (kind) {
    case Kind::writeBack:
    case Kind::mood:
    case Kind::tags:
    case Kind::place:
    case Kind::templateText:
        return true;
    default:
        return false;
    }
}

// Saves what was done since `mark`; when the store refuses, takes it back (unless `keep`), says
// so on the console (`failed`, its %1 the reason) and in `outcome`. Whether it was stored.
bool saveOrTakeBack(ModelContext& context, const ModelContext::PendingMark& mark, const QString& failed,
                    Outcome& outcome, bool keep = false) {
    try {
        context.save();
        return true;
    } catch (const StoreError& error) {
        // The rollback comes before the message and the outcome, so the caller gets control back
        // with the context already restored. With `keep` the change stays pending although the
        // outcome still says saveFailed.
        if (!keep)
            context.rollback(mark);
        printConsoleLine(QStringLiteral("❌ ") + failed.arg(error.description()));
        outcome.status = Outcome::Status::saveFailed;
        outcome.error = error;
        return false;
    }
}

// Fills the text in two steps: the kind goes in now, and %2 becomes a literal %1 that
// saveOrTakeBack() later replaces with the reason. For a mood this gives "Saving a change of an
// entry (mood) failed: %1".
QString changeOfAnEntryFailed(Kind kind) {
    return QStringLiteral("Saving a change of an entry (%1) failed: %2")
        .arg(kindName(kind), QStringLiteral("%1"));
}

} // namespace

bool allows(const JournalEntry& entry, Kind kind) {
    if (entry.isDeleted())
        return false;
    const bool inTrash = entry.trashedDate().has_value();
    // The trash splits the kinds in two: a mood change of a trashed entry gives !inTrash, which is
    // false, and a restore of a live entry gives inTrash, also false.
    return kind == Kind::restore || kind == Kind::deleteForGood ? inTrash : !inTrash;
}

bool admit(const JournalEntry& entry, Kind kind) {
    if (allows(entry, kind))
        return true;
    // The reason is worked out in the order allows() tests: deleted first, then the trash. "Not in
    // the trash" can only appear for restore and deleteForGood.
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
    // This has to come before the save, or the mark would be left for some later save to store.
    if (isUsersWriting(kind))
        UnsentWriting::note(*entry);
    // The stamp follows `change`, so a modified date set inside it is overwritten unless
    // options.stamp is false. An entry that `change` deleted is not stamped.
    if (options.stamp && !entry->isDeleted())
        entry->setModifiedDate(Clock::now());
    if (!saveOrTakeBack(context, mark, changeOfAnEntryFailed(kind), outcome))
        return outcome;
    // The changed entry leads the list. One extra entry makes two, and EntryChange::entry() then
    // returns none to listeners that follow a single entry.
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
    // Taken back when refused, so no later save stores an entry the user was never shown.
    if (!saveOrTakeBack(context, mark, QStringLiteral("The new entry could not be saved: %1"), outcome))
        return outcome;
    announce(entry);
    return outcome;
}

Outcome remove(ModelContext& context, const std::shared_ptr<JournalEntry>& entry) {
    Outcome outcome;
    if (!entry || !admit(*entry, Kind::deleteForGood)) {
        outcome.status = Outcome::Status::refused;
        return outcome;
    }
    const auto mark = context.markPendingChanges();
    context.remove(entry);
    if (!saveOrTakeBack(context, mark, QStringLiteral("The entry could not be deleted for good: %1"),
                        outcome))
        return outcome;
    // The deleted record itself is passed on: admit() required a trash date, and that date is what
    // EntryChange::onlyEmptiesTheTrash() looks for.
    announce(entry);
    return outcome;
}

Outcome insertJournal(ModelContext& context, const std::shared_ptr<Journal>& journal,
                      bool keepPendingWhenRefused) {
    Outcome outcome;
    if (!journal) {
        outcome.status = Outcome::Status::refused;
        return outcome;
    }
    const auto mark = context.markPendingChanges();
    context.insert(journal);
    // The returned bool is not needed, since the outcome already carries a failure.
    saveOrTakeBack(context, mark, QStringLiteral("The journal could not be saved: %1"), outcome,
                   keepPendingWhenRefused);
    return outcome; // no entry changed: nothing to announce
}

Outcome removeJournal(ModelContext& context, const std::shared_ptr<Journal>& journal,
                      const AroundJournalRemoval& around) {
    Outcome outcome;
    if (!journal || journal->isDeleted()) {
        outcome.status = Outcome::Status::refused;
        return outcome;
    }
    // The mark precedes both the removal and beforeSave, so what beforeSave changes in this
    // context is taken back too. Its effects elsewhere are left to undo.
    const auto mark = context.markPendingChanges();
    context.remove(journal);
    if (around.beforeSave)
        around.beforeSave();
    // Refused, the journal and its entries come back in memory too (only they: other pending
    // work stays).
    if (!saveOrTakeBack(context, mark, QStringLiteral("Deleting journal failed: %1"), outcome)) {
        if (around.undo)
            around.undo();
        return outcome;
    }
    // Its entries went with it: every cached row and view reads afresh.
    announceEverything();
    return outcome;
}

void announce(std::vector<std::shared_ptr<JournalEntry>> entries) {
    // Nulls must go first: a list holding just one null would otherwise be posted as a null entry,
    // which is how announceEverything() says that any entry may have changed.
    std::erase(entries, nullptr);
    if (entries.empty())
        return;
    if (entries.size() == 1)
        AppEvents::postJournalEntryUpdated(entries.front());
    else
        AppEvents::postJournalEntriesUpdated(std::move(entries));
}

// The list and goOn are taken by value because the coroutine outlives the call once it suspends,
// and references could then dangle.
QCoro::Task<> announceInTurns(std::vector<std::shared_ptr<JournalEntry>> entries, std::function<bool()> goOn,
                              std::size_t perTurn) {
    std::erase(entries, nullptr);
    // A stretch of 0 would never move `from` forward, so at least one entry goes out per turn.
    perTurn = std::max<std::size_t>(perTurn, 1);
    for (std::size_t from = 0; from < entries.size(); from += perTurn) {
        // The first stretch goes out without waiting and without asking goOn. Later ones ask after
        // the wait, since the state may have changed during it.
        if (from > 0) {
            co_await yieldToEventLoop();
            if (goOn && !goOn())
                co_return;
        }
        // With 10000 entries and 4000 per turn, the stretches start at 0, 4000 and 8000, and
        // std::min cuts the last to 2000.
        const auto first = entries.begin() + std::ptrdiff_t(from);
        announce({first, first + std::ptrdiff_t(std::min(perTurn, entries.size() - from))});
    }
}

void announce(const std::shared_ptr<JournalEntry>& entry) {
    // A null entry is ignored here, not passed on as a change of everything.
    if (entry)
        AppEvents::postJournalEntryUpdated(entry);
}

void announceEverything() {
    AppEvents::postJournalEntryUpdated(nullptr);
}

} // namespace EntryChanges
