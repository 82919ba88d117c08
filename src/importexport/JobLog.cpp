#include "importexport/JobLog.h"

#include "platform/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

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

std::shared_ptr<JobLog> JobLog::start(Kind kind, const QJsonObject& details) {
    std::shared_ptr<JobLog> log(new JobLog);
    const QString jobs = folder();
    if (!QDir().mkpath(jobs))
        return log;
    const QString name = QStringLiteral("%1-%2.log")
                             .arg(kindNames[int(kind)])
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString path = QDir(jobs).filePath(name);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return log;
    QJsonObject first = details;
    first.insert(QStringLiteral("kind"), QString(kindNames[int(kind)]));
    first.insert(QStringLiteral("started"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QByteArray line = lineOf(QJsonDocument(first));
    if (::write(fd, line.constData(), size_t(line.size())) != line.size() || ::fsync(fd) != 0) {
        ::close(fd);
        QFile::remove(path);
        return log;
    }
    syncFolder(jobs);
    log->m_fd = fd;
    log->m_path = path;
    return log;
}

JobLog::~JobLog() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void JobLog::write(const QByteArray& line) {
    if (m_fd < 0)
        return;
    // One write per line with O_APPEND: a line is never mixed with another.
    if (::write(m_fd, line.constData(), size_t(line.size())) != line.size()) {
        // A log that misses a step would make the next start trust it too much: from here on the
        // job runs as one without a log would.
        ::close(m_fd);
        m_fd = -1;
    }
}

void JobLog::note(const QString& what, const QString& value) {
    const QByteArray line = lineOf(QJsonDocument(QJsonArray{what, value}));
    QMutexLocker lock(&m_mutex);
    write(line);
}

MediaCopy::PlacementGuard JobLog::mediaGuard() {
    return [this](const QString& name, const std::function<bool()>& place) {
        const QByteArray line = lineOf(QJsonDocument(QJsonArray{QStringLiteral("media"), name}));
        // Held while the file appears, so stop() waits for it and no file appears after it.
        QMutexLocker lock(&m_mutex);
        if (m_stopped)
            return false;
        write(line);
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
    QMutexLocker lock(&m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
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

QList<JobLog::Record> JobLog::unfinished() {
    QList<Record> records;
    const QDir jobs(folder());
    const QStringList names = jobs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(jobs.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        Record record;
        record.path = file.fileName();
        const QJsonDocument first = QJsonDocument::fromJson(lines.value(0));
        if (!first.isObject()) {
            // Cut short before its first line was whole: its job had not begun to change anything.
            file.close();
            QFile::remove(record.path);
            continue;
        }
        record.details = first.object();
        const QString kind = record.details.value(QStringLiteral("kind")).toString();
        for (int k = 0; k < 3; ++k) {
            if (kind == kindNames[k])
                record.kind = Kind(k);
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QJsonDocument step = QJsonDocument::fromJson(lines.at(i));
            const QJsonArray pair = step.array();
            if (!step.isArray() || pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
                continue; // the last line, cut short
            record.steps.append({pair.at(0).toString(), pair.at(1).toString()});
        }
        records.append(record);
    }
    return records;
}

void JobLog::remove(const QString& path) {
    QFile::remove(path);
}
