/*
 * Makes a job's record folder and words its failures; an empty string from makeFolder means
 * success.
 */
#include "platform/JobRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace JobRecords {

QString makeFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir())
        return QString();
    // exists() follows links, so a link whose target is gone is caught only by isSymLink().
    if (info.exists() || info.isSymLink())
        return QStringLiteral("a file named “%1” is in the way").arg(info.fileName());
    QDir().mkpath(info.absolutePath());
    // Mode 0700 applies to this last folder only. EEXIST is success when a folder appeared there
    // since the check above.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 ||
        (errno == EEXIST && QFileInfo(folder).isDir()))
        return QString();
    return errorText(errno);
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString refusal(const QString& job, const QString& oneCutShort, const QString& where, const QString& reason) {
    // One arg() call fills all four places together, so a "%2" inside a folder name stays literal.
    return QStringLiteral("%1 did not start: its record of progress could not be created in “%2” (%3). "
                          "Without that record, %4 cut short could not be put right.")
        .arg(job, QDir::toNativeSeparators(where), reason, oneCutShort);
}

} // namespace JobRecords
