#pragma once

#include "importexport/JournalExporter.h"

#include <QFileDialog>

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class Journal;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// "Backup Quillnest": backs up the ticked journals (all ticked each time the sheet is shown) into
// one chosen folder, with or without their media, one journal after another with one progress
// bar across the whole run; the sheet closes when the run ends. A run that fails part-way stops
// there; journals deleted while the run goes on are passed over. "Cancel" (or Esc, or closing
// the window) during a run stops it at the next entry: the journal under way is taken back
// whole, the ones before it stay. Whatever is not whole at the end, every journal that failed,
// lacks files or was not reached, is listed with its reason in one message box
// (backupFailureMessage): a count and the first few files in the box, all of them in its details.
class BackupSelectionSheet : public QDialog {
    Q_OBJECT
public:
    using Exporter = std::function<QCoro::Task<JournalExporter::BackupOutcome>(
        std::shared_ptr<Journal>, QString, bool, JournalExporter::BackupRun&,
        JournalExporter::ProgressCallback)>;

    // `exporter`: writes one journal of a run; the program's backup writer when empty.
    BackupSelectionSheet(std::vector<std::shared_ptr<Journal>> journals, Exporter exporter = {},
                         QWidget* parent = nullptr);

    bool includeMedia() const;
    const QSet<QUuid>& selectedJournalIDs() const { return m_selectedJournalIDs; }
    bool isExporting() const { return m_isExporting; }
    int exportProgress() const { return m_exportProgress; }
    int exportTotal() const { return m_exportTotal; }
    QFileDialog* destinationPanel() const { return m_panel; }

    void selectAllJournals();
    void toggleJournal(const QUuid& id);
    // "Start Backup...": asks for the folder in a panel of its own; a confirmed folder starts the run.
    void chooseDestination();
    // Starts the run into `destination` (what the confirmed panel does).
    void startBackup(const QString& destination);
    // During a run: stops it at its next entry (what "Cancel" does then). True once asked.
    bool isCancelling() const { return m_cancelling; }

    // The box's texts for a run's results, in run order: the headline, the summary (each
    // journal that is not whole, with the first few of its files) and every file in full.
    struct JournalResult {
        QString journal;
        std::optional<QString> failure; // not backed up, and why
        QStringList unwrittenFiles;     // backed up without these ("<name>: <reason>")
        QString keptEarlierFiles;       // where what the earlier backup held besides was kept
        QString earlierLinkTarget;      // the earlier backup's folder was a link to this folder
    };
    struct Report {
        QString headline;
        QString summary;
        QString details;
        bool warning = true; // false: every journal is whole, and there is only something to tell
    };
    // None when every journal was backed up whole and nothing of an earlier backup was kept.
    static std::optional<Report> report(const std::vector<JournalResult>& results, bool cancelled);

public slots:
    // During a run the sheet stays open and the run is cancelled instead.
    void reject() override;

signals:
    // The run ended; `failure` is set when it stopped at a journal that could not be written.
    void backupFinished(const std::optional<QString>& failure);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> performBackup(QString destination, bool includeMedia,
                                std::vector<std::shared_ptr<Journal>> journals);
    void updateRows();
    void updateFooter();

    std::vector<std::shared_ptr<Journal>> m_journals;
    Exporter m_exporter;
    QSet<QUuid> m_selectedJournalIDs;
    bool m_isExporting = false;
    int m_exportProgress = 0;
    int m_exportTotal = 0;

    bool m_cancelling = false;
    CancellationToken m_cancellation; // the run's

    QPushButton* m_cancel;
    QCheckBox* m_includeMedia;
    QListWidget* m_list;
    QStackedWidget* m_footer;
    QPushButton* m_start;
    QProgressBar* m_progress;
    QLabel* m_caption;
    QPointer<QFileDialog> m_panel;
};
