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
// there and says so ("Export failed: …" and a message box) before the sheet closes; journals
// deleted while the run goes on are passed over.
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

    QCheckBox* m_includeMedia;
    QListWidget* m_list;
    QStackedWidget* m_footer;
    QPushButton* m_start;
    QProgressBar* m_progress;
    QLabel* m_caption;
    QPointer<QFileDialog> m_panel;
};
