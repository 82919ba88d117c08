/*
 * Checks when a page of entries read ahead of time can be claimed. Each case starts a read for a
 * fresh navigation state, may disturb it, then asks for the page once. A granted page is a future
 * whose titles are compared in order, while a refusal is an empty optional. A second ask with the
 * original arguments must then find nothing, whatever the first one returned.
 */
#include "entrylist/FirstPageAhead.h"
#include "entrylist/EntryRowBuilder.h"
#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "store/AppEvents.h"
#include "store/ModelContainer.h"
#include "support/StoreFixture.h"
#include "window/WidgetTestHelpers.h"

#include <QTemporaryDir>

#include <functional>

using namespace WidgetTestHelpers;

namespace {

using FirstPageAheadTest = StoreFixture;

// A missing result gives an empty list, so it cannot match a case that expects titles.
QStringList titlesOf(const std::optional<EntryRowBuilder::JournalRows>& page) {
    QStringList titles;
    if (page)
        for (const auto& row : page->rows)
            titles << row->title;
    return titles;
}

// A read ahead is taken once, by the window, store, journal and count it was made for, and only
// while no change was announced since it began; asked otherwise, it is let go for good.
TEST_F(FirstPageAheadTest, IsTakenOnlyAsItWasMadeAndWhileNothingChanged) {
    auto diary = addJournal(QStringLiteral("Diary"));
    auto other = addJournal(QStringLiteral("Other"));
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    // Added before the later-dated entry, so the expected order, Newer then Older, cannot come
    // from insertion order.
    addEntry(diary, QStringLiteral("Older"), QString(), noon);
    auto newer = addEntry(diary, QStringLiteral("Newer"), QString(), noon.addDays(1));
    addEntry(other, QStringLiteral("Elsewhere"), QString(), noon);
    context().save();
    const auto store = container;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const std::shared_ptr<ModelContainer> anotherStore =
        ModelContainer::open(elsewhere.filePath(QStringLiteral("other.store")));

    struct Case {
        const char* name;
        std::function<void(NavigationState&)> meanwhile;
        std::function<std::optional<FirstPageAhead::Page>(NavigationState&)> ask;
        QStringList taken; // empty: none is given
    };
    // The store is captured by reference and must outlive the cases; the journal pointer is
    // copied.
    const auto askFor = [&](const ModelContainer& c, const std::shared_ptr<Journal>& j, int count) {
        return [&c, j, count](NavigationState& nav) { return FirstPageAhead::take(&nav, c, j->id(), count); };
    };
    const Case cases[] = {
        {"as made", {}, askFor(*store, diary, 2), {QStringLiteral("Newer"), QStringLiteral("Older")}},
        {"another journal", {}, askFor(*store, other, 2), {}},
        {"another count", {}, askFor(*store, diary, 1), {}},
        {"another store", {}, askFor(*anotherStore, diary, 2), {}},
        {"a change announced",
         [&](NavigationState&) {
             AppEvents::postJournalEntryUpdated(newer);
             settle();
         },
         askFor(*store, diary, 2),
         {}},
        {"replaced by a read of another journal",
         [&](NavigationState& nav) { FirstPageAhead::start(&nav, store, other->id(), 2); },
         askFor(*store, diary, 2),
         {}},
    };
    for (const Case& c : cases) {
        NavigationState nav;
        FirstPageAhead::start(&nav, store, diary->id(), 2);
        if (c.meanwhile)
            c.meanwhile(nav);
        std::optional<FirstPageAhead::Page> page = c.ask(nav);
        // Whether a page is granted is known from the ask itself, before its read has finished.
        EXPECT_EQ(page.has_value(), !c.taken.isEmpty()) << c.name;
        if (page) {
            page->waitForFinished();
            EXPECT_EQ(titlesOf(page->result()), c.taken) << c.name;
        }
        // Nothing is left to take afterwards, as made or not.
        EXPECT_FALSE(FirstPageAhead::take(&nav, *store, diary->id(), 2)) << c.name;
        // A refused read leaves no future here to wait on, so the whole pool is drained before nav
        // goes out of scope and the next case starts.
        BackgroundWork::pool()->waitForDone();
        settle();
    }
}

} // namespace
