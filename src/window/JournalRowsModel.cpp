/*
 * Presents a list of journals as flat rows and lets them be reordered by dragging within the same
 * list. Names and colours are read from the journals on request, while counts and highlighting
 * come from the two callbacks, so the owner must call a refresh method when those answers change.
 * A drag carries row numbers tagged with the process and model they came from, and a drop is
 * accepted only if both match. The model never moves rows itself: it emits moveRequested and shows
 * a new order once setJournals is called.
 */
#include "window/JournalRowsModel.h"

#include "store/ColorHex.h"
#include "store/Journal.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QTimer>

namespace {

const QString rowsMimeType = QStringLiteral("application/x-quillnest-journal-rows");

// The rows of a drag that started in `model`; none for a drag from anywhere else (another
// window's list, another program).
QList<int> decodeRows(const QMimeData* data, const JournalRowsModel* model) {
    if (!data || !data->hasFormat(rowsMimeType))
        return {};
    QByteArray bytes = data->data(rowsMimeType);
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    // The fields are read in the order and with the types mimeData writes; both sides must change
    // together.
    quint64 origin = 0;
    qint64 process = 0;
    QList<int> rows;
    stream >> process >> origin >> rows;
    // The model's address means something only within one process, hence the process id beside it.
    // Data cut short leaves the stream's status other than Ok and yields no rows.
    if (stream.status() != QDataStream::Ok || process != QCoreApplication::applicationPid() ||
        origin != reinterpret_cast<quintptr>(model))
        return {};
    return rows;
}

} // namespace

JournalRowsModel::JournalRowsModel(CountFunction count, HighlightFunction highlighted, QObject* parent)
    : QAbstractListModel(parent), m_count(std::move(count)), m_highlighted(std::move(highlighted)) {}

void JournalRowsModel::setJournals(const std::vector<std::shared_ptr<Journal>>& journals) {
    // The reset makes views drop the indexes they hold, since a row number may now mean another
    // journal.
    beginResetModel();
    m_journals = journals;
    endResetModel();
}

std::shared_ptr<Journal> JournalRowsModel::journalAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_journals.size()))
        return nullptr;
    return m_journals.at(static_cast<size_t>(row));
}

void JournalRowsModel::refreshRows() {
    // With no journals the last row would be -1, which has no valid index.
    if (!m_journals.empty())
        emit dataChanged(index(0), index(static_cast<int>(m_journals.size()) - 1));
}

void JournalRowsModel::refreshJournal(const Journal* journal) {
    for (size_t row = 0; row < m_journals.size(); ++row) {
        // Matched by object identity, not by id: another Journal object with the same id refreshes
        // nothing.
        if (m_journals[row].get() == journal) {
            const QModelIndex changed = index(static_cast<int>(row));
            emit dataChanged(changed, changed);
        }
    }
}

int JournalRowsModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children; answering the full count for a valid parent would make the list look
    // like an endless tree.
    return parent.isValid() ? 0 : static_cast<int>(m_journals.size());
}

QVariant JournalRowsModel::data(const QModelIndex& index, int role) const {
    const auto journal = journalAt(index.row());
    if (!index.isValid() || !journal)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return journal->name();
    case ColorRole:
        return ColorHex::fromHex(journal->colorHex());
    case CountRole: {
        // Without a callback the count is 0. A callback that returns nullopt gives an invalid
        // QVariant, which the delegate draws as a dash rather than as a number.
        const std::optional<int> count = m_count ? m_count(*journal) : std::optional<int>(0);
        return count ? QVariant(*count) : QVariant();
    }
    case HighlightedRole:
        return m_highlighted ? m_highlighted(*journal) : false;
    case JournalIdRole:
        return journal->id();
    default:
        return {};
    }
}

Qt::ItemFlags JournalRowsModel::flags(const QModelIndex& index) const {
    // Rows are dropped between rows, never onto one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

QStringList JournalRowsModel::mimeTypes() const {
    return {rowsMimeType};
}

QMimeData* JournalRowsModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    // The indexes may come in any order; sorted, the dragged rows keep their relative order for
    // whoever handles the move.
    std::sort(rows.begin(), rows.end());
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint64(QCoreApplication::applicationPid()) << quint64(reinterpret_cast<quintptr>(this)) << rows;
    auto* data = new QMimeData;
    data->setData(rowsMimeType, bytes);
    return data;
}

bool JournalRowsModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                       const QModelIndex& parent) const {
    return action == Qt::MoveAction && !parent.isValid() && !decodeRows(data, this).isEmpty();
}

bool JournalRowsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                    const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const int count = static_cast<int>(m_journals.size());
    QList<int> sources;
    for (int source : decodeRows(data, this)) {
        // Row numbers are checked against the present list, which may have become shorter since
        // the drag began.
        if (source >= 0 && source < count)
            sources.append(source);
    }
    if (sources.isEmpty())
        return false;
    // The destination is a gap in the order before the move, with the dragged rows still counted.
    // Among four rows, dropping row 0 between rows 2 and 3 gives 3; a drop in the empty area
    // arrives as -1 and becomes 4, the end.
    const int destination = row < 0 || row > count ? count : row;
    // The view is still inside its drop handling; the reorder resets this model, so it waits
    // for the next turn of the event loop.
    QTimer::singleShot(0, this, [this, sources, destination] { emit moveRequested(sources, destination); });
    // The move is ours to make: the view must not remove the dragged rows itself.
    return false;
}
