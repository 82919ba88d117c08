#include "navigation/NavigationState.h"
#include "store/AppEvents.h"
#include "support/StoreFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

EntryListDTORef row(const QUuid& uuid, qint64 rowid, const QString& title = QStringLiteral("t")) {
    auto dto = std::make_shared<EntryListDTO>();
    dto->id = {EntityKind::JournalEntry, rowid};
    dto->uuid = uuid;
    dto->title = title;
    return dto;
}

struct Spies {
    explicit Spies(NavigationState& s)
        : cache(&s, &NavigationState::journalDTOCacheChanged),
          index(&s, &NavigationState::entryIndexChanged) {}
    QSignalSpy cache;
    QSignalSpy index;
};

} // namespace

TEST(NavigationState, StartsEmpty) {
    NavigationState state;
    EXPECT_FALSE(state.selectedEntryID());
    EXPECT_EQ(state.viewMode(), MainViewMode::list);
    EXPECT_FALSE(state.isTrashSelected());
    EXPECT_FALSE(state.isThisDayInHistorySelected());
    EXPECT_FALSE(state.isMoodDotReviewSelected());
    EXPECT_FALSE(state.isShowingFortunix());
    EXPECT_FALSE(state.auditFilter());
    EXPECT_TRUE(state.journalDTOCache().isEmpty());
    EXPECT_FALSE(state.indexedEntry(QUuid::createUuid()));
}

TEST(NavigationState, AnnouncesOnlyRealChanges) {
    NavigationState state;
    QSignalSpy selected(&state, &NavigationState::selectedEntryIDChanged);
    QSignalSpy audit(&state, &NavigationState::auditFilterChanged);
    QSignalSpy trash(&state, &NavigationState::isTrashSelectedChanged);
    QSignalSpy mode(&state, &NavigationState::viewModeChanged);
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();

    state.setSelectedEntryID(std::nullopt); // none → none
    state.setAuditFilter(std::nullopt);
    state.setIsTrashSelected(false);
    state.setViewMode(MainViewMode::list);
    EXPECT_EQ(selected.count() + audit.count() + trash.count() + mode.count(), 0);

    state.setSelectedEntryID(a); // none → id
    state.setSelectedEntryID(a); // same id
    state.setSelectedEntryID(b); // another id
    state.setSelectedEntryID(std::nullopt);
    EXPECT_EQ(selected.count(), 3);

    state.setAuditFilter(AuditFilterType::noTags);
    state.setAuditFilter(AuditFilterType::noTags);
    state.setAuditFilter(AuditFilterType::noText);
    EXPECT_EQ(audit.count(), 2);

    state.setIsTrashSelected(true);
    state.setIsTrashSelected(true);
    state.setViewMode(MainViewMode::map);
    EXPECT_EQ(trash.count(), 1);
    EXPECT_EQ(mode.count(), 1);
    EXPECT_TRUE(state.isTrashSelected());
    EXPECT_EQ(state.viewMode(), MainViewMode::map);
}

TEST(NavigationState, EqualCacheIsStoredSilentlyAndIndexStillMatches) {
    NavigationState state;
    const QUuid journal = QUuid::createUuid(), e1 = QUuid::createUuid(), e2 = QUuid::createUuid();
    state.setJournalRows(journal, {row(e1, 1), row(e2, 2)});
    Spies spies(state);

    // Equal rows in new objects, one with another record id (ids take no part in row equality):
    // nobody is told, but the index follows the stored rows.
    NavigationState::JournalDTOCache equal;
    equal.insert(journal, {row(e1, 1), row(e2, 7)});
    state.setJournalDTOCache(equal);
    EXPECT_EQ(spies.cache.count(), 0);
    EXPECT_EQ(state.indexedEntry(e2)->rowid, 7);
    EXPECT_EQ(spies.index.count(), 1);

    // A changed title is a change.
    equal[journal][0] = row(e1, 1, QStringLiteral("other"));
    state.setJournalDTOCache(equal);
    EXPECT_EQ(spies.cache.count(), 1);
}

