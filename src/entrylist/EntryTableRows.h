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
// month's entries. Plain values, made with each filtering pass (off the main thread, but for a
// small one) and edited from the first changed month on after a change, so the table takes a
// large journal's rows without walking them on the main thread.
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
    // What build(sections) makes, made from `rows`, the rows of the sections before a change:
    // the sections before `fromSection` are unchanged; from there on, every row of the entries
    // of `removed` was taken out, other rows put in, months emptied or begun. Made by one walk
    // from that month on, sharing the lookups of `rows` and keeping only what changed, so a
    // change of a few rows of a large journal copies no lookup of all of them. `replaced` holds
    // the row models changed in the sections since `rows` were made. Rows the change does not
    // explain (the sections were not made from `rows`) are built again from the sections.
    static std::shared_ptr<const EntryTableRows> edited(const EntryTableRows& rows,
                                                        const QList<MonthSectionDTO>& sections,
                                                        qsizetype fromSection, const QSet<QUuid>& removed,
                                                        const QHash<QUuid, EntryListDTORef>& replaced);
    // The wide month name and the year of a month's start, in the user's locale and zone.
    static QString monthTitle(const QDateTime& monthStart);

private:
    // What build() found for every entry. Rows made from others by edited() share it and keep
    // only what changed since, so a change of one entry of a large journal copies no lookup of
    // all of them.
    struct Lookups {
        QHash<QUuid, EntryListDTORef> models;
        QHash<QUuid, int> firstRows;
    };
    std::shared_ptr<const Lookups> m_built = std::make_shared<const Lookups>();
    // Since m_built was made: the entries whose rows were taken out, the row models replaced,
    // and the rows taken out (entries and headers), ascending, numbered as in m_built's rows.
    QSet<QUuid> m_gone;
    QHash<QUuid, EntryListDTORef> m_replaced;
    QList<int> m_goneRows;
    // The rows put in since (entries and headers), ascending, numbered as in these rows, and
    // the row models of the entries they show. Every other row is one of m_built's, in order.
    QList<int> m_addedRows;
    QHash<QUuid, EntryListDTORef> m_added;

    // The row in these rows of the built row `built` (which is still here).
    int rowOfBuilt(int built) const;
    // The lookups made afresh from the months these rows show, once what changed since m_built
    // grew large.
    void rebuildLookups(const QList<MonthSectionDTO>& sections);
    // The lookups of the months' rows: a later row of an entry gives its model, the first its row.
    static std::shared_ptr<const Lookups> lookupsOf(const QList<MonthSectionDTO>& sections);
};
