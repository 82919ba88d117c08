#pragma once

#include <QString>

// The one-line preview of an entry body that rows show and entries store: media references and
// the common Markdown marks removed, the lines trimmed and joined by single spaces. No length
// limit: shortening for display is the row's business. Never fails; safe on any thread.
QString makePreviewSnippet(const QString& bodyText);

// The number of words of a body: maximal runs of characters (grapheme clusters) that are not
// Unicode white space. Markdown marks and media references count like any other text.
qint64 countWords(const QString& bodyText);
