#pragma once

#include "entrylist/EntryFilter.h"
#include "entrylist/EntryTableRows.h"
#include "navigation/EntryListDTO.h"
#include "navigation/MonthSectionDTO.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <memory>
#include <optional>

// One journal's rows as the entry column shows them, as one plain value: every live row (newest
// first, in the store's order, EntryRows::listedBefore), the index by entry id, and what a
// filtering pass made of them: the months, the media grid's rows and the table's rows.
//
// A change of some entries goes in through apply(), the one place where the row set is edited;
// it says what changed, so its owner can tell the views. A change of k rows of n costs
// O(n + k log k) at most (the batch is sorted, then merged once); a few rows are put in place.
//
// No QObject, no store: a copy is cheap (every list is shared until edited), and a copy can be
// edited on any thread.
class ShownRows {
public:
    // What the months and the grid keep: the search text, the tag filter and the zone of the
    // months.
    struct Filter {
        QString searchText;
        std::optional<QString> tagName;
        QTimeZone zone = QTimeZone::utc();
        friend bool operator==(const Filter&, const Filter&) = default;
    };

    // A change of some entries: `put` holds their rows now (each takes the place of the row its
    // record had, wherever it was), `taken` the entries whose every row leaves. An entry in both
    // is taken out.
    struct Change {
        EntryListRows put;
        QSet<QUuid> taken;
        bool isEmpty() const { return put.isEmpty() && taken.isEmpty(); }
        // Takes a later change into this one, so both are applied at once: true when that leaves
        // what applying them in turn does (the later row of an entry wins, an entry the later
        // change takes out goes), which it does unless the later change puts in an entry this
        // one takes out. Otherwise false, and this change stays as it is.
        bool absorb(const Change& later);
    };

    // What apply() changed.
    struct Applied {
        // all() is another list.
        bool allChanged = false;
        // The months were edited beyond replacing rows in place (the table's rows follow).
        bool monthsChanged = false;
        // Rows that took the place of their entry's earlier row in the months, nothing else moving.
        EntryListRows replacedInPlace;
        // The media grid's rows changed.
        bool gridChanged = false;
        // The months and the grid could not be placed here (they are not a pass's over all(), or
        // the zone changed): a filtering pass must place them. Rows taken out left them already.
        bool passWanted = false;
        // Each changed entry with its row now; null when its rows left.
        QHash<QUuid, EntryListDTORef> changedRows;
        bool changedAnything() const {
            return allChanged || monthsChanged || !replacedInPlace.isEmpty() || gridChanged;
        }
        // What this and a later apply() changed together, as both would tell it in turn.
        void followedBy(Applied later);
    };

    ShownRows() = default;
    // The rows of a read; `index` is theirs when made already (a worker made it). Nothing is
    // placed yet.
    explicit ShownRows(EntryListRows rows, std::optional<QHash<QUuid, EntryListDTORef>> index = std::nullopt);

    const EntryListRows& all() const { return m_all; }
    // Other rows in place of all() (a read of the journal); the months and the grid stay on show
    // until a pass over the new rows takes their place.
    void setAll(EntryListRows rows, std::optional<QHash<QUuid, EntryListDTORef>> index = std::nullopt);
    // Goes up with every change of all(): a pass made over an earlier version is not placed.
    quint64 version() const { return m_version; }
    // The (first) row of an entry, or null.
    EntryListDTORef rowOf(const QUuid& entryID) const { return index().value(entryID); }
    bool lists(const QUuid& entryID) const { return index().contains(entryID); }

    const QList<MonthSectionDTO>& months() const { return m_months; }
    const EntryListRows& media() const { return m_media; }
    // The months as the table's rows: a pass's, edited since as rows changed. Rows replaced in
    // place since are not in them (replacedInPlace told of those).
    std::shared_ptr<const EntryTableRows> tableRows() const;
    // Whether the months and the grid are what a pass over all() with filter() makes.
    bool isPlaced() const { return m_placed; }
    const Filter& filter() const { return m_filter; }

    // A pass's result, made with `filter` over the rows all() held then; `overTheseRows`: all()
    // has not changed since (the months are then placed).
    void takePass(EntryFilter::Result result, const Filter& filter, bool overTheseRows);
    // No months (the rows are new, a pass will place them); the grid stays on show meanwhile.
    void clearMonths();

    // Applies a change. `zone` is the zone months are made in now; `place`: the months and the
    // grid may be placed here (no pass is under way that would overwrite them).
    Applied apply(const Change& change, const QTimeZone& zone, bool place = true);

private:
    QHash<QUuid, EntryListDTORef>& index() const;
    // After the months changed from `firstChanged` on, with every row of `removed` entries taken
    // out there and other rows put in: the table's rows follow. True.
    bool monthsEdited(qsizetype firstChanged, const QSet<QUuid>& removed);

    EntryListRows m_all;
    // Entry id → its (first) row; made on first use after rows came without it.
    mutable QHash<QUuid, EntryListDTORef> m_index;
    mutable bool m_indexIsCurrent = true;

    QList<MonthSectionDTO> m_months;
    EntryListRows m_media;
    mutable std::shared_ptr<const EntryTableRows> m_tableRows;
    // Row models replaced in the months since m_tableRows were made.
    QHash<QUuid, EntryListDTORef> m_tableRowsReplaced;
    Filter m_filter;
    bool m_placed = false;
    quint64 m_version = 0;
};