TEST(NavigationState, RemovingRowsUpdatesIndexAndAlwaysNotifiesCache) {
    NavigationState state;
    const QUuid j1 = QUuid::createUuid(), j2 = QUuid::createUuid();
    const QUuid only1 = QUuid::createUuid(), shared = QUuid::createUuid(), only2 = QUuid::createUuid();
    state.setJournalRows(j1, {row(only1, 1), row(shared, 2)});
    state.setJournalRows(j2, {row(shared, 2), row(only2, 3)});
    ASSERT_TRUE(state.indexedEntry(only1) && state.indexedEntry(shared) && state.indexedEntry(only2));
    Spies spies(state);

    state.removeJournalRows(j1);
    EXPECT_EQ(spies.cache.count(), 1);
    EXPECT_EQ(spies.index.count(), 1);
    EXPECT_FALSE(state.indexedEntry(only1));
    EXPECT_TRUE(state.indexedEntry(shared)); // still held by the other journal
    EXPECT_TRUE(state.indexedEntry(only2));

    // A journal that was never cached: the cache's observers hear of it, the index's do not.
    state.removeJournalRows(QUuid::createUuid());
    EXPECT_EQ(spies.cache.count(), 2);
    EXPECT_EQ(spies.index.count(), 1);

    // An empty list adds a key and nothing to the index.
    const QUuid empty = QUuid::createUuid();
    state.setJournalRows(empty, {});
    EXPECT_EQ(spies.cache.count(), 3);
    EXPECT_EQ(spies.index.count(), 1);
    EXPECT_TRUE(state.journalRows(empty).has_value());
    EXPECT_EQ(state.journalEntryIndex(empty)->size(), 0);

    // Several journals at once (a batch of changes): announced once; none at all, not at all.
    state.removeJournalRows(QSet<QUuid>{j2, empty});
    EXPECT_EQ(spies.cache.count(), 4);
    EXPECT_EQ(spies.index.count(), 2);
    EXPECT_FALSE(state.journalRows(j2) || state.journalRows(empty));
    EXPECT_FALSE(state.indexedEntry(shared) || state.indexedEntry(only2));
    state.removeJournalRows(QSet<QUuid>{});
    EXPECT_EQ(spies.cache.count(), 4);
}

TEST(NavigationState, IndexHasOneKeyPerDistinctEntryAndIsConsistentWhenAnnounced) {
    NavigationState state;
    const QUuid j = QUuid::createUuid(), a = QUuid::createUuid(), b = QUuid::createUuid();
    // Observers read the index while the cache change is announced: it already matches.
    int seenIndexSize = -1;
    QObject::connect(&state, &NavigationState::journalDTOCacheChanged, &state,
                     [&] { seenIndexSize = int(state.journalEntryIndex(j)->size()); });
    state.setJournalRows(j, {row(a, 1), row(b, 2), row(a, 5)});
    EXPECT_EQ(seenIndexSize, 2);
    EXPECT_EQ(state.indexedEntry(a)->rowid, 5); // the later row wins
    EXPECT_EQ(state.indexedEntry(b)->rowid, 2);
}

TEST(NavigationState, OneEntryChangeUpdatesTheIndexForThatEntryAlone) {
    NavigationState state;
    const QUuid j1 = QUuid::createUuid(), j2 = QUuid::createUuid();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), shared = QUuid::createUuid();
    state.setJournalRows(j1, {row(a, 1), row(shared, 3)});
    state.setJournalRows(j2, {row(shared, 3), row(b, 2)});
    Spies spies(state);

    // A replaced row: its record follows; the cache is announced once.
    const EntryListDTORef a2 = row(a, 11);
    state.setJournalRows(j1, {a2, row(shared, 3)}, a, a2);
    EXPECT_EQ(state.indexedEntry(a)->rowid, 11);
    EXPECT_EQ(spies.cache.count(), 1);
    EXPECT_EQ(spies.index.count(), 1);

    // Removed rows leave the journal's index; another journal may still list the entry.
    state.setJournalRows(j1, {a2}, shared, nullptr);
    EXPECT_TRUE(state.indexedEntry(shared));
    EXPECT_FALSE(state.journalEntryIndex(j1)->contains(shared));
    state.setJournalRows(j1, {}, a, nullptr);
    EXPECT_FALSE(state.indexedEntry(a));
    EXPECT_EQ(spies.index.count(), 3);

    // Written again with the same rows: announced, the index unchanged.
    state.setJournalRows(j2, *state.journalRows(j2), QUuid::createUuid(), nullptr);
    EXPECT_EQ(spies.cache.count(), 4);
    EXPECT_EQ(spies.index.count(), 3);

    // A journal not cached before is indexed whole, also from an index made elsewhere.
    const QUuid j3 = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
    state.setJournalRows(j3, {row(c, 5), row(d, 6)}, c, row(c, 5));
    EXPECT_EQ(state.indexedEntry(d)->rowid, 6);
    const QUuid j4 = QUuid::createUuid(), e = QUuid::createUuid();
    state.setJournalRows(j4, {row(e, 7)}, NavigationState::EntryIndex{{e, {EntityKind::JournalEntry, 7}}});
    EXPECT_EQ(state.indexedEntry(e)->rowid, 7);
}

TEST(NavigationEnums, RawValuesAndCaseLists) {
    EXPECT_EQ(Column2ViewModeRaw::fromRawValue(QStringLiteral("Calendar")), Column2ViewMode::calendar);
    EXPECT_EQ(Column2ViewModeRaw::fromRawValue(QStringLiteral("calendar")), std::nullopt);
    EXPECT_EQ(Column2ViewModeRaw::fromRawValue(QString()), std::nullopt);
    EXPECT_EQ(Column2ViewModeRaw::fromRawValue(QStringLiteral("List ")), std::nullopt);
    EXPECT_EQ(AuditFilterTypeRaw::fromRawValue(QStringLiteral("Conflicted Copies")),
              AuditFilterType::conflicted);
    EXPECT_EQ(
        Column2ViewModeRaw::allCases(),
        (QList<Column2ViewMode>{Column2ViewMode::list, Column2ViewMode::calendar, Column2ViewMode::media}));
    QStringList raws;
    for (AuditFilterType f : AuditFilterTypeRaw::allCases())
        raws << AuditFilterTypeRaw::id(f);
    EXPECT_EQ(raws, (QStringList{"No Media", "No Tags", "No Text", "No Mood", "Conflicted Copies"}));
    for (Column2ViewMode m : Column2ViewModeRaw::allCases())
        EXPECT_EQ(Column2ViewModeRaw::fromRawValue(Column2ViewModeRaw::rawValue(m)), m);
}

