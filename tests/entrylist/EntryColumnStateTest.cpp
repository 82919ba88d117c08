#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryFilter.h"
#include "entrylist/EntryRowBuilder.h"
#include "markdown/PreviewSnippet.h"
#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/DelayTimer.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"
#include "window/WidgetTestHelpers.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <utility>

using namespace WidgetTestHelpers;

namespace {

class EntryColumnStateTest : public StoreFixture {
protected:
    void TearDown() override {
        state.reset();
        settle();
        StoreFixture::TearDown();
    }

    EntryColumnState& makeState() {
        state = std::make_unique<EntryColumnState>(&nav, context());
        state->setCalendarTimeZone(QTimeZone::utc());
        state->setRowFetcher([this](const std::shared_ptr<ModelContainer>& c, const QUuid& id) {
            ++fetches;
            return EntryRowBuilder::fetchEntryDTOs(c, id);
        });
        return *state;
    }
    // Reads rows as the program does, but holds back each whole read of the journal `held` until
    // `release` gives way.
    void holdReadsOf(const std::shared_ptr<Journal>& held, QSemaphore& release) {
        state->setRowFetcher(
            [&release, heldID = held->id()](const std::shared_ptr<ModelContainer>& c, const QUuid& id) {
                auto rows = EntryRowBuilder::fetchEntryDTOs(c, id);
                if (id == heldID)
                    release.acquire();
                return rows;
            });
    }
    // Shows the journal and waits for its first pass.
    void show(const std::shared_ptr<Journal>& journal) {
        context().save();
        state->setActiveJournal(journal);
        ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
        settle();
    }
    std::shared_ptr<JournalEntry> entry(const std::shared_ptr<Journal>& journal, const QString& title,
                                        const QDateTime& date, const QString& body = QString()) {
        return addEntry(journal, title, body, date);
    }
    QStringList shownTitles() const {
        QStringList out;
        for (const MonthSectionDTO& section : state->groupedDTOs()) {
            out << section.date.toString(QStringLiteral("yyyy-MM"));
            for (const auto& r : section.dtos)
                out << r->title;
        }
        return out;
    }
    QStringList titlesAsRead(const std::shared_ptr<Journal>& journal) {
        QStringList out;
        for (const auto& r :
             EntryRowBuilder::fetchEntryDTOs(context().container().shared_from_this(), journal->id()).rows)
            out << r->title;
        return out;
    }
    QStringList allTitles() const {
        QStringList out;
        for (const auto& r : state->allDTOs())
            out << r->title;
        return out;
    }
    // Saves, announces the entry, and lets any pass publish.
    void announce(const std::shared_ptr<JournalEntry>& changed) {
        context().save();
        AppEvents::postJournalEntryUpdated(changed);
        settle();
    }
    // The months, the table's rows and the media grid are those a filtering pass over the rows
    // makes, and no pass was started for it. (The table's rows keep the earlier model of a row
    // replaced in place, `patchedInPlace`: the table is told of those one by one.)
    void expectPlacedAsAPassPlacesThem(int passesBefore, const QSet<QUuid>& patchedInPlace = {}) {
        EXPECT_EQ(state->filterPassCount(), passesBefore);
        const EntryFilter::Result pass = EntryFilter::filterAndGroup(
            state->allDTOs(), state->searchText(),
            state->selectedTagFilter() ? std::optional(state->selectedTagFilter()->name()) : std::nullopt,
            state->calendarTimeZone());
        EXPECT_EQ(state->groupedDTOs(), pass.sections);
        EXPECT_TRUE(EntryListRowsEquality::sameRows(state->sortedMediaDTOs(), pass.media));
        const auto shown = state->tableRows();
        ASSERT_EQ(shown->items, pass.tableRows->items);
        EXPECT_EQ(std::vector<int>(shown->headerRows.begin(), shown->headerRows.end()),
                  std::vector<int>(pass.tableRows->headerRows.begin(), pass.tableRows->headerRows.end()));
        EXPECT_EQ(shown->headerTitles, pass.tableRows->headerTitles);
        for (const auto& row : state->allDTOs()) {
            EXPECT_EQ(shown->rowOf(row->uuid), pass.tableRows->rowOf(row->uuid)) << row->title.toStdString();
            if (!patchedInPlace.contains(row->uuid)) {
                EXPECT_TRUE(EntryListRowsEquality::sameRow(shown->rowModel(row->uuid),
                                                           pass.tableRows->rowModel(row->uuid)))
                    << row->title.toStdString();
            }
        }
    }
    // Calls `heard` with the name of every signal that tells of a change of the rows: the
    // column's to its views, and the row cache's.
    void onEveryChangeOfTheRows(const std::function<void(const char*)>& heard) {
        const auto relay = [this, heard](auto signal, const char* name) {
            QObject::connect(state.get(), signal, state.get(), [heard, name] { heard(name); });
        };
        relay(&EntryColumnState::allDTOsChanged, "allDTOs");
        relay(&EntryColumnState::groupedDTOsChanged, "months");
        relay(&EntryColumnState::groupedRowReplaced, "replaced");
        relay(&EntryColumnState::sortedMediaDTOsChanged, "grid");
        QObject::connect(&nav, &NavigationState::journalDTOCacheChanged, state.get(),
                         [heard] { heard("cache"); });
    }
    static QDateTime day(int month, int dayOfMonth, int hour = 12) {
        return QDateTime(QDate(2024, month, dayOfMonth), QTime(hour, 0), Qt::UTC);
    }

    NavigationState nav;
    std::unique_ptr<EntryColumnState> state;
    std::atomic<int> fetches{0};
};

} // namespace

TEST_F(EntryColumnStateTest, LoadsFromTheStoreOnceThenFromTheCache) {
    auto journal = addJournal();
    auto other = addJournal(QStringLiteral("Other"), 1);
    entry(journal, QStringLiteral("April"), day(4, 2));
    entry(journal, QStringLiteral("March"), day(3, 30));
    auto trashed = entry(journal, QStringLiteral("Trashed"), day(4, 2));
    trashed->setTrashedDate(day(4, 3));
    entry(other, QStringLiteral("Elsewhere"), day(4, 2));
    makeState();
    EXPECT_TRUE(state->isLoading()); // a new column shows the indicator until its first pass
    show(journal);
    EXPECT_EQ(shownTitles(), (QStringList{"2024-04", "April", "2024-03", "March"}));
    EXPECT_EQ(fetches, 1);
    ASSERT_TRUE(nav.journalRows(journal->id()));
    EXPECT_EQ(nav.journalRows(journal->id())->size(), 2);
    EXPECT_EQ(nav.indexedEntry(state->allDTOs().front()->uuid), state->allDTOs().front()->id);

    // Another journal, then back: the second visit is a cache hit without the indicator.
    show(other);
    EXPECT_EQ(allTitles(), QStringList{"Elsewhere"});
    QSignalSpy loading(state.get(), &EntryColumnState::isLoadingChanged);
    state->setActiveJournal(journal);
    ASSERT_TRUE(waitUntil([&] { return state->groupedDTOs().size() == 2; }));
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(fetches, 2);
}

