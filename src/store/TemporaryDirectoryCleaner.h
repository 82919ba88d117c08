#pragma once

#include <QDateTime>
#include <QString>

// Removes the top-level items of the application's own temporary folder whose modification
// date is more than one day before `now` (a folder goes with all its contents). Hidden items and
// items whose date cannot be read stay. Never reports anything. Only ever pass the app-private
// folder: the system-wide temporary folder holds other programs' files.
void cleanTemporaryDirectory(const QString& folder, const QDateTime& now);

// Runs the sweep of AppPaths::temporaryDirectory() on a background thread; nothing waits for it.
void startTemporaryDirectorySweep();
