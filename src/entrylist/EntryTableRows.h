#pragma once

#include "navigation/EntryListDTO.h"
#include "navigation/MonthSectionDTO.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>

// The rows of the entry table for a list of month sections: a header row per month, then the
// month's entries. Plain values, made with each filtering pass off the main thread, so the
// table takes a large journal's rows without walking them on the main thread.
struct EntryTableRows {
    enum class Kind { header, entry };

    // The identity of one row: a month header (by the month's first instant) or an entry (by id).
    struct Item {
        Kind kind = Kind::entry;
        qint64 headerDate = 0; // milliseconds since 1970, headers only
        QUuid uuid;            // entries only
        friend bool operator==(const Item&, const Item&) = default;
    };

    QList<Item> items;
    // The title of every header row ("March 2025" in English).
    QHash<qint64, QString> headerTitles;
    // The header rows in order.
    QList<int> headerRows;

    // The row model of an entry with a row here (a later row of the same entry wins); null for
    // any other entry.
    EntryListDTORef rowModel(const QUuid& entryID) const;
    // The first row of an entry; -1 for an entry without a row here.
    int rowOf(const QUuid& entryID) const;

    static std::shared_ptr<const EntryTableRows> build(const QList<MonthSectionDTO>& sections);
    // The rows of `rows` without those of `entryIDs`, nor a month header whose every row was one
    // of them: what build() makes of the same sections once the entries are taken out of them,
    // made without a pass that builds every row again (one pass over the rows however many
    // leave). `replaced` holds the row models changed in the sections since `rows` were made.
    // Null when none of the entries has a row here.
    static std::shared_ptr<const EntryTableRows>
    withoutEntries(const EntryTableRows& rows, const QSet<QUuid>& entryIDs,
                   const QHash<QUuid, EntryListDTORef>& replaced);
    // The wide month name and the year of a month's start, in the user's locale and zone.
    static QString monthTitle(const QDateTime& monthStart);

private:
    // What build() found for every entry. Rows made from others by withoutEntries() share it
    // and keep only what changed since, so taking one entry out of a large journal's rows copies
    // no lookup of all of them.
    struct Lookups {
        QHash<QUuid, EntryListDTORef> models;
        QHash<QUuid, int> firstRows;
    };
    std::shared_ptr<const Lookups> m_built = std::make_shared<const Lookups>();
    // Since m_built was made: the entries taken out, the row models replaced, and the rows taken
    // out (entries and headers), ascending, numbered as they were in m_built's rows.
    QSet<QUuid> m_gone;
    QHash<QUuid, EntryListDTORef> m_replaced;
    QList<int> m_goneRows;

    // The lookups made again from these rows, once what changed since m_built grew large.
    void rebuildLookups();
};
