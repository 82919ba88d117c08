#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Every test program runs with HOME and the XDG folders inside one private temporary folder,
// so neither the program nor the libraries it uses can reach the user's real data.
namespace TestEnvironment {

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR (mode 0700)
// at a fresh temporary folder and selects the offscreen platform. Call before the QApplication.
void installPrivateHome();

// The folder installPrivateHome made.
QString privateHome();

} // namespace TestEnvironment

// A fresh data folder for one test: the application's data, settings and temporary folders
// are redirected into it for the test's lifetime, and restored afterwards.
class TempDataFolder {
public:
    TempDataFolder();
    ~TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    QString path() const { return m_dir.path(); }
    // The application data folder inside it (where default.sqlite and Media/ live).
    QString dataDirectory() const;
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
};
