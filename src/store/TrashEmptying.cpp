#include "store/TrashEmptying.h"

#include "platform/ConsoleLine.h"
#include "platform/EventLoopYield.h"
#include "platform/JobRecords.h"
#include "platform/PendingFile.h"
#include "store/EntryChanges.h"
#include "store/JobTurn.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

const QByteArray recordHeader = QByteArrayLiteral("Quillnest Empty Trash 1");

// The rename of a whole record reaches the disk with its folder.
void syncRecordFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

TrashEmptying::TrashEmptying(ModelContext& context) : QObject(&context), m_context(context) {}

TrashEmptying& TrashEmptying::of(ModelContext& context) {
    if (auto* existing = context.findChild<TrashEmptying*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new TrashEmptying(context);
}

QString TrashEmptying::jobName() {
    return QCoreApplication::translate("TrashEmptying", "Empty Trash");
}

QDateTime TrashEmptying::purgeMoment(const QDateTime& trashedDate) {
    return trashedDate.addSecs(secondsInTrashBeforePurge);
}

void TrashEmptying::setPhase(Phase phase) {
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

bool TrashEmptying::start(std::vector<std::shared_ptr<JournalEntry>> entries,
                          std::function<void(const QString& reason)> onFailure) {
    std::erase_if(entries, [](const std::shared_ptr<JournalEntry>& entry) {
        return !entry || entry->isDeleted() || !entry->trashedDate();
    });
    if (isUnderWay() || entries.empty())
        return false;
    m_total = qsizetype(entries.size());
    m_removed = 0;
    m_onFailure = std::move(onFailure);
    run(std::move(entries));
    return true;
}

bool TrashEmptying::cancel() {
    if (m_phase != Phase::waiting || m_place == 0)
        return false;
    m_context.bulkJobs().leave(m_place);
    return true;
}

QCoro::Task<> TrashEmptying::run(std::vector<std::shared_ptr<JournalEntry>> entries) {
    QPointer<TrashEmptying> self(this);
    ModelContext& context = m_context;
    // A sync merge or a repair running now finishes first, and none starts before the last
    // stretch is saved; each entry's state is read as its stretch comes.
    QCoro::Task<JobTurn::Taken> taking = JobTurn::take(context, jobName(), m_place);
    if (m_place != 0) {
        m_waitingFor = context.bulkJobs().runningJob();
        setPhase(Phase::waiting);
    }
    JobTurn::Taken taken = co_await taking;
    if (!self || taken.failure)
        co_return; // the store closed while it waited
    BulkJobQueue::Turn turn = std::move(taken.turn);
    m_place = 0;
    m_waitingFor.clear();
    if (!turn.isHeld()) {
        m_onFailure = {};
        setPhase(Phase::idle);
        emit cancelled();
        co_return;
    }
    // Deleted or restored while it waited (by the sync it waited for): not ours to remove.
    std::erase_if(entries, [](const std::shared_ptr<JournalEntry>& entry) {
        return entry->isDeleted() || !entry->trashedDate();
    });
    m_total = qsizetype(entries.size());
    const QString storePath = context.container().storePath();
    // The note goes first: a start after a crash midway finishes these entries, and no others.
    // Without it, a kill midway would leave a half-emptied trash that no start finishes: nothing
    // is removed then, and the user is told why.
    QString noteFailure;
    if (!entries.empty() && !noteEmptying(storePath, entries, &noteFailure)) {
        const QString reason =
            JobRecords::refusal(jobName(), QStringLiteral("an emptying of the trash"),
                                QFileInfo(recordPath(storePath)).absolutePath(), noteFailure);
        printConsoleLine(QStringLiteral("❌ ") + reason);
        turn.release();
        const auto onFailure = std::exchange(m_onFailure, {});
        setPhase(Phase::idle);
        if (!self)
            co_return;
        if (onFailure)
            onFailure(reason);
        if (self)
            emit failed(reason);
        co_return;
    }
    setPhase(Phase::emptying);
    if (!self)
        co_return;

    // In stretches that leave the window responsive: removing and saving ten thousand entries
    // takes the main thread a quarter of a second. Each stretch is saved before it is announced,
    // so nothing of it is pending while the event loop runs, and every listener reads the store
    // without the announced entries.
    constexpr qint64 stretchMs = 3; // spent removing; saving the stretch takes three to five times as long
    constexpr size_t leastPerStretch = 100;
    size_t next = 0;
    while (next < entries.size()) {
        QElapsedTimer stretch;
        stretch.start();
        const auto mark = context.markPendingChanges();
        std::vector<std::shared_ptr<JournalEntry>> removed;
        while (next < entries.size() && (removed.size() < leastPerStretch || stretch.elapsed() < stretchMs)) {
            const std::shared_ptr<JournalEntry>& entry = entries[next++];
            // Restored (by the user's own hand, which takes no turn) between two stretches.
            if (entry->isDeleted() || !entry->trashedDate())
                continue;
            context.remove(entry);
            removed.push_back(entry);
        }
        try {
            context.save();
        } catch (const StoreError& error) {
            // The stretch comes back (with the rest, which is not tried): the trash shows what is
            // still in it.
            context.rollback(mark);
            printConsoleLine(QStringLiteral("❌ The trash could not be emptied: ") + error.description());
            if (const auto onFailure = std::exchange(m_onFailure, {}))
                onFailure(error.reasonForUser());
            if (!self)
                co_return;
            emit failed(error.reasonForUser());
            break;
        }
        m_removed += qsizetype(removed.size());
        // Once per stretch, with what it removed: a view reloads once for it, not once per entry.
        EntryChanges::announce(std::move(removed));
        if (!self)
            co_return;
        emit progressed();
        if (next < entries.size()) {
            co_await yieldToEventLoop();
            if (!self)
                co_return;
        }
    }
    removeRecord(storePath);
    m_onFailure = {};
    setPhase(Phase::idle);
}

// --- The note of an emptying under way ---

QString TrashEmptying::recordPath(const QString& storePath) {
    return QFileInfo(storePath).absoluteDir().filePath(QStringLiteral("Jobs/EmptyTrash.txt"));
}

bool TrashEmptying::noteEmptying(const QString& storePath,
                                 const std::vector<std::shared_ptr<JournalEntry>>& entries,
                                 QString* failure) {
    const QString path = recordPath(storePath);
    const QString folder = QFileInfo(path).absolutePath();
    const auto fail = [failure](const QString& why) {
        if (failure)
            *failure = why;
        return false;
    };
    if (const QString why = JobRecords::makeFolder(folder); !why.isEmpty())
        return fail(why);
    QByteArray text = recordHeader + '\n';
    text.reserve(qsizetype(entries.size()) * 64);
    for (const auto& entry : entries) {
        text += QByteArray::number(entry->persistentModelID().rowid) + '\t' +
                entry->id().toString(QUuid::WithoutBraces).toLatin1() + '\t' +
                QByteArray::number(entry->trashedDate()->toMSecsSinceEpoch()) + '\n';
    }
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return fail(errno ? JobRecords::errorText(errno) : file.errorString());
    errno = 0;
    if (file.write(text) != text.size()) {
        const QString why = writeFailureReason(errno);
        file.cancelWriting();
        return fail(why);
    }
    if (QString why; !commitWhole(file, &why))
        return fail(why);
    syncRecordFolder(folder);
    return true;
}

void TrashEmptying::removeRecord(const QString& storePath) {
    const QString path = recordPath(storePath);
    if (QFile::exists(path) && QFile::remove(path))
        syncRecordFolder(QFileInfo(path).absolutePath());
}

std::optional<TrashEmptying::Unfinished> TrashEmptying::unfinished(const QString& storePath) {
    QFile file(recordPath(storePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Not a note of ours: nothing is removed on its word.
    if (lines.isEmpty() || lines.first() != recordHeader)
        return std::nullopt;
    Unfinished result;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split('\t');
        if (fields.size() != 3)
            continue;
        bool rowOk = false;
        bool dateOk = false;
        const qint64 row = fields.at(0).toLongLong(&rowOk);
        const QUuid id = QUuid::fromString(QLatin1String(fields.at(1)));
        const qint64 trashedMs = fields.at(2).toLongLong(&dateOk);
        if (rowOk && dateOk && !id.isNull())
            result.entries.insert(row, {id, trashedMs});
    }
    return result;
}

bool TrashEmptying::Unfinished::holds(const JournalEntry& entry) const {
    const auto found = entries.constFind(entry.persistentModelID().rowid);
    return found != entries.constEnd() && found->id == entry.id() && entry.trashedDate() &&
           entry.trashedDate()->toMSecsSinceEpoch() == found->trashedMs;
}

bool TrashEmptying::isRemovedAtLaunch(const JournalEntry& entry, const QString& storePath,
                                      const QDateTime& now) {
    if (entry.isDeleted() || !entry.trashedDate())
        return false;
    if (*entry.trashedDate() < now.addSecs(-secondsInTrashBeforePurge))
        return true;
    const std::optional<Unfinished> cutShort = unfinished(storePath);
    return cutShort && cutShort->holds(entry);
}

TrashEmptying::LaunchPurge TrashEmptying::purgeAtLaunch(ModelContext& context, const QDateTime& now) {
    LaunchPurge result;
    const QString storePath = context.container().storePath();
    const std::optional<Unfinished> cutShort = unfinished(storePath);
    result.finishedEmptying = cutShort.has_value();
    const QDateTime cutoff = now.addSecs(-secondsInTrashBeforePurge);
    std::vector<std::shared_ptr<JournalEntry>> removing;
    QSet<qint64> rows;
    try {
        // A range of trash dates in their order, which the store reads along its index of them;
        // "in the trash at all", or the entries in the order they were stored, would read every
        // entry of a large store before the window shows.
        for (auto& entry : context.fetch(
                 FetchDescriptor<JournalEntry>(Predicate::less(QStringLiteral("trashedDate"), cutoff),
                                               {{QStringLiteral("trashedDate"), true}}))) {
            rows.insert(entry->persistentModelID().rowid);
            removing.push_back(std::move(entry));
        }
        if (cutShort) {
            // Exactly the entries the emptying set out to remove that are still in the trash as
            // they were: never one trashed since (with an earlier date, from a phone) or restored.
            QVariantList ids;
            for (const Unfinished::Entry& entry : cutShort->entries)
                ids.append(QVariant::fromValue(entry.id));
            constexpr qsizetype chunk = 500;
            for (qsizetype from = 0; from < ids.size(); from += chunk) {
                for (auto& entry : context.fetch(FetchDescriptor<JournalEntry>(
                         Predicate::in(QStringLiteral("id"), ids.mid(from, chunk)) &&
                         Predicate::isNotNull(QStringLiteral("trashedDate"))))) {
                    if (!cutShort->holds(*entry))
                        continue;
                    ++result.emptyingRemoved;
                    if (!rows.contains(entry->persistentModelID().rowid)) {
                        rows.insert(entry->persistentModelID().rowid);
                        removing.push_back(std::move(entry));
                    }
                }
            }
        }
    } catch (const StoreError& error) {
        result.failure = error.reasonForUser();
        result.failureDetails = error.description();
        result.emptyingRemoved = 0;
        return result;
    }
    const auto mark = context.markPendingChanges();
    for (const auto& entry : removing)
        context.remove(entry);
    try {
        context.save();
    } catch (const StoreError& error) {
        // Taken back (the next start tries again): left pending, the deletions would ride along
        // in the user's next save and fail it on their statement.
        context.rollback(mark);
        result.failure = error.reasonForUser();
        result.failureDetails = error.description();
        result.emptyingRemoved = 0;
        return result;
    }
    result.removed = qsizetype(removing.size());
    if (cutShort)
        removeRecord(storePath);
    return result;
}
