/*
 * Checks the journal's map at two levels: the map widget alone, given its places by hand, and the
 * whole view, which reads them from the store. The first places that arrive set the region once;
 * after that later places leave it alone, and only a drag, the wheel or setView() moves it here.
 * In the view's tests entries are added, the context is saved and the map opened, and as the
 * places arrive later, checks on them wait first.
 */
#include "entrylist/map/JournalMapView.h"
#include "entrylist/map/JournalMapQuery.h"
#include "entrylist/map/JournalMapWidget.h"
#include "entrylist/map/WebMercator.h"
#include "navigation/NavigationState.h"
#include "store/AppEvents.h"
#include "window/WindowTestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The key is computed from the coordinates, so places that agree to the fifth decimal get the same
// key.
UniqueLocationAnnotation place(double latitude, double longitude, qint64 count = 1) {
    return {latitude, longitude, count, MapLocations::locationKey(latitude, longitude)};
}

bool shows(const JournalMapWidget& map, const QPointF& world) {
    return QRectF(map.rect()).contains(map.worldToScreen(world));
}

class JournalMapViewTest : public StoreFixture {
protected:
    // Leaves the entry unsaved, so a test can still trash it or take half of its place away; the
    // context has to be saved afterwards.
    std::shared_ptr<JournalEntry> addPlace(const std::shared_ptr<Journal>& journal, double latitude,
                                           double longitude) {
        auto entry = addEntry(journal, QStringLiteral("Somewhere"));
        entry->setLatitude(latitude);
        entry->setLongitude(longitude);
        return entry;
    }
    std::unique_ptr<JournalMapView> openMap(const std::shared_ptr<Journal>& journal) {
        auto view = std::make_unique<JournalMapView>(journal, &nav, container);
        view->resize(700, 500);
        view->show();
        return view;
    }
    // Counts the places handed to the map, not the markers drawn, which are fewer when neighbours
    // merge.
    static bool waitForMarkers(JournalMapView& view, qsizetype places) {
        return waitUntil([&] { return view.map()->annotations().size() == places; });
    }

    NavigationState nav;
};

} // namespace

TEST(JournalMapWidgetTest, FitsTheFirstMarkersOnceAndNeverMovesForLaterOnes) {
    JournalMapWidget map;
    map.resize(600, 400);
    map.show();
    const double startZoom = map.zoom();
    // An empty set does not use up the single fit: the map keeps its zoom and still waits for its
    // first place.
    map.setAnnotations({});
    EXPECT_TRUE(map.isInitialLoad());
    EXPECT_EQ(map.zoom(), startZoom);

    const auto paris = place(48.8566, 2.3522);
    const auto rome = place(41.9028, 12.4964);
    map.setAnnotations({paris, rome});
    EXPECT_FALSE(map.isInitialLoad());
    EXPECT_GT(map.zoom(), startZoom);
    EXPECT_TRUE(shows(map, WebMercator::toWorld(paris.latitude, paris.longitude)));
    EXPECT_TRUE(shows(map, WebMercator::toWorld(rome.latitude, rome.longitude)));

    const QPointF center = map.center();
    const double zoom = map.zoom();
    map.setAnnotations({paris, rome, place(35.6762, 139.6503)}); // Tokyo, far outside the view
    EXPECT_EQ(map.center(), center);
    EXPECT_EQ(map.zoom(), zoom);
    map.resize(800, 500);
    EXPECT_TRUE(shows(map, WebMercator::toWorld(paris.latitude, paris.longitude))); // the fitted region stays
}

TEST(JournalMapWidgetTest, CrowdedMarkersMergeIntoAClusterThatSumsTheirCounts) {
    JournalMapWidget map;
    map.resize(600, 400);
    map.show();
    map.setAnnotations({place(48.8584, 2.2945, 3), place(48.8600, 2.2980, 1), place(41.9028, 12.4964, 2)});
    // The first two places are some 300 m apart, so at zoom 4 they fall together and show 3 + 1 =
    // 4 entries; the third, in another country, keeps its own 2.
    map.setView(map.center(), 4);
    ASSERT_EQ(map.markers().size(), 2);
    EXPECT_EQ(map.markers()[0].count, 4);
    EXPECT_TRUE(map.markers()[0].isCluster());
    EXPECT_EQ(map.markers()[1].count, 2);

    // Centred halfway between the two near places, close enough to tell them apart. The third is
    // counted though it lies far outside the view, so markers() is not cut to what is on the
    // screen.
    map.setView(WebMercator::toWorld(48.8592, 2.2962), 17);
    EXPECT_EQ(map.markers().size(), 3);
}

