/*
 * Builds every path from one root: the override when set, else the standard locations. The
 * override is a global behind a mutex and is read again on each call, so paths fetched before and
 * after a change can lie under different roots. Only the temporary folder is created here; the
 * other paths are returned whether or not they exist.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {

QMutex g_mutex;
QString g_override;

// Permissions are set on each call, so an existing folder is narrowed to its owner too. Failures
// are not reported: the path comes back either way.
QString ensureFolder(const QString& path, bool privateFolder) {
    QDir().mkpath(path);
    if (privateFolder)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

namespace AppPaths {

void setRootOverride(const QString& folder) {
    // Absolute at once: a relative folder would change meaning with the working directory, and
    // the paths made from it must compare with the absolute ones the media checks build.
    const QString absolute = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    // The path is worked out before locking, so the mutex covers just the assignment.
    QMutexLocker lock(&g_mutex);
    g_override = absolute;
}

QString rootOverride() {
    QMutexLocker lock(&g_mutex);
    // The copy is made while the lock is held, so a caller's string is unaffected by a later
    // override.
    return g_override;
}

QString dataDirectory() {
    const QString root = rootOverride();
    if (!root.isEmpty())
        return root;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QString::fromLatin1(bundleIdentifier));
}

QString storeFilePath() {
    return QDir(dataDirectory()).filePath(QStringLiteral("default.sqlite"));
}

QString mediaDirectory() {
    return QDir(dataDirectory()).filePath(QStringLiteral("Media"));
}

QString proxiesDirectory() {
    return QDir(mediaDirectory()).filePath(QStringLiteral("Proxies"));
}

QString temporaryDirectory() {
    const QString root = rootOverride();
    if (!root.isEmpty())
        return ensureFolder(QDir(root).filePath(QStringLiteral("tmp")), true);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return ensureFolder(QDir(cache).filePath(QString::fromLatin1(bundleIdentifier) + QStringLiteral("/tmp")),
                        true);
}

std::unique_ptr<QSettings> openSettings() {
    const QString root = rootOverride();
    if (!root.isEmpty())
        return std::make_unique<QSettings>(QDir(root).filePath(QStringLiteral("settings.ini")),
                                           QSettings::IniFormat);
    return std::make_unique<QSettings>(QString::fromLatin1(bundleIdentifier), QStringLiteral("Quillnest"));
}

QStringList readStringList(QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    // A missing key reads as an empty list.
    if (!value.isValid())
        return {};
    // A list written as one element "a" may come back as the plain string "a" and is wrapped again
    // here.
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    return value.toStringList();
}

void writeStringList(QSettings& settings, const QString& key, const QStringList& values) {
    settings.setValue(key, values);
    // Writes out at once instead of waiting for QSettings to do it later, so settings objects on
    // other threads can pick the value up.
    settings.sync();
}

} // namespace AppPaths
