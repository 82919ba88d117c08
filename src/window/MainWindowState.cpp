/*
 * Holds the window's shared state and announces changes to it by signal. The journal and tag lists
 * are read from the store at construction and again after each save or rollback of the context,
 * and are announced only when their records or order differ. The remaining state, such as the
 * selection, sheet flags and export progress, comes in through setters that ignore an equal value,
 * store a new one and then emit, so a listener reads the new state.
 */
#include "window/MainWindowState.h"

#include "store/Journal.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"

namespace {
template <class T>
bool sameRecords(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b) {
    // Order counts as well: [A, B] and [B, A] differ, so reordered journals are announced. An edit
    // inside a record leaves its pointer alone and does not count as a change.
    return a == b; // identity map: one object per record, so pointers compare records
}
} // namespace

MainWindowState::MainWindowState(ModelContext& context, QObject* parent)
    : QObject(parent), m_context(context) {
    // With this as the context object, Qt drops both connections when the window state is
    // destroyed.
    connect(&context, &ModelContext::didSave, this, [this] { reloadJournalsAndTags(); });
    connect(&context, &ModelContext::didRollback, this, [this] { reloadJournalsAndTags(); });
    reloadJournalsAndTags();
}

void MainWindowState::reloadJournalsAndTags() {
    std::vector<std::shared_ptr<Journal>> journals;
    std::vector<std::shared_ptr<Tag>> tags;
    try {
        // Both fetches fill locals first, so a failure in the second cannot leave new journals
        // beside old tags.
        journals =
            m_context.fetch(FetchDescriptor<Journal>(Predicate(), {{QStringLiteral("sortOrder"), true}}));
        tags = m_context.fetch(FetchDescriptor<Tag>());
    } catch (const StoreError&) {
        // A store that cannot be read keeps the lists it had; the next save tries again.
        return;
    }
    // Compared before the moves below, which take the contents of the fetched lists.
    const bool journalsDiffer = !sameRecords(journals, m_journals);
    const bool tagsDiffer = !sameRecords(tags, m_allTags);
    m_journals = std::move(journals);
    m_allTags = std::move(tags);
    // A selection whose journal went away (deleted by a sync, say) is dropped.
    if (m_selectedJournal && m_selectedJournal->isDeleted())
        setSelectedJournal(nullptr);
    // Emitted once both lists and the selection are up to date, so a listener does not find a
    // deleted journal still selected.
    if (journalsDiffer)
        emit journalsChanged();
    if (tagsDiffer)
        emit allTagsChanged();
}

void MainWindowState::setSelectedJournal(const std::shared_ptr<Journal>& journal) {
    if (m_selectedJournal == journal)
        return;
    // Stored before the signal, so a listener that sets the same journal again stops at the check
    // above instead of looping.
    m_selectedJournal = journal;
    emit selectedJournalChanged(journal);
}

void MainWindowState::setJournalToEdit(const std::shared_ptr<Journal>& journal) {
    if (m_journalToEdit == journal)
        return;
    m_journalToEdit = journal;
    // The signal carries no journal; listeners read the current one, which may be null, from this
    // object.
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
    // Progress and total are announced separately, and neither is checked against the other here.
    m_exportProgress = value;
    emit exportProgressChanged(value);
}

void MainWindowState::setExportTotal(int value) {
    if (m_exportTotal == value)
        return;
    m_exportTotal = value;
    emit exportTotalChanged(value);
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

void MainWindowState::setIsShowingRestoreFolderPicker(bool value) {
    if (m_isShowingRestoreFolderPicker == value)
        return;
    m_isShowingRestoreFolderPicker = value;
    emit isShowingRestoreFolderPickerChanged(value);
}
