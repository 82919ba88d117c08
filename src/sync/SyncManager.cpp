#include "sync/SyncManager.h"

#include "platform/Clock.h"
#include "platform/EventLoopYield.h"
#include "platform/WorkStretch.h"
#include "store/AppEvents.h"
#include "store/Attachment.h"
#include "store/BulkJobQueue.h"
#include "store/ConflictedCopy.h"
#include "store/DeletionTombstones.h"
#include "store/EntryChanges.h"
#include "store/JobTurn.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/ReleaseInTurns.h"
#include "store/StoreError.h"
#include "store/Tag.h"
#include "store/UnsentWriting.h"
#include "store/WriteAheadLog.h"
#include "sync/SyncLog.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <deque>
#include <set>
#include <type_traits>

namespace {

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Which of these media records the context still holds (stored or pending).
QSet<QUuid> presentAttachments(const QList<QUuid>& ids, ModelContext& context) {
    QSet<QUuid> present;
    constexpr qsizetype chunk = 500;
    for (qsizetype start = 0; start < ids.size(); start += chunk) {
        QVariantList values;
        for (const QUuid& id : ids.mid(start, chunk))
            values << QVariant(id);
        for (const auto& attachment :
             context.fetch(FetchDescriptor<Attachment>(Predicate::in(QStringLiteral("id"), values))))
            present.insert(attachment->id());
    }
    return present;
}

QDateTime changeMoment(const std::optional<QDateTime>& modified, const QDateTime& created) {
    return modified ? *modified : created;
}

bool isLater(const QDateTime& a, const QDateTime& b) {
    return a.toMSecsSinceEpoch() > b.toMSecsSinceEpoch();
}

// modifiedDate through moodRaw, in the order the merge sets them on new, overwritten and
// conflicted entries alike.
void setSyncedFields(JournalEntry& entry, const SyncEntryDTO& record) {
    entry.setModifiedDate(record.modifiedDate);
    entry.setTrashedDate(record.trashedDate);
    entry.setPreviewSnippet(record.previewSnippet);
    entry.setIsStarred(record.isStarred);
    entry.setIsPinned(record.isPinned);
    entry.setWeatherSummary(record.weatherSummary);
    entry.setDeviceInfo(record.deviceInfo);
    entry.setLatitude(record.latitude);
    entry.setLongitude(record.longitude);
    entry.setLocationName(record.locationName);
    entry.setMoodRaw(record.moodRaw);
}

} // namespace

// What a merge changed, for its announcement once it is stored.
struct SyncManager::MergeResult {
    // A journal went, and its entries with it: any entry may have changed.
    bool changedEverything = false;
    // Every entry the merge made, changed or deleted (conflicted copies among them).
    std::vector<std::shared_ptr<JournalEntry>> changed;
    // The copies that keep a phone's version beside an entry whose writing the phone had not
    // received: the entry stays as the user has it.
    std::vector<std::shared_ptr<JournalEntry>> keptBeside;

    // Announces what the merge changed, after its save; the copies beside the user's writing with it.
    void announce() const {
        if (changedEverything)
            EntryChanges::announceEverything();
        else
            EntryChanges::announce(changed);
        if (!keptBeside.empty())
            AppEvents::postWritingKeptAsCopies(keptBeside);
    }
    // The same, `perTurn` entries to a turn; stops where it is once `goOn` says no.
    QCoro::Task<> announceInTurns(std::function<bool()> goOn, std::size_t perTurn) const {
        if (changedEverything) {
            EntryChanges::announceEverything();
        } else {
            QCoro::Task<> announcing = EntryChanges::announceInTurns(changed, goOn, perTurn);
            co_await announcing;
            if (!goOn())
                co_return;
        }
        if (!keptBeside.empty())
            AppEvents::postWritingKeptAsCopies(keptBeside);
    }

    // The records that stand for the merge's own once another context has taken them over.
    void adoptedBy(const ModelContext::Adoption& adoption) {
        const auto adopted = [&](std::vector<std::shared_ptr<JournalEntry>>& entries) {
            for (auto& entry : entries) {
                const auto found = adoption.standIns.constFind(entry.get());
                if (found != adoption.standIns.constEnd())
                    entry = std::static_pointer_cast<JournalEntry>(found.value());
            }
        };
        adopted(changed);
        adopted(keptBeside);
    }
};

namespace {

// The working state of one merge: indexes over what the store holds, grown as records arrive.
class Merge {
public:
    Merge(const SyncPayload& payload, ModelContext& context) : m_payload(payload), m_context(context) {}

    SyncManager::MergeResult& result() { return m_result; }

