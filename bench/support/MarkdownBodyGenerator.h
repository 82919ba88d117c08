#pragma once

#include "markdown/AttachmentSnapshot.h"

#include <QList>
#include <QString>

// Entry bodies for benchmarks: journal-like Markdown mixing paragraphs (with emphasis, code
// spans, links, strike), headings, bullet, numbered and task lists at several levels, quotes,
// fenced code, rules and media references, some of them naming the body's attachments.
// The same seed gives the same body.
namespace MarkdownBodyGenerator {

struct Body {
    QString text;
    QList<AttachmentSnapshot> attachments;
};

// A body whose UTF-8 form is at least `utf8Bytes` long.
Body makeBody(qsizetype utf8Bytes, quint32 seed);

// `count` bodies of about `utf16Length` characters each.
QList<QString> makeBodies(int count, qsizetype utf16Length, quint32 seed);

} // namespace MarkdownBodyGenerator
