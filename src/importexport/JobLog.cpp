#include "importexport/JobLog.h"

#include "importexport/ImportExportError.h"
#include "platform/AppPaths.h"
#include "platform/JobRecords.h"
#include "platform/PendingFile.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QLatin1String kindNames[] = {QLatin1String("import"), QLatin1String("restore"),
                                   QLatin1String("backup")};

QByteArray lineOf(const QJsonDocument& document) {
    return document.toJson(QJsonDocument::Compact) + '\n';
}

// The folder's own entry reaches the disk too, so the log is found after a power cut.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString JobLog::folder() {
    return QDir(AppPaths::dataDirectory()).filePath(QStringLiteral("Jobs"));
}

namespace {

// Why a job may not start: it could not make its log.
ImportExportError cannotKeepLog(JobLog::Kind kind, const QString& where, const QString& reason) {
    static const QLatin1String articles[] = {QLatin1String("an"), QLatin1String("a"), QLatin1String("a")};
    const QString job = kindNames[int(kind)];
    return ImportExportError(QStringLiteral("JobLog"), 1,
                             JobRecords::refusal(QStringLiteral("The ") + job,
                                                 articles[int(kind)] + QLatin1Char(' ') + job, where,
                                                 reason));
}

} // namespace

std::shared_ptr<JobLog> JobLog::start(Kind kind, const QJsonObject& details) {
    std::shared_ptr<JobLog> log = open(kind);
    log->begin(details);
    return log;
}

std::shared_ptr<JobLog> JobLog::open(Kind kind) {
    const QString jobs = folder();
    if (const QString failure = JobRecords::makeFolder(jobs); !failure.isEmpty())
        throw cannotKeepLog(kind, jobs, failure);
    const QString name = QStringLiteral("%1-%2.log")
                             .arg(kindNames[int(kind)])
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString path = QDir(jobs).filePath(name);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw cannotKeepLog(kind, jobs, JobRecords::errorText(errno));
    std::shared_ptr<JobLog> log(new JobLog(kind));
    log->m_fd = fd;
    log->m_path = path;
    return log;
}

