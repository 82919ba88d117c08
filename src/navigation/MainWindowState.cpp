/*
 * Keeps the lists of journals and tags in step with the store and turns each difference into a
 * signal, beside plain fields whose setters store and then emit. A save, rollback or adoption
 * reads both lists again; a changed tag list queues reloadTags alone. The same record comes back
 * as the same object, so an edit in place can't be seen by comparing lists: m_journalLooks and
 * m_tagNames keep copies of the shown values to compare with. Journals are also followed through
 * their own signals, which end in journalFieldChanged.
 */
#include "navigation/MainWindowState.h"

#include "store/Journal.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"

namespace {
template <class T>
bool sameRecords(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b) {
    return a == b; // identity map: one object per record, so pointers compare records
}
} // namespace

MainWindowState::MainWindowState(ModelContext& context, QObject* parent)
    : QObject(parent), m_context(context) {
    connect(&context, &ModelContext::didSave, this, [this] { reloadJournalsAndTags(); });
    connect(&context, &ModelContext::didRollback, this, [this] { reloadJournalsAndTags(); });
    connect(&context, &ModelContext::journalsAdopted, this, [this] { reloadJournalsAndTags(); });
    // Tags come, go and are renamed before any save (the editor, the tag manager): the list is
    // read again on the next turn of the event loop, once for a burst (a merge adding many).
    connect(&context, &ModelContext::tagListChanged, this, [this] {
        // Fifty signals in one turn queue one call: the first sets the flag and the other 49 stop
        // here.
        if (m_tagReloadQueued)
            return;
        m_tagReloadQueued = true;
        QMetaObject::invokeMethod(this, &MainWindowState::reloadTags, Qt::QueuedConnection);
    });
    // No listener can be connected yet, so the signals of this first load reach nobody; a view
    // must take its first lists from the getters.
    reloadJournalsAndTags();
}

void MainWindowState::reloadJournalsAndTags() {
    std::vector<std::shared_ptr<Journal>> journals;
    try {
        journals =
            m_context.fetch(FetchDescriptor<Journal>(Predicate(), {{QStringLiteral("sortOrder"), true}}));
    } catch (const StoreError&) {
        // A store that cannot be read keeps the lists it had; the next save tries again.
        return;
    }
    const bool journalsDiffer = !sameRecords(journals, m_journals);
    // Before the old list goes: journals that leave it may be freed with it.
    watchJournals(journals);
    m_journals = std::move(journals);
    // A selection whose journal went away (deleted by a sync, say) is dropped.
    if (m_selectedJournal && m_selectedJournal->isDeleted())
        setSelectedJournal(nullptr);
    if (journalsDiffer)
        emit journalsChanged();
    reloadTags();
}

void MainWindowState::reloadTags() {
    // Cleared before the fetch: if it stayed set after a failed read, later tagListChanged signals
    // would queue nothing. A direct call also clears it while a queued one waits; that one still
    // runs, and emits only if something changed in between.
    m_tagReloadQueued = false;
    std::vector<std::shared_ptr<Tag>> tags;
    try {
        tags = m_context.fetch(FetchDescriptor<Tag>());
    } catch (const StoreError&) {
        return;
    }
    QStringList names;
    names.reserve(qsizetype(tags.size()));
    for (const auto& tag : tags)
        names << tag->name();
    // A rename from Trip to Travel leaves the pointers equal, as both lists hold the same object;
    // only the stored name still says Trip.
    if (sameRecords(tags, m_allTags) && names == m_tagNames)
        return;
    m_allTags = std::move(tags);
    m_tagNames = std::move(names);
    emit allTagsChanged();
}

MainWindowState::JournalLook MainWindowState::lookOf(const Journal& journal) {
    return {journal.name(), journal.colorHex(), journal.iconName()};
}

// From A, B to B, C: B keeps its look and its connections, C gets a look and three connections, A
// is disconnected. Thus each key of m_journalLooks is a listed journal, connected once per signal.
void MainWindowState::watchJournals(const std::vector<std::shared_ptr<Journal>>& journals) {
    QHash<const Journal*, JournalLook> looks;
    looks.reserve(qsizetype(journals.size()));
    for (const auto& journal : journals) {
        Journal* raw = journal.get();
        auto known = m_journalLooks.constFind(raw);
        if (known != m_journalLooks.cend()) {
            // Connecting again would run the handler twice per edit, since Qt can't recognise a
            // repeated lambda connection.
            looks.insert(raw, known.value());
            continue;
        }
        looks.insert(raw, lookOf(*journal));
        for (auto signal : {&Journal::nameChanged, &Journal::colorHexChanged, &Journal::iconNameChanged})
            connect(raw, signal, this, [this, raw] { journalFieldChanged(raw); });
    }
    // Journals no longer listed are not followed any more (still alive here: the old list holds them).
    for (auto it = m_journalLooks.cbegin(); it != m_journalLooks.cend(); ++it) {
        if (!looks.contains(it.key()))
            disconnect(it.key(), nullptr, this, nullptr);
    }
    m_journalLooks = std::move(looks);
}