TEST_F(EntryColumnStateTest, AnEmptyJournalEndsLoadingWithEmptyLists) {
    auto journal = addJournal();
    makeState();
    show(journal);
    EXPECT_TRUE(state->allDTOs().isEmpty());
    EXPECT_TRUE(state->groupedDTOs().isEmpty());
    EXPECT_TRUE(state->sortedMediaDTOs().isEmpty());
    EXPECT_TRUE(nav.journalRows(journal->id()));
}

TEST_F(EntryColumnStateTest, ALoadOvertakenByAJournalSwitchWritesNothing) {
    auto slow = addJournal(QStringLiteral("Slow"));
    auto quick = addJournal(QStringLiteral("Quick"), 1);
    entry(slow, QStringLiteral("slow row"), day(1, 1));
    entry(quick, QStringLiteral("quick row"), day(1, 2));
    context().save();
    makeState();
    QSemaphore release, newestRelease;
    // Two reads are held at once here, and the quick journal's reads need a thread beside them:
    // on a two-core machine the pool has only two.
    QThreadPool* pool = BackgroundWork::pool();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(std::max(threads, 4));
    bool released = false;
    const auto releaseReads = [&] {
        if (std::exchange(released, true))
            return;
        newestRelease.release();
        release.release();
    };
    const auto restore = qScopeGuard([&] {
        releaseReads();
        settle();
        pool->setMaxThreadCount(threads);
    });
    holdReadsOf(slow, release);
    // Its newest rows, read first on their own, come late too.
    state->setFirstPageFetcher(
        [&, slowID = slow->id()](const std::shared_ptr<ModelContainer>& c, const QUuid& id, int count) {
            auto rows = EntryRowBuilder::fetchNewestEntryDTOs(c, id, count);
            if (id == slowID)
                newestRelease.acquire();
            return rows;
        });
    state->setActiveJournal(slow);
    state->setActiveJournal(quick);
    ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
    releaseReads();
    settle();
    EXPECT_EQ(allTitles(), QStringList{"quick row"});
    EXPECT_EQ(shownTitles(), (QStringList{"2024-01", "quick row"}));
    EXPECT_FALSE(state->showsFirstPage());
    EXPECT_FALSE(nav.journalRows(slow->id())); // the next visit reads afresh
}

TEST_F(EntryColumnStateTest, AFailedReadIsNotCachedAndIsTriedAgain) {
    auto journal = addJournal();
    entry(journal, QStringLiteral("kept"), day(1, 1));
    context().save();
    makeState();
    bool fail = true;
    state->setRowFetcher([&](const std::shared_ptr<ModelContainer>& c, const QUuid& id) {
        ++fetches;
        if (fail) {
            EntryRowBuilder::JournalRows failed;
            failed.failure = QStringLiteral("disk I/O error");
            return failed;
        }
        return EntryRowBuilder::fetchEntryDTOs(c, id);
    });
    show(journal);
    EXPECT_TRUE(state->allDTOs().isEmpty());
    EXPECT_FALSE(nav.journalRows(journal->id()));
    fail = false;
    state->setActiveJournal(nullptr);
    show(journal);
    EXPECT_EQ(allTitles(), QStringList{"kept"});
    EXPECT_EQ(fetches, 2);
}

TEST_F(EntryColumnStateTest, AChangedTitleIsPatchedInPlaceWithoutAPass) {
    auto journal = addJournal();
    auto a = entry(journal, QStringLiteral("A"), day(2, 3));
    addAttachment(a, QStringLiteral("a.jpg"));
    auto b = entry(journal, QStringLiteral("B"), day(2, 2));
    makeState();
    show(journal);
    QSignalSpy patched(state.get(), &EntryColumnState::groupedRowReplaced);
    const int passes = state->filterPassCount();
    a->setTitle(QStringLiteral("A2"));
    announce(a);
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "A2", "B"}));
    EXPECT_EQ(allTitles(), (QStringList{"A2", "B"}));
    EXPECT_EQ(state->filterPassCount(), passes);
    EXPECT_EQ(patched.count(), 1);
    ASSERT_EQ(state->sortedMediaDTOs().size(), 1); // the grid shows the new row in its place
    EXPECT_EQ(state->sortedMediaDTOs().value(0)->title, QStringLiteral("A2"));
    EXPECT_EQ(nav.journalRows(journal->id())->value(0)->title, QStringLiteral("A2"));
}

// Two announcements in a row, a new entry then a changed one (the editor saving an entry and a
// conflicted copy of it): the change lands although the pass the new row started was still
// running on the rows before it.
TEST_F(EntryColumnStateTest, AChangeAnnouncedWhileAPassRunsIsNotLostToIt) {
    auto journal = addJournal();
    auto a = entry(journal, QStringLiteral("A"), day(2, 3));
    makeState();
    show(journal);
    auto copy = entry(journal, QStringLiteral("A (Conflicted Copy)"), day(2, 3));
    a->setTitle(QStringLiteral("A2"));
    context().save();
    AppEvents::postJournalEntryUpdated(copy);
    AppEvents::postJournalEntryUpdated(a);
    settle();
    // The copy, stored later, first: as a read of the store after a restart lists them.
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "A (Conflicted Copy)", "A2"}));
    EXPECT_EQ(allTitles(), titlesAsRead(journal));
}

TEST_F(EntryColumnStateTest, AChangeTheRowDoesNotShowChangesNothing) {
    auto journal = addJournal();
    auto a = entry(journal, QStringLiteral("A"), day(2, 3));
    auto photo = addAttachment(a, QStringLiteral("a.jpg"));
    makeState();
    show(journal);
    QSignalSpy cache(&nav, &NavigationState::journalDTOCacheChanged);
    const int passes = state->filterPassCount();
    a->setMood(Mood::good);
    a->setIsStarred(true);
    a->setLatitude(1.5);
    photo->setFilename(QStringLiteral("renamed.jpg")); // the thumbnail's file name takes no part
    announce(a);
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(state->filterPassCount(), passes);
}