void JobLog::begin(const QJsonObject& details) {
    QMutexLocker lock(&m_mutex);
    Q_ASSERT(m_fd >= 0 && !m_begun);
    QJsonObject first = details;
    first.insert(QStringLiteral("kind"), QString(kindNames[int(m_kind)]));
    first.insert(QStringLiteral("started"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QByteArray line = lineOf(QJsonDocument(first));
    errno = 0;
    if (::write(m_fd, line.constData(), size_t(line.size())) != line.size() || ::fsync(m_fd) != 0) {
        const int error = errno ? errno : ENOSPC;
        ::close(m_fd);
        m_fd = -1;
        QFile::remove(m_path);
        const QString jobs = folder();
        m_path.clear();
        throw cannotKeepLog(m_kind, jobs, JobRecords::errorText(error));
    }
    syncFolder(folder());
    m_begun = true;
}

JobLog::~JobLog() {
    QObject::disconnect(m_beforeSaves);
    if (m_fd >= 0)
        ::close(m_fd);
    // Opened for a job that never began: nothing to put right.
    if (!m_begun && !m_path.isEmpty())
        QFile::remove(m_path);
}

void JobLog::fail(int error) {
    // A log that misses a step would make the next start trust it too much: it keeps no more
    // steps, and its job is told (failure()).
    m_failure = QString::fromLocal8Bit(std::strerror(error ? error : ENOSPC));
    ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
}

bool JobLog::flush() {
    if (m_fd < 0)
        return m_failure.isEmpty();
    if (m_pending.isEmpty())
        return true;
    // One write per batch with O_APPEND: a batch is never mixed with another.
    errno = 0;
    if (::write(m_fd, m_pending.constData(), size_t(m_pending.size())) != m_pending.size()) {
        fail(errno);
        return false;
    }
    m_pending.clear();
    if (::fdatasync(m_fd) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

void JobLog::add(const QString& what, const QString& value) {
    const QByteArray line = lineOf(QJsonDocument(QJsonArray{what, value}));
    QMutexLocker lock(&m_mutex);
    if (m_fd >= 0)
        m_pending += line;
}

void JobLog::note(const QString& what, const QString& value) {
    const QByteArray line = lineOf(QJsonDocument(QJsonArray{what, value}));
    QMutexLocker lock(&m_mutex);
    if (m_fd < 0)
        return;
    m_pending += line;
    flush();
}

bool JobLog::sync() {
    QMutexLocker lock(&m_mutex);
    return flush();
}

void JobLog::syncBeforeSaves(ModelContext& context) {
    QObject::disconnect(m_beforeSaves);
    m_beforeSaves = QObject::connect(&context, &ModelContext::aboutToSave, &context, [this] { sync(); });
}

QString JobLog::failure() const {
    QMutexLocker lock(&m_mutex);
    return m_failure;
}

MediaCopy::PlacementGuard JobLog::mediaGuard() {
    return [this](const QString& name, const std::function<bool()>& place) {
        const QByteArray line = lineOf(QJsonDocument(QJsonArray{QStringLiteral("media"), name}));
        // Held while the file appears, so stop() waits for it and no file appears after it.
        QMutexLocker lock(&m_mutex);
        if (m_stopped || !m_failure.isEmpty())
            return false;
        if (m_fd >= 0) {
            m_pending += line;
            // On the disk before the file can be: a file the log does not name would stay for good.
            if (!flush())
                return false;
        }
        m_mediaNames << name;
        return place();
    };
}

QStringList JobLog::mediaNames() const {
    QMutexLocker lock(&m_mutex);
    return m_mediaNames;
}

void JobLog::stop() {
    QMutexLocker lock(&m_mutex);
    m_stopped = true;
}

bool JobLog::isStopped() const {
    QMutexLocker lock(&m_mutex);
    return m_stopped;
}

void JobLog::finish() {
    QObject::disconnect(m_beforeSaves);
    QMutexLocker lock(&m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_pending.clear();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_path.clear();
}

QStringList JobLog::Record::values(const QString& what) const {
    QStringList found;
    for (const auto& [step, value] : steps) {
        if (step == what)
            found << value;
    }
    return found;
}

bool JobLog::Record::has(const QString& what) const {
    for (const auto& step : steps) {
        if (step.first == what)
            return true;
    }
    return false;
}

namespace {

// A log that cannot be read is kept beside the others under a name no start reads again.
QString keepAsidePath(const QString& path) {
    for (int n = 1; n < 100; ++n) {
        const QString aside =
            n == 1 ? path + QStringLiteral(".damaged") : path + QStringLiteral(".damaged-%1").arg(n);
        if (renameNoReplace(path, aside))
            return aside;
        if (errno != EEXIST)
            break;
    }
    return path; // stays as it is, and is said again at the next start
}

} // namespace

QList<JobLog::Record> JobLog::unfinished(QList<DamagedLog>* damaged) {
    QList<Record> records;
    const QDir jobs(folder());
    const QStringList names = jobs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(jobs.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Lines end with a line feed; what follows the last one was cut short by the end of the
        // process and is no step.
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        lines.removeLast();
        Record record;
        record.path = file.fileName();
        if (lines.isEmpty()) {
            // Cut short before its first line was whole: its job had not begun to change anything.
            QFile::remove(record.path);
            continue;
        }
        const QJsonDocument first = QJsonDocument::fromJson(lines.at(0));
        record.details = first.object();
        const QString kind = record.details.value(QStringLiteral("kind")).toString();
        const auto known = std::find(std::begin(kindNames), std::end(kindNames), kind);
        if (!first.isObject() || known == std::end(kindNames)) {
            // Not even what the job was: nothing of it can be put right.
            DamagedLog kept;
            kept.kind = first.isObject() ? kind : QString();
            kept.details = record.details;
            kept.path = keepAsidePath(record.path);
            if (damaged)
                damaged->append(kept);
            continue;
        }
        record.kind = Kind(known - std::begin(kindNames));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // A whole line that does not read is damage, not an end cut short; the lines after it
            // were still written by the job.
            const QJsonDocument step = QJsonDocument::fromJson(lines.at(i));
            const QJsonArray pair = step.array();
            if (!step.isArray() || pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
                record.damaged = true;
            else
                record.steps.append({pair.at(0).toString(), pair.at(1).toString()});
        }
        records.append(record);
    }
    return records;
}

QList<JobLog::DamagedLog> JobLog::keptAside() {
    QList<DamagedLog> logs;
    const QDir jobs(folder());
    const QStringList names = jobs.entryList(
        {QStringLiteral("*.log.damaged"), QStringLiteral("*.log.damaged-*")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        DamagedLog log;
        log.path = jobs.filePath(name);
        QFile file(log.path);
        if (file.open(QIODevice::ReadOnly)) {
            // The first line says what kind of job it was, when that line reads.
            const QJsonDocument first = QJsonDocument::fromJson(file.readLine().trimmed());
            if (first.isObject()) {
                log.details = first.object();
                log.kind = log.details.value(QStringLiteral("kind")).toString();
            }
        }
        logs.append(log);
    }
    return logs;
}

JobLog::DamagedLog JobLog::keepAside(const Record& record) {
    DamagedLog kept;
    kept.kind = kindNames[int(record.kind)];
    kept.details = record.details;
    kept.path = keepAsidePath(record.path);
    return kept;
}

void JobLog::remove(const QString& path) {
    QFile::remove(path);
}