    // Does the next pieces of the merge until it is done or `stretch` is over (at least one piece,
    // so every call gets somewhere); true when done. Each piece is one record, one chunk of
    // deleted ids or one read of a whole table.
    bool advance(const WorkStretch& stretch) {
        for (bool first = true; m_phase != Phase::done; first = false) {
            if (!first && stretch.isOver())
                return false;
            switch (m_phase) {
            case Phase::prefetch:
                if (prefetchMedia())
                    next(Phase::deleteJournals);
                break;
            case Phase::deleteJournals:
                if (deleteChunk<Journal>(m_payload.deletedJournalIDs))
                    next(Phase::deleteAttachments);
                break;
            case Phase::deleteAttachments:
                if (deleteChunk<Attachment>(m_payload.deletedAttachmentIDs))
                    next(Phase::upsertJournals);
                break;
            case Phase::upsertJournals:
                if (m_position < m_payload.journals.size())
                    upsertJournal(m_payload.journals[m_position++]);
                else
                    next(Phase::tags);
                break;
            case Phase::tags:
                indexTags();
                next(Phase::journals);
                break;
            case Phase::journals:
                indexJournals();
                next(Phase::entries);
                break;
            case Phase::entries:
                if (m_position >= m_payload.entries.size())
                    next(Phase::attachments);
                else if (m_position == m_lookedUpTo)
                    lookUpEntries();
                else
                    applyEntry(m_payload.entries[m_position++]);
                break;
            case Phase::attachments:
                if (m_position >= m_payload.attachments.size())
                    next(Phase::done);
                else if (m_position == m_lookedUpTo)
                    lookUpAttachments();
                else
                    insertAttachment(m_payload.attachments[m_position++]);
                break;
            case Phase::done:
                break;
            }
        }
        return true;
    }

    // Right before its first write: a tag it made whose name the user gave a tag of their own
    // meanwhile (stored while the merge worked it out) is that tag, as it would have been had the
    // merge met it when it looked; the store takes one tag of a name.
    void takeTagsStoredMeanwhile() {
        if (m_madeTags.isEmpty())
            return;
        FetchDescriptor<Tag> stored;
        stored.includePendingChanges = false;
        for (const auto& tag : m_context.fetch(stored)) {
            const QString key = tag->name().toLower();
            const auto made = m_madeTags.value(key);
            if (!made || made == tag)
                continue;
            for (const auto& entry : m_result.changed) {
                const auto& tags = entry->tags();
                if (std::none_of(tags.begin(), tags.end(),
                                 [&](const auto& carried) { return carried == made; }))
                    continue;
                std::vector<std::shared_ptr<Tag>> replaced;
                for (const auto& carried : tags)
                    replaced.push_back(carried == made ? tag : carried);
                entry->setTags(replaced);
            }
            m_tags.insert(key, tag);
            m_madeTags.remove(key);
            m_context.remove(made);
        }
    }

    // Once its work is worked out: the lookups go (in a turn of their own, not the commit's), and
    // what its commit may still need stays.
    void dropLookups() {
        m_loaded = {};
        m_knownAttachments = {};
        m_entries = {};
        m_marked = {};
        m_noted = {};
    }

    // At the merge's commit, with the user's latest writing saved (or waiting to be): the stored
    // entries it overwrote that the user has changed since the merge read them (in `touched`) are
    // judged again as the user has them in `users`: the user's again, with the phone's version
    // beside each whose words differ, unless the phone's version still wins. An entry the user
    // deleted meanwhile comes back as the phone's version, a new record, as one deleted before the
    // merge read it would.
    void keepWhatTheUserWroteMeanwhile(ModelContext& users, const QSet<PersistentIdentifier>& touched) {
        const auto overwritten = m_overwritten; // the phone's version of one may come back below
        for (auto it = overwritten.cbegin(); it != overwritten.cend(); ++it) {
            if (!touched.contains(PersistentIdentifier{EntityKind::JournalEntry, it.key()}))
                continue;
            const auto& [own, record] = it.value();
            const auto current =
                users.model<JournalEntry>(PersistentIdentifier{EntityKind::JournalEntry, it.key()});
            if (!current) {
                m_context.remove(own);
                m_entries.remove(record->id);
                applyEntry(*record);
                continue;
            }
            // The same rule as when the merge first met the entry, now against the user's version.
            const Verdict verdict = judge(*record, *current, current->trashedDate().has_value(),
                                          UnsentWriting::markOf(users, *current));
            if (verdict == Verdict::replace)
                continue; // the user's change meanwhile is no writing the phone's version would undo
            takeVersion(*own, *current);
            if (verdict == Verdict::keep)
                continue;
            const auto copy = makeConflictedCopy(*record, *own);
            if (verdict == Verdict::besideWriting)
                m_result.keptBeside.push_back(copy);
        }
    }

private:
    // In the order the merge runs them; each finishes for all records before the next begins.
    enum class Phase {
        prefetch,
        deleteJournals,
        deleteAttachments,
        upsertJournals,
        tags,
        journals,
        entries,
        attachments,
        done
    };

    void next(Phase phase) {
        m_phase = phase;
        m_position = 0;
        m_lookedUpTo = 0;
    }

    // Records are looked up by id, a chunk of the payload at a time, rather than by reading whole
    // tables: one query per chunk, and a small payload costs little however large the store is.
    static constexpr qsizetype lookupChunk = 250;

    // The stored records with these ids, in the store's order (so where ids repeat, the last one
    // read is the newest row, as a read of the whole table gives it). Pending deletions are left
    // out; pending inserts are not looked for: the merge keeps its own in its tables, and a record
    // inserted elsewhere and not yet saved carries an id no peer knows.
    template <class T>
    std::vector<std::shared_ptr<T>> storedWithIds(const QVariantList& ids, const QStringList& prefetch = {}) {
        if (ids.isEmpty())
            return {};
        FetchDescriptor<T> byId(Predicate::in(QStringLiteral("id"), ids));
        byId.includePendingChanges = false;
        byId.relationshipKeyPathsForPrefetching = prefetch;
        auto found = m_context.fetch(byId);
        std::erase_if(found, [](const std::shared_ptr<T>& record) { return record->isDeleted(); });
        return found;
    }