TEST(JournalMapWidgetTest, DragPansAndTheWheelZoomsAroundThePointer) {
    JournalMapWidget map;
    map.resize(600, 400);
    map.show();
    map.setView(WebMercator::toWorld(45, 10), 5);
    const QPointF before = map.center();
    // The press is at the centre of the 600 by 400 map. The move is built by hand so that it says
    // the left button is held, which makes it a drag.
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(300, 200));
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 150), map.mapToGlobal(QPointF(200, 150)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&map, &move);
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(200, 150));
    // The world moved with the pointer: the point that was at the centre is now 100 px left, 50 up.
    EXPECT_NEAR((map.worldToScreen(before) - QPointF(200, 150)).manhattanLength(), 0, 1e-6);

    const QPointF anchor(450, 120);
    const QPointF underPointer = map.screenToWorld(anchor);
    // Qt counts one notch of a common wheel as 120, so 240 is two notches. They take the zoom from
    // 5 to 6, half a level each.
    QWheelEvent wheel(anchor, map.mapToGlobal(anchor), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&map, &wheel);
    EXPECT_NEAR(map.zoom(), 6, 1e-9);
    EXPECT_NEAR((map.worldToScreen(underPointer) - anchor).manhattanLength(), 0, 1e-6);
}

TEST_F(JournalMapViewTest, ShowsLiveEntriesOfItsJournalGroupedByPlace) {
    auto journal = addJournal();
    auto other = addJournal(QStringLiteral("Other"), 1);
    // These two differ in the sixth decimal and round to one key. Of the entries that follow, one
    // is trashed, one belongs to the other journal, one has no place and one has lost its
    // longitude, so a single marker with a count of 2 is left.
    addPlace(journal, 48.858370, 2.294481);
    addPlace(journal, 48.858372, 2.294479);
    addPlace(journal, -33.856784, 151.215297)->setTrashedDate(QDateTime::currentDateTime());
    addPlace(other, 35.0, 135.0);
    addEntry(journal, QStringLiteral("No place"));
    addPlace(journal, 10.0, 10.0)->setLongitude(std::nullopt);
    context().save();

    auto view = openMap(journal);
    ASSERT_TRUE(waitForMarkers(*view, 1));
    EXPECT_EQ(view->map()->annotations().front().locationKey, QStringLiteral("48.85837,2.29448"));
    EXPECT_EQ(view->map()->annotations().front().count, 2);
    EXPECT_FALSE(view->map()->isInitialLoad());
}

TEST_F(JournalMapViewTest, FollowsTheStoreWithoutMovingTheRegion) {
    auto journal = addJournal();
    auto first = addPlace(journal, 48.8566, 2.3522);
    context().save();
    auto view = openMap(journal);
    ASSERT_TRUE(waitForMarkers(*view, 1));
    const QPointF center = view->map()->center();
    const double zoom = view->map()->zoom();

    // Another entry at the same place: the marker's count follows.
    addPlace(journal, 48.8566, 2.3522);
    context().save();
    // The number of places stays 1, so the wait is for the count instead.
    ASSERT_TRUE(waitUntil([&] { return view->map()->annotations().front().count == 2; }));

    // A new place adds a marker; the region stays.
    auto lisbon = addPlace(journal, 38.7223, -9.1393);
    context().save();
    AppEvents::postJournalEntryUpdated(lisbon);
    ASSERT_TRUE(waitForMarkers(*view, 2));
    EXPECT_EQ(view->map()->center(), center);
    EXPECT_EQ(view->map()->zoom(), zoom);

    // Trashing removes it again.
    lisbon->setTrashedDate(QDateTime::currentDateTime());
    context().save();
    ASSERT_TRUE(waitForMarkers(*view, 1));
    (void)first;
}

TEST_F(JournalMapViewTest, MarkersTakeTheJournalColourAndFollowItsChanges) {
    auto journal = addJournal();
    journal->setColorHex(QStringLiteral("#FF0000"));
    context().save();
    auto view = openMap(journal);
    EXPECT_EQ(view->map()->markerColor(), QColor(255, 0, 0));
    // Neither saved nor waited for: the new colour is on the map by the time the setter returns.
    journal->setColorHex(QStringLiteral("#34C759"));
    EXPECT_EQ(view->map()->markerColor(), QColor(0x34, 0xC7, 0x59));
}

TEST_F(JournalMapViewTest, AnotherJournalReplacesTheMarkersAndKeepsTheRegion) {
    auto journal = addJournal();
    auto travel = addJournal(QStringLiteral("Travel"), 1);
    // One place here and two in the other journal, so the wait for two markers cannot be met by
    // the first journal's.
    addPlace(journal, 48.8566, 2.3522);
    addPlace(travel, 35.6762, 139.6503);
    addPlace(travel, 34.6937, 135.5023);
    context().save();
    auto view = openMap(journal);
    ASSERT_TRUE(waitForMarkers(*view, 1));
    const QPointF center = view->map()->center();

    view->setJournal(travel);
    ASSERT_TRUE(waitForMarkers(*view, 2));
    EXPECT_EQ(view->map()->center(), center);
}

TEST_F(JournalMapViewTest, CloseButtonReturnsTheWindowToTheList) {
    auto journal = addJournal();
    context().save();
    // Starts in map mode, so the list mode checked at the end has to come from the click.
    nav.setViewMode(MainViewMode::map);
    auto view = openMap(journal);
    ASSERT_TRUE(view->closeButton()->isVisible());
    EXPECT_EQ(view->closeButton()->toolTip(), QStringLiteral("Close Map View"));
    // In the top right corner.
    EXPECT_GT(view->closeButton()->geometry().left(), view->width() / 2);
    EXPECT_LT(view->closeButton()->geometry().top(), 20);
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    EXPECT_EQ(nav.viewMode(), MainViewMode::list);
}
