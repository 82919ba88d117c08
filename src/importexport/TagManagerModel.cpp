#include "importexport/TagManagerModel.h"

#include "platform/ConsoleLine.h"

#include "store/AppEvents.h"
#include "store/EntryChanges.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"

#include <QCollator>
#include <QTimer>

#include <algorithm>

TagManagerModel::TagManagerModel(ModelContext& context, QObject* parent)
    : QAbstractListModel(parent), m_context(&context) {
    // A burst of changes (a merge, a save) is read once, in the next turn of the event loop.
    const auto scheduleReload = [this] {
        if (m_reloadQueued)
            return;
        m_reloadQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_reloadQueued = false;
            reload();
        });
    };
    connect(&context, &ModelContext::tagListChanged, this, scheduleReload);
    connect(&context, &ModelContext::didSave, this, scheduleReload);
    connect(&context, &ModelContext::didRollback, this, scheduleReload);
    reload();
}

int TagManagerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_filtered.size());
}

QVariant TagManagerModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_filtered[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("#") + row.name;
    case NameRole:
        return row.name;
    case CountRole:
        return row.entryCount;
    default:
        return {};
    }
}

void TagManagerModel::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    beginResetModel();
    applyFilter();
    endResetModel();
}

std::shared_ptr<Tag> TagManagerModel::tagAt(int row) const {
    if (row < 0 || row >= int(m_filtered.size()))
        return nullptr;
    return m_filtered[std::size_t(row)].tag;
}

std::vector<std::shared_ptr<Tag>> TagManagerModel::unusedTags() const {
    std::vector<std::shared_ptr<Tag>> unused;
    for (const Row& row : m_all) {
        if (row.entryCount == 0)
            unused.push_back(row.tag);
    }
    return unused;
}

std::vector<std::shared_ptr<Tag>> TagManagerModel::mergeCandidates(const std::shared_ptr<Tag>& source) const {
    std::vector<std::shared_ptr<Tag>> candidates;
    for (const Row& row : m_all) {
        if (!source || row.tag->persistentModelID() != source->persistentModelID())
            candidates.push_back(row.tag);
    }
    return candidates;
}

void TagManagerModel::reload() {
    std::vector<Row> rows;
    if (m_context) {
        try {
            const auto tags = m_context->fetch(FetchDescriptor<Tag>());
            const QHash<qint64, int> counts = m_context->tagEntryCounts();
            rows.reserve(tags.size());
            for (const auto& tag : tags)
                rows.push_back({tag, tag->name(), counts.value(tag->persistentModelID().rowid)});
        } catch (const StoreError&) {
            // An unreadable list shows as empty; the next change reads it again.
            rows.clear();
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return collator.compare(a.name, b.name) < 0; });
    beginResetModel();
    m_all = std::move(rows);
    applyFilter();
    endResetModel();
    emit rowsReloaded();
}

void TagManagerModel::applyFilter() {
    if (m_searchText.isEmpty()) {
        m_filtered = m_all;
        return;
    }
    m_filtered.clear();
    for (const Row& row : m_all) {
        if (row.name.contains(m_searchText, Qt::CaseInsensitive))
            m_filtered.push_back(row);
    }
}

QString TagManagerModel::cleanTagName(const QString& name) {
    // Trimmed again once the marks are gone: "# trip" is "trip", and " # # " leaves nothing
    // rather than a tag named by one blank.
    return name.trimmed().remove(QLatin1Char('#')).trimmed();
}

bool TagManagerModel::addTag(const QString& newTagName) {
    const QString cleaned = cleanTagName(newTagName);
    if (cleaned.isEmpty() || !m_context)
        return false;
    const QString lowered = cleaned.toLower();
    const bool exists = std::any_of(m_all.begin(), m_all.end(),
                                    [&](const Row& row) { return row.tag->name().toLower() == lowered; });
    if (!exists) {
        // Saved at once, like every change the tag manager shows: a tag that only waited for
        // some later save was lost when the program quit first.
        const auto mark = m_context->markPendingChanges();
        m_context->insert(Tag::make(cleaned));
        return saveAndAnnounce(mark); // a failed save keeps the name in the field
    }
    return true;
}

void TagManagerModel::renameTag(const std::shared_ptr<Tag>& tag, const QString& newName) {
    const QString cleaned = cleanTagName(newName);
    if (!tag || tag->isDeleted() || cleaned.isEmpty() || !m_context)
        return;
    const auto mark = m_context->markPendingChanges();
    try {
        tag->setName(cleaned);
    } catch (const StoreError&) {
        // Another tag has exactly this name (two tags of one name are never stored): the tag
        // keeps its own, and the user learns why the rename did nothing.
        emit saveFailed(
            QStringLiteral("another tag is named “%1” already (“Merge Into Another Tag...” brings two tags "
                           "together).")
                .arg(cleaned));
        return;
    }
    saveAndAnnounce(mark);
}

void TagManagerModel::mergeTags(const std::shared_ptr<Tag>& source, const std::shared_ptr<Tag>& target) {
    if (!source || !target || source->isDeleted() || target->isDeleted() || !m_context ||
        source->persistentModelID() == target->persistentModelID())
        return;
    const auto mark = m_context->markPendingChanges();
    for (const auto& entry : source->entries()) {
        std::vector<std::shared_ptr<Tag>> tags = entry->tags();
        const bool hasTarget = std::any_of(tags.begin(), tags.end(), [&](const auto& tag) {
            return tag->persistentModelID() == target->persistentModelID();
        });
        if (hasTarget)
            continue;
        tags.push_back(target);
        entry->setTags(tags);
    }
    m_context->remove(source);
    if (saveAndAnnounce(mark, false)) {
        AppEvents::postTagMerged(source, target);
        EntryChanges::announceEverything();
    }
}

void TagManagerModel::deleteTag(const std::shared_ptr<Tag>& tag) {
    if (!tag || tag->isDeleted() || !m_context)
        return;
    const auto mark = m_context->markPendingChanges();
    m_context->remove(tag);
    saveAndAnnounce(mark);
}

void TagManagerModel::deleteUnusedTags() {
    if (!m_context)
        return;
    reload(); // the set as it is at this moment
    const auto mark = m_context->markPendingChanges();
    for (const auto& tag : unusedTags())
        m_context->remove(tag);
    saveAndAnnounce(mark);
}

bool TagManagerModel::saveAndAnnounce(const ModelContext::PendingMark& mark, bool announce) {
    try {
        m_context->save();
    } catch (const StoreError& error) {
        // Taken back, so the list shows the store as it is and the change cannot ride along in
        // the next save of a typed edit (where it would fail that save too).
        m_context->rollback(mark);
        reload();
        // The user reads the plain reason; the console keeps the store's own words.
        printConsoleLine(QStringLiteral("❌ The tag change could not be saved: ") + error.description());
        emit saveFailed(error.reasonForUser());
        return false;
    }
    // The tag names that entry rows show come from the store: every list reads them again.
    if (announce)
        EntryChanges::announceEverything();
    return true;
}