    // The end of the chunk of `total` records that starts at the current position.
    qsizetype chunkEnd(qsizetype total) const { return std::min(total, m_position + lookupChunk); }

    // A conflicted copy duplicates the stored entry's media records. When conflicts can occur, the
    // records of the entries the payload names are read now, a chunk of entries per query, while
    // nothing is pending yet; later the store layer would read them entry by entry. True when done.
    bool prefetchMedia() {
        const qsizetype total = m_payload.lastSyncTimestamp ? m_payload.entries.size() : 0;
        if (m_position >= total)
            return true;
        const qsizetype end = chunkEnd(total);
        QVariantList ids;
        ids.reserve(end - m_position);
        for (qsizetype i = m_position; i < end; ++i)
            ids.append(QVariant::fromValue(m_payload.entries[i].id));
        for (auto& entry : storedWithIds<JournalEntry>(ids, {QStringLiteral("attachments")}))
            m_loaded.push_back(std::move(entry));
        m_position = end;
        return m_position >= total;
    }

    // Deletes the records of the next chunk of ids: one query per chunk finds them (the first
    // record of each id, as a fetch per id would), so a list of a million ids costs thousands of
    // queries, not a million. True when the list is done.
    template <class T> bool deleteChunk(const std::optional<QList<QUuid>>& ids) {
        static constexpr qsizetype chunk = 500;
        const qsizetype total = ids ? ids->size() : 0;
        if (m_position >= total)
            return true;
        const qsizetype end = std::min(total, m_position + chunk);
        QVariantList values;
        values.reserve(end - m_position);
        for (qsizetype i = m_position; i < end; ++i)
            values.append(QVariant::fromValue(ids->at(i)));
        // Per id, the records in the store's order: each time an id comes up, the first one not
        // deleted yet goes, as a fetch by that one id would find it.
        QHash<QUuid, std::deque<std::shared_ptr<T>>> found;
        for (auto& record : m_context.fetch(FetchDescriptor<T>(Predicate::in(QStringLiteral("id"), values))))
            found[record->id()].push_back(std::move(record));
        // The files stay: a media record's deletion never touches the media folder.
        for (qsizetype i = m_position; i < end; ++i) {
            auto it = found.find(ids->at(i));
            if (it == found.end() || it->empty())
                continue;
            if constexpr (std::is_same_v<T, Attachment>) {
                if (const auto owner = it->front()->entry()) {
                    // An entry in the trash is read-only: its media stay with it.
                    if (!EntryChanges::admit(*owner, EntryChanges::Kind::merge)) {
                        it->pop_front();
                        continue;
                    }
                    noteChanged(owner);
                }
            } else {
                m_result.changedEverything = true;
            }
            m_context.remove(it->front());
            it->pop_front();
        }
        m_position = end;
        return m_position >= total;
    }

    void upsertJournal(const SyncJournalDTO& record) {
        const auto found =
            m_context.fetch(FetchDescriptor<Journal>(SyncManager::journalIDPredicate(record.id)));
        if (!found.empty()) {
            const auto& journal = found.front();
            journal->setName(record.name);
            journal->setColorHex(record.colorHex);
            journal->setIconName(record.iconName);
            journal->setSortOrder(record.sortOrder);
            return;
        }
        auto journal =
            Journal::make(record.name, record.colorHex,
                          record.iconName.value_or(QStringLiteral("book.closed.fill")), record.sortOrder);
        journal->setId(record.id);
        journal->setCreationDate(record.creationDate);
        m_context.insert(journal);
    }

    void indexTags() {
        for (const auto& tag : m_context.fetch(FetchDescriptor<Tag>()))
            m_tags.insert(tag->name().toLower(), tag);
        for (const SyncTagDTO& record : m_payload.tags)
            tagNamed(record.name);
    }

    // The tag whose name matches in lower case; a new one, named exactly as sent, when none does.
    // A stored tag keeps its own spelling.
    std::shared_ptr<Tag> tagNamed(const QString& name) {
        const QString key = name.toLower();
        if (auto found = m_tags.value(key))
            return found;
        // No stored or pending tag has this name in any case, so the unique name is free.
        auto tag = Tag::make(name);
        m_context.insert(tag);
        m_tags.insert(key, tag);
        m_madeTags.insert(key, tag);
        return tag;
    }

    std::vector<std::shared_ptr<Tag>> resolveTags(const QStringList& names) {
        std::vector<std::shared_ptr<Tag>> tags;
        tags.reserve(static_cast<size_t>(names.size()));
        for (const QString& name : names)
            tags.push_back(tagNamed(name)); // setTags links a tag named twice only once
        return tags;
    }

    void indexJournals() {
        // After the deletions and upserts: new journals can be linked, deleted ones cannot.
        for (const auto& journal : m_context.fetch(FetchDescriptor<Journal>()))
            m_journals.insert(journal->id(), journal);
    }

