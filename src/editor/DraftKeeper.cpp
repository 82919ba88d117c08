#include "editor/DraftKeeper.h"

#include "editor/EntryDetailState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/ConsoleLine.h"
#include "platform/PendingFile.h"
#include "platform/ThreadHandOff.h"
#include "store/BulkJobQueue.h"
#include "store/EntryChanges.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// One write or removal at a time, in the order asked, on the program's pool. Shared with the
// running drain, so a keeper that goes away waits for it but never under it.
struct DraftKeeper::Writer {
    struct Job {
        QUuid entryID;
        std::optional<EntryDrafts> drafts; // none: remove the file
        QDateTime savedAt;
    };

    // What an entry's file holds, as far as its writes have told.
    struct FileState {
        bool holdsNewest = false;           // the newest drafts asked to be kept are whole on disk
        QString failure;                    // why the last write failed, when it did
        std::optional<EntryDrafts> written; // what the file holds, as far as known
    };

    QString folder;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool isDraining = false;
    QHash<QUuid, FileState> files; // entries with drafts asked to be kept
    // Called on the writing thread when a write failed, or succeeded after one that failed.
    std::function<void()> onFailureChanged;

    void add(Job job) {
        {
            std::lock_guard lock(mutex);
            // Only the newest state of an entry's file matters: an older job still waiting goes.
            std::erase_if(jobs, [&](const Job& waiting) { return waiting.entryID == job.entryID; });
            if (job.drafts) {
                FileState& state = files[job.entryID];
                // Drafts the file already holds need no write (a failed save keeps the drafts the
                // last typing pause wrote): it goes on holding the newest.
                if (state.holdsNewest && state.written == job.drafts)
                    return;
                // Until written, the file does not hold these drafts.
                state.holdsNewest = false;
            } else {
                files.remove(job.entryID);
            }
            jobs.push_back(std::move(job));
            if (isDraining)
                return;
            isDraining = true;
        }
        ThreadHandOff::start(*BackgroundWork::pool(), [self = shared()] { self->drain(); });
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
            const QString failure = run(job);
            if (!job.drafts)
                continue;
            bool changed = false;
            {
                std::lock_guard lock(mutex);
                // A newer write of the entry asked for meanwhile decides what its file holds.
                const bool isNewest = std::none_of(jobs.begin(), jobs.end(), [&](const Job& waiting) {
                    return waiting.entryID == job.entryID;
                });
                if (isNewest) {
                    FileState& state = files[job.entryID];
                    changed = state.failure != failure;
                    state.holdsNewest = failure.isEmpty();
                    state.failure = failure;
                    if (failure.isEmpty())
                        state.written = job.drafts;
                }
            }
            if (changed && onFailureChanged)
                onFailureChanged();
        }
    }

    // Empty when done, else why not.
    QString run(const Job& job) const {
        const QString path = DraftKeeper::recoveryFilePath(folder, job.entryID);
        if (!job.drafts) {
            if (QFile::exists(path) && !QFile::remove(path))
                printConsoleLine(QStringLiteral("❌ Could not remove the recovery file %1").arg(path));
            return QString();
        }
        // Written whole under another name, synced and renamed: a crash, a full disk or a folder
        // that cannot be written leaves the old file (or none), never one cut short.
        QDir().mkpath(folder);
        QSaveFile file(path);
        QString failure;
        if (!file.open(QIODevice::WriteOnly))
            failure = file.errorString();
        else if (file.write(job.drafts->toJson(job.savedAt)) < 0)
            failure = file.errorString();
        else if (!commitWhole(file, &failure) && failure.isEmpty())
            failure = QStringLiteral("the file could not be written");
        if (!failure.isEmpty())
            printConsoleLine(QStringLiteral("❌ Could not write the recovery file %1: %2").arg(path, failure));
        return failure;
    }

    void waitUntilIdle() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return !isDraining; });
    }

    FileState state(const QUuid& entryID) {
        std::lock_guard lock(mutex);
        return files.value(entryID);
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
    QPointer<DraftKeeper> self(this);
    m_writer->onFailureChanged = [self] {
        ThreadHandOff::toMainThread([self] {
            if (self)
                emit self->failedSavesChanged();
        });
    };
    // The jobs that change many entries write the editors' text first, so they change it as typed.
    context.bulkJobs().setUsersWritingSaver([self] {
        if (self)
            self->writeAllDrafts();
    });
    context.bulkJobs().setUsersTypingSaver([self] {
        if (self)
            self->writeOpenDrafts();
    });
    // Drafts that waited to be stored: stored at last, or failed.
    connect(&context, &ModelContext::didSave, this, [this](const ModelChanges& changes) {
        for (const auto* ids : {&changes.inserted, &changes.updated}) {
            for (const PersistentIdentifier& id : *ids)
                std::erase_if(m_waiting, [&](const FailedSave& waiting) {
                    return waiting.entry && waiting.entry->persistentModelID() == id;
                });
        }
    });
    connect(&context, &ModelContext::waitedSaveFailed, this, [this](const QString& reason) {
        for (const FailedSave& waiting : std::exchange(m_waiting, {})) {
            if (waiting.entry && !waiting.entry->isDeleted())
                recordFailedSave(waiting.entry, waiting.drafts, reason);
        }
    });
}

