/*
 * Drives the place search from keystroke to picked result, then the edits a picked place makes to
 * an entry. Text reaches the model from the popover's search field or straight through setQuery, a
 * hand-advanced clock runs out the debounce pause, and a stub search supplies the answer as a
 * future. Two steps therefore separate a query from its results: advancing the timers starts the
 * search, and running the event loop delivers its answer. The last test needs no popover and works
 * on a stored entry, checking what is changed, kept and saved.
 */
#include "editor/EntryPlaceEditing.h"
#include "editor/PlaceSearchModel.h"
#include "editor/PlaceSearchPopover.h"
#include "platform/DelayTimer.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Taken from the model so the tests follow a change to its pause. The typing test needs it to stay
// above 61, because its letters come 60 apart and it still subtracts 61 afterwards.
constexpr int searchPause = int(PlaceSearchModel::debounce.count());

// Delivers the answers of finished searches (a watcher hears of its end through a posted event).
void deliverAnswers() {
    // Returns without waiting, which suits tests that expect an answer to change nothing: they
    // have no condition to wait for.
    QCoreApplication::sendPostedEvents();
}

// A search that answers with one place named after the text, at once or when told.
struct CountingSearch {
    QStringList asked;
    // Read when a search starts, so set it before the timers reach the end of the pause.
    bool holdAnswers = false;
    // In the order the searches started. Holding the promise also keeps its search open, since a
    // QPromise destroyed before it finishes cancels its future.
    std::vector<std::shared_ptr<QPromise<QList<Gazetteer::PlaceMatch>>>> held;

    // The returned function captures this object by pointer, so declare the CountingSearch before
    // the model that uses it and it will outlive that model.
    PlaceSearchModel::Search function() {
        return [this](const QString& text) {
            asked << text;
            auto promise = std::make_shared<QPromise<QList<Gazetteer::PlaceMatch>>>();
            promise->start();
            QFuture<QList<Gazetteer::PlaceMatch>> future = promise->future();
            if (holdAnswers) {
                held.push_back(promise);
            } else {
                // The whole list is the future's single result, not one result per place.
                promise->addResult(QList<Gazetteer::PlaceMatch>{{text + QStringLiteral(" City"), 1, 2}});
                promise->finish();
            }
            return future;
        };
    }
};

} // namespace

TEST(PlaceSearch, FiveQuickLettersStartOneSearchForTheWholeName) {
    CountingSearch search;
    PlaceSearchModel model(search.function());
    PlaceSearchPopover popover(&model);
    popover.show();
    ManualTimers timers;
    // Each letter arrives before the previous one's pause has run out and has to restart it;
    // otherwise a search for "P" or "Pa" would be recorded too.
    for (QChar letter : QStringLiteral("Paris")) {
        QTest::keyClick(popover.searchField(), letter.toLatin1());
        timers.advance(60);
    }
    // The loop already advanced 60 past the last letter, so this stops one unit short of the
    // pause. With a pause of 300, 60 + 239 makes 299, and the next advance of 1 starts the search.
    timers.advance(searchPause - 60 - 1);
    EXPECT_TRUE(search.asked.isEmpty());
    timers.advance(1);
    EXPECT_EQ(search.asked, QStringList{QStringLiteral("Paris")});
    ASSERT_TRUE(EventLoopWait::until([&] { return !model.isSearchPending(); }));
    ASSERT_EQ(popover.resultButtons().size(), 1);
    EXPECT_EQ(popover.resultButtons().front()->text(), QStringLiteral("Paris City"));

    // Blank text empties the results without a search.
    popover.searchField()->selectAll();
    // The first space replaces the selected name, so the field ends up holding three spaces.
    QTest::keyClicks(popover.searchField(), QStringLiteral("   "));
    // Far longer than one pause, to rule out a search that is merely late.
    timers.advance(10 * searchPause);
    EXPECT_EQ(search.asked.size(), 1);
    EXPECT_TRUE(model.results().isEmpty());
    EXPECT_FALSE(popover.isShowingResults());
}