    // Finds the stored entries among these ids that the entry table does not hold yet (the
    // entries the merge itself made are in it already). After the deletions: an entry whose
    // journal went is not there to update.
    void lookUpEntriesWithIds(const QSet<QUuid>& wanted) {
        QVariantList ids;
        ids.reserve(wanted.size());
        for (const QUuid& id : wanted) {
            if (!m_entries.contains(id))
                ids.append(QVariant::fromValue(id));
        }
        std::vector<qint64> rows;
        for (auto& entry : storedWithIds<JournalEntry>(ids)) {
            if (entry->trashedDate())
                m_readOnly.insert(entry->id());
            rows.push_back(entry->persistentModelID().rowid);
            m_entries.insert(entry->id(), std::move(entry));
        }
        m_marked.insert(UnsentWriting::markedAmong(m_context, rows));
    }

    void lookUpEntries() {
        const qsizetype end = chunkEnd(m_payload.entries.size());
        QSet<QUuid> wanted;
        for (qsizetype i = m_position; i < end; ++i)
            wanted.insert(m_payload.entries[i].id);
        lookUpEntriesWithIds(wanted);
        m_lookedUpTo = end;
    }

    // The media records of the next chunk that are stored already, and the stored entries they
    // name that the payload did not.
    void lookUpAttachments() {
        const qsizetype end = chunkEnd(m_payload.attachments.size());
        QVariantList ids;
        QSet<QUuid> owners;
        for (qsizetype i = m_position; i < end; ++i) {
            const SyncAttachmentDTO& record = m_payload.attachments[i];
            ids.append(QVariant::fromValue(record.id));
            if (record.entryID)
                owners.insert(*record.entryID);
        }
        for (const auto& attachment : storedWithIds<Attachment>(ids))
            m_knownAttachments.insert(attachment->id());
        lookUpEntriesWithIds(owners);
        m_lookedUpTo = end;
    }

    void linkJournal(JournalEntry& entry, const std::optional<QUuid>& journalID) {
        if (journalID)
            entry.setJournal(m_journals.value(*journalID));
    }

    void applyEntry(const SyncEntryDTO& record) {
        auto local = m_entries.value(record.id);
        // Deleted since it was looked up (the user deleted it from the trash): the payload's
        // version is all there is of it now, and comes back as a new record.
        if (local && local->isDeleted())
            local = nullptr;
        if (!local) {
            auto entry =
                JournalEntry::make(record.title, record.bodyText, record.creationDate, std::nullopt, nullptr);
            entry->setId(record.id);
            setSyncedFields(*entry, record);
            linkJournal(*entry, record.journalID);
            entry->setTags(resolveTags(record.tagNames));
            m_context.insert(entry);
            m_entries.insert(record.id, entry);
            noteChanged(entry);
            return;
        }
        switch (judge(record, *local, m_readOnly.contains(record.id), markOf(*local))) {
        case Verdict::keep:
            return;
        case Verdict::besideWriting:
            m_result.keptBeside.push_back(makeConflictedCopy(record, *local));
            return;
        case Verdict::beside:
            makeConflictedCopy(record, *local);
            return;
        case Verdict::replace:
            break;
        }
        m_readOnly.remove(record.id);
        noteChanged(local);
        local->setTitle(record.title);
        local->setBodyText(record.bodyText);
        setSyncedFields(*local, record);
        linkJournal(*local, record.journalID);
        local->setTags(resolveTags(record.tagNames));
        m_overwritten.insert(local->persistentModelID().rowid, {local, &record});
    }

    // Both sides changed since the peer's last sync: the stored entry stays as it is and the
    // incoming version becomes a new entry beside it, sharing the stored entry's media files.
    std::shared_ptr<JournalEntry> makeConflictedCopy(const SyncEntryDTO& record, JournalEntry& local) {
        SyncLog::print(QStringLiteral("Collision detected for entry %1. Generating Conflicted Copy.")
                           .arg(uuidText(record.id)));
        auto copy = JournalEntry::make(ConflictedCopy::title(record.title), record.bodyText,
                                       record.creationDate, std::nullopt, nullptr);
        setSyncedFields(*copy, record);
        linkJournal(*copy, record.journalID);
        copy->setTags(resolveTags(record.tagNames));
        const auto media = ConflictedCopy::duplicateMedia(local);
        // Not put in the entry table: media records of the payload naming this id join the
        // stored entry, not its copy.
        m_context.insert(copy);
        for (const auto& duplicate : media)
            copy->appendAttachment(duplicate);
        noteChanged(copy);
        return copy;
    }

    // What becomes of a stored entry, as `local` holds it, when the peer sends `record` of it.
    enum class Verdict {
        keep,          // the entry stays as it is
        replace,       // the peer's version goes into it
        beside,        // both changed since the peer's last sync: the peer's version goes beside it
        besideWriting, // the entry holds writing of the user's the peer has not received, and the
                       // peer's words differ: the peer's version goes beside it
    };
    Verdict judge(const SyncEntryDTO& record, const JournalEntry& local, bool inTrash,
                  const std::optional<UnsentWriting::Mark>& unsent) const {
        // An entry in the trash is read-only: only a version that takes it out (a Restore)
        // applies to it; any other leaves it as it is, with no copy.
        if (inTrash && (record.trashedDate || !EntryChanges::allows(local, EntryChanges::Kind::restore))) {
            SyncLog::print(QStringLiteral("Entry %1 is in the trash; its change was not applied.")
                               .arg(uuidText(record.id)));
            return Verdict::keep;
        }
        if (unsent && !sameWords(record, local)) {
            // The phone sends back the very words it had before the user's writing: no version
            // of its own, and older than the user's, whatever its date says.
            if (!unsent->before.isEmpty() &&
                UnsentWriting::wordsDigest(record.title, record.bodyText, record.moodRaw) == unsent->before)
                return Verdict::keep;
            // Writing of the user's the phone has never received, whatever the dates say: the
            // phone's version was made without it (newer or older, it is the phone's own words),
            // so the entry stays as the user has it and the phone's version is kept beside it.
            SyncLog::print(QStringLiteral("Entry %1 holds writing not synced yet. Keeping the phone's "
                                          "version as a Conflicted Copy.")
                               .arg(uuidText(record.id)));
            return Verdict::besideWriting;
        }
        const QDateTime localMoment = changeMoment(local.modifiedDate(), local.creationDate());
        const QDateTime incomingMoment = changeMoment(record.modifiedDate, record.creationDate);
        const auto& lastSync = m_payload.lastSyncTimestamp;
        if (lastSync && isLater(localMoment, *lastSync) && isLater(incomingMoment, *lastSync))
            return Verdict::beside;
        if (!isLater(incomingMoment, localMoment))
            return Verdict::keep; // equal moments keep what is stored
        return Verdict::replace;
    }