TEST_F(EntryColumnStateTest, ANewDateMovesTheRowToItsMonth) {
    auto journal = addJournal();
    auto a = entry(journal, QStringLiteral("A"), day(3, 3));
    entry(journal, QStringLiteral("B"), day(2, 2));
    makeState();
    show(journal);
    a->setCreationDate(day(1, 15));
    announce(a);
    EXPECT_EQ(allTitles(), (QStringList{"B", "A"}));
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "B", "2024-01", "A"}));
}

TEST_F(EntryColumnStateTest, RowsLeaveForTheTrashAnotherJournalOrNoJournal) {
    auto journal = addJournal();
    auto other = addJournal(QStringLiteral("Other"), 1);
    auto trashed = entry(journal, QStringLiteral("trashed"), day(3, 1));
    addAttachment(trashed, QStringLiteral("t.jpg"));
    auto moved = entry(journal, QStringLiteral("moved"), day(2, 2));
    auto orphan = entry(journal, QStringLiteral("orphan"), day(2, 1));
    entry(journal, QStringLiteral("stays"), day(1, 1));
    makeState();
    show(journal);
    nav.setSelectedEntryID(trashed->id());

    trashed->setTrashedDate(day(3, 2));
    announce(trashed);
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "moved", "orphan", "2024-01", "stays"}));
    EXPECT_TRUE(state->sortedMediaDTOs().isEmpty()); // the grid drops it at once, with no pass
    EXPECT_EQ(nav.selectedEntryID(), trashed->id()); // not this column's business

    moved->setJournal(other);
    announce(moved);
    orphan->setJournal(nullptr);
    announce(orphan);
    EXPECT_EQ(shownTitles(), (QStringList{"2024-01", "stays"}));
    EXPECT_EQ(allTitles(), QStringList{"stays"});
    EXPECT_EQ(nav.journalRows(journal->id())->size(), 1);
    EXPECT_FALSE(nav.indexedEntry(moved->id()));
}

TEST_F(EntryColumnStateTest, EntriesArriveFromOtherJournalsAndChangesElsewhereLeaveTheRows) {
    auto journal = addJournal();
    auto other = addJournal(QStringLiteral("Other"), 1);
    entry(journal, QStringLiteral("here"), day(2, 1));
    auto visitor = entry(other, QStringLiteral("visitor"), day(3, 1));
    makeState();
    show(journal);
    QSignalSpy cache(&nav, &NavigationState::journalDTOCacheChanged);
    visitor->setTitle(QStringLiteral("still elsewhere"));
    announce(visitor);
    EXPECT_EQ(allTitles(), QStringList{"here"});
    EXPECT_EQ(cache.count(), 1); // written again with the same rows

    visitor->setJournal(journal);
    announce(visitor);
    EXPECT_EQ(shownTitles(), (QStringList{"2024-03", "still elsewhere", "2024-02", "here"}));
    EXPECT_EQ(nav.indexedEntry(visitor->id()), visitor->persistentModelID());
}

TEST_F(EntryColumnStateTest, AHiddenRowIsUpdatedAndFilteredAgain) {
    auto journal = addJournal();
    auto a = entry(journal, QStringLiteral("apple"), day(2, 3));
    auto b = entry(journal, QStringLiteral("banana"), day(2, 2));
    makeState();
    show(journal);
    state->setSearchText(QStringLiteral("apple"));
    ASSERT_TRUE(waitUntil([&] { return state->groupedDTOs().value(0).dtos.size() == 1; }));

    // Still shown although it no longer matches: patched in place until the next pass.
    a->setTitle(QStringLiteral("cherry"));
    announce(a);
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "cherry"}));

    // Hidden, now matching: its month is placed again at once, as a pass would place it.
    const int passes = state->filterPassCount();
    b->setTitle(QStringLiteral("apple pie"));
    announce(b);
    EXPECT_EQ(state->filterPassCount(), passes);
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "apple pie"}));
}

// A row keeps only the start of a long body's snippet, yet the search finds words anywhere in it,
// also after the body changed beyond that start alone (the row is no longer equal to the old one).
TEST_F(EntryColumnStateTest, WordsBeyondTheShownSnippetAreFoundAlsoAfterAChange) {
    auto journal = addJournal();
    const QString start = QStringLiteral("Morning light on the river. ").repeated(20); // 560 characters
    auto a =
        entry(journal, QStringLiteral("long day"), day(2, 3), start + QStringLiteral("An otter swam by."));
    entry(journal, QStringLiteral("short day"), day(2, 2), QStringLiteral("Nothing much."));
    makeState();
    show(journal);
    const EntryListDTORef row = state->rowOf(a->id());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->previewSnippet(),
              makePreviewSnippet(a->bodyText()).left(EntryListDTO::shownSnippetLength));
    EXPECT_TRUE(row->snippetContinues);
    ManualTimers timers;
    const auto search = [&](const QString& text) {
        state->setSearchText(text);
        timers.advance(EntryColumnState::searchDebounceMs);
        settle();
        return shownTitles();
    };
    EXPECT_EQ(search(QStringLiteral("OTTER")), (QStringList{"2024-02", "long day"}));
    EXPECT_EQ(search(QStringLiteral("heron")), QStringList());

    const int passes = state->filterPassCount();
    a->setBodyText(start + QStringLiteral("A heron stood still."));
    announce(a);
    EXPECT_NE(state->rowOf(a->id()), row);
    EXPECT_EQ(state->rowOf(a->id())->previewSnippet(), row->previewSnippet());
    EXPECT_EQ(state->filterPassCount(), passes); // hidden by the search: its month placed again
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "long day"}));
    EXPECT_EQ(search(QStringLiteral("otter")), QStringList());
}

