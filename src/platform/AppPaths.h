#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

// Where the application keeps its data, settings and temporary files.
//
// Normally: ~/.local/share/com.Quillnest.App/ (store file and Media/), settings through QSettings
// under the organisation "com.Quillnest.App", temporary files in an app-private folder under
// $XDG_CACHE_HOME. Tools and tests may point everything at one folder instead (setRootOverride):
// then the store and media live directly in it, the settings in "settings.ini" and the
// temporary files in "tmp" inside it.
namespace AppPaths {

inline constexpr const char* bundleIdentifier = "com.Quillnest.App";

// Empty restores the normal locations; a relative folder is made absolute against the current
// working directory at once. Thread-safe; meant to be set before work starts.
void setRootOverride(const QString& folder);
QString rootOverride();

QString dataDirectory();
QString storeFilePath();    // dataDirectory()/default.sqlite
QString mediaDirectory();   // dataDirectory()/Media
QString proxiesDirectory(); // mediaDirectory()/Proxies
// The application's private temporary folder, created with mode 0700 when missing.
QString temporaryDirectory();

// A settings object for the current thread (QSettings instances must not be shared across threads).
std::unique_ptr<QSettings> openSettings();

// A string list that reads back as a list even when it holds one element (QSettings stores a
// one-element list as a plain string in its text formats).
QStringList readStringList(QSettings& settings, const QString& key);
void writeStringList(QSettings& settings, const QString& key, const QStringList& values);

} // namespace AppPaths
