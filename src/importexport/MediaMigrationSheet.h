#pragma once

#include "store/RepairResult.h"

#include <QDialog>
#include <QPointer>

#include <functional>

#include <qcoro/qcorotask.h>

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

    // The button actions. The title clean-up and the Day One link repair are bulk jobs of the
    // store: each waits for the job holding the turn (and says so), then runs; its button is off
    // until it has ended, and its result is shown beside it.
    void startMediaLinkRepair();
    void fixImportTitles();
    void repairDayOneLinks();

private:
    using Cleanup = std::function<QCoro::Task<RepairResult>(ModelContext&)>;
    // The result's text, and whether it is a failure.
    using Wording = std::function<std::pair<QString, bool>(const RepairResult&)>;
    QCoro::Task<> runCleanup(QPushButton* button, QLabel* label, QString name, Cleanup cleanup,
                             Wording wording);
    void updateProgressPanel();
    static void showMessage(QLabel* label, const QString& text, bool failure);

    QPointer<ModelContext> m_context;
    DataMigrationManager& m_migrationManager;
    bool m_hasStartedRepair = false;

    QPushButton* m_startButton;
    QPushButton* m_fixTitlesButton;
    QPushButton* m_repairLinksButton;
    QWidget* m_progressPanel;
    QProgressBar* m_progress;
    QLabel* m_progressCaption;
    QLabel* m_status;
    QLabel* m_titleFixMessage;
    QLabel* m_dayOneFixMessage;
};