TEST_F(EntryColumnStateTest, ABulkChangeReloadsWithTheOldRowsOnScreen) {
    auto journal = addJournal();
    entry(journal, QStringLiteral("old"), day(2, 3));
    makeState();
    show(journal);
    // Written on another connection, as a sync would.
    {
        ModelContext writer(container);
        auto j = writer.model<Journal>(journal->persistentModelID());
        writer.insert(JournalEntry::make(QStringLiteral("synced"), QString(), day(2, 4), std::nullopt, j));
        writer.save();
    }
    QSignalSpy loading(state.get(), &EntryColumnState::isLoadingChanged);
    AppEvents::postJournalEntryUpdated(nullptr);
    EXPECT_FALSE(nav.journalRows(journal->id()));
    EXPECT_EQ(allTitles(), QStringList{"old"});
    ASSERT_TRUE(waitUntil([&] { return state->allDTOs().size() == 2; }));
    settle();
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "synced", "old"}));
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(nav.journalRows(journal->id())->size(), 2);
}

// A phone's sync that changes one entry of the journal on screen and adds another patches those
// rows, as any change of known entries does: the journal is not read again.
TEST_F(EntryColumnStateTest, ASyncPatchesTheRowsItChangedWithoutAReread) {
    auto journal = addJournal();
    auto changed = entry(journal, QStringLiteral("before"), day(2, 3));
    entry(journal, QStringLiteral("untouched"), day(2, 1));
    makeState();
    show(journal);
    ASSERT_EQ(fetches, 1);
    SyncPayload payload;
    payload.serverTimestamp = QDateTime::currentDateTimeUtc();
    SyncEntryDTO record = SyncManager::makeEntryDTO(*changed);
    record.title = QStringLiteral("after");
    record.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(60);
    payload.entries.append(record);
    SyncEntryDTO added;
    added.id = QUuid::createUuid();
    added.title = QStringLiteral("from the phone");
    added.creationDate = day(2, 5);
    added.journalID = journal->id();
    payload.entries.append(added);
    QSignalSpy loading(state.get(), &EntryColumnState::isLoadingChanged);
    SyncManager::shared().applyPayload(payload, context());
    settle();
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "from the phone", "after", "untouched"}));
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(loading.count(), 0);
    ASSERT_TRUE(nav.journalRows(journal->id()));
    EXPECT_EQ(nav.journalRows(journal->id())->size(), 3);
}

// Every way a row comes into the shown journal, or moves in it, shows in the turn of its
// announcement, placed as a pass would place it: no pass runs for it, so no frame shows the list
// behind the sidebar and the page. Then the same with a search and with a tag filter, which
// rows pass or not.
TEST_F(EntryColumnStateTest, RowsPutInOrMovedShowInTheTurnOfTheirAnnouncement) {
    auto journal = addJournal();
    auto other = addJournal(QStringLiteral("Other"), 1);
    auto tag = Tag::findOrCreate(context(), QStringLiteral("walks"));
    entry(journal, QStringLiteral("river walk"), day(3, 10));
    auto march = entry(journal, QStringLiteral("March"), day(3, 5));
    addAttachment(march, QStringLiteral("m.jpg"));
    auto movesLater = entry(journal, QStringLiteral("moves to May"), day(2, 20));
    auto movesWithin = entry(journal, QStringLiteral("moves within February"), day(2, 12));
    auto getsPhoto = entry(journal, QStringLiteral("gets a photo"), day(2, 8));
    entry(journal, QStringLiteral("January"), day(1, 30));
    auto visitor = entry(other, QStringLiteral("visitor walk"), day(2, 14));
    auto walker = entry(other, QStringLiteral("tagged walk"), day(4, 2));
    walker->addTag(tag);
    auto trashed = entry(journal, QStringLiteral("restored walk"), day(1, 3));
    trashed->setTrashedDate(day(6, 1));
    auto hidden = entry(journal, QStringLiteral("hidden"), day(3, 1));
    std::vector<std::shared_ptr<JournalEntry>> photos; // in the other journal, a photo each
    for (int i = 0; i < 12; ++i) {
        photos.push_back(entry(other, QStringLiteral("photo %1").arg(i), day(1 + i % 5, 1 + i)));
        addAttachment(photos.back(), QStringLiteral("p%1.jpg").arg(i));
    }
    makeState();
    state->setAllTags({tag});
    show(journal);
    ASSERT_TRUE(state->tableRows());

    const auto syncIn = [&](const QList<std::pair<QString, QDateTime>>& added,
                            const std::shared_ptr<JournalEntry>& toTrash = nullptr) {
        SyncPayload payload;
        payload.serverTimestamp = QDateTime::currentDateTimeUtc();
        for (const auto& [title, date] : added) {
            SyncEntryDTO record;
            record.id = QUuid::createUuid();
            record.title = title;
            record.creationDate = date;
            record.journalID = journal->id();
            payload.entries.append(record);
        }
        if (toTrash) {
            SyncEntryDTO record = SyncManager::makeEntryDTO(*toTrash);
            record.trashedDate = QDateTime::currentDateTimeUtc();
            record.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(60);
            payload.entries.append(record);
        }
        SyncManager::shared().applyPayload(payload, context());
    };
    const auto change = [&](const std::shared_ptr<JournalEntry>& changed, const std::function<void()>& edit) {
        edit();
        context().save();
        AppEvents::postJournalEntryUpdated(changed);
    };
    const struct {
        const char* what;
        std::function<void()> act;
        const char* shows; // a title the list shows afterwards
    } cases[] = {
        {"a sync brings entries, one in a new month, one at a date a row has",
         [&] {
             syncIn(
                 {{QStringLiteral("from the phone"), day(7, 4)}, {QStringLiteral("same date"), day(3, 5)}});
         },
         "same date"},
        {"a sync brings entries of one date, one of them a row's too",
         [&] {
             syncIn({{QStringLiteral("twin one"), day(6, 6)},
                     {QStringLiteral("twin two"), day(6, 6)},
                     {QStringLiteral("third of a date"), day(3, 5)}});
         },
         "twin two"},
        {"a sync brings an entry and trashes another",
         [&] {
             syncIn({{QStringLiteral("synced in February"), day(2, 1)}}, getsPhoto);
         },
         "synced in February"},
        {"an entry moved in from another journal",
         [&] { change(visitor, [&] { visitor->setJournal(journal); }); }, "visitor walk"},
        {"an entry restored from the trash",
         [&] { change(trashed, [&] { trashed->setTrashedDate(std::nullopt); }); }, "restored walk"},
        {"an entry moved to another month",
         [&] { change(movesLater, [&] { movesLater->setCreationDate(day(5, 9)); }); }, "moves to May"},
        {"an entry moved within its month",
         [&] { change(movesWithin, [&] { movesWithin->setCreationDate(day(2, 2)); }); },
         "moves within February"},
        {"an entry given its first photo",
         [&] { change(movesWithin, [&] { addAttachment(movesWithin, QStringLiteral("p.jpg")); }); },
         "moves within February"},
        {"an entry moved to a date of rows stored after it",
         [&] { change(movesWithin, [&] { movesWithin->setCreationDate(day(6, 6)); }); },
         "moves within February"},
        {"a bulk job moves entries with photos in, at many dates",
         [&] {
             for (const auto& photo : photos)
                 photo->setJournal(journal);
             context().save();
             AppEvents::postJournalEntriesUpdated(photos);
         },
         "photo 11"},
        {"a new entry", [&] { state->createNewEntry(); }, nullptr},
    };
    QSet<QUuid> patched;
    QObject::connect(state.get(), &EntryColumnState::groupedRowReplaced, state.get(),
                     [&patched](const EntryListDTORef& row) { patched.insert(row->uuid); });
    const auto runCases = [&](const auto& table) {
        for (const auto& one : table) {
            SCOPED_TRACE(one.what);
            const int passes = state->filterPassCount();
            one.act();
            expectPlacedAsAPassPlacesThem(passes, patched);
            if (one.shows) {
                EXPECT_TRUE(shownTitles().contains(QString::fromUtf8(one.shows)))
                    << shownTitles().join(u',').toStdString();
            }
            settle(); // nothing changes later
            expectPlacedAsAPassPlacesThem(passes, patched);
            // In the order a read of the store gives them (as after a restart), equal dates too.
            EXPECT_EQ(allTitles(), titlesAsRead(journal)) << one.what;
            if (::testing::Test::HasFailure())
                return;
        }
    };
    runCases(cases);
    const QStringList titles = shownTitles();
    // Of rows of an equal date, the later stored first.
    EXPECT_EQ(titles.indexOf(QStringLiteral("twin two")) + 1, titles.indexOf(QStringLiteral("twin one")));
    EXPECT_EQ(titles.indexOf(QStringLiteral("third of a date")) + 1,
              titles.indexOf(QStringLiteral("same date")));
    EXPECT_EQ(state->sortedMediaDTOs().size(), 14);
    EXPECT_EQ(nav.journalRows(journal->id())->size(), state->allDTOs().size());

    // With a search: rows that match show, others not, as a pass would.
    ManualTimers timers;
    state->setSearchText(QStringLiteral("walk"));
    timers.advance(EntryColumnState::searchDebounceMs);
    settle();
    ASSERT_EQ(state->groupedDTOs().size(), 3);
    const struct {
        const char* what;
        std::function<void()> act;
        const char* shows;
    } searched[] = {
        {"a sync brings a matching and another entry",
         [&] {
             syncIn({{QStringLiteral("evening walk"), day(4, 20)}, {QStringLiteral("no match"), day(4, 21)}});
         },
         "evening walk"},
        {"a hidden row now matching",
         [&] { change(hidden, [&] { hidden->setTitle(QStringLiteral("hidden walk")); }); }, "hidden walk"},
        {"an entry moved in that matches", [&] { change(walker, [&] { walker->setJournal(journal); }); },
         "tagged walk"},
    };
    runCases(searched);
    EXPECT_FALSE(shownTitles().contains(QStringLiteral("no match")));

    // With a tag filter.
    state->clearSearch();
    timers.advance(EntryColumnState::searchDebounceMs);
    state->setSelectedTagFilter(tag);
    settle();
    const struct {
        const char* what;
        std::function<void()> act;
        const char* shows;
    } tagged[] = {
        {"a row given the tag", [&] { change(march, [&] { march->addTag(tag); }); }, "March"},
        {"a tagged row moved to another month",
         [&] { change(walker, [&] { walker->setCreationDate(day(8, 8)); }); }, "tagged walk"},
    };
    runCases(tagged);
}

