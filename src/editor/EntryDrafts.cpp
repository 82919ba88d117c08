/*
 * Holds a user's pending title, body and mood edits, converts them to and from JSON, and merges
 * them into the stored entry. Each draft carries the value it started from, so the write-back can
 * tell a change by the user from one that reached the entry meanwhile. EntryDraftWriteBack::apply
 * picks one of three paths: a deleted entry leads to a new entry, a trashed one to a live copy,
 * and a live one to a merge per field. These functions change objects in the ModelContext but
 * don't call a save themselves, so saving and handling a StoreError are up to the caller.
 */
#include "editor/EntryDrafts.h"

#include "markdown/PreviewSnippet.h"
#include "platform/Clock.h"
#include "store/ConflictedCopy.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/UnsentWriting.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString formatKey = QStringLiteral("format");
const QString entryKey = QStringLiteral("entryID");
const QString journalKey = QStringLiteral("journalID");
const QString savedAtKey = QStringLiteral("savedAt");
const QString draftsKey = QStringLiteral("drafts");
const QString startedFromKey = QStringLiteral("startedFrom");
const QString titleKey = QStringLiteral("title");
const QString bodyKey = QStringLiteral("bodyText");
const QString moodKey = QStringLiteral("mood");
// fromJson accepts this number alone, so raising it makes JSON written under the earlier number
// unreadable unless fromJson also learns to take that one.
constexpr int currentFormat = 1;

// No mood becomes an explicit JSON null, so that a mood the user cleared can be told from a mood
// the user never touched, which has no key under "drafts".
QJsonValue moodValue(const std::optional<Mood>& mood) {
    return mood ? QJsonValue(MoodRaw::rawValue(*mood)) : QJsonValue(QJsonValue::Null);
}

std::optional<Mood> moodFrom(const QJsonValue& value) {
    return value.isString() ? MoodRaw::fromRawValue(value.toString()) : std::nullopt;
}

QString draftIdText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// A field counts only if it is both marked as drafted and different now: a title typed from "A" to
// "B" and back to "A" is no difference.
bool EntryDrafts::differsFromBase() const {
    return (has(titleField) && this->title != baseTitle) || (has(bodyField) && this->body != baseBody) ||
           (has(moodField) && this->mood != baseMood);
}

// Builds the full text to keep when it can't go into the entry itself: the draft where there is
// one, otherwise the stored value.
ConflictedCopy::Version EntryDrafts::version(const JournalEntry* stored) const {
    ConflictedCopy::Version version;
    // With no stored entry, the values the drafts started from stand for it.
    version.title = has(titleField) ? this->title : stored ? stored->title() : baseTitle;
    version.bodyText = has(bodyField) ? this->body : stored ? stored->bodyText() : baseBody;
    const std::optional<Mood> draftMood = has(moodField) ? this->mood : baseMood;
    // An untouched mood is taken from the stored entry in raw form, without a detour through Mood.
    // A drafted mood may be empty, which means the user cleared it and must not fall back to the
    // stored one.
    if (has(moodField) || !stored)
        version.moodRaw = draftMood ? std::optional(MoodRaw::rawValue(*draftMood)) : std::nullopt;
    else
        version.moodRaw = stored->moodRaw();
    return version;
}