    // The entry's mark of writing no peer has received, as the merge looked it up (or, in the
    // window's own context, as its unsaved change carries it).
    std::optional<UnsentWriting::Mark> markOf(const JournalEntry& local) const {
        const auto found = m_marked.constFind(local.persistentModelID().rowid);
        if (found != m_marked.constEnd())
            return found.value();
        if (local.pendingWritingMark())
            return UnsentWriting::Mark{local.pendingWritingBefore()};
        return std::nullopt;
    }

    static bool sameWords(const SyncEntryDTO& record, const JournalEntry& local) {
        return record.title == local.title() && record.bodyText == local.bodyText() &&
               record.moodRaw == local.moodRaw();
    }

    // `entry`, of the merge, takes the version `users` holds (of another context): every value,
    // its journal and its tags.
    void takeVersion(JournalEntry& entry, JournalEntry& users) {
        entry.setTitle(users.title());
        entry.setBodyText(users.bodyText());
        entry.setCreationDate(users.creationDate());
        entry.setModifiedDate(users.modifiedDate());
        entry.setTrashedDate(users.trashedDate());
        entry.setPreviewSnippet(users.previewSnippet());
        entry.setIsStarred(users.isStarred());
        entry.setIsPinned(users.isPinned());
        entry.setWeatherSummary(users.weatherSummary());
        entry.setDeviceInfo(users.deviceInfo());
        entry.setOriginalUUID(users.originalUUID());
        entry.setLatitude(users.latitude());
        entry.setLongitude(users.longitude());
        entry.setLocationName(users.locationName());
        entry.setMoodRaw(users.moodRaw());
        // A journal the user's change names that the store does not hold yet leaves the entry's.
        if (const qint64 journal = users.journalRowid(); journal > 0) {
            if (auto stored = m_context.model<Journal>(PersistentIdentifier{EntityKind::Journal, journal}))
                entry.setJournal(stored);
        }
        QStringList names;
        for (const auto& tag : users.tags())
            names.append(tag->name());
        entry.setTags(resolveTags(names));
        if (users.trashedDate())
            m_readOnly.insert(entry.id());
        else
            m_readOnly.remove(entry.id());
    }

    void noteChanged(const std::shared_ptr<JournalEntry>& entry) {
        if (entry && m_noted.insert(entry.get()).second)
            m_result.changed.push_back(entry);
    }

    void insertAttachment(const SyncAttachmentDTO& record) {
        if (m_knownAttachments.contains(record.id))
            return; // a stored record is never changed by a peer
        std::shared_ptr<JournalEntry> entry;
        if (record.entryID) {
            entry = m_entries.value(*record.entryID);
            if (entry && entry->isDeleted())
                entry = nullptr;
            // An entry in the trash takes no media: the record is not made (the peer sends it
            // again once the entry is restored).
            if (entry && m_readOnly.contains(entry->id()))
                return;
        }
        auto attachment = Attachment::make(record.filename, AttachmentType::photo);
        attachment->setId(record.id);
        attachment->setTypeRaw(record.typeRaw);
        attachment->setCreationDate(record.creationDate);
        m_context.insert(attachment);
        if (entry) {
            attachment->setEntry(entry);
            noteChanged(entry);
        }
        m_knownAttachments.insert(record.id);
    }

    const SyncPayload& m_payload;
    ModelContext& m_context;
    Phase m_phase = Phase::prefetch;
    qsizetype m_position = 0;   // the next record (or id) of the phase
    qsizetype m_lookedUpTo = 0; // the records of the phase before this one are looked up
    std::vector<std::shared_ptr<JournalEntry>> m_loaded;
    QSet<QUuid> m_knownAttachments;
    QHash<QString, std::shared_ptr<Tag>> m_tags;
    QHash<QString, std::shared_ptr<Tag>> m_madeTags; // the tags it made, by lower-cased name
    QHash<QUuid, std::shared_ptr<Journal>> m_journals;
    QHash<QUuid, std::shared_ptr<JournalEntry>> m_entries;
    // Stored entries the merge found in the trash and has not restored: read-only.
    QSet<QUuid> m_readOnly;
    // Rows of the stored entries it looked up that hold writing no peer has received.
    QHash<qint64, UnsentWriting::Mark> m_marked;
    // Stored entries it put a phone's version over, by row, with that version.
    QHash<qint64, std::pair<std::shared_ptr<JournalEntry>, const SyncEntryDTO*>> m_overwritten;
    std::set<JournalEntry*> m_noted;
    SyncManager::MergeResult m_result;
};

} // namespace

