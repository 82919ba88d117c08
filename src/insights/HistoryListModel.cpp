/*
 * Holds the loaded records as list rows and adds up the figures for the header. setRecords swaps
 * the whole vector, while attachmentChanged only tells views to show some rows again. Row numbers
 * and references from record() hold only until a setRecords call that brings different records.
 */
#include "insights/HistoryListModel.h"

#include "platform/DateStyle.h"

#include <QLocale>

#include <algorithm>
#include <set>

HistorySummary HistorySummary::of(const std::vector<HistoryDTO>& records) {
    HistorySummary summary;
    summary.entryCount = static_cast<qint64>(records.size());
    // The sorted set drops repeated years and leaves the earliest first and the latest last: 2024,
    // 2019, 2024 gives a yearCount of 2 and a span from 2019 to 2024.
    std::set<int> years;
    for (const HistoryDTO& record : records) {
        summary.wordTotal += record.wordCount;
        years.insert(record.creationDate.toLocalTime().date().year());
    }
    summary.yearCount = static_cast<qint64>(years.size());
    if (!years.empty()) {
        const int first = *years.begin();
        const int last = *years.rbegin();
        summary.yearSpan = first == last
                               ? DateStyle::year(first)
                               : DateStyle::year(first) + QStringLiteral(" \u2014 ") + DateStyle::year(last);
    }
    return summary;
}

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const HistoryDTO& row = record(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title.isEmpty() ? QStringLiteral("Untitled Entry") : row.title;
    case UuidRole:
        return row.uuid;
    default:
        return {};
    }
}

void HistoryListModel::setRecords(std::vector<HistoryDTO> records) {
    // A reset makes views drop their selection and current row, so records that are equal, order
    // included, return before it.
    if (records == m_records)
        return;
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

std::optional<int> HistoryListModel::rowOf(const QUuid& uuid) const {
    const auto found =
        std::find_if(m_records.begin(), m_records.end(), [&](const HistoryDTO& r) { return r.uuid == uuid; });
    if (found == m_records.end())
        return std::nullopt;
    return static_cast<int>(found - m_records.begin());
}

void HistoryListModel::attachmentChanged(const QUuid& attachmentID) {
    for (size_t i = 0; i < m_records.size(); ++i) {
        // A record without an attachment holds an empty optional, which equals no id. The loop
        // goes on after a match because more than one row can show the same attachment.
        if (m_records[i].attachmentID == attachmentID) {
            const QModelIndex changed = index(static_cast<int>(i));
            emit dataChanged(changed, changed);
        }
    }
}
