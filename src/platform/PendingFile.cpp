#include "platform/PendingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

PendingFile::PendingFile(const QString& finalPath) : m_finalPath(finalPath) {
    const QFileInfo info(finalPath);
    // Reserve a unique hidden name beside the target; the file is kept (closed) for the writer.
    QTemporaryFile reserved(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                            QStringLiteral(".XXXXXX.part"));
    reserved.setAutoRemove(false);
    if (reserved.open())
        m_temporaryPath = reserved.fileName();
}

PendingFile::~PendingFile() {
    if (!m_committed && !m_temporaryPath.isEmpty())
        QFile::remove(m_temporaryPath);
}

bool PendingFile::commit() {
    if (m_temporaryPath.isEmpty() || m_committed)
        return m_committed;
    if (QFileInfo(m_temporaryPath).size() <= 0) {
        QFile::remove(m_temporaryPath);
        m_temporaryPath.clear();
        return false;
    }
    // rename(2) replaces the target atomically; QFile::rename would refuse an existing target.
    if (std::rename(QFile::encodeName(m_temporaryPath).constData(),
                    QFile::encodeName(m_finalPath).constData()) != 0) {
        QFile::remove(m_temporaryPath);
        m_temporaryPath.clear();
        return false;
    }
    m_committed = true;
    return true;
}
