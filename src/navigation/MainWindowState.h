#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class Journal;
class ModelContext;
class Tag;

// The main window's own state, shared with the views in its columns and its sheets: the live
// lists of journals and tags, the selected journal, and the flags that open its sheets,
// popover, folder pickers and the export card. A view that is given "a binding" to one of these
// fields gets this object and reads and writes the field here.
//
// Main thread only. Each field has its own change signal, emitted only on a real change. A
// sheet, popover or picker is shown while its flag is true; closing it clears the flag. The
// journal concerned (journalToEdit, journalToExport) is stored before the flag is set.
//
// Edits of the listed records are forwarded live, so every list that shows them follows before
// any save: journalEdited at once for a journal's name, colour or symbol; allTagsChanged on the
// next turn of the event loop for a tag added, removed or renamed in the context (one signal for
// a burst). A rollback that restores the old values is forwarded the same way.
class MainWindowState : public QObject {
    Q_OBJECT
public:
    // Follows the store through `context`: the journal and tag lists are read again after each
    // save or rollback of the context.
    explicit MainWindowState(ModelContext& context, QObject* parent = nullptr);

    ModelContext& modelContext() const { return m_context; }

    // Every journal, by sort order (ties in the store's order).
    const std::vector<std::shared_ptr<Journal>>& journals() const { return m_journals; }
    // Every tag, in the store's own order.
    const std::vector<std::shared_ptr<Tag>>& allTags() const { return m_allTags; }
    // Reads both lists again from the store (and the context's pending changes).
    void reloadJournalsAndTags();

    std::shared_ptr<Journal> selectedJournal() const { return m_selectedJournal; }
    void setSelectedJournal(const std::shared_ptr<Journal>& journal);

    bool isShowingHelpSheet() const { return m_isShowingHelpSheet; }
    void setIsShowingHelpSheet(bool value);
    bool isShowingAboutSheet() const { return m_isShowingAboutSheet; }
    void setIsShowingAboutSheet(bool value);
    bool isShowingSyncPopover() const { return m_isShowingSyncPopover; }
    void setIsShowingSyncPopover(bool value);
    bool isExporting() const { return m_isExporting; }
    void setIsExporting(bool value);
    int exportProgress() const { return m_exportProgress; }
    void setExportProgress(int value);
    int exportTotal() const { return m_exportTotal; }
    void setExportTotal(int value);
    // A backup being restored: the window shows the progress card and takes no input meanwhile.
    bool isRestoring() const { return m_isRestoring; }
    void setIsRestoring(bool value);
    int restoreProgress() const { return m_restoreProgress; }
    int restoreTotal() const { return m_restoreTotal; }
    void setRestoreProgress(int done, int total);
    bool isShowingAddJournalSheet() const { return m_isShowingAddJournalSheet; }
    void setIsShowingAddJournalSheet(bool value);
    bool isShowingEditJournalSheet() const { return m_isShowingEditJournalSheet; }
    void setIsShowingEditJournalSheet(bool value);
    std::shared_ptr<Journal> journalToEdit() const { return m_journalToEdit; }
    void setJournalToEdit(const std::shared_ptr<Journal>& journal);
    bool isShowingImportSheet() const { return m_isShowingImportSheet; }
    void setIsShowingImportSheet(bool value);
    bool isShowingExportFolderPicker() const { return m_isShowingExportFolderPicker; }
    void setIsShowingExportFolderPicker(bool value);
    bool isShowingRestoreFolderPicker() const { return m_isShowingRestoreFolderPicker; }
    void setIsShowingRestoreFolderPicker(bool value);
    std::shared_ptr<Journal> journalToExport() const { return m_journalToExport; }
    void setJournalToExport(const std::shared_ptr<Journal>& journal);

signals:
    // Which journals there are, or their order, changed.
    void journalsChanged();
    // A listed journal's name, colour or symbol changed (sent once per real change).
    void journalEdited(const std::shared_ptr<Journal>& journal);
    // Which tags there are, or a tag's name, changed.
    void allTagsChanged();
    void selectedJournalChanged(const std::shared_ptr<Journal>& journal);
    void isShowingHelpSheetChanged(bool value);
    void isShowingAboutSheetChanged(bool value);
    void isShowingSyncPopoverChanged(bool value);
    void isExportingChanged(bool value);
    void exportProgressChanged(int value);
    void exportTotalChanged(int value);
    void isRestoringChanged(bool value);
    void restoreProgressChanged();
    void isShowingAddJournalSheetChanged(bool value);
    void isShowingEditJournalSheetChanged(bool value);
    void journalToEditChanged();
    void isShowingImportSheetChanged(bool value);
    void isShowingExportFolderPickerChanged(bool value);
    void isShowingRestoreFolderPickerChanged(bool value);
    void journalToExportChanged();

private:
    // What the lists show of a journal; an edit is forwarded only when this really changes.
    struct JournalLook {
        QString name;
        QString colorHex;
        std::optional<QString> iconName;
        bool operator==(const JournalLook&) const = default;
    };
    static JournalLook lookOf(const Journal& journal);
    // Follows the edits of the journals of the new list; called while the old list still holds
    // its journals.
    void watchJournals(const std::vector<std::shared_ptr<Journal>>& journals);
    void journalFieldChanged(Journal* journal);
    // Reads the tags again; allTagsChanged when which tags there are or a name changed.
    void reloadTags();

    ModelContext& m_context;
    QHash<const Journal*, JournalLook> m_journalLooks;
    QStringList m_tagNames; // the names of m_allTags when last read
    bool m_tagReloadQueued = false;
    std::vector<std::shared_ptr<Journal>> m_journals;
    std::vector<std::shared_ptr<Tag>> m_allTags;
    std::shared_ptr<Journal> m_selectedJournal;
    bool m_isShowingHelpSheet = false;
    bool m_isShowingAboutSheet = false;
    bool m_isShowingSyncPopover = false;
    bool m_isExporting = false;
    int m_exportProgress = 0;
    int m_exportTotal = 0;
    bool m_isRestoring = false;
    int m_restoreProgress = 0;
    int m_restoreTotal = 0;
    bool m_isShowingAddJournalSheet = false;
    bool m_isShowingEditJournalSheet = false;
    std::shared_ptr<Journal> m_journalToEdit;
    bool m_isShowingImportSheet = false;
    bool m_isShowingExportFolderPicker = false;
    bool m_isShowingRestoreFolderPicker = false;
    std::shared_ptr<Journal> m_journalToExport;
};
