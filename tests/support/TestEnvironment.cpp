/*
 * Keeps a test program's files away from the user's in two layers. installPrivateHome makes one
 * folder for the whole process and points the environment at it; each TempDataFolder then makes a
 * folder inside it and redirects the application's paths there.
 */
#include "support/TestEnvironment.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {
QString g_home;
}

namespace TestEnvironment {

void installPrivateHome() {
    QString base = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
    QByteArray pattern = QDir(base).filePath(QStringLiteral("qn-test-XXXXXX")).toLocal8Bit();
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable buffer.
    // Going on without a private folder could touch real data, hence the abort.
    char* made = mkdtemp(pattern.data());
    if (!made)
        std::abort();
    g_home = QString::fromLocal8Bit(made);
    const QDir home(g_home);
    for (const char* sub : {"data", "config", "cache", "runtime"})
        home.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", g_home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The home folder is removed when the program ends.
    std::atexit([] { QDir(g_home).removeRecursively(); });
}

QString privateHome() {
    return g_home;
}

} // namespace TestEnvironment

// Falls back to the system's temporary folder when installPrivateHome was not called. The override
// is one setting for the process, so two of these must not overlap.
TempDataFolder::TempDataFolder()
    : m_dir(QDir(TestEnvironment::privateHome().isEmpty() ? QDir::tempPath() : TestEnvironment::privateHome())
                .filePath(QStringLiteral("test-XXXXXX"))) {
    AppPaths::setRootOverride(m_dir.path());
}

TempDataFolder::~TempDataFolder() {
    // Lifted before m_dir, destroyed after this body, removes the folder.
    AppPaths::setRootOverride(QString());
}

QString TempDataFolder::dataDirectory() const {
    return AppPaths::dataDirectory();
}
