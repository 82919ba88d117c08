#pragma once

#include "importexport/UnfinishedJobs.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class ContentView;
class ModelContainer;
class QWidget;

// What an earlier run that did not end normally left for this start, put right before the
// window opens: the long jobs it cut short (UnfinishedJobs: restores and backups are taken back
// or finished at once) and its files cut short in the media folders. An import whose entries
// reached the store is the user's to decide on: once the window is open and unlocked, a question
// offers to remove it or keep it.
class StartupRecovery : public QObject {
    Q_OBJECT
public:
    explicit StartupRecovery(std::shared_ptr<ModelContainer> container, QObject* parent = nullptr);

    const QList<UnfinishedJobs::UnfinishedImport>& unfinishedImports() const { return m_imports; }
    // Logs of jobs that could not be read, kept aside (by this start or an earlier one whose
    // notice the user did not dismiss); told before the questions, until the user dismisses the
    // notice.
    const QList<JobLog::DamagedLog>& damagedLogs() const { return m_damagedLogs; }

    // Asks about the unfinished imports over `window` once the window is up (and unlocked: the
    // questions wait behind the lock with every other notice).
    void ask(ContentView* window);
    // Says which job logs could not be read ("damagedJobLogNotice"; once dismissed, they are not
    // told again), then asks about the first
    // unfinished import over `window` (a window-modal question named "unfinishedImportQuestion");
    // its answer is applied and the next import is asked about.
    void askNow(ContentView* window);

private:
    void answer(ContentView* window, const UnfinishedJobs::UnfinishedImport& import, bool remove);

    std::shared_ptr<ModelContainer> m_container;
    QList<UnfinishedJobs::UnfinishedImport> m_imports;
    QList<JobLog::DamagedLog> m_damagedLogs;
};
