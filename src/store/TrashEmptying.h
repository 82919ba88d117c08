#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JournalEntry;
class ModelContext;

// The trash's two ways out of the store: "Empty Trash" (the user's, for every entry the trash
// showed) and the launch purge (the entries trashed more than a week before the start).
//
// Empty Trash is a bulk job of the main context (BulkJobQueue): it waits for the job that holds
// the turn (a sync merge, a repair), then removes its entries in short stretches between turns
// of the event loop, each saved and then announced once with the entries it removed. It is one
// per main context and lives below the views, so every trash view knows whether it waits or runs
// and how far it got, and none reads the trash again while it goes on.
//
// Before the first stretch it writes down which entries it sets out to delete (row, id and
// trash date, on the disk before any of them goes): a start after a crash midway finishes exactly
// those that are still in the trash as they were, never an entry trashed later (a phone's trash
// carries the phone's own, earlier date) nor one restored meanwhile.
//
// Main thread only.
class TrashEmptying : public QObject {
    Q_OBJECT
public:
    // How long an entry stays in the trash before the launch purge removes it.
    static constexpr qint64 secondsInTrashBeforePurge = 604800;

    enum class Phase {
        idle,
        waiting,  // for the bulk job that holds the turn
        emptying, // removing stretch after stretch
    };

    static TrashEmptying& of(ModelContext& context);

    Phase phase() const { return m_phase; }
    bool isUnderWay() const { return m_phase != Phase::idle; }
    // The job it waits for, while it waits ("the sync from the phone").
    QString waitingFor() const { return m_waitingFor; }
    // The entries it set out to remove, and how many of them are gone.
    qsizetype total() const { return m_total; }
    qsizetype removedCount() const { return m_removed; }

    // Empties these entries (the trash as the user saw it); those deleted or taken out of the trash
    // by the time their stretch comes stay. False, doing nothing, while an emptying is under way
    // or when there is nothing to remove. `onFailure` hears (with the reason, in the user's
    // words) when the store refuses a stretch, or when the note of the entries cannot be written
    // once its turn has come (then nothing is removed), as failed() does.
    bool start(std::vector<std::shared_ptr<JournalEntry>> entries,
               std::function<void(const QString& reason)> onFailure = {});
    // While it waits for its turn: gives the turn up, and nothing is deleted. False once it runs.
    bool cancel();

    // The name it waits under in the bulk job queue.
    static QString jobName();

    // When the launch purge removes an entry trashed at `trashedDate`: at the first start after
    // this moment.
    static QDateTime purgeMoment(const QDateTime& trashedDate);

    // The entries an emptying cut short set out to remove (the rows it had left), by row.
    struct Unfinished {
        struct Entry {
            QUuid id;
            qint64 trashedMs = 0;
        };
        QHash<qint64, Entry> entries;
        // Whether `entry` is one of them, still in the trash as it was.
        bool holds(const JournalEntry& entry) const;
    };
    static std::optional<Unfinished> unfinished(const QString& storePath);
    // Writes the note of an emptying about to remove these entries (in the trash) from the store
    // at `storePath`, synced to the disk; false when the disk took none, with why in `failure`.
    static bool noteEmptying(const QString& storePath,
                             const std::vector<std::shared_ptr<JournalEntry>>& entries,
                             QString* failure = nullptr);
    // Whether this start's launch purge removes `entry` (`now` is the start's moment).
    static bool isRemovedAtLaunch(const JournalEntry& entry, const QString& storePath, const QDateTime& now);

    // The launch purge, in one save: the entries trashed before `now` less a week, and those that
    // an emptying cut short set out to remove. Its note goes once they are stored as gone.
    struct LaunchPurge {
        // An emptying cut short was found, and how many of its entries this purge removed.
        bool finishedEmptying = false;
        qsizetype emptyingRemoved = 0;
        qsizetype removed = 0; // all entries removed
        // The store refused (nothing removed; the note stays for the next start), for the user.
        std::optional<QString> failure;
        QString failureDetails; // the store's own words
    };
    static LaunchPurge purgeAtLaunch(ModelContext& context, const QDateTime& now);

signals:
    void phaseChanged();
    // A stretch was stored and announced.
    void progressed();
    // The store refused a stretch (it was taken back, and the emptying stopped), or the note of
    // the entries could not be written (nothing was removed). `reason` in the user's words.
    void failed(const QString& reason);
    // The emptying gave its place up before it began: nothing was deleted.
    void cancelled();

private:
    explicit TrashEmptying(ModelContext& context);
    QCoro::Task<> run(std::vector<std::shared_ptr<JournalEntry>> entries);
    void setPhase(Phase phase);
    static QString recordPath(const QString& storePath);
    static void removeRecord(const QString& storePath);

    ModelContext& m_context;
    Phase m_phase = Phase::idle;
    QString m_waitingFor;
    quint64 m_place = 0;
    qsizetype m_total = 0;
    qsizetype m_removed = 0;
    std::function<void(const QString&)> m_onFailure;
};
