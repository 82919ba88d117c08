#include "editor/EntryPlaceEditing.h"
#include "editor/PlaceSearchModel.h"
#include "editor/PlaceSearchPopover.h"
#include "platform/DelayTimer.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"

#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int searchPause = int(PlaceSearchModel::debounce.count());

// Delivers the answers of finished searches (a watcher hears of its end through a posted event).
void deliverAnswers() {
    QCoreApplication::sendPostedEvents();
}

// A search that answers with one place named after the text, at once or when told.
struct CountingSearch {
    QStringList asked;
    bool holdAnswers = false;
    std::vector<std::shared_ptr<QPromise<QList<Gazetteer::PlaceMatch>>>> held;

    PlaceSearchModel::Search function() {
        return [this](const QString& text) {
            asked << text;
            auto promise = std::make_shared<QPromise<QList<Gazetteer::PlaceMatch>>>();
            promise->start();
            QFuture<QList<Gazetteer::PlaceMatch>> future = promise->future();
            if (holdAnswers) {
                held.push_back(promise);
            } else {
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
    for (QChar letter : QStringLiteral("Paris")) {
        QTest::keyClick(popover.searchField(), letter.toLatin1());
        timers.advance(60);
    }
    timers.advance(searchPause - 60 - 1);
    EXPECT_TRUE(search.asked.isEmpty());
    timers.advance(1);
    EXPECT_EQ(search.asked, QStringList{QStringLiteral("Paris")});
    ASSERT_TRUE(EventLoopWait::until([&] { return !model.isSearchPending(); }));
    ASSERT_EQ(popover.resultButtons().size(), 1);
    EXPECT_EQ(popover.resultButtons().front()->text(), QStringLiteral("Paris City"));

    // Blank text empties the results without a search.
    popover.searchField()->selectAll();
    QTest::keyClicks(popover.searchField(), QStringLiteral("   "));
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

    timers.advance(searchPause);
    ASSERT_EQ(search.held.size(), 2u);
    model.popoverClosed();
    search.held[1]->addResult(QList<Gazetteer::PlaceMatch>{{QStringLiteral("Late"), 0, 0}});
    search.held[1]->finish();
    deliverAnswers();
    EXPECT_TRUE(model.results().isEmpty());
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
    EXPECT_EQ(picked.front().front().value<Gazetteer::PlaceMatch>().name, QStringLiteral("R&D Park"));

    EXPECT_FALSE(popover.removeButton()->isVisible());
    popover.setHasPlaceName(true);
    EXPECT_TRUE(popover.removeButton()->isVisible());
}

class PlaceEditing : public StoreFixture {};

TEST_F(PlaceEditing, PickingClearingKeepTheWeatherAndSave) {
    auto entry = addEntry(addJournal(), QStringLiteral("Walk"));
    entry->setWeatherSummary(QStringLiteral("68°F, Clear"));
    entry->setLatitude(1);
    entry->setLongitude(2);
    context().save();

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
