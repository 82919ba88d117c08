#pragma once

#include <QStringView>

// The editor's word count: the runs of anything but space, tab, line feed and carriage return.
// Narrower than the rows' count (countWords in PreviewSnippet.h), which breaks on every Unicode
// white space character, so the two may differ on the same text.
qint64 countWordsBetweenBlanks(QStringView text);
