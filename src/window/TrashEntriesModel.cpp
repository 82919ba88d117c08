/*
 * Carries a newly read trash list into the view as row removals, insertions and text changes, so
 * that rows in both lists can stay put. setEntries matches entries by object pointer, keeps the
 * longest run that has the same order in both lists, then calls removeRows and insertRows for the
 * rest. m_entries and m_shown run in parallel, one element per row, and must change together. data
 * reads the live entry; m_shown serves to detect changed text.
 */
#include "window/TrashEntriesModel.h"

#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "ui/ShortName.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// Indexes into `values` of one longest strictly increasing subsequence (O(n log n)).
std::vector<size_t> longestIncreasingRun(const std::vector<size_t>& values) {
    // tails[k] ends a run of length k + 1 with the smallest value found so far.
    std::vector<size_t> tails; // index into values of the last element of each length
    std::vector<size_t> previous(values.size(), SIZE_MAX);
    for (size_t i = 0; i < values.size(); ++i) {
        // lower_bound finds the first tail not less than the value, so equal values never extend a
        // run. For {2, 0, 1}, 0 replaces 2 as the tail of length one, 1 then extends it, and the
        // result is the indexes {1, 2}.
        auto place = std::lower_bound(tails.begin(), tails.end(), values[i],
                                      [&](size_t tail, size_t value) { return values[tail] < value; });
        if (place != tails.begin())
            previous[i] = *std::prev(place);
        if (place == tails.end())
            tails.push_back(i);
        else
            *place = i;
    }
    std::vector<size_t> run;
    // SIZE_MAX means no predecessor and ends the walk; empty input gives an empty run.
    for (size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = previous[i])
        run.push_back(i);
    std::reverse(run.begin(), run.end());
    return run;
}

} // namespace

TrashEntriesModel::Shown TrashEntriesModel::shownOf(JournalEntry& entry) {
    const auto journal = entry.journal();
    return {entry.title(), journal ? journal->name() : QString()};
}

void TrashEntriesModel::setEntries(std::vector<std::shared_ptr<JournalEntry>> entries) {
    // Which rows stay: the entries in both lists, as long a run as keeps the old order.
    QHash<const JournalEntry*, size_t> oldRow;
    oldRow.reserve(qsizetype(m_entries.size()));
    for (size_t i = 0; i < m_entries.size(); ++i)
        oldRow.insert(m_entries[i].get(), i);
    std::vector<size_t> commonNew;
    std::vector<size_t> commonOld;
    for (size_t i = 0; i < entries.size(); ++i) {
        auto found = oldRow.constFind(entries[i].get());
        if (found != oldRow.cend()) {
            commonNew.push_back(i);
            commonOld.push_back(found.value());
        }
    }
    const std::vector<size_t> run = longestIncreasingRun(commonOld);
    // The run is empty exactly when the lists share no entry. If one of them is empty, the steps
    // below handle it with plain insertions or removals.
    if (run.empty() && !m_entries.empty() && !entries.empty()) {
        beginResetModel();
        m_entries = std::move(entries);
        m_shown.clear();
        for (const auto& entry : m_entries)
            m_shown.push_back(shownOf(*entry));
        endResetModel();
        return;
    }
    std::vector<bool> keptOld(m_entries.size(), false);
    std::vector<bool> keptNew(entries.size(), false);
    // The run holds positions in the common lists, translated here to rows. With old A, B, C and
    // new C, A, B, commonOld is {2, 0, 1}: A and B stay, while C is removed from row 2 and
    // inserted at row 0.
    for (size_t i : run) {
        keptOld[commonOld[i]] = true;
        keptNew[commonNew[i]] = true;
    }
    removeRows(keptOld);
    insertRows(entries, keptNew);

    // The rows that stayed and now read differently.
    for (size_t row = 0; row < m_entries.size(); ++row) {
        // Kept rows hold the same entry objects, which can change in place, so the earlier text
        // survives only in m_shown. Rows just inserted compare equal.
        Shown now = shownOf(*m_entries[row]);
        if (now == m_shown[row])
            continue;
        m_shown[row] = std::move(now);
        const QModelIndex changed = index(static_cast<int>(row));
        emit dataChanged(changed, changed);
    }
}

void TrashEntriesModel::removeRows(const std::vector<bool>& kept) {
    // From the end, one contiguous run at a time, so the rows before stay where they are.
    size_t end = kept.size();
    while (end > 0) {
        if (kept[end - 1]) {
            --end;
            continue;
        }
        size_t first = end - 1;
        while (first > 0 && !kept[first - 1])
            --first;
        // Qt takes the last row inclusively, erase exclusively. With kept {true, false, false,
        // true} this removes rows 1 to 2 in one call.
        beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end - 1));
        m_entries.erase(m_entries.begin() + qsizetype(first), m_entries.begin() + qsizetype(end));
        m_shown.erase(m_shown.begin() + qsizetype(first), m_shown.begin() + qsizetype(end));
        endRemoveRows();
        end = first;
    }
}

void TrashEntriesModel::insertRows(const std::vector<std::shared_ptr<JournalEntry>>& entries,
                                   const std::vector<bool>& keptNew) {
    // The rows left are the kept entries in the new order; the new ones go in between.
    size_t row = 0;
    // row and i advance by the same amount in both branches, so the rows before row already equal
    // the start of entries. This relies on removeRows having run first.
    size_t i = 0;
    while (i < entries.size()) {
        if (keptNew[i]) {
            ++row;
            ++i;
            continue;
        }
        size_t last = i;
        while (last + 1 < entries.size() && !keptNew[last + 1])
            ++last;
        const size_t count = last - i + 1;
        beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row + count - 1));
        m_entries.insert(m_entries.begin() + qsizetype(row), entries.begin() + qsizetype(i),
                         entries.begin() + qsizetype(last + 1));
        std::vector<Shown> shown;
        for (size_t k = i; k <= last; ++k)
            shown.push_back(shownOf(*entries[k]));
        m_shown.insert(m_shown.begin() + qsizetype(row), shown.begin(), shown.end());
        endInsertRows();
        row += count;
        i = last + 1;
    }
}

std::shared_ptr<JournalEntry> TrashEntriesModel::entryAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return nullptr;
    return m_entries.at(static_cast<size_t>(row));
}

int TrashEntriesModel::rowOf(const QUuid& entryID) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->id() == entryID)
            return static_cast<int>(i);
    }
    return -1;
}

int TrashEntriesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant TrashEntriesModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, for which entryAt returns null.
    const auto entry = entryAt(index.row());
    if (!index.isValid() || !entry)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // Only the empty title is replaced; a title of blanks shows as it is.
        const QString title = entry->title();
        return title.isEmpty() ? tr("Untitled Entry") : title;
    }
    case JournalLineRole: {
        const auto journal = entry->journal();
        return journal ? tr("From: ") + ShortName::oneLine(journal->name()) : QString();
    }
    case EntryIdRole:
        return entry->id();
    default:
        return {};
    }
}
