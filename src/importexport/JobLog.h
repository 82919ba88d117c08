#pragma once

#include "store/MediaCopy.h"

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

// What a long job (an import, a restore, a backup) has done so far, kept on disk while it runs,
// so that a job cut short by the end of the process (killed, or the machine switched off) can be
// taken back or finished at the next start (UnfinishedJobs).
//
// One file per job in the data folder's "Jobs" folder: a first line saying what the job is, then
// one line per step, appended as the job goes. A step's line is written before the step can be
// seen on disk (a media file's name before the file appears), so every file a job made is named
// in its log. A line cut short by the end of the process is the last one and is ignored.
//
// A log that cannot be written (a full or read-only disk) does not stop its job: it then keeps
// nothing, and the job runs as it would without it.
class JobLog {
public:
    enum class Kind { import, restore, backup };

    // Starts the log of a job; `details` go into its first line, which is on the disk when this
    // returns.
    static std::shared_ptr<JobLog> start(Kind kind, const QJsonObject& details);
    ~JobLog();
    JobLog(const JobLog&) = delete;
    JobLog& operator=(const JobLog&) = delete;

    // Appends one step (`what`, `value`). Any thread.
    void note(const QString& what, const QString& value);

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
        QStringList values(const QString& what) const;
        bool has(const QString& what) const;
    };
    static QList<Record> unfinished();
    static void remove(const QString& path);
    static QString folder();

private:
    JobLog() = default;
    void write(const QByteArray& line);

    QString m_path;
    int m_fd = -1;
    mutable QMutex m_mutex;
    bool m_stopped = false;
    QStringList m_mediaNames;
};
