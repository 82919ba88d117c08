#include "store/TemporaryDirectoryCleaner.h"

#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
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
    const QDateTime cutoff = startedAt.addSecs(-60);
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (folder.isEmpty() || !dir.exists())
            continue;
        const QFileInfoList items = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo& item : items) {
            if (item.isSymLink() || !item.isFile() || !leftover.match(item.fileName()).hasMatch())
                continue;
            const QDateTime modified = item.lastModified();
            if (!modified.isValid() || !(modified < cutoff))
                continue;
            if (isRecorded && isRecorded(item.fileName()))
                continue;
            QFile::remove(item.absoluteFilePath());
        }
    }
}

void startTemporaryDirectorySweep(const std::shared_ptr<ModelContainer>& container) {
    const QString folder = AppPaths::temporaryDirectory();
    const QStringList mediaFolders{AppPaths::mediaDirectory(), AppPaths::proxiesDirectory()};
    const QDateTime now = Clock::now();
    BackgroundWork::pool()->start([folder, mediaFolders, now, container] {
        cleanTemporaryDirectory(folder, now);
        if (!container)
            return;
        std::unique_ptr<ModelContext> context;
        try {
            context = std::make_unique<ModelContext>(container);
        } catch (const std::exception&) {
            return; // without the records nothing can be proven unused: leave everything
        }
        removeCrashLeftovers(mediaFolders, now, [&](const QString& name) {
            try {
                return !context
                            ->query(QStringLiteral("SELECT 1 FROM Attachment WHERE filename = ? LIMIT 1"),
                                    {name})
                            .empty();
            } catch (const std::exception&) {
                return true; // unknown: keep the file
            }
        });
    });
}
