#include "store/TemporaryDirectoryCleaner.h"

#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/PendingFile.h"
#include "platform/ThreadHandOff.h"
#include "store/MediaCopy.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>

#include <exception>

#include <dirent.h>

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
        // Only names are read, and only a leftover's is looked at more closely: a media folder
        // holds many files, and this runs before the window shows.
        DIR* dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            continue;
        QStringList candidates;
        while (const dirent* item = ::readdir(dir)) {
            if (item->d_name[0] == '.' && item->d_name[1] != '\0' && item->d_name[1] != '.')
                candidates << QFile::decodeName(item->d_name);
        }
        ::closedir(dir);
        for (const QString& name : std::as_const(candidates)) {
            const std::optional<QString> staged = MediaCopy::stagedTarget(name);
            if (!staged && !leftover.match(name).hasMatch())
                continue;
            const QFileInfo item(QDir(folder).filePath(name));
            if (item.isSymLink() || !item.isFile())
                continue;
            const QDateTime modified = item.lastModified();
            if (!modified.isValid() || !(modified < startedAt))
                continue;
            if (staged) {
                // A media file added to an entry: it belongs in place once its record was stored
                // (the process ended between the two), and nowhere when it never was.
                const QString target = QDir(folder).filePath(*staged);
                if (isRecorded && isRecorded(*staged) && renameNoReplace(item.absoluteFilePath(), target))
                    continue;
                QFile::remove(item.absoluteFilePath());
                continue;
            }
            if (isRecorded && isRecorded(name))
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
    ThreadHandOff::start(*BackgroundWork::pool(), [folder, now] { cleanTemporaryDirectory(folder, now); });
}
