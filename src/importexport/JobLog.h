#pragma once

#include "store/MediaCopy.h"

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QString>
#include <QStringList>

class ModelContext;

#include <memory>
#include <utility>

// What a long job (an import, a restore, a backup) has done so far, kept on disk while it runs,
// so that a job cut short by the end of the process (killed, or the machine switched off) can be
// taken back or finished at the next start (UnfinishedJobs).
//
// One file per job in the data folder's "Jobs" folder: a first line saying what the job is, then
// one line per step. A step reaches the disk (written and synced) before what it describes can:
// note() and a media file's name before the file appears return only once the line is on the
// disk; add() keeps the line until the next sync(), which the job makes before every save of its
// context (the store keeps nothing of the step before then). What the file holds is therefore
// exactly what survives a power cut. A line cut short by the end of the process is the last one
// and is ignored.
//
// A job whose log cannot be made (the folder cannot be made, the file cannot be created or its
// first line written) does not start: open() and begin() throw, saying where and why, since a
// job cut short without its log would leave what it did for good. A log that fails once begun
// says so (failure()): the job stops, since the next start would trust a log that misses steps.
class JobLog {
public:
    enum class Kind { import, restore, backup };

    // Starts the log of a job: open() and begin().
    static std::shared_ptr<JobLog> start(Kind kind, const QJsonObject& details);
    // Creates the log's file, nothing in it yet, so that a job can make sure of its log before it
    // touches anything. Throws ImportExportError when the folder cannot be made or the file
    // cannot be created. A log dropped before begin() takes its file with it; one left by the
    // end of the process is empty, which the next start removes (its job had not begun).
    static std::shared_ptr<JobLog> open(Kind kind);
    // Writes the first line (`details`) and returns once it is on the disk. Throws
    // ImportExportError (the file then goes) when it cannot be written.
    void begin(const QJsonObject& details);
    ~JobLog();
    JobLog(const JobLog&) = delete;
    JobLog& operator=(const JobLog&) = delete;

    // Appends one step (`what`, `value`) and returns once it, and every step before it, is on the
    // disk. Any thread.
    void note(const QString& what, const QString& value);
    // Appends one step that reaches the disk with the next sync() or note(). Any thread.
    void add(const QString& what, const QString& value);
    // Puts every step added so far on the disk. False when the log has failed.
    bool sync();
    // Syncs the log before every save of `context` from now on, for as long as the log lives.
    void syncBeforeSaves(ModelContext& context);
    // Why the log stopped keeping steps after it was begun; empty while it keeps them (or was
    // never begun).
    QString failure() const;

    // For MediaCopy: notes each file as ("media", name) before it appears, and refuses to let it
    // appear once the log is stopped.
    MediaCopy::PlacementGuard mediaGuard();
    // The names mediaGuard() has noted, in order.
    QStringList mediaNames() const;
    // No file appears through mediaGuard() from now on; waits for one that is appearing now.
    void stop();
    bool isStopped() const;

    // The job is whole, or has been taken back completely: its log goes.
    void finish();

    QString path() const { return m_path; }

    // A log left by a job that did not finish. (A log whose first line never reached the disk is
    // removed on the way: its job had not begun.)
    struct Record {
        QString path;
        Kind kind = Kind::import;
        QJsonObject details;
        QList<std::pair<QString, QString>> steps; // (what, value) in the order written
        // A whole step line does not read (not a last line cut short): `steps` holds the lines
        // that do, and the steps of the others are unknown.
        bool damaged = false;
        QStringList values(const QString& what) const;
        bool has(const QString& what) const;
    };
    // A log that cannot be trusted to put its job right, renamed to "<name>.damaged" beside the
    // others, where no start reads it again.
    struct DamagedLog {
        QString path;        // where it is now
        QString kind;        // "import", "restore" or "backup" when its first line says, else empty
        QJsonObject details; // its first line, when that reads
    };
    // The logs of jobs that did not finish. A log whose first line does not read (or names no
    // kind of job) is kept aside at once and named in `damaged`; one whose first line reads but a
    // later whole line does not comes back marked `damaged`, where it is: its caller decides
    // whether what it knows is enough, or keeps it aside (keepAside).
    static QList<Record> unfinished(QList<DamagedLog>* damaged = nullptr);
    // Every log kept aside as damaged, by this start or an earlier one, oldest name first.
    static QList<DamagedLog> keptAside();
    static DamagedLog keepAside(const Record& record);
    static void remove(const QString& path);
    static QString folder();

private:
    explicit JobLog(Kind kind) : m_kind(kind) {}
    // With m_mutex held.
    bool flush();
    void fail(int error);

    Kind m_kind;
    QString m_path;
    int m_fd = -1;
    bool m_begun = false;
    mutable QMutex m_mutex;
    QByteArray m_pending; // added steps not yet on the disk
    QString m_failure;
    QMetaObject::Connection m_beforeSaves;
    bool m_stopped = false;
    QStringList m_mediaNames;
};
