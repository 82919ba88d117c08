#include "store/TemporaryDirectoryCleaner.h"

#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>

#include <exception>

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

void removeCrashLeftovers(const QStringList& folders, const QDateTime& startedAt,
                          const std::function<bool(const QString& name)>& isRecorded) {
    // The exact names the writers make (QTemporaryFile fills its six Xs with letters; digits are
    // accepted too).
    static const QRegularExpression leftover(
        QStringLiteral(R"(\A(?:\.(?:upload|import)-[A-Za-z0-9]{6}|\..+\.[A-Za-z0-9]{6}\.part)\z)"));
    for (const QString& folder : folders) {
        if (folder.isEmpty() || !QDir(folder).exists())
            continue;
        // Names are matched before anything is asked of a file: a media folder holds many.
        QDirIterator items(
            folder, {QStringLiteral(".upload-*"), QStringLiteral(".import-*"), QStringLiteral(".*.part")},
            QDir::Files | QDir::Hidden | QDir::System);
        while (items.hasNext()) {
            items.next();
            const QFileInfo item = items.fileInfo();
            if (item.isSymLink() || !item.isFile() || !leftover.match(item.fileName()).hasMatch())
                continue;
            const QDateTime modified = item.lastModified();
            if (!modified.isValid() || !(modified < startedAt))
                continue;
            if (isRecorded && isRecorded(item.fileName()))
                continue;
            QFile::remove(item.absoluteFilePath());
        }
    }
}

void startTemporaryDirectorySweep(const std::shared_ptr<ModelContainer>& container) {
    const QString folder = AppPaths::temporaryDirectory();
    const QDateTime now = Clock::now();
    // The crash leftovers at once, before anything of this run can write into the media folders:
    // every leftover found is then an earlier run's, however recently it was written.
    if (container) {
        ModelContext& context = container->mainContext();
        removeCrashLeftovers(
            {AppPaths::mediaDirectory(), AppPaths::proxiesDirectory()}, now, [&](const QString& name) {
                try {
                    return !context
                                .query(QStringLiteral("SELECT 1 FROM Attachment WHERE filename = ? LIMIT 1"),
                                       {name})
                                .empty();
                } catch (const std::exception&) {
                    return true; // unknown: keep the file
                }
            });
    }
    BackgroundWork::pool()->start([folder, now] { cleanTemporaryDirectory(folder, now); });
}