TEST(PlaceSearch, AnswersToOldTextOrAClosedPopoverAreDropped) {
    CountingSearch search;
    search.holdAnswers = true;
    PlaceSearchModel model(search.function());
    QSignalSpy changes(&model, &PlaceSearchModel::resultsChanged);
    ManualTimers timers;

    model.setQuery(QStringLiteral("Lis"));
    timers.advance(searchPause);
    ASSERT_EQ(search.held.size(), 1u);
    model.setQuery(QStringLiteral("Lisbon")); // the first answer is now stale
    search.held[0]->addResult(QList<Gazetteer::PlaceMatch>{{QStringLiteral("Stale"), 0, 0}});
    search.held[0]->finish();
    deliverAnswers();
    EXPECT_TRUE(model.results().isEmpty());

    // The second text starts its own search only after a full pause of its own, so closing the
    // popover below happens with that search still unanswered.
    timers.advance(searchPause);
    ASSERT_EQ(search.held.size(), 2u);
    model.popoverClosed();
    search.held[1]->addResult(QList<Gazetteer::PlaceMatch>{{QStringLiteral("Late"), 0, 0}});
    search.held[1]->finish();
    deliverAnswers();
    EXPECT_TRUE(model.results().isEmpty());
    // Empty results alone would not show that a dropped answer was also not announced; the spy has
    // watched since before the first query.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(model.query(), QStringLiteral("Lisbon")); // the text stays for the next opening
}

TEST(PlaceSearch, RowsNameUnknownPlacesAndTheRemoveButtonFollowsThePlaceName) {
    CountingSearch search;
    PlaceSearchModel model([](const QString&) {
        return QtFuture::makeReadyFuture(
            QList<Gazetteer::PlaceMatch>{{QString(), 1, 2}, {QStringLiteral("R&D Park"), 3, 4}});
    });
    PlaceSearchPopover popover(&model);
    // A child widget reports itself visible only while its parents are shown, so the remove button
    // checks at the end depend on this.
    popover.show();
    QSignalSpy picked(&popover, &PlaceSearchPopover::resultPicked);
    ManualTimers timers;
    model.setQuery(QStringLiteral("x"));
    timers.advance(searchPause);
    ASSERT_TRUE(EventLoopWait::until([&] { return !model.isSearchPending(); }));
    const auto rows = popover.resultButtons();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->text(), QStringLiteral("Unknown Location"));
    EXPECT_EQ(rows[1]->text(), QStringLiteral("R&&D Park")); // shown literally, not as a mnemonic
    QTest::mouseClick(rows[1], Qt::LeftButton);
    ASSERT_EQ(picked.count(), 1);
    // The signal carries the place itself, so its name has the single ampersand, unlike the
    // button's label.
    EXPECT_EQ(picked.front().front().value<Gazetteer::PlaceMatch>().name, QStringLiteral("R&D Park"));

    EXPECT_FALSE(popover.removeButton()->isVisible());
    popover.setHasPlaceName(true);
    EXPECT_TRUE(popover.removeButton()->isVisible());
}

