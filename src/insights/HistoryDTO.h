#pragma once

#include "store/PersistentIdentifier.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class JournalEntry;

// One entry of "This Day in History", copied out of the store on a worker thread so that it can
// cross to the main thread: identity, title, date, preview, words, the attachment its card
// shows and its journal's name and colour.
struct HistoryDTO {
    PersistentIdentifier id;
    QUuid uuid;
    QString title;
    QDateTime creationDate;
    QString previewSnippet;
    qint64 attachmentCount = 0;
    // The card's attachment: all three present or all three absent.
    std::optional<QString> attachmentFilename;
    std::optional<QString> attachmentTypeRaw;
    std::optional<QUuid> attachmentID;
    qint64 wordCount = 0;
    // Both absent for an entry without a journal.
    std::optional<QString> journalName;
    std::optional<QString> journalColorHex;

    friend bool operator==(const HistoryDTO&, const HistoryDTO&) = default;
};

// The image tags a body-derived preview leaves out: "![](…)" with empty alternative text, on
// one line.
const QRegularExpression& historyImageTagExpression();

// The record of a stored entry (read through the caller's context). The preview is the stored
// snippet when it has one, else the body without its empty-text image tags, trimmed (none
// when `imageTags` is null). The card's attachment is the first photo or video, else the first
// attachment of any type.
HistoryDTO makeHistoryDTO(JournalEntry& entry, const QRegularExpression* imageTags);

// Words as the entry editor counts them: maximal runs of anything but space, tab, line feed and
// carriage return.
qint64 historyWordCount(const QString& bodyText);