// A sync of many entries is placed on a worker, from a copy of the rows: meanwhile the lists show
// the rows before it; then the rows, the months, the grid, the table's rows and the cache take the
// result in one turn, as a pass would place them (no pass runs for it). A change announced
// meanwhile is applied on top of it.
TEST_F(EntryColumnStateTest, ALargeSyncIsPlacedOnAWorkerAndShownInOneTurn) {
    auto journal = addJournal();
    auto renamed = entry(journal, QStringLiteral("before"), day(3, 10));
    auto trashed = entry(journal, QStringLiteral("trashed by the phone"), day(2, 2));
    addAttachment(entry(journal, QStringLiteral("photo"), day(1, 5)), QStringLiteral("p.jpg"));
    makeState();
    show(journal);
    ASSERT_TRUE(state->tableRows());
    const int passes = state->filterPassCount();
    const QStringList before = allTitles();

    SyncPayload payload;
    payload.serverTimestamp = QDateTime::currentDateTimeUtc();
    const int brought = EntryColumnState::workerChangeEntries + 20;
    for (int i = 0; i < brought; ++i) {
        SyncEntryDTO record;
        record.id = QUuid::createUuid();
        record.title = QStringLiteral("from the phone %1").arg(i);
        record.creationDate = day(1, 1).addSecs(qint64(i) * 7 * 3600); // January to June
        record.journalID = journal->id();
        payload.entries.append(record);
    }
    SyncEntryDTO trash = SyncManager::makeEntryDTO(*trashed);
    trash.trashedDate = QDateTime::currentDateTimeUtc();
    trash.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(60);
    payload.entries.append(trash);

    // Every view and the cache hear of it before the turn that tells them ends.
    bool turnEnded = false;
    bool told = false;
    QStringList heardAfterTheTurn;
    const auto heard = [&](const char* what) {
        if (!told) {
            told = true;
            QMetaObject::invokeMethod(
                state.get(), [&] { turnEnded = true; }, Qt::QueuedConnection);
        }
        if (turnEnded)
            heardAfterTheTurn << QString::fromLatin1(what);
    };
    onEveryChangeOfTheRows(heard);

    SyncManager::shared().applyPayload(payload, context());
    ASSERT_TRUE(state->isApplyingChange());
    EXPECT_EQ(allTitles(), before); // the rows before it, while it is placed
    EXPECT_FALSE(told);
    renamed->setTitle(QStringLiteral("renamed meanwhile"));
    context().save();
    AppEvents::postJournalEntryUpdated(renamed);
    EXPECT_EQ(allTitles(), before);

    ASSERT_TRUE(waitUntil([&] { return !state->isApplyingChange(); }));
    settle();
    EXPECT_TRUE(told);
    EXPECT_TRUE(heardAfterTheTurn.isEmpty()) << heardAfterTheTurn.join(u',').toStdString();
    EXPECT_EQ(allTitles(), titlesAsRead(journal));
    EXPECT_EQ(allTitles().size(), before.size() - 1 + brought);
    EXPECT_TRUE(allTitles().contains(QStringLiteral("renamed meanwhile")));
    EXPECT_FALSE(allTitles().contains(QStringLiteral("trashed by the phone")));
    expectPlacedAsAPassPlacesThem(passes, {renamed->id()});
    ASSERT_TRUE(nav.journalRows(journal->id()));
    EXPECT_TRUE(EntryListRowsEquality::sameRows(*nav.journalRows(journal->id()), state->allDTOs()));
    EXPECT_EQ(nav.indexedEntry(renamed->id()), renamed->persistentModelID());
    EXPECT_FALSE(nav.indexedEntry(trashed->id()));
}