void MainWindowState::journalFieldChanged(Journal* journal) {
    auto known = m_journalLooks.find(journal);
    if (known == m_journalLooks.end())
        return;
    JournalLook look = lookOf(*journal);
    if (look == known.value())
        return;
    // Stored before the signal, so that a listener that edits the journal again is compared with
    // the new look. The iterator isn't used after the signal, as a listener may cause a reload
    // that replaces the hash.
    known.value() = std::move(look);
    emit journalEdited(std::static_pointer_cast<Journal>(journal->shared_from_this()));
}

// The field is written before the signal, so a listener that sets the same value again stops at
// the comparison; the setters below work alike.
void MainWindowState::setSelectedJournal(const std::shared_ptr<Journal>& journal) {
    if (m_selectedJournal == journal)
        return;
    m_selectedJournal = journal;
    emit selectedJournalChanged(journal);
}

// A reload clears only the selection: this pointer keeps its journal alive, even a deleted one,
// until another value is set.
void MainWindowState::setJournalToEdit(const std::shared_ptr<Journal>& journal) {
    if (m_journalToEdit == journal)
        return;
    m_journalToEdit = journal;
    emit journalToEditChanged();
}

void MainWindowState::setJournalToExport(const std::shared_ptr<Journal>& journal) {
    if (m_journalToExport == journal)
        return;
    m_journalToExport = journal;
    emit journalToExportChanged();
}

void MainWindowState::setIsShowingHelpSheet(bool value) {
    if (m_isShowingHelpSheet == value)
        return;
    m_isShowingHelpSheet = value;
    emit isShowingHelpSheetChanged(value);
}

void MainWindowState::setIsShowingAboutSheet(bool value) {
    if (m_isShowingAboutSheet == value)
        return;
    m_isShowingAboutSheet = value;
    emit isShowingAboutSheetChanged(value);
}

void MainWindowState::setIsShowingSyncPopover(bool value) {
    if (m_isShowingSyncPopover == value)
        return;
    m_isShowingSyncPopover = value;
    emit isShowingSyncPopoverChanged(value);
}

void MainWindowState::setIsExporting(bool value) {
    if (m_isExporting == value)
        return;
    m_isExporting = value;
    emit isExportingChanged(value);
}

void MainWindowState::setExportProgress(int value) {
    if (m_exportProgress == value)
        return;
    m_exportProgress = value;
    emit exportProgressChanged(value);
}

void MainWindowState::setExportTotal(int value) {
    if (m_exportTotal == value)
        return;
    m_exportTotal = value;
    emit exportTotalChanged(value);
}

void MainWindowState::setIsRestoring(bool value) {
    if (m_isRestoring == value)
        return;
    m_isRestoring = value;
    emit isRestoringChanged(value);
}

// Both counts are stored before the one signal, so a step from 10 of 10 to 0 of 25 isn't seen as 0
// of 10.
void MainWindowState::setRestoreProgress(int done, int total) {
    if (m_restoreProgress == done && m_restoreTotal == total)
        return;
    m_restoreProgress = done;
    m_restoreTotal = total;
    emit restoreProgressChanged();
}

void MainWindowState::setIsShowingAddJournalSheet(bool value) {
    if (m_isShowingAddJournalSheet == value)
        return;
    m_isShowingAddJournalSheet = value;
    emit isShowingAddJournalSheetChanged(value);
}

void MainWindowState::setIsShowingEditJournalSheet(bool value) {
    if (m_isShowingEditJournalSheet == value)
        return;
    m_isShowingEditJournalSheet = value;
    emit isShowingEditJournalSheetChanged(value);
}

void MainWindowState::setIsShowingImportSheet(bool value) {
    if (m_isShowingImportSheet == value)
        return;
    m_isShowingImportSheet = value;
    emit isShowingImportSheetChanged(value);
}

void MainWindowState::setIsShowingExportFolderPicker(bool value) {
    if (m_isShowingExportFolderPicker == value)
        return;
    m_isShowingExportFolderPicker = value;
    emit isShowingExportFolderPickerChanged(value);
}

// Independent of the other flags: setting it neither closes another picker nor changes
// isRestoring.
void MainWindowState::setIsShowingRestoreFolderPicker(bool value) {
    if (m_isShowingRestoreFolderPicker == value)
        return;
    m_isShowingRestoreFolderPicker = value;
    emit isShowingRestoreFolderPickerChanged(value);
}