TEST(EntryListDTO, EqualityIgnoresIdentityAndThumbnailNameButNotVisibleFields) {
    EntryListDTO a;
    a.uuid = QUuid::createUuid();
    a.id = {EntityKind::JournalEntry, 1};
    a.title = QStringLiteral("Title");
    a.tagNames = {QStringLiteral("x"), QStringLiteral("y")};
    a.attachmentFilename = QStringLiteral("a.jpeg");
    EntryListDTO b = a;
    b.id = {EntityKind::JournalEntry, 2};
    b.attachmentFilename = QStringLiteral("b.jpeg");
    b.attachmentTypeRaw = QStringLiteral("video");
    EXPECT_EQ(a, b);

    const std::function<void(EntryListDTO&)> edits[] = {
        [](EntryListDTO& d) {
            d.tagNames = {QStringLiteral("y"), QStringLiteral("x")};
        },
        [](EntryListDTO& d) { d.locationName = QString(); }, // present-but-empty differs from absent
        [](EntryListDTO& d) { d.wordCount = 1; },
        [](EntryListDTO& d) { d.attachmentID = QUuid(); },
        [](EntryListDTO& d) { d.creationDate = QDateTime::fromMSecsSinceEpoch(1); },
    };
    for (const auto& edit : edits) {
        EntryListDTO c = a;
        edit(c);
        EXPECT_FALSE(a == c);
    }
}

namespace {

class NavigationStateCacheTest : public StoreFixture {
protected:
    // The journal's cached rows: one row per entry, as an entry column would store them.
    void cache(NavigationState& state, const std::shared_ptr<Journal>& journal,
               const std::vector<std::shared_ptr<JournalEntry>>& entries) {
        EntryListRows rows;
        for (const auto& entry : entries)
            rows.append(row(entry->id(), entry->persistentModelID().rowid, entry->title()));
        state.setJournalRows(journal->id(), rows);
    }
};

} // namespace

TEST_F(NavigationStateCacheTest, ChangesDropTheRowsOfEveryJournalTheyTouchButTheOneAColumnKeeps) {
    auto shown = addJournal(QStringLiteral("Shown"));
    auto earlier = addJournal(QStringLiteral("Earlier"), 1);
    auto other = addJournal(QStringLiteral("Other"), 2);
    auto inShown = addEntry(shown, QStringLiteral("in shown"));
    auto inEarlier = addEntry(earlier, QStringLiteral("in earlier"));
    auto moving = addEntry(other, QStringLiteral("moving"));
    context().save();
    NavigationState state;
    cache(state, shown, {inShown});
    cache(state, earlier, {inEarlier});
    cache(state, other, {moving});
    state.keepJournalRowsCurrent(shown->id());

    // A place and weather fill of an entry of a journal shown earlier.
    inEarlier->setLocationName(QStringLiteral("Lisbon"));
    context().save();
    AppEvents::postJournalEntryUpdated(inEarlier);
    EXPECT_FALSE(state.journalRows(earlier->id())) << "read afresh at its next visit";
    EXPECT_TRUE(state.journalRows(shown->id()));
    EXPECT_TRUE(state.journalRows(other->id()));

    // An entry moved into the shown journal: the journal it left drops its rows; the shown one
    // is the column's to patch.
    moving->setJournal(shown);
    context().save();
    AppEvents::postJournalEntryUpdated(moving);
    EXPECT_FALSE(state.journalRows(other->id()));
    EXPECT_TRUE(state.journalRows(shown->id()));
    EXPECT_FALSE(state.indexedEntry(moving->id()));

    // Once no column keeps it, a change of one of its entries drops it too.
    state.stopKeepingJournalRowsCurrent(shown->id());
    AppEvents::postJournalEntryUpdated(inShown);
    EXPECT_FALSE(state.journalRows(shown->id()));

    // A change of many entries (an import, a sync) drops every journal's rows.
    cache(state, shown, {inShown});
    cache(state, earlier, {inEarlier});
    state.keepJournalRowsCurrent(shown->id());
    QSignalSpy index(&state, &NavigationState::entryIndexChanged);
    AppEvents::postJournalEntryUpdated();
    EXPECT_TRUE(state.journalDTOCache().isEmpty());
    EXPECT_FALSE(state.indexedEntry(inShown->id()));
    EXPECT_EQ(index.count(), 1);
}
