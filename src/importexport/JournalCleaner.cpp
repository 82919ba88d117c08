#include "importexport/JournalCleaner.h"

#include "importexport/TextLines.h"
#include "store/AppEvents.h"
#include "store/Attachment.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QRegularExpression>

namespace {

// Saves once and announces the change when something was stored.
void saveAndAnnounce(ModelContext& context, bool changed) {
    try {
        context.save();
    } catch (const StoreError&) {
        return;
    }
    if (changed)
        AppEvents::postJournalEntryUpdated();
}

std::optional<std::vector<std::shared_ptr<JournalEntry>>> allEntries(ModelContext& context,
                                                                     const QStringList& prefetch) {
    FetchDescriptor<JournalEntry> descriptor;
    descriptor.relationshipKeyPathsForPrefetching = prefetch;
    try {
        return context.fetch(descriptor);
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

QString mediaReference(const QString& altText, const QString& filename) {
    const QString extension = LocalMediaManager::pathExtension(filename).toLower();
    static const QStringList images{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("heic"), QStringLiteral("gif"),  QStringLiteral("webp")};
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")};
    if (images.contains(extension))
        return QStringLiteral("![") + altText + QStringLiteral("](") + filename + QLatin1Char(')');
    if (videos.contains(extension))
        return QStringLiteral("[Video](") + filename + QLatin1Char(')');
    return QStringLiteral("[Document](") + filename + QLatin1Char(')');
}

} // namespace

namespace JournalCleaner {

qint64 fixDayOneLinks(ModelContext& context) {
    const auto entries = allEntries(context, {QStringLiteral("attachments")});
    if (!entries)
        return 0;
    // The alternative text stops at its own "]" (one level of nested brackets allowed) and the
    // target at its ")", so a link never reaches into another link on the same line.
    static const QRegularExpression dayOneLink(
        QStringLiteral(
            R"(!\[((?:[^\[\]\r\n]|\[[^\[\]\r\n]*\])*)\]\((?:photo|video|pdf|dayone-moment):/?/?([^)\r\n]*)\))"),
        QRegularExpression::CaseInsensitiveOption);

    qint64 changed = 0;
    for (const auto& entry : *entries) {
        const auto& attachments = entry->attachments();
        if (attachments.empty())
            continue;
        const QString body = entry->bodyText();
        QStringList unlinked;
        for (const auto& attachment : attachments) {
            if (!body.contains(attachment->filename()))
                unlinked << attachment->filename();
        }
        struct Replacement {
            qsizetype start;
            qsizetype length;
            QString text;
        };
        std::vector<Replacement> replacements;
        for (auto it = dayOneLink.globalMatch(body);
             it.hasNext() && replacements.size() < size_t(unlinked.size());) {
            const QRegularExpressionMatch match = it.next();
            replacements.push_back(
                {match.capturedStart(), match.capturedLength(),
                 mediaReference(match.captured(1), unlinked.at(qsizetype(replacements.size())))});
        }
        if (replacements.empty())
            continue;
        QString rewritten = body;
        for (auto r = replacements.rbegin(); r != replacements.rend(); ++r)
            rewritten.replace(r->start, r->length, r->text);
        entry->setBodyText(rewritten);
        ++changed;
    }
    saveAndAnnounce(context, changed > 0);
    return changed;
}

qint64 fixEntryTitles(ModelContext& context) {
    const auto entries = allEntries(context, {});
    if (!entries)
        return 0;
    static const QRegularExpression headingMarks(QStringLiteral(R"(^#+\s*)"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    const QString mediaMark = QStringLiteral("![]");
    auto isRealText = [&mediaMark](const QString& line) {
        const QString trimmed = line.trimmed();
        return !trimmed.isEmpty() && !trimmed.startsWith(mediaMark);
    };

    qint64 counted = 0;
    bool changed = false;
    for (const auto& entry : *entries) {
        const QString title = entry->title();
        const QString trimmedTitle = title.trimmed();
        if (!trimmedTitle.isEmpty() && !trimmedTitle.startsWith(mediaMark))
            continue;
        const QStringList lines = TextLines::split(title + QLatin1Char('\n') + entry->bodyText());
        const auto chosen = std::find_if(lines.begin(), lines.end(), isRealText);
        changed = true;
        if (chosen == lines.end()) {
            entry->setTitle(QStringLiteral("Untitled Entry"));
            continue;
        }
        const QString chosenText = chosen->trimmed();
        entry->setTitle(QString(chosenText).remove(headingMarks));

        QStringList bodyLines = TextLines::split(entry->bodyText());
        const auto repeated =
            std::find_if(bodyLines.begin(), bodyLines.end(),
                         [&chosenText](const QString& line) { return line.trimmed() == chosenText; });
        if (repeated != bodyLines.end()) {
            bodyLines.erase(repeated);
            entry->setBodyText(bodyLines.join(QLatin1Char('\n')).trimmed());
        }
        ++counted;
    }
    saveAndAnnounce(context, changed);
    return counted;
}

} // namespace JournalCleaner
