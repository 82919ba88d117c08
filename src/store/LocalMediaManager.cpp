#include "store/LocalMediaManager.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

LocalMediaManager& LocalMediaManager::shared() {
    static LocalMediaManager manager;
    static const bool made = [] {
        // Without a home for the data folder, media would land relative to wherever the program
        // was started; stopping is the only safe answer.
        if (QDir::isRelativePath(manager.mediaDirectoryURL()))
            qFatal("Could not locate Application Support directory.");
        manager.ensureDirectory();
        return true;
    }();
    Q_UNUSED(made);
    return manager;
}

// The folders follow the data folder, which tests and tools may move; so they are looked up on
// each use rather than kept.
QString LocalMediaManager::mediaDirectoryURL() const {
    return AppPaths::mediaDirectory();
}

QString LocalMediaManager::proxiesDirectoryURL() const {
    return AppPaths::proxiesDirectory();
}

void LocalMediaManager::ensureDirectory() const {
    for (const QString& folder : {mediaDirectoryURL(), proxiesDirectoryURL()}) {
        if (!QFileInfo::exists(folder))
            QDir().mkpath(folder);
    }
}

QString LocalMediaManager::pathExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1);
}

QString LocalMediaManager::baseName(const QString& name) {
    QString base = name;
    const QString extension = pathExtension(name);
    if (!extension.isEmpty())
        base.chop(extension.size() + 1);
    if (base.endsWith(QLatin1String("_proxy")))
        base.chop(6);
    return base;
}

QString LocalMediaManager::proxyFilenameForType(const QString& name) {
    const QString extension = pathExtension(name).toLower();
    QString proxyExtension = QStringLiteral("jpeg");
    if (extension == QLatin1String("gif"))
        proxyExtension = QStringLiteral("gif");
    else if (extension == QLatin1String("mov") || extension == QLatin1String("mp4") ||
             extension == QLatin1String("m4v"))
        proxyExtension = QStringLiteral("mp4");
    // baseName drops a trailing "_proxy", so the proxy name of a proxy name is itself.
    return baseName(name) + QStringLiteral("_proxy.") + proxyExtension;
}

bool LocalMediaManager::isSafeFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F ||
            c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

namespace {

std::optional<QString> inside(const QString& folder, const QString& name) {
    if (!LocalMediaManager::isSafeFileName(name))
        return std::nullopt;
    const QString path = QDir(folder).filePath(name);
    // With a single safe component this always holds; checked anyway so the rule stays true if
    // the name rule ever changes. Both sides cleaned, so "a//b" or "a/./b" in the folder's own
    // path cannot make every name look foreign.
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) !=
        QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> LocalMediaManager::mediaFilePath(const QString& name) const {
    return inside(mediaDirectoryURL(), name);
}

std::optional<QString> LocalMediaManager::proxyFilePath(const QString& name) const {
    return inside(proxiesDirectoryURL(), name);
}

namespace {

// The extensions a name is looked for under: its own as written, then the usual ones.
QStringList candidateExtensions(const QString& name) {
    QStringList candidates;
    const QString own = LocalMediaManager::pathExtension(name);
    if (!own.isEmpty())
        candidates << own;
    candidates << QStringLiteral("jpeg") << QStringLiteral("jpg") << QStringLiteral("png")
               << QStringLiteral("gif") << QStringLiteral("mp4") << QStringLiteral("mov")
               << QStringLiteral("m4v");
    return candidates;
}

// The base name's file in the media folder under the first candidate extension that exists.
std::optional<QString> sourceByBaseName(const QDir& media, const QString& name) {
    const QString base = LocalMediaManager::baseName(name);
    // A base name that is empty or unsafe on its own (".jpeg" → "") yields no candidates.
    if (!LocalMediaManager::isSafeFileName(base))
        return std::nullopt;
    for (const QString& extension : candidateExtensions(name)) {
        const QString path = media.filePath(base + QLatin1Char('.') + extension);
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> LocalMediaManager::sourceFile(const QString& name) const {
    const auto direct = mediaFilePath(name);
    if (!direct)
        return std::nullopt;
    if (QFileInfo::exists(*direct))
        return direct;
    return sourceByBaseName(QDir(mediaDirectoryURL()), name);
}

QString LocalMediaManager::resolveMediaURL(const QString& name) const {
    const auto direct = mediaFilePath(name);
    if (!direct)
        return QString();
    const QDir media(mediaDirectoryURL());
    const QDir proxies(proxiesDirectoryURL());
    if (QFileInfo::exists(*direct))
        return *direct;
    if (QFileInfo::exists(proxies.filePath(name)))
        return proxies.filePath(name);

    const QString base = baseName(name);
    if (isSafeFileName(base)) {
        if (const auto source = sourceByBaseName(media, name))
            return *source;
        for (const QString& extension : candidateExtensions(name)) {
            const QString proxy = proxies.filePath(base + QStringLiteral("_proxy.") + extension);
            if (QFileInfo::exists(proxy))
                return proxy;
            const QString plain = proxies.filePath(base + QLatin1Char('.') + extension);
            if (QFileInfo::exists(plain))
                return plain;
        }
    }
    return *direct;
}