SyncManager& SyncManager::shared() {
    static SyncManager* manager = new SyncManager; // lives until the process ends
    return *manager;
}

void SyncManager::recordDeletedJournalID(const QUuid& id) {
    DeletionTombstones::recordDeletedJournalID(id);
}

void SyncManager::recordDeletedAttachmentID(const QUuid& id) {
    DeletionTombstones::recordDeletedAttachmentID(id);
}

QList<QUuid> SyncManager::deletedJournalIDs() {
    return DeletionTombstones::deletedJournalIDs();
}

QList<QUuid> SyncManager::deletedAttachmentIDs() {
    return DeletionTombstones::deletedAttachmentIDs();
}

void SyncManager::removeDeletedIDs(const QList<QUuid>& journalIDs, const QList<QUuid>& attachmentIDs) {
    DeletionTombstones::removeDeletedIDs(journalIDs, attachmentIDs);
}

Predicate SyncManager::attachmentsCreatedSincePredicate(const QDateTime& since) {
    return Predicate::greater(QStringLiteral("creationDate"), since);
}

Predicate SyncManager::journalIDPredicate(const QUuid& id) {
    return Predicate::equal(QStringLiteral("id"), id);
}

Predicate SyncManager::attachmentIDPredicate(const QUuid& id) {
    return Predicate::equal(QStringLiteral("id"), id);
}

SyncEntryDTO SyncManager::makeEntryDTO(JournalEntry& entry) {
    SyncEntryDTO dto;
    dto.id = entry.id();
    dto.title = entry.title();
    dto.bodyText = entry.bodyText();
    dto.creationDate = entry.creationDate();
    dto.modifiedDate = entry.modifiedDate();
    dto.trashedDate = entry.trashedDate();
    dto.previewSnippet = entry.previewSnippet();
    dto.isStarred = entry.isStarred();
    dto.isPinned = entry.isPinned();
    dto.weatherSummary = entry.weatherSummary();
    dto.deviceInfo = entry.deviceInfo();
    dto.latitude = entry.latitude();
    dto.longitude = entry.longitude();
    dto.locationName = entry.locationName();
    dto.moodRaw = entry.moodRaw();
    if (const auto journal = entry.journal())
        dto.journalID = journal->id();
    for (const auto& tag : entry.tags())
        dto.tagNames.append(tag->name());
    return dto;
}

SyncPayload SyncManager::buildPayload(const std::optional<QDateTime>& since, ModelContext& context,
                                      std::vector<qint64>* entryRows) const {
    // The selection is done by the store (same rule as filtering every entry in memory: changed
    // after `since`, judged by modifiedDate or else creationDate, or trashed after it), with
    // journals and tags loaded in one query each rather than per entry.
    const QString modified = QStringLiteral("modifiedDate");
    FetchDescriptor<JournalEntry> changed;
    if (since)
        changed.predicate =
            Predicate::greater(modified, *since) ||
            (Predicate::isNull(modified) && Predicate::greater(QStringLiteral("creationDate"), *since)) ||
            Predicate::greater(QStringLiteral("trashedDate"), *since);
    changed.relationshipKeyPathsForPrefetching = {QStringLiteral("tags"), QStringLiteral("journal")};
    const auto entries = context.fetch(changed);

    FetchDescriptor<Attachment> created;
    if (since)
        created.predicate = attachmentsCreatedSincePredicate(*since);
    created.relationshipKeyPathsForPrefetching = {QStringLiteral("entry")};
    const auto attachments = context.fetch(created);
    const auto journals = context.fetch(FetchDescriptor<Journal>());
    const auto tags = context.fetch(FetchDescriptor<Tag>());

    // A tombstone whose record is still here (in the store or pending) stands for no deletion:
    // it is written before its deletion is saved, so a deletion that failed, or that the process
    // did not live to save, leaves one. It is not sent.
    QList<QUuid> deletedJournals = deletedJournalIDs();
    QSet<QUuid> journalIDs;
    for (const auto& journal : journals)
        journalIDs.insert(journal->id());
    deletedJournals.removeIf([&](const QUuid& id) { return journalIDs.contains(id); });
    QList<QUuid> deletedAttachments = deletedAttachmentIDs();
    const QSet<QUuid> attachmentsHere = presentAttachments(deletedAttachments, context);
    deletedAttachments.removeIf([&](const QUuid& id) { return attachmentsHere.contains(id); });

    SyncPayload payload;
    payload.entries.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto& entry : entries)
        payload.entries.append(makeEntryDTO(*entry));
    if (entryRows) {
        entryRows->reserve(entries.size());
        for (const auto& entry : entries)
            entryRows->push_back(entry->persistentModelID().rowid);
    }
    payload.journals.reserve(static_cast<qsizetype>(journals.size()));
    for (const auto& journal : journals)
        payload.journals.append({journal->id(), journal->name(), journal->colorHex(), journal->iconName(),
                                 journal->sortOrder(), journal->creationDate()});
    payload.tags.reserve(static_cast<qsizetype>(tags.size()));
    for (const auto& tag : tags)
        payload.tags.append({tag->name()});
    payload.attachments.reserve(static_cast<qsizetype>(attachments.size()));
    for (const auto& attachment : attachments) {
        SyncAttachmentDTO dto{attachment->id(), attachment->typeRaw(), attachment->filename(),
                              attachment->creationDate(), std::nullopt};
        if (const auto entry = attachment->entry())
            dto.entryID = entry->id();
        payload.attachments.append(std::move(dto));
    }
    payload.serverTimestamp = Clock::now();
    if (!deletedJournals.isEmpty())
        payload.deletedJournalIDs = deletedJournals;
    if (!deletedAttachments.isEmpty())
        payload.deletedAttachmentIDs = deletedAttachments;
    return payload;
}