// Only drafted fields get a key under "drafts"; the presence of the key is what fromJson uses to
// restore the field flags.
QByteArray EntryDrafts::toJson(const QDateTime& savedAt) const {
    QJsonObject drafts;
    if (has(titleField))
        drafts.insert(titleKey, this->title);
    if (has(bodyField))
        drafts.insert(bodyKey, this->body);
    if (has(moodField))
        drafts.insert(moodKey, moodValue(this->mood));
    // Every value the drafts started from, also of the fields the user did not change: an entry
    // gone by the next start is kept whole, under its own title.
    QJsonObject startedFrom;
    startedFrom.insert(titleKey, baseTitle);
    startedFrom.insert(bodyKey, baseBody);
    startedFrom.insert(moodKey, moodValue(baseMood));
    QJsonObject root;
    root.insert(formatKey, currentFormat);
    root.insert(entryKey, draftIdText(entryID));
    root.insert(journalKey, journalID ? QJsonValue(draftIdText(*journalID)) : QJsonValue(QJsonValue::Null));
    root.insert(savedAtKey, savedAt.toUTC().toString(Qt::ISODateWithMs));
    root.insert(draftsKey, drafts);
    root.insert(startedFromKey, startedFrom);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Returns nothing for malformed JSON, another format or an unusable entry id. Other gaps are
// tolerated: a missing journal leaves journalID unset, and missing start values read as empty.
std::optional<EntryDrafts> EntryDrafts::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // A missing or non-numeric format reads as 0, so it is refused here as well.
    if (root.value(formatKey).toInt() != currentFormat)
        return std::nullopt;
    EntryDrafts result;
    result.entryID = QUuid::fromString(root.value(entryKey).toString());
    if (result.entryID.isNull())
        return std::nullopt;
    if (const QUuid journal = QUuid::fromString(root.value(journalKey).toString()); !journal.isNull())
        result.journalID = journal;
    const QJsonObject drafts = root.value(draftsKey).toObject();
    const QJsonObject startedFrom = root.value(startedFromKey).toObject();
    result.baseTitle = startedFrom.value(titleKey).toString();
    result.baseBody = startedFrom.value(bodyKey).toString();
    result.baseMood = moodFrom(startedFrom.value(moodKey));
    if (drafts.value(titleKey).isString()) {
        result.fields |= titleField;
        result.title = drafts.value(titleKey).toString();
    }
    if (drafts.value(bodyKey).isString()) {
        result.fields |= bodyField;
        result.body = drafts.value(bodyKey).toString();
    }
    // Tests for the key rather than for a string, unlike title and body, because null is a valid
    // drafted mood.
    if (drafts.contains(moodKey)) {
        result.fields |= moodField;
        result.mood = moodFrom(drafts.value(moodKey));
    }
    return result;
}

// `unsaved` may be null; otherwise it holds the drafts of an earlier write-back whose values may
// still sit in the entry.
EntryDraftWriteBack::Result EntryDraftWriteBack::apply(JournalEntry& entry, const EntryDrafts& drafts,
                                                       ModelContext& context, const EntryDrafts* unsaved) {
    // Must come before the other cases: a deleted entry is only read from, never written to.
    // Drafts that equal their start values are dropped here without a new entry.
    if (entry.isDeleted()) {
        Result gone;
        if (drafts.differsFromBase())
            gone.conflictedCopy = keepAsNewEntry(drafts, &entry, context);
        return gone;
    }
    if (entry.trashedDate()) {
        // Out of the trash, where the user finds it and nothing deletes it: live, in the entry's
        // journal, as the start after a crash keeps the drafts of an entry in the trash.
        Result kept;
        const ConflictedCopy::Version version = drafts.version(&entry);
        if (version.title == entry.title() && version.bodyText == entry.bodyText() &&
            version.moodRaw == entry.moodRaw())
            return kept; // nothing the entry lacks
        kept.conflictedCopy = ConflictedCopy::insertCopy(entry, version, context);
        kept.conflictedCopy->setTrashedDate(std::nullopt);
        kept.conflictedCopy->setModifiedDate(Clock::now());
        kept.conflictedCopy->setPreviewSnippet(makePreviewSnippet(kept.conflictedCopy->bodyText()));
        kept.keptOutOfTheTrash = true;
        return kept;
    }
    // Per field: whether to write the draft, and whether the entry's own value must be kept aside.
    struct Decision {
        bool write = false;
        bool conflict = false;
    };
    // `own`: the entry holds what the user's failed write-back put there.
    const auto decide = [](bool isDraft, const auto& draft, const auto& stored, const auto& base, bool own) {
        Decision decision;
        if (!isDraft || draft == stored)
            return decision;
        if (stored == base || own) {
            decision.write = true;
        } else if (draft != base) {
            // Both sides changed the field: the user's text goes in, the other is kept.
            decision.write = true;
            decision.conflict = true;
        }
        // else: the user's draft is back where it started, so the newer stored value stays.
        return decision;
    };
    // Matching is by value and per field: once the stored value differs from the unsaved one, it
    // no longer counts as the user's own.
    const auto holdsUnsaved = [unsaved](EntryDrafts::Field field, const auto& stored, const auto& value) {
        return unsaved && unsaved->has(field) && stored == value;
    };
    // The arguments are evaluated before the lambda can check `unsaved` for null, hence the
    // placeholder value when there is none.
    const Decision title =
        decide(drafts.has(EntryDrafts::titleField), drafts.title, entry.title(), drafts.baseTitle,
               holdsUnsaved(EntryDrafts::titleField, entry.title(), unsaved ? unsaved->title : QString()));
    const Decision body =
        decide(drafts.has(EntryDrafts::bodyField), drafts.body, entry.bodyText(), drafts.baseBody,
               holdsUnsaved(EntryDrafts::bodyField, entry.bodyText(), unsaved ? unsaved->body : QString()));
    const Decision mood = decide(
        drafts.has(EntryDrafts::moodField), drafts.mood, entry.mood(), drafts.baseMood,
        holdsUnsaved(EntryDrafts::moodField, entry.mood(), unsaved ? unsaved->mood : std::optional<Mood>()));

    Result result;
    // One copy serves all conflicting fields and holds the entry's whole stored version. It has to
    // be made before the setters below, which overwrite the values it preserves.
    if (title.conflict || body.conflict || mood.conflict) {
        result.conflictedCopy =
            ConflictedCopy::insertCopy(entry, {entry.title(), entry.bodyText(), entry.moodRaw()}, context);
        result.conflictedCopy->setPreviewSnippet(makePreviewSnippet(entry.bodyText()));
    }
    if (title.write)
        entry.setTitle(drafts.title);
    if (body.write)
        entry.setBodyText(drafts.body);
    if (mood.write)
        entry.setMood(drafts.mood);
    result.changed = title.write || body.write || mood.write;
    // Skipped when no field was written, so a write-back that changes nothing leaves the modified
    // date alone.
    if (result.changed) {
        entry.setModifiedDate(Clock::now());
        // Built from the entry after the setters, so it matches whichever body won the merge.
        entry.setPreviewSnippet(makePreviewSnippet(entry.bodyText()));
        // The words are the user's, typed now, before a failed save or before a crash: no phone
        // version may replace them unseen until a phone has received them.
        UnsentWriting::note(entry);
    }
    return result;
}

