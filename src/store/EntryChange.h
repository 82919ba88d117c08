#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class JournalEntry;

// What one "journalEntryUpdated" announces: one entry, a known set of entries (a bulk job's
// stretch, such as a stretch of Empty Trash, or a sync's merge), or possibly every entry (no
// list: a journal deleted with its entries, a restore, a failed import taken back, a tag renamed
// or merged, a repair or a merge too large to list).
//
// A bulk job announces once per stretch or once per job, never once per record, and a listener
// handles one announcement as one change: a view reloads at most once for it. Listeners that
// follow one entry at a time take the announcement as that entry: a change of several entries
// then reads as none, "any entry may have changed", as a bulk change always has.
class EntryChange {
public:
    // Any entry may have changed.
    EntryChange() = default;
    EntryChange(std::nullptr_t) {} // NOLINT: as a null entry
    // One entry; none means any entry may have changed.
    EntryChange(std::shared_ptr<JournalEntry> entry) { // NOLINT: an entry is a change of it
        if (entry)
            m_entries.push_back(std::move(entry));
    }
    // These entries (deleted ones among them); an empty list changes nothing.
    static EntryChange of(std::vector<std::shared_ptr<JournalEntry>> entries) {
        EntryChange change;
        change.m_entries = std::move(entries);
        change.m_isListed = true;
        return change;
    }

    // No list was given: a listener treats every entry as possibly changed.
    bool isEverything() const { return !m_isListed && m_entries.empty(); }
    // The entries changed, when known.
    const std::vector<std::shared_ptr<JournalEntry>>& entries() const { return m_entries; }
    // The one entry changed; none when several or any may have.
    std::shared_ptr<JournalEntry> entry() const {
        return m_entries.size() == 1 ? m_entries.front() : nullptr;
    }
    operator std::shared_ptr<JournalEntry>() const { return entry(); } // NOLINT: see the class

    // Whether every entry of the change was deleted while in the trash: nothing live changed, so
    // the views of live entries (lists, counts of live entries, the audit lists) have nothing to
    // read again. False for "any entry".
    bool onlyEmptiesTheTrash() const;

private:
    std::vector<std::shared_ptr<JournalEntry>> m_entries;
    bool m_isListed = false;
};
