/*
 * Finishes or undoes at start what interrupted jobs left behind, then puts what remains to the
 * user, one dialog at a time. Construction fills two lists, the damaged logs not yet acknowledged
 * and the unfinished imports, and the dialogs consume them. ask() postpones the first dialog to
 * the event loop, and askNow() shows the log notice or the question about the first import in the
 * list. Each dismissal or answer shortens a list and calls askNow() again, until both are empty or
 * the window is gone. Which logs were acknowledged is kept in the settings, so an ignored notice
 * comes back at a later start.
 */
#include "app/StartupRecovery.h"

#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/AppPaths.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/TemporaryDirectoryCleaner.h"
#include "window/ContentView.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Holds bare file names, not paths; both functions below must compare against it that way. Under
// another key, logs still kept aside would be announced again.
const QString toldDamagedLogsKey = QStringLiteral("acknowledgedDamagedJobLogs");

// The logs this start found damaged, and those kept aside earlier whose notice the user never
// dismissed (the program ended while it waited behind the lock or was open).
QList<JobLog::DamagedLog> untoldDamagedLogs(const QList<JobLog::DamagedLog>& foundNow) {
    auto settings = AppPaths::openSettings();
    const QStringList told = AppPaths::readStringList(*settings, toldDamagedLogsKey);
    QList<JobLog::DamagedLog> untold = foundNow;
    // keptAside() may list logs that this start has just found, so those are matched by path and
    // not added twice. With a found now, a, b and c kept aside and c already told, the result is a
    // and b.
    for (const JobLog::DamagedLog& log : JobLog::keptAside()) {
        const bool known = std::any_of(untold.cbegin(), untold.cend(), [&](const JobLog::DamagedLog& found) {
            return found.path == log.path;
        });
        if (!known && !told.contains(QFileInfo(log.path).fileName()))
            untold.append(log);
    }
    return untold;
}

// The user has read of these logs. Names of logs no longer there are dropped on the way.
void markTold(const QList<JobLog::DamagedLog>& logs) {
    auto settings = AppPaths::openSettings();
    QStringList told;
    for (const QString& name : AppPaths::readStringList(*settings, toldDamagedLogsKey)) {
        if (QFileInfo::exists(QDir(JobLog::folder()).filePath(name)))
            told << name;
    }
    for (const JobLog::DamagedLog& log : logs) {
        const QString name = QFileInfo(log.path).fileName();
        if (!told.contains(name))
            told << name;
    }
    AppPaths::writeStringList(*settings, toldDamagedLogsKey, told);
}

} // namespace

StartupRecovery::StartupRecovery(std::shared_ptr<ModelContainer> container, QObject* parent)
    : QObject(parent), m_container(std::move(container)) {
    QList<JobLog::DamagedLog> damaged;
    // The recovery has to run before the next line, because it fills `damaged`, which is then
    // merged with the logs left from earlier starts.
    m_imports = UnfinishedJobs::recover(m_container->mainContext(), &damaged);
    m_damagedLogs = untoldDamagedLogs(damaged);
    startTemporaryDirectorySweep(m_container);
}

void StartupRecovery::ask(ContentView* window) {
    if ((m_imports.isEmpty() && m_damagedLogs.isEmpty()) || !window)
        return;
    // The window can be destroyed before the timer fires. The guarded pointer is then null and
    // askNow() returns at once; with `this` as the timer's context, the call is dropped if this
    // object goes first.
    QPointer<ContentView> shown(window);
    QTimer::singleShot(0, this, [this, shown] { askNow(shown); });
}

