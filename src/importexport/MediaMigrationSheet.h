#pragma once

#include <QDialog>
#include <QPointer>

class DataMigrationManager;
class ModelContext;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// "Database Repair & Maintenance": three maintenance tools over the whole store, the media-link
// repair run with its live progress, the import title clean-up and the legacy Day One link
// repair. The run outlives the sheet; its progress lives in the shared manager, so a sheet opened
// later shows where it is.
class MediaMigrationSheet : public QDialog {
    Q_OBJECT
public:
    MediaMigrationSheet(ModelContext& context, DataMigrationManager& migrationManager,
                        QWidget* parent = nullptr);

    bool hasStartedRepair() const { return m_hasStartedRepair; }
    QString titleFixMessage() const;
    QString dayOneFixMessage() const;

    // The button actions.
    void startMediaLinkRepair();
    void fixImportTitles();
    void repairDayOneLinks();

private:
    void updateProgressPanel();
    static void showMessage(QLabel* label, const QString& text, bool failure);

    QPointer<ModelContext> m_context;
    DataMigrationManager& m_migrationManager;
    bool m_hasStartedRepair = false;

    QPushButton* m_startButton;
    QWidget* m_progressPanel;
    QProgressBar* m_progress;
    QLabel* m_progressCaption;
    QLabel* m_status;
    QLabel* m_titleFixMessage;
    QLabel* m_dayOneFixMessage;
};