// The keyboard stays in the search field: Down and Up walk the results, Return picks the one
// walked to, and Space (or any letter) only types; Tab never lands on a result to press.
TEST(PlaceSearch, TheResultsAreWalkedAndPickedFromTheSearchField) {
    struct Case {
        const char* name;
        std::vector<std::pair<Qt::Key, char>> keys; // a key, or a character when the key is 0
        QString picked;                             // empty: none
        QString fieldText;
    };
    const Case cases[] = {
        {"space types", {{Qt::Key(0), ' '}}, {}, QStringLiteral("x ")},
        {"down then space types", {{Qt::Key_Down, 0}, {Qt::Key(0), ' '}}, {}, QStringLiteral("x ")},
        {"return alone picks nothing", {{Qt::Key_Return, 0}}, {}, QStringLiteral("x")},
        {"down and return pick the first",
         {{Qt::Key_Down, 0}, {Qt::Key_Return, 0}},
         QStringLiteral("One"),
         QStringLiteral("x")},
        {"down twice picks the second",
         {{Qt::Key_Down, 0}, {Qt::Key_Down, 0}, {Qt::Key_Enter, 0}},
         QStringLiteral("Two"),
         QStringLiteral("x")},
        {"down stops at the last",
         {{Qt::Key_Down, 0}, {Qt::Key_Down, 0}, {Qt::Key_Down, 0}, {Qt::Key_Down, 0}, {Qt::Key_Return, 0}},
         QStringLiteral("Three"),
         QStringLiteral("x")},
        {"up back above the first picks nothing",
         {{Qt::Key_Down, 0}, {Qt::Key_Up, 0}, {Qt::Key_Return, 0}},
         {},
         QStringLiteral("x")},
        {"tab then space presses no result", {{Qt::Key_Tab, 0}, {Qt::Key(0), ' '}}, {}, QStringLiteral("x")},
        // The results still shown are the last search's: typing on lets go of the one walked to,
        // so a Return before the next search's results picks none for text it no longer matches.
        {"typing after down lets go of the result",
         {{Qt::Key_Down, 0}, {Qt::Key_Down, 0}, {Qt::Key(0), 'y'}, {Qt::Key_Return, 0}},
         {},
         QStringLiteral("xy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers any text with the same three places. Model and popover are new for each case, so
        // no walked-to result carries over.
        PlaceSearchModel model([](const QString&) {
            return QtFuture::makeReadyFuture(QList<Gazetteer::PlaceMatch>{{QStringLiteral("One"), 1, 1},
                                                                          {QStringLiteral("Two"), 2, 2},
                                                                          {QStringLiteral("Three"), 3, 3}});
        });
        PlaceSearchPopover popover(&model);
        popover.show();
        popover.activateWindow();
        // Keyboard focus is given only inside the active window; without it focusWidget() may be
        // null.
        QApplication::setActiveWindow(&popover);
        QSignalSpy picked(&popover, &PlaceSearchPopover::resultPicked);
        ManualTimers timers;
        popover.searchField()->setFocus();
        QTest::keyClick(popover.searchField(), 'x');
        timers.advance(searchPause);
        ASSERT_TRUE(EventLoopWait::until([&] { return popover.resultButtons().size() == 3; }));
        // The clock stands still from here on, so typing 'y' starts no new search and the three
        // old results stay up while Return is pressed.
        for (const auto& [key, character] : c.keys) {
            // Keys go to whichever widget has the focus, as a real keyboard's would. After Tab the
            // space must reach the widget Tab moved to, or that case would prove nothing.
            QWidget* focus =
                QApplication::focusWidget() ? QApplication::focusWidget() : popover.searchField();
            if (key == Qt::Key(0))
                QTest::keyClick(focus, character);
            else
                QTest::keyClick(focus, key);
        }
        EXPECT_EQ(popover.searchField()->text(), c.fieldText);
        if (c.picked.isEmpty()) {
            EXPECT_EQ(picked.count(), 0);
        } else {
            ASSERT_EQ(picked.count(), 1);
            EXPECT_EQ(picked.front().front().value<Gazetteer::PlaceMatch>().name, c.picked);
        }
    }
}

class PlaceEditing : public StoreFixture {};

TEST_F(PlaceEditing, PickingClearingKeepTheWeatherAndSave) {
    auto entry = addEntry(addJournal(), QStringLiteral("Walk"));
    entry->setWeatherSummary(QStringLiteral("68°F, Clear"));
    entry->setLatitude(1);
    entry->setLongitude(2);
    // Leaves the context without changes, so the hasChanges() checks below tell whether the edits
    // saved themselves.
    context().save();

    // A match without a name still gives the entry one, "Selected Location", where the result rows
    // say "Unknown Location".
    EntryPlaceEditing::applySearchResult(entry, context(), {QString(), 38.7, -9.1});
    EXPECT_EQ(entry->locationName(), QStringLiteral("Selected Location"));
    EXPECT_DOUBLE_EQ(*entry->latitude(), 38.7);
    EXPECT_TRUE(entry->modifiedDate());
    EXPECT_FALSE(context().hasChanges());

    EntryPlaceEditing::clearLocation(entry, context());
    EXPECT_FALSE(entry->latitude());
    EXPECT_FALSE(entry->longitude());
    EXPECT_FALSE(entry->locationName());
    EXPECT_EQ(entry->weatherSummary(), QStringLiteral("68°F, Clear"));
    EXPECT_FALSE(context().hasChanges());
}
