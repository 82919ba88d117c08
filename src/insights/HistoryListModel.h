#pragma once

#include "insights/HistoryDTO.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

// The figures of the history column's header: entries, distinct years, words, and the span of
// years ("2019 — 2024", one year alone when all share it, empty without records).
struct HistorySummary {
    qint64 entryCount = 0;
    qint64 yearCount = 0;
    qint64 wordTotal = 0;
    QString yearSpan;

    static HistorySummary of(const std::vector<HistoryDTO>& records);
};

// The loaded history records as list rows, in display order. A reload that brings the same
// records changes nothing; one that brings others resets the rows.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { UuidRole = Qt::UserRole + 1 };

    explicit HistoryListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const std::vector<HistoryDTO>& records() const { return m_records; }
    void setRecords(std::vector<HistoryDTO> records);
    // The record of a valid row.
    const HistoryDTO& record(int row) const { return m_records.at(static_cast<size_t>(row)); }
    // The row of the entry with this id, if listed.
    std::optional<int> rowOf(const QUuid& uuid) const;
    // Announces the rows that show this attachment again (its picture arrived).
    void attachmentChanged(const QUuid& attachmentID);

private:
    std::vector<HistoryDTO> m_records;
};