// A sync announced a turn's worth at a time: a second large change announced while the first is
// placed on a worker is placed on top of it before either shows, so the rows, the months and the
// cache never show the first alone, and the views that followed both announcements by themselves
// (the sidebar's numbers) are released once, as the rows show both.
TEST_F(EntryColumnStateTest, ALargeChangeAnnouncedWhileAnotherIsPlacedShowsWithIt) {
    auto journal = addJournal();
    entry(journal, QStringLiteral("read"), day(3, 10));
    makeState();
    show(journal);
    const qsizetype before = state->allDTOs().size();
    const auto payloadOf = [&](const QString& name, int count) {
        SyncPayload payload;
        payload.serverTimestamp = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i) {
            SyncEntryDTO record;
            record.id = QUuid::createUuid();
            record.title = QStringLiteral("%1 %2").arg(name).arg(i);
            record.creationDate = day(1, 1).addSecs(qint64(i) * 5 * 3600);
            record.journalID = journal->id();
            payload.entries.append(record);
        }
        return payload;
    };
    const int first = EntryColumnState::workerChangeEntries + 5;
    const int second = EntryColumnState::workerChangeEntries + 9;
    QList<qsizetype> shownCounts;
    QObject::connect(state.get(), &EntryColumnState::allDTOsChanged, state.get(),
                     [&] { shownCounts << state->allDTOs().size(); });
    int released = 0;
    QObject::connect(&nav, &NavigationState::followedViewsReleased, state.get(), [&] { ++released; });

    SyncManager::shared().applyPayload(payloadOf(QStringLiteral("first"), first), context());
    ASSERT_TRUE(state->isApplyingChange());
    EXPECT_TRUE(nav.areFollowedViewsHeld());
    SyncManager::shared().applyPayload(payloadOf(QStringLiteral("second"), second), context());
    ASSERT_TRUE(waitUntil([&] { return !state->isApplyingChange(); }));
    settle();

    EXPECT_EQ(shownCounts, QList<qsizetype>{before + first + second});
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(nav.areFollowedViewsHeld());
    EXPECT_EQ(allTitles(), titlesAsRead(journal));
    ASSERT_TRUE(nav.journalRows(journal->id()));
    EXPECT_TRUE(EntryListRowsEquality::sameRows(*nav.journalRows(journal->id()), state->allDTOs()));
}

// The zone changed since the months were grouped (the system's, while the program runs): a new
// row is placed by a pass, which groups every month again in the new zone, not beside months of
// the old one.
TEST_F(EntryColumnStateTest, ARowAfterTheZoneChangedIsPlacedByAPassInTheNewZone) {
    auto journal = addJournal();
    auto other = addJournal(QStringLiteral("Other"), 1);
    entry(journal, QStringLiteral("end of February"), QDateTime(QDate(2024, 2, 29), QTime(23, 0), Qt::UTC));
    auto visitor =
        entry(other, QStringLiteral("visitor"), QDateTime(QDate(2024, 2, 29), QTime(22, 0), Qt::UTC));
    makeState();
    show(journal);
    ASSERT_EQ(shownTitles(), (QStringList{"2024-02", "end of February"}));
    state->setCalendarTimeZone(QTimeZone("Pacific/Auckland"));
    const int passes = state->filterPassCount();
    visitor->setJournal(journal);
    announce(visitor);
    expectPlacedAsAPassPlacesThem(passes + 1);
    ASSERT_EQ(state->groupedDTOs().size(), 1);
    EXPECT_EQ(state->groupedDTOs().front().dtos.size(), 2);
}

TEST_F(EntryColumnStateTest, AChangeDuringTheReadIsAppliedToWhatTheReadGives) {
    auto journal = addJournal();
    auto a = entry(journal, QStringLiteral("before"), day(2, 3));
    context().save();
    makeState();
    QSemaphore started, release;
    state->setRowFetcher([&](const std::shared_ptr<ModelContainer>& c, const QUuid& id) {
        auto rows = EntryRowBuilder::fetchEntryDTOs(c, id);
        started.release();
        release.acquire();
        return rows;
    });
    state->setActiveJournal(journal);
    ASSERT_TRUE(waitUntil([&] { return started.tryAcquire(); }));
    a->setTitle(QStringLiteral("after"));
    context().save();
    AppEvents::postJournalEntryUpdated(a); // the read is still under way: nothing to settle
    release.release();
    ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
    settle();
    EXPECT_EQ(allTitles(), QStringList{"after"});
    EXPECT_EQ(nav.journalRows(journal->id())->value(0)->title, QStringLiteral("after"));
}