QString EntryDraftWriteBack::failureReason(const StoreError& error) {
    return error.reasonForUser();
}

// Finds a home for the text in falling order of preference: the gone entry's journal, the journal
// recorded in the drafts, the first by sortOrder, and finally a newly made one. `gone` may be
// null, in which case the start values fill the untouched fields and the creation date is now.
std::shared_ptr<JournalEntry> EntryDraftWriteBack::keepAsNewEntry(const EntryDrafts& drafts,
                                                                  JournalEntry* gone, ModelContext& context) {
    std::shared_ptr<Journal> journal = gone ? gone->journal() : nullptr;
    // A journal can be deleted along with its entry, and the copy must not be attached to such a
    // journal.
    if (!journal || journal->isDeleted()) {
        journal = nullptr;
        if (drafts.journalID) {
            const auto found = context.fetch(
                FetchDescriptor<Journal>(Predicate::equal(QStringLiteral("id"), *drafts.journalID)));
            if (!found.empty())
                journal = found.front();
        }
    }
    if (!journal) {
        const auto all = context.fetch(
            FetchDescriptor<Journal>(Predicate(), {SortDescriptor{QStringLiteral("sortOrder"), true}}));
        if (!all.empty())
            journal = all.front();
    }
    if (!journal) {
        journal = Journal::make(QStringLiteral("Personal"), QStringLiteral("#007AFF"),
                                QStringLiteral("book.closed.fill"), 0);
        context.insert(journal);
    }
    const ConflictedCopy::Version version = drafts.version(gone);
    const QDateTime now = Clock::now();
    auto copy = JournalEntry::make(ConflictedCopy::title(version.title), version.bodyText,
                                   gone ? gone->creationDate() : now, now, journal);
    copy->setMoodRaw(version.moodRaw);
    copy->setPreviewSnippet(makePreviewSnippet(copy->bodyText()));
    context.insert(copy);
    return copy;
}
