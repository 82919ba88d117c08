#include "editor/DraftKeeper.h"

#include "editor/EntryDetailState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/ConsoleLine.h"
#include "store/AppEvents.h"
#include "store/BulkJobQueue.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <mutex>

// One write or removal at a time, in the order asked, on the program's pool. Shared with the
// running drain, so a keeper that goes away waits for it but never under it.
struct DraftKeeper::Writer {
    struct Job {
        QUuid entryID;
        std::optional<EntryDrafts> drafts; // none: remove the file
        QDateTime savedAt;
    };

    QString folder;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool isDraining = false;

    void add(Job job) {
        {
            std::lock_guard lock(mutex);
            // Only the newest state of an entry's file matters: an older job still waiting goes.
            std::erase_if(jobs, [&](const Job& waiting) { return waiting.entryID == job.entryID; });
            jobs.push_back(std::move(job));
            if (isDraining)
                return;
            isDraining = true;
        }
        BackgroundWork::pool()->start([self = shared()] { self->drain(); });
    }

    void drain() {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex);
                if (jobs.empty()) {
                    isDraining = false;
                    idle.notify_all();
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            run(job);
        }
    }

    void run(const Job& job) const {
        const QString path = DraftKeeper::recoveryFilePath(folder, job.entryID);
        if (!job.drafts) {
            if (QFile::exists(path) && !QFile::remove(path))
                printConsoleLine(QStringLiteral("❌ Could not remove the recovery file %1").arg(path));
            return;
        }
        // Written whole under another name and renamed: a crash leaves the old file or the new.
        QDir().mkpath(folder);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(job.drafts->toJson(job.savedAt)) < 0 ||
            !file.commit())
            printConsoleLine(
                QStringLiteral("❌ Could not write the recovery file %1: %2").arg(path, file.errorString()));
    }

    void waitUntilIdle() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return !isDraining; });
    }

    std::shared_ptr<Writer> shared() { return self.lock(); }
    std::weak_ptr<Writer> self;
};

DraftKeeper& DraftKeeper::of(ModelContext& context) {
    if (auto* existing = context.findChild<DraftKeeper*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new DraftKeeper(context);
}

DraftKeeper::DraftKeeper(ModelContext& context) : QObject(&context), m_context(context) {
    m_writer = std::make_shared<Writer>();
    m_writer->self = m_writer;
    m_writer->folder = recoveryFolderFor(context.container().storePath());
    // The jobs that change many entries write the editors' text first, so they change it as typed.
    context.bulkJobs().setUsersWritingSaver([self = QPointer<DraftKeeper>(this)] {
        if (self)
            self->writeAllDrafts();
    });
}

DraftKeeper::~DraftKeeper() {
    waitUntilWritten();
}

QString DraftKeeper::recoveryFolder() const {
    return m_writer->folder;
}

QString DraftKeeper::recoveryFolderFor(const QString& storePath) {
    return QFileInfo(storePath).absoluteDir().filePath(QStringLiteral("Recovery"));
}

QString DraftKeeper::recoveryFilePath(const QString& folder, const QUuid& entryID) {
    return QDir(folder).filePath(entryID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json"));
}

void DraftKeeper::keep(const EntryDrafts& drafts) {
    if (!drafts.entryID.isNull())
        m_writer->add({drafts.entryID, drafts, Clock::now()});
}

void DraftKeeper::release(const QUuid& entryID) {
    if (!entryID.isNull())
        m_writer->add({entryID, std::nullopt, QDateTime()});
}

void DraftKeeper::waitUntilWritten() {
    m_writer->waitUntilIdle();
}

void DraftKeeper::recordFailedSave(const std::shared_ptr<JournalEntry>& entry, const EntryDrafts& drafts,
                                   const QString& reason) {
    if (!entry)
        return;
    auto found = std::find_if(m_failed.begin(), m_failed.end(), [&](const FailedSave& failed) {
        return failed.drafts.entryID == drafts.entryID;
    });
    if (found != m_failed.end())
        *found = {entry, drafts, reason};
    else
        m_failed.push_back({entry, drafts, reason});
    // The file holds these drafts whatever happens next.
    keep(drafts);
    emit failedSavesChanged();
}

void DraftKeeper::clearFailedSave(const QUuid& entryID) {
    const auto removed =
        std::erase_if(m_failed, [&](const FailedSave& failed) { return failed.drafts.entryID == entryID; });
    if (removed)
        emit failedSavesChanged();
}

const DraftKeeper::FailedSave* DraftKeeper::failedSave(const QUuid& entryID) const {
    for (const FailedSave& failed : m_failed) {
        if (failed.drafts.entryID == entryID)
            return &failed;
    }
    return nullptr;
}

QString DraftKeeper::failureDescription() const {
    if (m_failed.empty())
        return QString();
    const FailedSave& last = m_failed.back();
    if (m_failed.size() == 1) {
        const QString title =
            last.drafts.has(EntryDrafts::titleField) ? last.drafts.title : last.entry->title();
        const QString name = title.trimmed().isEmpty() ? QStringLiteral("an untitled entry")
                                                       : QStringLiteral("“%1”").arg(title.trimmed());
        return QStringLiteral("Your changes to %1 could not be saved: %2").arg(name, last.reason);
    }
    return QStringLiteral("Your changes to %1 entries could not be saved: %2")
        .arg(m_failed.size())
        .arg(last.reason);
}

bool DraftKeeper::writeAllDrafts() {
    for (const QPointer<EntryDetailState>& editor : std::vector(m_editors)) {
        if (editor)
            editor->flushCurrentDraft();
    }
    for (FailedSave& failed : m_failed) {
        const bool isOpen = std::any_of(m_editors.begin(), m_editors.end(), [&](const auto& editor) {
            return editor && editor->hasAppeared() && editor->entry() == failed.entry;
        });
        if (!isOpen && retry(failed))
            failed.entry.reset(); // saved: leaves the list below
    }
    std::erase_if(m_failed, [](const FailedSave& failed) { return !failed.entry; });
    // Also when nothing could be saved: the reason may be another now.
    emit failedSavesChanged();
    return m_failed.empty();
}

bool DraftKeeper::retry(FailedSave& failed) {
    const EntryDraftWriteBack::Result result =
        EntryDraftWriteBack::apply(*failed.entry, failed.drafts, m_context);
    try {
        m_context.save();
    } catch (const StoreError& error) {
        failed.reason = EntryDraftWriteBack::failureReason(error);
        printConsoleLine(QStringLiteral("❌ Could not save the entry: %1").arg(error.description()));
        return false;
    }
    release(failed.drafts.entryID);
    if (result.conflictedCopy)
        AppEvents::postJournalEntryUpdated(result.conflictedCopy);
    AppEvents::postJournalEntryUpdated(failed.entry);
    return true;
}

void DraftKeeper::registerEditor(EntryDetailState* editor) {
    std::erase_if(m_editors, [](const auto& known) { return !known; });
    m_editors.push_back(editor);
}

void DraftKeeper::unregisterEditor(EntryDetailState* editor) {
    std::erase_if(m_editors, [&](const auto& known) { return !known || known == editor; });
}