SyncPayload SyncManager::generatePayload(const std::optional<QDateTime>& since, ModelContext& context) {
    SyncPayload payload = buildPayload(since, context);
    removeDeletedIDs(payload.deletedJournalIDs.value_or(QList<QUuid>{}),
                     payload.deletedAttachmentIDs.value_or(QList<QUuid>{}));
    return payload;
}

// Refuses a payload that another merge or the mass-deletion guards stand against, before
// anything changes; otherwise marks the manager busy until the returned guard goes.
SyncManager::InProgress SyncManager::admit(const SyncPayload& payload) {
    if (m_isSyncInProgress) {
        SyncLog::print(QStringLiteral("Sync rejected: Another sync operation is already in progress."));
        throw SyncError(SyncError::syncInProgress);
    }
    InProgress busy(m_isSyncInProgress);

    const bool force = payload.forceDelete.value_or(false);
    const auto trashed =
        std::count_if(payload.entries.begin(), payload.entries.end(),
                      [](const SyncEntryDTO& entry) { return entry.trashedDate.has_value(); });
    if (trashed > 9 && !force) {
        SyncLog::print(QStringLiteral("Sync Blocked: Mass deletion of %1 entries detected.").arg(trashed));
        throw SyncError(SyncError::massDeletionDetected);
    }
    const qsizetype deletedMedia = payload.deletedAttachmentIDs ? payload.deletedAttachmentIDs->size() : 0;
    if (deletedMedia >= 25 && !force) {
        SyncLog::print(
            QStringLiteral("Sync Blocked: Mass deletion of %1 attachments detected.").arg(deletedMedia));
        throw SyncError(SyncError::massDeletionDetected);
    }
    return busy;
}

void SyncManager::applyPayload(const SyncPayload& payload, ModelContext& context) {
    const InProgress busy = admit(payload);
    // Work the context already held (none in normal use: edits are saved as they are made) is
    // stored first, so that undoing a failed merge undoes only the merge.
    context.save();
    MergeResult result;
    try {
        Merge merge(payload, context);
        merge.advance(WorkStretch::unlimited());
        context.save();
        result = std::move(merge.result());
    } catch (...) {
        // A failed read or save leaves nothing of the merge behind, not even in memory, where a
        // later save of the same context would store half of it.
        context.rollback();
        throw;
    }
    result.announce();
}

namespace {

void requireContext(const QPointer<ModelContext>& context) {
    if (!context)
        throw StoreError(StoreError::Kind::Io, QStringLiteral("The store is closed"));
}

} // namespace

QString SyncManager::jobName() {
    return QCoreApplication::translate("SyncManager", "the sync from the phone");
}

