#include "store/MediaRepairs.h"

#include "platform/ConsoleLine.h"
#include "platform/MarkdownDestination.h"
#include "platform/RegexReplace.h"
#include "store/Attachment.h"
#include "store/DeletionTombstones.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <exception>

namespace {

// Images known to be broken in stores of earlier versions: (attachment id, file name).
constexpr std::array<std::pair<const char*, const char*>, 20> knownBrokenAttachments{{
    {"FCE5A354-DC5D-44B2-BD83-8063EA3648B8", "FCE5A354-DC5D-44B2-BD83-8063EA3648B8.png"},
    {"289F0D8E-A98E-4ECD-8C40-B3425C7E61F9", "289F0D8E-A98E-4ECD-8C40-B3425C7E61F9.png"},
    {"0D294D02-D370-44C3-A63A-EC6DB1142E09", "0D294D02-D370-44C3-A63A-EC6DB1142E09.png"},
    {"C3F66556-5963-40E4-BAC9-E0724CFEE73D", "C3F66556-5963-40E4-BAC9-E0724CFEE73D.jpeg"},
    {"987868CD-465F-48A4-83D6-9750C82D6E2A", "987868CD-465F-48A4-83D6-9750C82D6E2A.jpeg"},
    {"C2383609-A125-4ADC-ACC2-933ACB438F9E", "C2383609-A125-4ADC-ACC2-933ACB438F9E.jpeg"},
    {"9C339B68-30B7-4E08-9B2C-8F072BFACA55", "9C339B68-30B7-4E08-9B2C-8F072BFACA55.jpeg"},
    {"2B04654E-54B6-4E9C-AE70-4B96EA11F0B2", "2B04654E-54B6-4E9C-AE70-4B96EA11F0B2.jpeg"},
    {"F08EBA33-0B9F-4D36-805D-88E2EEA1DB6C", "F08EBA33-0B9F-4D36-805D-88E2EEA1DB6C.png"},
    {"52A21A3A-071D-466C-988E-81800F1C348C", "52A21A3A-071D-466C-988E-81800F1C348C.jpeg"},
    {"9DFD61A0-74FF-496F-B8FA-C8108C8113E1", "9DFD61A0-74FF-496F-B8FA-C8108C8113E1.jpeg"},
    {"D52428FA-D9A2-4255-ADC0-A6F0D2542C7C", "D52428FA-D9A2-4255-ADC0-A6F0D2542C7C.jpeg"},
    {"02B2922A-596E-4C4C-A560-80EB1CFEFAC6", "02B2922A-596E-4C4C-A560-80EB1CFEFAC6.jpeg"},
    {"623C8668-FBBD-42D7-88D7-E728053B3210", "623C8668-FBBD-42D7-88D7-E728053B3210.jpeg"},
    {"1F3827ED-B3FD-4A4D-95E5-B97FE9015CEE", "1F3827ED-B3FD-4A4D-95E5-B97FE9015CEE.jpeg"},
    {"FEEF2B5C-F6CA-4281-8FD8-B22316BA2659", "FEEF2B5C-F6CA-4281-8FD8-B22316BA2659.jpeg"},
    {"CDE1707B-A3C3-432F-85B6-A249400AF6A2", "CDE1707B-A3C3-432F-85B6-A249400AF6A2.jpeg"},
    {"EA9A0AEA-E76E-4613-9EB4-0A71262D9541", "EA9A0AEA-E76E-4613-9EB4-0A71262D9541.jpeg"},
    {"2E714E8E-94D0-47EC-AF5C-377A6051EF89", "2E714E8E-94D0-47EC-AF5C-377A6051EF89.jpeg"},
    {"393CED0F-B150-4054-93A7-FF157690750A", "393CED0F-B150-4054-93A7-FF157690750A.jpeg"},
}};

QString mediaKind(Attachment& attachment) {
    const QString extension = LocalMediaManager::pathExtension(attachment.filename()).toLower();
    const bool video = attachment.type() == AttachmentType::video || extension == QLatin1String("mp4") ||
                       extension == QLatin1String("mov") || extension == QLatin1String("m4v");
    return video ? QStringLiteral("video") : QStringLiteral("photo");
}

// The older forms of a media reference, to any id, with or without its dashes and in any case: a
// legacy link, the word Photo or Video in brackets and in parentheses an optional scheme word, an
// optional colon, the id and an optional extension ("[Photo](photo:<id>.jpeg)", "[video](<id>)");
// or an image by bare id ("![](<id>)", "![](photo:<id>)"). The id is the first or second capture.
// One expression for every id, compiled once: one per attachment would be compiled for every
// entry.
const QRegularExpression& legacyReference() {
    static const QString id =
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|[0-9a-f]{32}");
    static const QRegularExpression pattern(QStringLiteral(R"(\[(?:video|photo)\]\((?:video|photo)?:?()") +
                                                id + QStringLiteral(R"()(?:\.[a-zA-Z0-9]+)?\))") +
                                                QStringLiteral(R"(|!\[\]\((?:video|photo)?:?()") + id +
                                                QStringLiteral(R"()\))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// An id as the entry's attachments are looked up by: without dashes, in capitals.
QString idKey(QString written) {
    return written.remove(QLatin1Char('-')).toUpper();
}

QString brokenTag(const char* filename) {
    return QStringLiteral("![](photo:") + QLatin1String(filename) + QLatin1Char(')');
}

} // namespace

namespace MediaRepairs {

std::optional<QString> standardizedBody(JournalEntry& entry) {
    const QString original = entry.bodyText();
    // Most bodies hold no older form at all: they are passed over without loading their media.
    if (original.isEmpty() || !legacyReference().match(original).hasMatch())
        return std::nullopt;
    QHash<QString, QString> replacements; // by idKey
    for (const auto& attachment : entry.attachments()) {
        const QString key = idKey(attachment->id().toString(QUuid::WithoutBraces));
        if (replacements.contains(key))
            continue;
        replacements.insert(key, QStringLiteral("![](") +
                                     MarkdownDestination::written(mediaKind(*attachment) + QLatin1Char(':') +
                                                                  attachment->filename()) +
                                     QLatin1Char(')'));
    }
    // Only references to the entry's own media are rewritten; the file name goes in as text.
    const QString body =
        replaceEachMatch(original, legacyReference(), [&](const QRegularExpressionMatch& match) {
            const QString written = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            const auto found = replacements.constFind(idKey(written));
            return found == replacements.constEnd() ? match.captured(0) : *found;
        });
    if (body == original)
        return std::nullopt;
    return body;
}

std::optional<QString> bodyWithoutKnownBrokenImages(const QString& body, int* rows) {
    if (rows)
        *rows = 0;
    if (!body.contains(QLatin1String("![](photo:")))
        return std::nullopt;
    QString cleaned = body;
    int found = 0;
    for (const auto& [idText, filename] : knownBrokenAttachments) {
        const QString tag = brokenTag(filename);
        if (!cleaned.contains(tag))
            continue;
        ++found;
        cleaned.remove(tag);
        while (cleaned.contains(QLatin1String("\n\n\n")))
            cleaned.replace(QLatin1String("\n\n\n"), QLatin1String("\n\n"));
    }
    if (rows)
        *rows = found;
    if (found == 0)
        return std::nullopt;
    return cleaned;
}

MediaRepairOutcome deleteKnownBrokenAttachments(ModelContext& context) {
    MediaRepairOutcome outcome;
    const auto mark = context.markPendingChanges();
    // Tombstones are on the disk before the deletions can be (a tombstone of a record still
    // stored is never sent), and taken back when the deletions cannot be saved.
    QList<QUuid> deletedIDs;
    for (const auto& [idText, filename] : knownBrokenAttachments) {
        const QUuid id = QUuid::fromString(QLatin1String(idText));
        if (id.isNull())
            continue;
        try {
            const auto records = context.fetch(
                FetchDescriptor<Attachment>(Predicate::equal(QStringLiteral("id"), QVariant(id))));
            for (const auto& record : records) {
                deletedIDs << record->id();
                context.remove(record);
            }
            outcome.attachments += int(records.size());
        } catch (const std::exception&) {
            continue;
        }
    }
    if (deletedIDs.isEmpty())
        return outcome;
    for (const QUuid& id : std::as_const(deletedIDs))
        DeletionTombstones::recordDeletedAttachmentID(id);
    try {
        context.save();
    } catch (const std::exception& error) {
        const QString reason = QString::fromUtf8(error.what());
        printConsoleLine(QStringLiteral("❌ Cleaned known-broken attachments could not be saved: ") + reason);
        context.rollback(mark);
        DeletionTombstones::removeDeletedIDs({}, deletedIDs);
        return {0, 0, reason, false};
    }
    return outcome;
}

} // namespace MediaRepairs
