/*
 * Flattens journal sections into one list by keeping, for each visible row, a pair of indexes into
 * the sections. Row count, data, flags and the search by entry all go through these pairs, so
 * sections and pairs must change together, inside one model reset.
 */
#include "window/AuditEntriesModel.h"

#include "platform/DateStyle.h"
#include "store/ColorHex.h"
#include "ui/ShortName.h"

#include <QLocale>

// Sections with 2 and 1 entries become five rows: {0,-1}, {0,0}, {0,1}, {1,-1}, {1,0}. The reset
// invalidates the indexes views hold, so a selection has to be found again, for which `rowOf`
// gives the row.
void AuditEntriesModel::setSections(const QList<AuditJournalSectionDTO>& sections) {
    beginResetModel();
    m_sections = sections;
    m_rows.clear();
    for (int s = 0; s < m_sections.size(); ++s) {
        m_rows.append({s, -1});
        for (int e = 0; e < m_sections.at(s).dtos.size(); ++e)
            m_rows.append({s, e});
    }
    endResetModel();
}

// A linear scan that passes over headers; -1 means the entry isn't in the current sections.
int AuditEntriesModel::rowOf(const QUuid& entryID) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows.at(i);
        if (row.entry >= 0 && m_sections.at(row.section).dtos.at(row.entry).uuid == entryID)
            return i;
    }
    return -1;
}

int AuditEntriesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant AuditEntriesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    const AuditJournalSectionDTO& section = m_sections.at(row.section);
    if (row.entry < 0) {
        switch (role) {
        case Qt::DisplayRole:
            return ShortName::oneLine(section.journalName); // a header of one line
        case IsHeaderRole:
            return true;
        case ColorRole:
            return ColorHex::fromHex(section.journalColorHex);
        default:
            return {};
        }
    }
    const AuditEntryDTO& dto = section.dtos.at(row.entry);
    switch (role) {
    case Qt::DisplayRole:
        // Only a truly empty title gets the placeholder; one made of blanks is shown as stored.
        return dto.title.isEmpty() ? tr("Untitled Entry") : dto.title;
    case IsHeaderRole:
        return false;
    case DateTextRole: {
        const QLocale locale;
        // Converted once, so that the day and the time shown both belong to the user's time zone.
        const QDateTime local = dto.creationDate.toLocalTime();
        return DateStyle::numeric(local.date(), locale) + QStringLiteral(", ") +
               locale.toString(local.time(), QLocale::ShortFormat);
    }
    case EntryIdRole:
        return dto.uuid;
    default:
        return {};
    }
}

Qt::ItemFlags AuditEntriesModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Enabled but not selectable: a header is drawn normally, yet can't become the selection.
    if (data(index, IsHeaderRole).toBool())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
