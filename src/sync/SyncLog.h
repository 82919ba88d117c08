#pragma once

#include <QString>

// The sync subsystem's diagnostics: single lines on standard output, from any thread.
namespace SyncLog {

// Prints the line and flushes it; lines from several threads never interleave.
void print(const QString& line);

// Text from a request (names, error details quoting a payload) shown with its control
// characters escaped ("\n", "\u{1b}"), so a peer cannot forge or garble diagnostic lines.
QString escaped(const QString& text);

} // namespace SyncLog
