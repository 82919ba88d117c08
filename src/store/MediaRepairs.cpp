#include "store/MediaRepairs.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/MarkdownDestination.h"
#include "platform/RegexReplace.h"
#include "store/AppEvents.h"
#include "store/Attachment.h"
#include "store/DeletionTombstones.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

namespace {

const QString standardizedKey = QStringLiteral("hasStandardizedMediaTagsV1");
const QString cleanedKey = QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1");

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

void printLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Every match becomes `replacement` exactly as written. The replacement is a file name, and
// "$1" or "\1" in a file name is text, not a back-reference.
QString replaceLiterally(const QString& text, const QRegularExpression& pattern, const QString& replacement) {
    return replaceEachMatch(text, pattern, [&replacement](const QRegularExpressionMatch&) { return replacement; });
}

QString mediaKind(Attachment& attachment) {
    const QString extension = LocalMediaManager::pathExtension(attachment.filename()).toLower();
    const bool video = attachment.type() == AttachmentType::video || extension == QLatin1String("mp4") ||
                       extension == QLatin1String("mov") || extension == QLatin1String("m4v");
    return video ? QStringLiteral("video") : QStringLiteral("photo");
}

// The id as the legacy links write it: with dashes, and without.
std::array<QString, 2> writtenIDs(const QUuid& id) {
    const QString dashed = id.toString(QUuid::WithoutBraces).toUpper();
    QString plain = dashed;
    plain.remove(QLatin1Char('-'));
    return {dashed, plain};
}

// Whether any legacy pattern of the id could match: each holds the id in one of its written
// forms, case aside. Most bodies hold neither, and a look costs far less than compiling the
// patterns.
bool mentions(const QString& body, const std::array<QString, 2>& ids) {
    return std::any_of(ids.begin(), ids.end(),
                       [&body](const QString& id) { return body.contains(id, Qt::CaseInsensitive); });
}

std::vector<QRegularExpression> legacyPatterns(const std::array<QString, 2>& ids) {
    const QString& dashed = ids[0];
    const QString& plain = ids[1];
    std::vector<QRegularExpression> patterns;
    for (const QString& written : {dashed, plain}) {
        patterns.emplace_back(QStringLiteral(R"(\[(?:Video|Photo|video|photo)\]\((?:video|photo)?:?)") +
                                  QRegularExpression::escape(written) +
                                  QStringLiteral(R"((?:\.[a-zA-Z0-9]+)?\))"),
                              QRegularExpression::CaseInsensitiveOption);
    }
    for (const QString& written : {dashed, plain}) {
        patterns.emplace_back(QStringLiteral(R"(!\[\]\((?:video|photo)?:?)") +
                                  QRegularExpression::escape(written) + QStringLiteral(R"(\))"),
                              QRegularExpression::CaseInsensitiveOption);
    }
    return patterns;
}

// Saves and announces. When the store refuses the save, prints a "❌" line, takes back the
// repair's own changes and gives the reason.
std::optional<QString> saveAndAnnounce(ModelContext& context, const ModelContext::PendingMark& mark,
                                       const char* what) {
    try {
        context.save();
    } catch (const std::exception& error) {
        const QString reason = QString::fromUtf8(error.what());
        printLine(QStringLiteral("❌ %1 could not be saved: %2").arg(QLatin1String(what), reason));
        context.rollback(mark);
        return reason;
    }
    AppEvents::postJournalEntryUpdated();
    return std::nullopt;
}

} // namespace

MediaRepairOutcome standardizeMediaTags(ModelContext& context) {
    MediaRepairOutcome outcome;
    std::vector<std::shared_ptr<JournalEntry>> entries;
    try {
        FetchDescriptor<JournalEntry> all;
        all.relationshipKeyPathsForPrefetching = {QStringLiteral("attachments")};
        entries = context.fetch(all);
    } catch (const std::exception&) {
        return outcome;
    }
    const auto mark = context.markPendingChanges();
    const QDateTime now = Clock::now();
    for (const auto& entry : entries) {
        const QString original = entry->bodyText();
        if (original.isEmpty())
            continue;
        QString body = original;
        for (const auto& attachment : entry->attachments()) {
            const std::array<QString, 2> ids = writtenIDs(attachment->id());
            if (!mentions(body, ids))
                continue;
            const QString replacement =
                QStringLiteral("![](") +
                MarkdownDestination::written(mediaKind(*attachment) + QLatin1Char(':') +
                                             attachment->filename()) +
                QLatin1Char(')');
            for (const auto& pattern : legacyPatterns(ids)) {
                if (pattern.isValid())
                    body = replaceLiterally(body, pattern, replacement);
            }
        }
        if (body != original) {
            entry->setBodyText(body);
            entry->setModifiedDate(now);
            ++outcome.entries;
        }
    }
    if (!outcome.changedSomething())
        return outcome;
    if (auto failure = saveAndAnnounce(context, mark, "Standardized media tags")) {
        return {0, 0, std::move(failure)};
    }
    printLine(QStringLiteral("✅ Standardized media tags across %1 entries.").arg(outcome.entries));
    return outcome;
}

MediaRepairOutcome cleanKnownBrokenAttachments(ModelContext& context) {
    MediaRepairOutcome outcome;
    const auto mark = context.markPendingChanges();
    // Tombstones are on the disk before the deletions can be (a tombstone of a record still
    // stored is never sent), and taken back when the deletions cannot be saved.
    QList<QUuid> deletedIDs;
    const QDateTime now = Clock::now();
    for (const auto& [idText, filename] : knownBrokenAttachments) {
        const QString tag = QStringLiteral("![](photo:") + QLatin1String(filename) + QLatin1Char(')');
        try {
            const auto entries = context.fetch(FetchDescriptor<JournalEntry>(
                Predicate::contains(QStringLiteral("bodyText"), tag, Qt::CaseSensitive)));
            outcome.entries += int(entries.size());
            for (const auto& entry : entries) {
                QString body = entry->bodyText();
                body.remove(tag);
                while (body.contains(QLatin1String("\n\n\n")))
                    body.replace(QLatin1String("\n\n\n"), QLatin1String("\n\n"));
                entry->setBodyText(body);
                entry->setModifiedDate(now);
            }
        } catch (const std::exception&) {
            // A failed look-up costs only this row's bodies; its record is still removed below.
        }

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
    if (!outcome.changedSomething())
        return outcome;
    for (const QUuid& id : std::as_const(deletedIDs))
        DeletionTombstones::recordDeletedAttachmentID(id);
    if (auto failure = saveAndAnnounce(context, mark, "Cleaned known-broken attachments")) {
        DeletionTombstones::removeDeletedIDs({}, deletedIDs);
        return {0, 0, std::move(failure)};
    }
    printLine(QStringLiteral("✅ Cleaned %1 entries and deleted %2 known-broken attachments.")
                  .arg(outcome.entries)
                  .arg(outcome.attachments));
    return outcome;
}

void runPendingMediaRepairs(ModelContext& context) {
    struct Step {
        const QString& key;
        MediaRepairOutcome (*repair)(ModelContext&);
    };
    for (const Step& step :
         {Step{standardizedKey, &standardizeMediaTags}, Step{cleanedKey, &cleanKnownBrokenAttachments}}) {
        if (AppPaths::openSettings()->value(step.key, false).toBool())
            continue;
        if (step.repair(context).failure)
            continue; // try again at the next launch rather than claim a repair that was not stored
        auto settings = AppPaths::openSettings();
        settings->setValue(step.key, true);
        settings->sync();
    }
}