TEST_F(EntryColumnStateTest, ABulkChangeWhileTheNewestRowsShowIsInTheWholeList) {
    auto journal = addJournal();
    for (int i = 1; i <= 4; ++i)
        entry(journal, QStringLiteral("day %1").arg(i), day(2, i));
    context().save();
    makeState();
    QSemaphore release;
    holdReadsOf(journal, release);
    state->setFirstPageFetcher([](const std::shared_ptr<ModelContainer>& c, const QUuid& id, int) {
        return EntryRowBuilder::fetchNewestEntryDTOs(c, id, 2);
    });
    state->setActiveJournal(journal);
    ASSERT_TRUE(waitUntil([&] { return state->showsFirstPage(); }));
    EXPECT_TRUE(state->isLoading());
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "day 4", "day 3"}));
    EXPECT_FALSE(nav.journalRows(journal->id()));

    // A sync writes on its own connection and announces a change of many entries.
    {
        ModelContext writer(container);
        auto j = writer.model<Journal>(journal->persistentModelID());
        writer.insert(JournalEntry::make(QStringLiteral("synced"), QString(), day(2, 9), std::nullopt, j));
        writer.save();
    }
    AppEvents::postJournalEntryUpdated(nullptr);
    EXPECT_TRUE(state->showsFirstPage()); // the rows on screen stay until the new read
    release.release(2);                   // the first read, then the one the change asked for
    ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
    settle();
    EXPECT_FALSE(state->showsFirstPage());
    EXPECT_EQ(allTitles(), (QStringList{"synced", "day 4", "day 3", "day 2", "day 1"}));
    EXPECT_EQ(shownTitles().size(), 6);
    ASSERT_TRUE(nav.journalRows(journal->id()));
    EXPECT_EQ(nav.journalRows(journal->id())->size(), 5);
}

TEST_F(EntryColumnStateTest, TheNewestRowsShowWhileEveryWorkerIsBusy) {
    auto journal = addJournal();
    for (int i = 1; i <= 4; ++i)
        entry(journal, QStringLiteral("day %1").arg(i), day(2, i));
    context().save();
    makeState();
    // As at start on a small machine: once the newest rows are read, every worker of the pool is
    // taken by longer reads (the counts, the places, the whole list).
    QThreadPool* pool = BackgroundWork::pool();
    const int workers = pool->maxThreadCount();
    QSemaphore release;
    std::atomic<int> held{0};
    const auto restore = qScopeGuard([&] {
        release.release(workers);
        settle();
    });
    state->setFirstPageFetcher([&](const std::shared_ptr<ModelContainer>& c, const QUuid& id, int) {
        auto rows = EntryRowBuilder::fetchNewestEntryDTOs(c, id, 2);
        for (int i = 0; i < workers; ++i)
            pool->start([&] {
                ++held;
                release.acquire();
            });
        return rows;
    });
    state->setActiveJournal(journal);
    ASSERT_TRUE(waitUntil([&] { return held == workers; }));
    ASSERT_TRUE(waitUntil([&] { return state->showsFirstPage(); }));
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "day 4", "day 3"}));
    EXPECT_TRUE(state->isLoading());

    release.release(workers);
    ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
    settle();
    EXPECT_FALSE(state->showsFirstPage());
    EXPECT_EQ(allTitles(), (QStringList{"day 4", "day 3", "day 2", "day 1"}));
}

TEST_F(EntryColumnStateTest, NewEntryIsSavedFirstAndSelected) {
    ManualClock clock(day(5, 1, 9));
    auto journal = addJournal();
    entry(journal, QStringLiteral("later"), day(5, 2));
    entry(journal, QStringLiteral("earlier"), day(4, 1));
    makeState();
    std::shared_ptr<JournalEntry> followed;
    state->setNewEntryFollowUp([&](const std::shared_ptr<JournalEntry>& e) { followed = e; });
    show(journal);
    state->createNewEntry();
    settle();
    ASSERT_TRUE(followed);
    EXPECT_EQ(nav.selectedEntryID(), followed->id());
    EXPECT_EQ(allTitles(), (QStringList{"later", "", "earlier"}));
    EXPECT_EQ(shownTitles(), (QStringList{"2024-05", "later", "", "2024-04", "earlier"}));
    ModelContext reader(container);
    EXPECT_EQ(reader.fetchCount(
                  FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), followed->id()))),
              1);

    // With a search, a new entry is selected but stays hidden.
    state->setSearchText(QStringLiteral("later"));
    ASSERT_TRUE(waitUntil([&] { return shownTitles().size() == 2; }));
    state->createNewEntry();
    settle();
    EXPECT_EQ(nav.selectedEntryID(), followed->id());
    EXPECT_EQ(shownTitles(), (QStringList{"2024-05", "later"}));
}

TEST_F(EntryColumnStateTest, DeletingTrashesSavesAndAnnouncesOnce) {
    auto journal = addJournal();
    auto only = entry(journal, QStringLiteral("only in March"), day(3, 1));
    auto keep = entry(journal, QStringLiteral("keep"), day(2, 1));
    makeState();
    show(journal);
    nav.setSelectedEntryID(only->id());
    std::optional<QUuid> selectedAtPost = QUuid();
    PostRecorder posts([&](const auto&) { selectedAtPost = nav.selectedEntryID(); });
    QSignalSpy cacheChanges(&nav, &NavigationState::journalDTOCacheChanged);
    state->deleteEntry(state->rowOf(only->id()));
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(posts.posts[0], only);
    // The journal's cache is told once: its readers (the sidebar, the statistics) follow once.
    EXPECT_EQ(cacheChanges.count(), 1);
    const EntryListRows cached = nav.journalRows(journal->id()).value_or(EntryListRows());
    EXPECT_EQ(cached.size(), 1);
    EXPECT_TRUE(std::none_of(cached.cbegin(), cached.cend(),
                             [&](const EntryListDTORef& r) { return r->uuid == only->id(); }));
    EXPECT_EQ(selectedAtPost, std::nullopt);
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "keep"}));
    ModelContext reader(container);
    EXPECT_EQ(
        reader.fetchCount(FetchDescriptor<JournalEntry>(Predicate::isNotNull(QStringLiteral("trashedDate")))),
        1);

    // A row that is not selected leaves the selection alone; a row whose entry is gone posts
    // nothing.
    nav.setSelectedEntryID(keep->id());
    auto ghost = std::make_shared<EntryListDTO>(*state->rowOf(keep->id()));
    ghost->uuid = QUuid::createUuid();
    ghost->id = PersistentIdentifier{EntityKind::JournalEntry, 999999};
    state->deleteEntry(ghost);
    EXPECT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(nav.selectedEntryID(), keep->id());
}

