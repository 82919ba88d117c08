/*
 * Turns a stored JournalEntry into a HistoryDTO, a plain value that can be kept without the entry.
 * The image tag expression is passed in by the caller, so one compiled pattern can serve a whole
 * load.
 */
#include "insights/HistoryDTO.h"

#include "markdown/WordCount.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"

const QRegularExpression& historyImageTagExpression() {
    // Built once, on first use. The lazy .*? ends each match at the nearest closing parenthesis:
    // "a![](x)b![](y)c" is stripped to "abc", where a greedy match would swallow the b as well.
    static const QRegularExpression expression(QStringLiteral("!\\[\\]\\(.*?\\)"));
    return expression;
}

qint64 historyWordCount(const QString& bodyText) {
    return countWordsBetweenBlanks(bodyText);
}

HistoryDTO makeHistoryDTO(JournalEntry& entry, const QRegularExpression* imageTags) {
    HistoryDTO dto;
    dto.id = entry.persistentModelID();
    dto.uuid = entry.id();
    dto.title = entry.title();
    dto.creationDate = entry.creationDate();

    const auto& attachments = entry.attachments();
    dto.attachmentCount = static_cast<qint64>(attachments.size());
    std::shared_ptr<Attachment> chosen;
    // Attachments in the order pdf, photo give the photo; pdf, pdf leaves nothing chosen here and
    // falls back to the first pdf below.
    for (const auto& attachment : attachments) {
        if (attachment->type() != AttachmentType::pdf) {
            chosen = attachment;
            break;
        }
    }
    if (!chosen && !attachments.empty())
        chosen = attachments.front();
    if (chosen) {
        dto.attachmentFilename = chosen->filename();
        dto.attachmentTypeRaw = chosen->typeRaw();
        dto.attachmentID = chosen->id();
    }

    const QString snippet = entry.previewSnippet().value_or(QString());
    const QString body = entry.bodyText();
    if (!snippet.isEmpty()) {
        dto.previewSnippet = snippet;
    } else if (!body.isEmpty() && imageTags && imageTags->isValid()) {
        QString stripped = body;
        stripped.remove(*imageTags);
        dto.previewSnippet = stripped.trimmed();
    }
    // Counts the body as stored, image tags included: "![](a.png) Hello" has 2 words, though the
    // preview made from it is "Hello".
    dto.wordCount = historyWordCount(body);

    if (auto journal = entry.journal()) {
        dto.journalName = journal->name();
        dto.journalColorHex = journal->colorHex();
    }
    return dto;
}
