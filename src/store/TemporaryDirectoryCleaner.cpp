#include "store/TemporaryDirectoryCleaner.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

void cleanTemporaryDirectory(const QString& folder, const QDateTime& now) {
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QDateTime cutoff = now.addSecs(-86400);
    // QDir::Hidden is left out, so dot-files are never listed.
    const QFileInfoList items = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& item : items) {
        const QDateTime modified = item.lastModified();
        if (!modified.isValid() || !(modified < cutoff))
            continue;
        if (item.isDir() && !item.isSymLink())
            QDir(item.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(item.absoluteFilePath());
    }
}

void startTemporaryDirectorySweep() {
    const QString folder = AppPaths::temporaryDirectory();
    const QDateTime now = Clock::now();
    QThreadPool::globalInstance()->start([folder, now] { cleanTemporaryDirectory(folder, now); });
}