// Whoever hears of a change of the rows (the column's views, the cache's readers) finds the row
// cache holding the same rows as the column: the cache never shows the journal empty while the
// column edits its rows.
TEST_F(EntryColumnStateTest, TheCacheHoldsTheShownRowsWheneverAChangeIsHeard) {
    ManualClock clock(day(5, 1, 9));
    auto journal = addJournal();
    auto renamed = entry(journal, QStringLiteral("renamed"), day(4, 2));
    auto moved = entry(journal, QStringLiteral("moved"), day(4, 1));
    auto trashed = entry(journal, QStringLiteral("trashed"), day(3, 1));
    makeState();
    show(journal);
    QStringList mismatches;
    const auto check = [&](const char* signal) {
        const std::optional<EntryListRows> cached = nav.journalRows(journal->id());
        if (!cached || !EntryListRowsEquality::sameRows(*cached, state->allDTOs()))
            mismatches << QString::fromLatin1(signal);
    };
    onEveryChangeOfTheRows(check);
    renamed->setTitle(QStringLiteral("renamed again"));
    announce(renamed);
    moved->setCreationDate(day(2, 1));
    announce(moved);
    state->createNewEntry();
    state->deleteEntry(state->rowOf(trashed->id()));
    settle();
    EXPECT_EQ(allTitles(), (QStringList{"", "renamed again", "moved"}));
    EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join(u',').toStdString();
}

// The table's rows after a deletion are made from those before it: they are the rows built from
// the sections the deletion leaves, with a title patched in place before it and a month left empty.
TEST_F(EntryColumnStateTest, TheTableRowsAfterADeletionAreThoseOfTheSectionsLeft) {
    auto journal = addJournal();
    auto march = entry(journal, QStringLiteral("only in March"), day(3, 1));
    auto renamed = entry(journal, QStringLiteral("renamed"), day(2, 3));
    auto first = entry(journal, QStringLiteral("first"), day(2, 2));
    auto last = entry(journal, QStringLiteral("last"), day(2, 1));
    makeState();
    show(journal);
    const auto expectBuiltFromSections = [&] {
        const auto shown = state->tableRows();
        const auto built = EntryTableRows::build(state->groupedDTOs());
        EXPECT_EQ(shown->items, built->items);
        EXPECT_EQ(shown->headerRows, built->headerRows);
        EXPECT_EQ(shown->headerTitles, built->headerTitles);
        for (const auto& one : {march, renamed, first, last}) {
            EXPECT_EQ(shown->rowOf(one->id()), built->rowOf(one->id()));
            EXPECT_EQ(shown->rowModel(one->id()), built->rowModel(one->id()));
        }
    };
    ASSERT_TRUE(state->tableRows());
    renamed->setTitle(QStringLiteral("renamed again"));
    announce(renamed);
    const auto before = state->tableRows();
    state->deleteEntry(state->rowOf(first->id()));
    EXPECT_NE(state->tableRows(), before);
    EXPECT_EQ(state->tableRows()->rowModel(renamed->id())->title, QStringLiteral("renamed again"));
    expectBuiltFromSections();
    state->deleteEntry(state->rowOf(march->id()));
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "renamed again", "last"}));
    expectBuiltFromSections();
}

// A store that takes no writes (a full disk, a read-only folder): a new entry and a move to the
// trash are taken back and said to have failed; the rows stay those of the stored entries.
TEST_F(EntryColumnStateTest, ANewEntryOrATrashingTheStoreRefusesIsSaidAndTheRowsStay) {
    auto journal = addJournal();
    auto kept = entry(journal, QStringLiteral("kept"), day(3, 1));
    makeState();
    show(journal);
    nav.setSelectedEntryID(kept->id());
    QSignalSpy failed(state.get(), &EntryColumnState::saveFailed);
    PostRecorder posts;
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));

    state->createNewEntry();
    state->deleteEntry(state->rowOf(kept->id()));
    settle();
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("The new entry could not be saved"));
    EXPECT_EQ(failed[1][0].toString(), QStringLiteral("The entry could not be moved to the trash"));
    EXPECT_FALSE(failed[1][1].toString().isEmpty());
    EXPECT_EQ(allTitles(), QStringList{"kept"});
    EXPECT_EQ(shownTitles(), (QStringList{"2024-03", "kept"}));
    EXPECT_FALSE(kept->trashedDate());
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_FALSE(context().hasChanges()); // nothing left for a later save to store unseen
    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
}

TEST_F(EntryColumnStateTest, SearchIsDebouncedTagsFilterAtOnce) {
    auto journal = addJournal();
    auto a = entry(journal, QStringLiteral("river walk"), day(2, 3));
    a->setLocationName(QStringLiteral("Porto"));
    a->setLatitude(41.14961);
    a->setLongitude(-8.61099);
    auto b = entry(journal, QStringLiteral("city"), day(2, 2));
    auto tag = Tag::findOrCreate(context(), QStringLiteral("outdoors"));
    a->addTag(tag);
    makeState();
    state->setAllTags({tag});
    show(journal);
    const int passes = state->filterPassCount();
    ManualTimers timers;
    constexpr int pause = EntryColumnState::searchDebounceMs;
    for (const char* text : {"r", "ri", "riv", "rive", "river"}) {
        state->setSearchText(QString::fromLatin1(text));
        timers.advance(pause - 1);
    }
    EXPECT_EQ(state->filterPassCount(), passes);
    timers.advance(1);
    EXPECT_EQ(state->filterPassCount(), passes + 1);
    settle();
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "river walk"}));
    ASSERT_TRUE(waitUntil([&] { return state->locationCount() == 1; }));

    state->clearSearch();
    state->toggleTagFilter(tag); // at once, no wait
    EXPECT_EQ(state->filterPassCount(), passes + 2);
    EXPECT_TRUE(state->isTagSelected(tag));
    state->toggleTagFilter(tag); // a second click clears it
    EXPECT_FALSE(state->selectedTagFilter());
    timers.advance(pause); // the cleared search's pause ends too
    settle();
    EXPECT_EQ(shownTitles(), (QStringList{"2024-02", "river walk", "city"}));
    EXPECT_EQ(state->locationCount(), 1); // counted whatever the filters
}

TEST_F(EntryColumnStateTest, MediaGridGrowsBySixtyNearItsEnd) {
    auto journal = addJournal();
    for (int i = 0; i < 61; ++i)
        addAttachment(entry(journal, QString::number(i), day(1, 1).addSecs(i)),
                      QStringLiteral("p%1.jpg").arg(i));
    makeState();
    show(journal);
    ASSERT_EQ(state->sortedMediaDTOs().size(), 61);
    state->mediaCellShown(53);
    EXPECT_EQ(state->visibleMediaCount(), 60);
    state->mediaCellShown(54);
    EXPECT_EQ(state->visibleMediaCount(), 120);
    state->mediaCellShown(60);
    EXPECT_EQ(state->visibleMediaCount(), 120);
}