void DraftKeeper::keepUntilStored(const std::shared_ptr<JournalEntry>& entry, const EntryDrafts& drafts) {
    keep(drafts);
    if (!entry)
        return;
    std::erase_if(m_waiting,
                  [&](const FailedSave& waiting) { return waiting.drafts.entryID == drafts.entryID; });
    m_waiting.push_back({entry, drafts, QString()});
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

bool DraftKeeper::isKeptInFile(const QUuid& entryID) const {
    return m_writer->state(entryID).holdsNewest;
}

bool DraftKeeper::unsavedDraftsAreKept() const {
    return std::all_of(m_failed.begin(), m_failed.end(),
                       [this](const FailedSave& failed) { return isKeptInFile(failed.drafts.entryID); });
}

QString DraftKeeper::fileFailure() const {
    for (const FailedSave& failed : m_failed) {
        const Writer::FileState state = m_writer->state(failed.drafts.entryID);
        if (!state.holdsNewest && !state.failure.isEmpty())
            return state.failure;
    }
    return QString();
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
    writeOpenDrafts();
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

void DraftKeeper::writeOpenDrafts() {
    for (const QPointer<EntryDetailState>& editor : std::vector(m_editors)) {
        if (editor)
            editor->flushCurrentDraft();
    }
}

bool DraftKeeper::retry(FailedSave& failed) {
    const EntryDraftWriteBack::Result result =
        EntryDraftWriteBack::apply(*failed.entry, failed.drafts, m_context, &failed.drafts);
    try {
        m_context.save();
    } catch (const StoreError& error) {
        failed.reason = EntryDraftWriteBack::failureReason(error);
        printConsoleLine(QStringLiteral("❌ Could not save the entry: %1").arg(error.description()));
        // Its file is written again: one that failed before may go through now.
        if (!isKeptInFile(failed.drafts.entryID))
            keep(failed.drafts);
        return false;
    }
    // Saved while a sync merge writes: stored only once the merge ends, so the file keeps the text
    // until then (the next start finds it stored and lets it go).
    if (m_context.hasWorkWaitingForSteppedSave())
        keepUntilStored(failed.entry, failed.drafts);
    else
        release(failed.drafts.entryID);
    if (result.conflictedCopy)
        EntryChanges::announce(result.conflictedCopy);
    EntryChanges::announce(failed.entry);
    return true;
}

void DraftKeeper::registerEditor(EntryDetailState* editor) {
    std::erase_if(m_editors, [](const auto& known) { return !known; });
    m_editors.push_back(editor);
}

void DraftKeeper::unregisterEditor(EntryDetailState* editor) {
    std::erase_if(m_editors, [&](const auto& known) { return !known || known == editor; });
}