// Opens at most one notice or question per call and returns without waiting for it. The handlers
// connected here call it again, so the lists must be shortened before that call or the same dialog
// would return.
void StartupRecovery::askNow(ContentView* window) {
    if (!window)
        return;
    if (!m_damagedLogs.isEmpty()) {
        // Before the questions. The logs are kept aside, where no start reads them again: the
        // notice is the only word of what they describe, so it counts as told only once the user
        // has dismissed it.
        auto* notice =
            PlainTextMessage::make(QMessageBox::Warning, QStringLiteral("Quillnest"),
                                   QStringLiteral("A job that did not finish could not be put right."),
                                   UnfinishedJobs::damagedLogNotice(m_damagedLogs), QMessageBox::Ok, window);
        // Taken out after the text above was built from it. The emptied member lets the next
        // askNow() go on to the imports, while the copy tells the handler which logs to mark.
        const QList<JobLog::DamagedLog> told = std::exchange(m_damagedLogs, {});
        notice->setObjectName(QStringLiteral("damagedJobLogNotice"));
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->setWindowModality(Qt::WindowModal);
        QPointer<ContentView> shown(window);
        // Marking happens even when the window has gone by then; going on to the imports needs the
        // window.
        connect(notice, &QMessageBox::finished, this, [this, shown, told] {
            markTold(told);
            if (shown)
                askNow(shown);
        });
        NoticeGate::open(notice);
        return;
    }
    if (m_imports.isEmpty())
        return;
    // A copy, because the handler removes the list's first element before it applies the answer.
    const UnfinishedJobs::UnfinishedImport import = m_imports.first();
    const QString name = import.journalName.isEmpty() ? QStringLiteral("a journal") : import.journalName;
    const QString what =
        import.journalMadeForImport
            ? QStringLiteral("Remove the journal “%1” that was made for it, with its media files, "
                             "or keep what was imported?")
                  .arg(name)
            : QStringLiteral("Remove the imported entries from “%1”, with their media files, or keep "
                             "them?")
                  .arg(name);
    // %3 is the question built above, while %4 and %5 are empty unless the record was partly
    // unreadable or existing entries received media. With 12 stored entries and 3 fill-ins the
    // sentence reads “12 of the imported entries had been saved, and media had been added to 3
    // entries that were there before.”
    auto* box = PlainTextMessage::make(
        QMessageBox::Question, QStringLiteral("Quillnest"), QStringLiteral("An import did not finish."),
        QStringLiteral(
            "Quillnest ended while it was importing into “%1”; %2 of the imported entries had been "
            "saved%5.%4 %3 Importing the same export again adds only the entries that are missing.")
            .arg(name)
            .arg(import.storedEntries)
            .arg(what,
                 import.partlyUnreadable
                     ? QStringLiteral(" Part of the import's record could not be read: tags it named only "
                                      "there may stay behind.")
                     : QString(),
                 import.storedFillIns > 0
                     ? QStringLiteral(", and media had been added to %1 entries that were there before")
                           .arg(import.storedFillIns)
                     : QString()),
        QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("unfinishedImportQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* remove =
        box->addButton(import.journalMadeForImport ? QStringLiteral("Remove Journal")
                                                   : QStringLiteral("Remove Imported Entries"),
                       QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("removeUnfinishedImport"));
    // The accept role matters: QMessageBox takes a lone button with the reject role as its escape
    // button, and Esc would then count as an answer.
    QPushButton* keep = box->addButton(QStringLiteral("Keep"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("keepUnfinishedImport"));
    // Pressing Enter straight away therefore keeps the entries instead of deleting them.
    box->setDefaultButton(keep);
    // Only a button answers: with no escape button, Esc and the close button do nothing, and a
    // box that goes without a click (the program ended: a signal, the session's end) answers
    // nothing, so the question is asked again at the next start.
    QPointer<ContentView> shown(window);
    // The import leaves the list before its answer is applied, so the following askNow() reaches
    // the next one. That also holds when the removal fails: the import is not asked about again in
    // this run.
    const auto answerWith = [this, box, shown, import](bool removing) {
        box->disconnect(this);
        m_imports.removeFirst();
        box->close();
        answer(shown, import, removing);
        if (shown)
            askNow(shown);
    };
    connect(remove, &QPushButton::clicked, this, [answerWith] { answerWith(true); });
    connect(keep, &QPushButton::clicked, this, [answerWith] { answerWith(false); });
    NoticeGate::open(box);
}

// Applies one answer. Keeping ends after keepImport(); removing first clears the window's
// selections, then deletes, and announces the change if that succeeded. `window` may be null, in
// which case there are no selections to clear.
void StartupRecovery::answer(ContentView* window, const UnfinishedJobs::UnfinishedImport& import,
                             bool remove) {
    ModelContext& context = m_container->mainContext();
    if (!remove) {
        UnfinishedJobs::keepImport(import, context);
        return;
    }
    if (window) {
        // Nothing of the window keeps the journal or an entry of it.
        if (const auto selected = window->windowState()->selectedJournal();
            selected && selected->id() == import.journalID)
            window->windowState()->setSelectedJournal(nullptr);
        // Cleared whichever entry is selected, since entries may have been imported into a journal
        // that stays and the journal check above would not cover them.
        window->navState()->setSelectedEntryID(std::nullopt);
    }
    // A value here means failure and carries the reason shown to the user. The selections cleared
    // above are not restored in that case.
    if (const auto failure = UnfinishedJobs::removeImport(import, context)) {
        auto* box = PlainTextMessage::make(
            QMessageBox::Warning, QStringLiteral("Quillnest"),
            QStringLiteral("The imported entries could not be removed: ") + *failure,
            QStringLiteral("Quillnest will ask again at the next start."), QMessageBox::Ok, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        NoticeGate::open(box);
        return;
    }
    EntryChanges::announceEverything();
}
