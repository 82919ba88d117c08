#pragma once

#include "importexport/DayOneImportJob.h"
#include "importexport/DayOneImporter.h"
#include "navigation/NavigationEnums.h"

#include <QColor>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ColorPickerButton;
class Journal;
class ModelContext;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class RadioButton;

// The Day One import sheet's content: the target (a new journal, named and coloured here or by a
// backup's sidecar, or an existing one), the pick of an export folder or JSON file, the import
// with its progress card, and "Normalize Media Links". A failed import says so in the sheet and
// takes out the empty journal it made. While an import or the normalisation runs, the window
// holding the sheet cannot be closed (Esc and its close button do nothing): its end, success or
// failure, is always shown here.
class DayOneImportSheet : public QWidget {
    Q_OBJECT
public:
    // `selectedJournal` / `setSelectedJournal`: the main window's selected journal.
    DayOneImportSheet(ModelContext& context, std::vector<std::shared_ptr<Journal>> journals,
                      std::function<std::shared_ptr<Journal>()> selectedJournal,
                      std::function<void(std::shared_ptr<Journal>)> setSelectedJournal,
                      QWidget* parent = nullptr);

    // The journals the sheet offers as targets, as the store now has them (the window's list,
    // given again whenever it changes): the chosen one stays chosen while it is listed.
    void setJournals(std::vector<std::shared_ptr<Journal>> journals);

    ImportTargetOption importTargetOption() const { return m_importTargetOption; }
    void setImportTargetOption(ImportTargetOption option);
    std::shared_ptr<Journal> selectedImportJournal() const;
    void setNewJournalName(const QString& name);
    void setNewJournalColor(const QColor& color);
    bool isImporting() const { return m_isImporting; }
    // The card stays with the result of an import that has more to say than "Done!" (a
    // re-import's count of what it passed over and added) until the user closes it.
    bool isShowingResult() const { return m_isShowingResult; }
    int currentProgress() const { return m_currentProgress; }
    int totalEntries() const { return m_totalEntries; }
    QString progressStatusText() const { return m_progressStatusText; }
    // The reason the last import failed, shown on the options; empty when none.
    QString failureText() const;
    QFileDialog* exportPanel() const { return m_panel; }

    // How long "Done!" and the normalisation's message stay (tests shorten them).
    void setPauses(int doneMilliseconds, int normalizedMilliseconds);

    // "Select File & Import...": the open panel, a window of its own.
    void openExportPanel();
    // Resolves the picked folder or file and starts the import. A folder gives its
    // "Journal.json", else the JSON file in it that reads as an export (looked for on a worker,
    // with the card up meanwhile, while the sheet can still be closed); when several do, the user
    // chooses one (exportChoice, which tells those that cannot be imported and starts on one that
    // can), and a folder without any says so. Does nothing when no existing journal is chosen.
    void handleImportSelection(const QString& picked);
    // The choice between several exports of one folder, while it is open.
    QDialog* exportChoice() const { return m_exportChoice; }
    // The export JSON file of the running or last import.
    QString importedFile() const { return m_importedFile; }
    // "Normalize Media Links".
    void normalizeMediaLinks();
    // Whether the import waits for another job (a sync, Empty Trash, a repair) to end. The card
    // then says which, and its "Cancel" gives the import up: nothing has changed yet.
    bool isWaitingForTurn() const { return m_waitingPlace != 0; }
    void cancelWaitingImport();

    // "<done> of <total> entries" and the percentage ("" while the total is 0).
    static QString countsText(int done, int total);
    static QString percentageText(int done, int total);

signals:
    void dismissRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startImport(const DayOneImporter::ExportLocation& location);
    QCoro::Task<> findExportIn(QString folder);
    void askWhichExport(const std::vector<DayOneImporter::ExportCandidate>& candidates);
    // What a folder without an export that can be imported says.
    static QString noExportText(const QString& folder,
                                const std::vector<DayOneImporter::ExportCandidate>& found);
    // The journal an import into a new one makes once it has its turn.
    using NewJournal = DayOneImportJob::NewJournal;
    QCoro::Task<> performImport(DayOneImporter::ExportLocation location, std::shared_ptr<Journal> target,
                                std::optional<NewJournal> newJournal,
                                std::shared_ptr<Journal> previousSelection);
    QCoro::Task<> runNormalization();
    void updateProgress(int done, int total);
    // Shows why the last import failed or what it left out, on the options.
    void showFailure(const QString& text);
    void setIsImporting(bool value);
    void fillJournalPicker();
    void selectImportJournal(const std::shared_ptr<Journal>& journal);
    void updateOptions();
    void updateCard();

    QPointer<ModelContext> m_context;
    std::vector<std::shared_ptr<Journal>> m_journals;
    std::function<std::shared_ptr<Journal>()> m_selectedJournal;
    std::function<void(std::shared_ptr<Journal>)> m_setSelectedJournal;
    ImportTargetOption m_importTargetOption = ImportTargetOption::createNew;
    bool m_isImporting = false;
    bool m_lookingForExport = false; // the card is up while a picked folder is looked through
    bool m_isShowingResult = false;
    int m_currentProgress = 0;
    int m_totalEntries = 0;
    QString m_progressStatusText;
    quint64 m_waitingPlace = 0; // the import's place among the jobs while it waits for its turn
    int m_donePause = 500;
    int m_normalizedPause = 2000;

    QStackedWidget* m_modes;
    RadioButton* m_createNew;
    RadioButton* m_existing;
    QWidget* m_newJournalFields;
    QLineEdit* m_newJournalName;
    ColorPickerButton* m_newJournalColor;
    QWidget* m_existingFields;
    QComboBox* m_targetJournal;
    QLabel* m_failure;
    QLabel* m_status;
    QProgressBar* m_progress;
    QLabel* m_counts;
    QLabel* m_percentage;
    QLabel* m_source;
    QWidget* m_buttons;
    QPushButton* m_doneButton;
    QPushButton* m_cancelWaiting;
    QPointer<QFileDialog> m_panel;
    QPointer<QDialog> m_exportChoice;
    QPointer<QWidget> m_watchedWindow;
    QString m_importedFile;
};