QCoro::Task<> SyncManager::applyPayloadInSteps(std::shared_ptr<const SyncPayload> payload,
                                               QPointer<ModelContext> context,
                                               std::chrono::milliseconds stretch,
                                               std::function<bool()> isLocked) {
    requireContext(context);
    const QString storePath = context->container().storePath();
    // The merge works on a copy of its own: a context over a connection of its own, which the
    // window's context takes over only once it is committed. Until then nothing of it reaches the
    // window's records (the entry open in the editor among them) or the store.
    struct Run {
        QPointer<ModelContext> window;
        std::unique_ptr<ModelContext> own;
        ModelContainer::WriteHold hold;
        bool stopped = false;
        // Drops the merge where it stands: its transaction is taken back, and the saves of the
        // user's that waited for it are written. (A store closed meanwhile took them with it.)
        void stop() {
            if (own && own->isSavingInSteps())
                own->abandonSteppedSave();
            if (window)
                hold.release();
            else
                hold.forget();
        }
    };
    const auto run = std::make_shared<Run>();
    run->window = context;
    // The program's quit stops the merge where it is: its work is taken back (the peer sends it
    // again) and the edits saved meanwhile are stored.
    QMetaObject::Connection onQuit;
    if (QCoreApplication* app = QCoreApplication::instance())
        onQuit = QObject::connect(app, &QCoreApplication::aboutToQuit, context, [run] {
            run->stopped = true;
            run->stop();
        });
    const auto forgetQuit = qScopeGuard([&] { QObject::disconnect(onQuit); });
    const auto requireRunning = [&] {
        requireContext(context);
        if (run->stopped)
            throw StoreError(StoreError::Kind::Io,
                             QStringLiteral("The merge was stopped because Quillnest quit"));
        // Nothing is written while the journals are locked: a lock that comes while the merge
        // runs ends it, and its work is taken back below.
        if (isLocked && isLocked())
            throw SyncError(SyncError::journalsLocked);
    };
    {
        const InProgress busy = admit(*payload);
        // The job holding the turn (Empty Trash, a repair) finishes first; the merge reads the
        // records it changes only after it, so it never applies a change to a record that job
        // deleted meanwhile. The user's writing is saved as the merge takes the turn.
        QCoro::Task<JobTurn::Taken> taking = JobTurn::take(*context, jobName());
        JobTurn::Taken taken = co_await taking;
        if (taken.error)
            throw *taken.error; // the store closed while the merge waited
        const BulkJobQueue::Turn turn = std::move(taken.turn);
        requireRunning();
        // A save in steps begun outside the queue has the store until it ends.
        while (context->isSavingInSteps()) {
            co_await waitFor(std::chrono::milliseconds(20));
            requireRunning();
        }
        context->save();
        // Like the window's context, it does not keep the store open: closing the store ends the
        // merge at its next step (the window's context is then gone).
        run->own = std::make_unique<ModelContext>(
            std::shared_ptr<ModelContainer>(std::shared_ptr<void>(), &context->container()));
        ModelContext& own = *run->own;
        // What the user's saves store while the merge works: decided against at its commit, and
        // never overwritten by what the merge read before them.
        QSet<PersistentIdentifier> changedHere;
        const QMetaObject::Connection watchUser = QObject::connect(
            context, &ModelContext::didSave, context, [&changedHere](const ModelChanges& changes) {
                for (const auto* ids : {&changes.inserted, &changes.updated, &changes.deleted}) {
                    for (const PersistentIdentifier& id : *ids)
                        changedHere.insert(id);
                }
            });
        const auto forgetUser = qScopeGuard([&] { QObject::disconnect(watchUser); });
        ModelChanges committed;
        const QMetaObject::Connection watchCommit =
            QObject::connect(&own, &ModelContext::didSave, &own,
                             [&committed](const ModelChanges& changes) { committed = changes; });
        const auto forgetCommit = qScopeGuard([&] { QObject::disconnect(watchCommit); });
        // One transaction from the first write to the commit, written a piece at a time: nothing
        // of the merge reaches the disk before all of it does.
        own.beginSteppedSave();
        MergeResult result;
        ModelContext::Adoption adoption;
        try {
            Merge merge(*payload, own);
            WorkStretch turnOfWork(stretch);
            while (true) {
                bool done = false;
                {
                    ModelContext::SteppedWork mergeWork(own);
                    done = merge.advance(turnOfWork);
                }
                if (done)
                    break;
                co_await yieldToEventLoop();
                requireRunning();
                turnOfWork.restart();
            }
            merge.dropLookups();
            {
                ModelContext::SteppedWork mergeWork(own);
                merge.takeTagsStoredMeanwhile();
            }
            // From its first write to its end the store's writes are the merge's: the user's saves
            // meanwhile wait, pending (their text kept in the recovery files), and are written
            // right after it.
            run->hold = context->container().holdWrites(own);
            do {
                co_await yieldToEventLoop();
                requireRunning();
            } while (!own.saveStep(stretch));
            // The log's pages reach the disk on a worker; the commit then syncs only its last frame.
            co_await WriteAheadLog::syncToDisk(storePath);
            requireRunning();

            // The commit's turn, which gives the event loop no turn until the merge is over. What
            // the user typed is saved first, and the merge decides against it: an entry the user
            // wrote in while it worked stays as the user has it, the phone's version beside it.
            context->bulkJobs().saveUsersTyping();
            changedHere.unite(context->pendingIdentifiers());
            {
                ModelContext::SteppedWork mergeWork(own);
                merge.keepWhatTheUserWroteMeanwhile(*context, changedHere);
            }
            while (!own.saveStep(std::chrono::milliseconds::max()))
                ;
            own.commitSteppedSave();
            result = std::move(merge.result());
            // The window's context takes the merge's records over: the entries it shows follow,
            // and the announcement names the window's own records.
            adoption = context->adoptStored(own, committed, changedHere);
            result.adoptedBy(adoption);
        } catch (...) {
            run->stop();
            throw;
        }
        run->hold.release();
        // A large merge is announced a turn's worth at a time; a store closed or a quit meanwhile
        // ends the announcements (what they would show is stored).
        const std::function<bool()> goOn = [context, run] { return context && !run->stopped; };
        QCoro::Task<> announcing = result.announceInTurns(goOn, m_entriesAnnouncedPerTurn);
        co_await announcing;
        if (!context)
            co_return;
        // Thousands of records let go at once would hold this turn up: they go a few hundred a turn.
        auto records =
            std::make_shared<std::vector<std::shared_ptr<PersistentModel>>>(std::move(adoption.records));
        records->insert(records->end(), std::make_move_iterator(result.changed.begin()),
                        std::make_move_iterator(result.changed.end()));
        // The merge's own context goes last: what its save lets go of goes a turn at a time with it.
        std::shared_ptr<ModelContext> ownLater(run->own.release(),
                                               [](ModelContext* done) { done->deleteLater(); });
        releaseInTurns(context.data(), std::move(records), [ownLater] {});
        adoption.standIns.clear();
    }
    // The merge is over; the log it left is copied into the store file off this thread. Nothing
    // waits for it: the merge is stored once committed, and the phone's answer goes out now, not
    // after the job the merge handed its turn to has begun.
    WriteAheadLog::checkpoint(storePath);
}
