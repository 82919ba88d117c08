/*
 * Opens the app's window on the fixture's store and checks which view each column shows, what the
 * launch work does to the data, and how sheets, backup, restore and import behave. A typical test
 * fills the store through context() and saves before openWindow(), because the launch work acts on
 * what is stored. It then steers through state() and nav() or with simulated clicks and keys, and
 * reads the outcome from the window's widgets. What must have reached the disk is read through a
 * fresh ModelContext or after restart(), so unsaved objects in memory can't pass for stored ones.
 * Work that ends later is awaited with waitUntil, while ManualTimers and ManualClock step through
 * delays and dates where the exact edge matters.
 */
#include "WidgetTestHelpers.h"

#include "editor/EntryDetailState.h"
#include "editor/EntryDetailView.h"
#include "editor/MacEditorView.h"
#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryColumnView.h"
#include "entrylist/EntryTableView.h"
#include "harness/HarnessTask.h"
#include "importexport/DayOneImportSheet.h"
#include "importexport/DayOneImporter.h"
#include "insights/FortunixView.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DelayTimer.h"
#include "platform/EmptyStateView.h"
#include "platform/EventLoopYield.h"
#include "platform/NoticeGate.h"
#include "store/AppEvents.h"
#include "store/ColorHex.h"
#include "store/SqliteDatabase.h"
#include "store/TrashEmptying.h"
#include "sync/LocalSyncServer.h"
#include "window/AboutView.h"
#include "window/AppHelpSheet.h"
#include "window/DetailColumnView.h"
#include "window/ExportProgressCard.h"
#include "window/JournalBackupService.h"
#include "window/JournalSheets.h"
#include "window/TrashEntriesContainer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSemaphore>
#include <QSplitter>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>

#include <sqlite3.h>

#include <stdexcept>

namespace {

// Reduces a column's view to one string, so that a case table can name placeholders and real
// containers alike. The placeholder cast comes first: such a view answers with its title, such as
// "No Journal Selected", and other views with their object name. A null view gives an empty
// string, which fails the comparison in the test instead of crashing it.
QString shownTitle(QWidget* view) {
    if (auto* empty = qobject_cast<EmptyStateView*>(view))
        return empty->title();
    return view ? view->objectName() : QString();
}

} // namespace

using namespace WidgetTestHelpers;

using ContentViewTest = WindowFixture;

// Proves the priority of the routes. The first row has every condition on, and each later row
// switches off the one that won before it while those below stay on. Row three, for example, has
// trash, audit and journal set and must give the trash list. A new route needs a row at its own
// rank and its flag set in all rows above.
TEST_F(ContentViewTest, MiddleColumnFirstMatchWins) {
    auto journal = addJournal(QStringLiteral("Diary"));
    context().save();
    openWindow();
    ASSERT_EQ(state().selectedJournal(), journal);

    // The first five members are what the loop sets; route and shown are what it expects. Both are
    // compared because the route is the decision and the shown name is the widget that really
    // stands in the column.
    struct Case {
        bool thisDay, mood, trash;
        std::optional<AuditFilterType> audit;
        bool journal;
        MiddleColumnRoute route;
        const char* shown;
    };
    const Case cases[] = {
        {true, true, true, AuditFilterType::noTags, true, MiddleColumnRoute::thisDayInHistory,
         "ThisDayInHistoryContainer"},
        {false, true, true, AuditFilterType::noTags, true, MiddleColumnRoute::moodReviewCollapsed,
         "collapsedMiddleColumn"},
        {false, false, true, AuditFilterType::noTags, true, MiddleColumnRoute::trash,
         "TrashEntriesContainer"},
        {false, false, false, AuditFilterType::noTags, true, MiddleColumnRoute::audit,
         "AuditEntriesContainer"},
        {false, false, false, std::nullopt, true, MiddleColumnRoute::journalEntries,
         "JournalEntriesContainer"},
        {false, false, false, std::nullopt, false, MiddleColumnRoute::noJournalSelected,
         "No Journal Selected"},
    };
    for (const Case& c : cases) {
        // The journal is set first: selecting one clears the special lists, as the sidebar expects.
        state().setSelectedJournal(c.journal ? journal : nullptr);
        // Each flag is written in every round, also when it is false. Selecting no journal leaves
        // the special lists as they are, so a value from the row before would otherwise leak into
        // the last row.
        nav().setIsThisDayInHistorySelected(c.thisDay);
        nav().setIsMoodDotReviewSelected(c.mood);
        nav().setIsTrashSelected(c.trash);
        nav().setAuditFilter(c.audit);
        EXPECT_EQ(window->middleRoute(), c.route) << c.shown;
        EXPECT_EQ(shownTitle(window->middleView()), QString::fromLatin1(c.shown));
        // Collapsed while the mood review owns the detail column.
        EXPECT_EQ(window->splitter()->widget(1)->isVisible(),
                  c.route != MiddleColumnRoute::moodReviewCollapsed);
    }
    // The last case is still in effect here, with no journal and no special list, so the middle
    // view is the placeholder whose symbol and text are checked.
    auto* placeholder = qobject_cast<EmptyStateView*>(window->middleView());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->symbolName(), QStringLiteral("book.closed"));
    EXPECT_EQ(placeholder->description(),
              QStringLiteral("Select a journal from the left sidebar to view its entries."));

    // The same audit list stays in place when only its filter changes.
    nav().setAuditFilter(AuditFilterType::noTags);
    // Identity is compared by address: both filters lead to the audit route, so the second one
    // must reach the container already there rather than replace it.
    QWidget* audit = window->middleView();
    nav().setAuditFilter(AuditFilterType::conflicted);
    EXPECT_EQ(window->middleView(), audit);
}

// Works like the middle column's table, with the order mood, map, entry, journal statistics,
// placeholder. The map mode splits on the journal alone: row three has an entry selected but no
// journal and must still show the map's placeholder. Row four shows the opposite for the list
// mode, where a selected entry opens without any journal being selected.
TEST_F(ContentViewTest, DetailColumnFirstMatchWins) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto entry = addEntry(journal, QStringLiteral("Open me"), QStringLiteral("body"));
    context().save();
    openWindow();

    struct Case {
        bool mood;
        MainViewMode mode;
        bool entrySelected;
        bool journalSelected;
        DetailColumnRoute route;
        const char* shown;
    };
    const Case cases[] = {
        {true, MainViewMode::map, true, true, DetailColumnRoute::moodReview, "MoodDotReviewView"},
        {false, MainViewMode::map, true, true, DetailColumnRoute::journalMap, "JournalMapView"},
        {false, MainViewMode::map, true, false, DetailColumnRoute::mapWithoutJournal, "No Journal Selected"},
        {false, MainViewMode::list, true, false, DetailColumnRoute::entry, "EntryDetailContainer"},
        {false, MainViewMode::list, false, true, DetailColumnRoute::journalStats, "JournalStatsContainer"},
        {false, MainViewMode::list, false, false, DetailColumnRoute::noEntrySelected, "No Entry Selected"},
    };
    for (const Case& c : cases) {
        // The journal has to be set before the entry, since changing the selected journal clears
        // the selected entry. With the order turned round, row three would lose its entry as the
        // journal goes to none, and would no longer prove that the map beats the entry.
        state().setSelectedJournal(c.journalSelected ? journal : nullptr);
        nav().setIsMoodDotReviewSelected(c.mood);
        nav().setViewMode(c.mode);
        nav().setSelectedEntryID(c.entrySelected ? std::optional(entry->id()) : std::nullopt);
        EXPECT_EQ(window->detailColumn()->route(), c.route) << c.shown;
        EXPECT_EQ(shownTitle(window->detailColumn()->currentView()), QString::fromLatin1(c.shown));
    }
    // Neither a journal nor an entry is selected after the last case, so switching the mode is
    // enough to reach the map's placeholder. Its title equals the one the middle column uses,
    // which is why the symbol and the empty description are checked too: they tell the two apart.
    nav().setViewMode(MainViewMode::map);
    auto* mapPlaceholder = qobject_cast<EmptyStateView*>(window->detailColumn()->currentView());
    ASSERT_TRUE(mapPlaceholder);
    EXPECT_EQ(mapPlaceholder->symbolName(), QStringLiteral("map"));
    EXPECT_TRUE(mapPlaceholder->description().isEmpty());

    // The map's close button returns the column to the list mode.
    state().setSelectedJournal(journal);
    // Selecting the journal has just turned the placeholder into the real map, and the button is
    // looked up inside that view. No entry is selected, so leaving the map mode falls through to
    // the journal's statistics.
    auto* close =
        window->detailColumn()->currentView()->findChild<QAbstractButton*>(QStringLiteral("closeMapButton"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(nav().viewMode(), MainViewMode::list);
    EXPECT_EQ(window->detailColumn()->route(), DetailColumnRoute::journalStats);
}

// A style sheet on a widget styles everything below it through the style-sheet engine, slower to
// build and to paint: none lies over the columns or the journal's page, and what such sheets drew
// is drawn without them (the dividers, the page's white name).
TEST_F(ContentViewTest, NoStyleSheetLiesOverTheColumnsAndTheirLookStays) {
    auto journal = addJournal(QStringLiteral("Diary"));
    context().save();
    openWindow();
    ASSERT_EQ(window->detailColumn()->route(), DetailColumnRoute::journalStats);
    auto* columns = window->findChild<QSplitter*>(QStringLiteral("columns"));
    ASSERT_TRUE(columns);
    QWidget* page = window->detailColumn()->findChild<QWidget*>(QStringLiteral("JournalStatsView"));
    ASSERT_TRUE(page);
    // Walks from the page through its parents up to the window, since a sheet on any ancestor
    // would cascade down to the page. The scroll area lies below the page and is not on that path,
    // so it is checked on its own afterwards.
    for (QWidget* w = page; w; w = w->parentWidget())
        EXPECT_TRUE(w->styleSheet().isEmpty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
    auto* pageScroll = page->findChild<QScrollArea*>();
    ASSERT_TRUE(pageScroll);
    EXPECT_TRUE(pageScroll->styleSheet().isEmpty());

    // Starts at 1 because a splitter's handle 0 belongs to the first widget, has nothing on its
    // left and stays hidden. Three columns would thus give the dividers 1 and 2.
    for (int i = 1; i < columns->count(); ++i) {
        QSplitterHandle* divider = columns->handle(i);
        // The rectangle inside the handle's margins must be one pixel wide. Its centre is then a
        // pixel of the line itself, and the colour test can't land on the area beside it.
        const QRect line = divider->contentsRect();
        ASSERT_EQ(line.width(), 1);
        const QImage drawn = divider->grab().toImage();
        EXPECT_EQ(drawn.pixel(line.center()), divider->palette().color(QPalette::Mid).rgb()) << i;
    }

    auto* name = page->findChild<QLabel*>(QStringLiteral("statsJournalName"));
    ASSERT_TRUE(name);
    const QImage nameDrawn = name->grab().toImage();
    // Counts pixels that are exactly white. The smoothed edges of the letters blend with the
    // background and drop out, so what remains is the inside of the strokes. The limit of 20 asks
    // for clear evidence of white text without depending on one font's exact shapes.
    int white = 0;
    for (int y = 0; y < nameDrawn.height(); ++y)
        for (int x = 0; x < nameDrawn.width(); ++x)
            white += nameDrawn.pixel(x, y) == QColor(Qt::white).rgb() ? 1 : 0;
    EXPECT_GT(white, 20) << "the journal's name is drawn in white";
}

namespace {

// The titles of the rows the entry list shows in the window's first frame (filled in once the
// window has painted; none when no list is shown then).
class FirstFrame : public QObject {
public:
    // Installed on the application rather than on the window, so it sees events before their
    // receivers do. It has to be created before show(), or the first paint could pass unseen.
    explicit FirstFrame(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    // Has three meanings: no value while the window has not painted, an empty list when it painted
    // without a visible list or with a list that had no rows, and otherwise the row titles in
    // order. The test's loop waits for a value, not for rows.
    std::optional<QStringList> titles;

protected:
    // Reads the model at the moment the window is about to paint, so rows that arrive later can't
    // slip in. Once titles has a value, further paints are ignored, which keeps the record to the
    // first frame. Returning false lets the event go on to the window; returning true would
    // swallow the paint.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (titles || event->type() != QEvent::Paint || watched != m_window)
            return false;
        QStringList shown;
        auto* table = m_window->findChild<EntryTableView*>();
        if (table && table->isVisible()) {
            for (int row = 0; row < table->model()->rowCount(); ++row)
                shown << table->model()->index(row, 0).data().toString();
        }
        titles = shown;
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

// The journal the window opens on is read while the window is built: the list's first frame shows
// its rows. After a change announced before the window shows, those rows are not used.
TEST_F(ContentViewTest, TheListsFirstFrameShowsTheRowsOfTheJournalItOpensOn) {
    auto journal = addJournal(QStringLiteral("Diary"));
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    addEntry(journal, QStringLiteral("First walk"), QString(), noon);
    addEntry(journal, QStringLiteral("Second walk"), QString(), noon.addDays(1));
    context().save();

    // Runs the same start twice, first with the stored rows still valid and then with an entry
    // added after the read ahead. The second round guards against the shortcut of the first one
    // showing a list that misses "Third walk".
    for (const bool changeMeanwhile : {false, true}) {
        SCOPED_TRACE(changeMeanwhile ? "a change announced before it shows" : "nothing changed");
        // Builds the window without showing it. The read ahead starts with the building, so the
        // test gets a gap between that read and the first frame in which it can make a change.
        openWindow(false);
        BackgroundWork::pool()->waitForDone(); // the read ahead is done
        if (changeMeanwhile) {
            auto added = addEntry(journal, QStringLiteral("Third walk"), QString(), noon.addDays(2));
            context().save();
            AppEvents::postJournalEntryUpdated(added);
            QApplication::processEvents();
        }
        // Every thread of the pool is held until the first frame: a read begun as the window
        // shows could not give its rows to it, however small the journal.
        QSemaphore held;
        QSemaphore release;
        const int threads = BackgroundWork::pool()->maxThreadCount();
        // Each task first reports in through held and then blocks on release. With four threads,
        // four tasks are started, and held.acquire(4) returns only once all four are inside their
        // task, so no thread is left for a new read. The tasks refer to both semaphores, which
        // therefore have to outlive them; the waitForDone() at the end of the round sees to that.
        for (int i = 0; i < threads; ++i)
            BackgroundWork::pool()->start([&] {
                held.release();
                release.acquire();
            });
        held.acquire(threads);
        FirstFrame firstPaint(window.get());
        window->show();
        // Stops at the first paint or after 100 turns of the event loop, so a window that never
        // paints fails the assertion below instead of hanging the test.
        for (int turn = 0; turn < 100 && !firstPaint.titles; ++turn)
            QApplication::processEvents();
        // The threads are let go before the assertion, because a failing ASSERT returns from the
        // test at once and would leave the whole pool blocked for whatever runs next.
        release.release(threads);
        ASSERT_TRUE(firstPaint.titles);
        const QString shown = firstPaint.titles->join(QLatin1Char('|'));
        if (changeMeanwhile) {
            // The rows read ahead could miss the change: the list reads its own, after the
            // frame (the pool was held), and never shows rows without it.
            EXPECT_TRUE(firstPaint.titles->isEmpty()) << shown.toStdString();
        } else {
            EXPECT_TRUE(shown.contains(QStringLiteral("First walk")) &&
                        shown.contains(QStringLiteral("Second walk")))
                << shown.toStdString();
        }
        // The window goes first, then the pool is drained, so that no read of this round is still
        // running when the next window is built or when the semaphores go out of scope.
        window.reset();
        BackgroundWork::pool()->waitForDone();
        settle();
    }
}

// Selecting an entry starts a pause, and the entry is fetched only when the selection has rested
// that long. One container and one editor serve all selections, so the addresses taken here are
// compared again after each change.
TEST_F(ContentViewTest, EntryResolvesOnlyAfterSelectionRestsAndKeepsOneEditor) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto a = addEntry(journal, QStringLiteral("Entry A"), QStringLiteral("alpha"));
    auto b = addEntry(journal, QStringLiteral("Entry B"), QStringLiteral("beta"));
    auto trashed = addEntry(journal, QStringLiteral("Trashed"), QStringLiteral("gone"));
    trashed->setTrashedDate(QDateTime::currentDateTime());
    context().save();
    ManualTimers timers;
    openWindow();

    // Taking a pause of 260 ms as an example: A is selected at 0 and B at 160, so B is due at 420.
    // The check at 419 lies well past the 260 at which A would have been due and still expects no
    // fetch, which shows that the second selection cancelled the first. One more millisecond
    // brings exactly one resolution, for B.
    constexpr int pause = EntryDetailContainer::resolveDelayMs;
    nav().setSelectedEntryID(a->id());
    auto* container = qobject_cast<EntryDetailContainer*>(window->detailColumn()->currentView());
    ASSERT_TRUE(container);
    // Counting the signal catches what the final state can't show: if A were resolved briefly
    // before B, the container would still end up holding B, but the count would be 2.
    int resolutions = 0;
    QObject::connect(container, &EntryDetailContainer::entryResolved, [&] { ++resolutions; });
    timers.advance(pause - 100);
    nav().setSelectedEntryID(b->id()); // within 0.26 s of A
    EXPECT_EQ(window->detailColumn()->currentView(), container);
    timers.advance(pause - 1); // past where A's pause would end, short of B's
    EXPECT_EQ(resolutions, 0);
    EXPECT_FALSE(container->fetchedEntry());
    timers.advance(1);
    EXPECT_EQ(resolutions, 1);
    EXPECT_EQ(container->fetchedEntry(), b);
    auto* editor = container->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(qobject_cast<EntryDetailView*>(editor));
    // The container's entry and the editor's entry are separate facts. The draft title is checked
    // as well, since an editor could hold the right entry and still show the text of another one.
    EXPECT_EQ(qobject_cast<EntryDetailView*>(editor)->entry(), b);
    EXPECT_EQ(qobject_cast<EntryDetailView*>(editor)->state()->titleDraft(), QStringLiteral("Entry B"));

    // A trashed entry is in no cached row list: found by the fetch, in the same editor.
    ASSERT_FALSE(nav().indexedEntry(trashed->id()));
    nav().setSelectedEntryID(trashed->id());
    timers.advance(pause);
    ASSERT_EQ(resolutions, 2);
    EXPECT_EQ(container->fetchedEntry(), trashed);
    EXPECT_EQ(container->editor(), editor);

    // An id of no entry: the plain pane, and the selection stays.
    const QUuid missing = QUuid::createUuid();
    nav().setSelectedEntryID(missing);
    timers.advance(pause);
    // The signal comes for a failed lookup too, so a listener must check fetchedEntry() for null
    // before using it.
    ASSERT_EQ(resolutions, 3);
    EXPECT_FALSE(container->fetchedEntry());
    EXPECT_EQ(nav().selectedEntryID(), missing);
}

// Starts from a store without journals. The launch creates one and selects it, and the second
// start has to find that one instead of creating another: a count of 1 after the restart shows
// both that the journal was saved and that the creation depends on the store being empty.
TEST_F(ContentViewTest, FirstLaunchCreatesPersonalWhichSurvivesRestart) {
    openWindow();
    ASSERT_EQ(state().journals().size(), 1u);
    auto personal = state().journals().front();
    EXPECT_EQ(personal->name(), QStringLiteral("Personal"));
    EXPECT_EQ(personal->colorHex(), QStringLiteral("#007AFF"));
    EXPECT_EQ(personal->iconName(), QStringLiteral("book.closed.fill"));
    EXPECT_EQ(personal->sortOrder(), 0);
    EXPECT_EQ(state().selectedJournal(), personal);
    EXPECT_EQ(window->middleRoute(), MiddleColumnRoute::journalEntries);
    // Both one-time repairs ran and are marked done.
    const auto settings = AppPaths::openSettings();
    EXPECT_TRUE(settings->value(QStringLiteral("hasStandardizedMediaTagsV1")).toBool());
    EXPECT_TRUE(settings->value(QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1")).toBool());

    // The objects fetched so far belong to the earlier start. The checks after this point
    // therefore compare names and freshly read journals, not the pointer held in personal.
    restart();
    openWindow();
    ASSERT_EQ(state().journals().size(), 1u);
    EXPECT_EQ(state().journals().front()->name(), QStringLiteral("Personal"));
    EXPECT_EQ(state().selectedJournal(), state().journals().front());
}

// The journal with order 5 is added before the one with order 1, so a launch that took the first
// one stored would pick the wrong journal and fail.
TEST_F(ContentViewTest, LaunchSelectsLowestSortOrderUnlessASpecialListIsActive) {
    addJournal(QStringLiteral("Second"), 5);
    auto first = addJournal(QStringLiteral("First"), 1);
    context().save();
    openWindow();
    EXPECT_EQ(state().selectedJournal(), first);
    EXPECT_FALSE(nav().selectedEntryID());

    window.reset();
    // The trash flag has to be set between building and showing, because the launch selection
    // happens as the window is shown. With a special list already active, no journal may be
    // selected, or that selection would clear the list again.
    openWindow(false);
    nav().setIsTrashSelected(true);
    window->show();
    EXPECT_FALSE(state().selectedJournal());
    EXPECT_EQ(window->middleRoute(), MiddleColumnRoute::trash);
}

// Checks the seven-day limit to the second: 7 × 24 × 3600 = 604800. An entry trashed exactly that
// long ago stays, one at 604801 seconds goes, and one that isn't trashed is not touched. The
// manual clock has to be in place before the window opens, because the purge runs during the
// launch.
TEST_F(ContentViewTest, PurgeKeepsEntriesTrashedExactlySevenDaysAgoAndDeletesOlderOnes) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-06-01T12:00:00Z"), Qt::ISODate);
    ManualClock clock(now);
    auto journal = addJournal(QStringLiteral("Diary"));
    auto kept = addEntry(journal, QStringLiteral("kept"));
    kept->setTrashedDate(now.addSecs(-604800));
    auto purged = addEntry(journal, QStringLiteral("purged"));
    purged->setTrashedDate(now.addSecs(-604801));
    addAttachment(purged, QStringLiteral("photo.jpeg"));
    auto live = addEntry(journal, QStringLiteral("live"));
    context().save();
    const QString media = AppPaths::mediaDirectory();
    QDir().mkpath(media);
    // A real file is laid where the purged entry's attachment would have its media. The purge
    // removes the attachment's record together with the entry but leaves this file on disk, and
    // the last check holds it to that.
    QFile file(media + QStringLiteral("/photo.jpeg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();

    openWindow();
    // The titles are read after a restart, so they show what the purge stored and not merely what
    // it marked as deleted in memory.
    restart();
    QStringList titles;
    for (const auto& entry : context().fetch(FetchDescriptor<JournalEntry>()))
        titles << entry->title();
    // The fetch asks for no order, so the titles are sorted before they are compared with a fixed
    // list.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("kept"), QStringLiteral("live")}));
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Attachment>()), 0);
    EXPECT_TRUE(QFile::exists(media + QStringLiteral("/photo.jpeg")));
}

TEST_F(ContentViewTest, AFailedPurgeTakesItsDeletionsBackSoTheNextEditSaves) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-06-01T12:00:00Z"), Qt::ISODate);
    ManualClock clock(now);
    auto journal = addJournal(QStringLiteral("Diary"));
    auto old = addEntry(journal, QStringLiteral("old"));
    old->setTrashedDate(now.addDays(-30));
    addAttachment(old, QStringLiteral("photo.jpeg"));
    auto live = addEntry(journal, QStringLiteral("live"));
    context().save();
    context().query(QStringLiteral("SELECT 1"));
    {
        // A second connection plants a trigger in the store that refuses to delete attachments.
        // The old entry owns one, so purging it must fail. The block closes the connection before
        // the window opens. The trigger is part of the stored schema, so it stays active for every
        // later save in this test.
        SqliteDatabase other(AppPaths::storeFilePath(), false);
        other.exec(QStringLiteral("CREATE TRIGGER refuseMediaDelete BEFORE DELETE ON Attachment BEGIN "
                                  "SELECT RAISE(ABORT, 'refused'); END"));
    }

    testing::internal::CaptureStdout();
    openWindow();
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(printed.contains(QStringLiteral("❌ The old trash could not be emptied: ")))
        << printed.toStdString();
    // The deletions must be gone from the context after the failure. If they were still pending,
    // the save of the edited title below would attempt them again, hit the same trigger and fail,
    // and the user's edit would be lost with it.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(old->isDeleted()); // still in the trash; the next start tries again

    live->setTitle(QStringLiteral("live, edited"));
    EXPECT_NO_THROW(context().save());
    // A second context reads the store itself, so the edited title counts only if it was really
    // saved. "old" is expected in the list because its deletion was refused.
    ModelContext reader(container);
    QStringList titles;
    for (const auto& entry : reader.fetch(FetchDescriptor<JournalEntry>()))
        titles << entry->title();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("live, edited"), QStringLiteral("old")}));
}

// An emptying notes the entries it sets out to remove, so that a later start can finish the job.
// The finishing may remove an entry only if it is in the note and still in the trash. Two rows
// meet both conditions, which gives the "2 entries" in the messages below.
TEST_F(ContentViewTest, AStartAfterAnEmptyTrashCutShortFinishesIt) {
    const QDateTime pressed = QDateTime::fromString(QStringLiteral("2024-06-01T12:00:00Z"), Qt::ISODate);
    ManualClock clock(pressed.addSecs(7200));
    auto journal = addJournal(QStringLiteral("Diary"));
    // The dates alone must not decide. The entry trashed from the phone is dated an hour before
    // the press yet is not in the note, so it stays. "restored since" is in the note but is taken
    // out of the trash afterwards, so it stays as well. All the dates lie within hours of the
    // clock, so the seven-day purge has no part in the result.
    const struct {
        const char* title;
        std::optional<QDateTime> trashed;
        bool emptied; // among the entries the emptying set out to remove
    } entries[] = {
        {"trashed before", pressed.addSecs(-600), true},
        {"trashed last", pressed, true},
        {"trashed from the phone, dated earlier", pressed.addSecs(-3600), false},
        {"trashed after the emptying", pressed.addSecs(3600), false},
        {"restored since", pressed.addSecs(-300), true},
        {"live", std::nullopt, false},
    };
    std::vector<std::shared_ptr<JournalEntry>> emptied;
    std::shared_ptr<JournalEntry> restoredSince;
    for (const auto& e : entries) {
        auto entry = addEntry(journal, QString::fromUtf8(e.title));
        entry->setTrashedDate(e.trashed);
        if (e.emptied)
            emptied.push_back(entry);
        if (QLatin1String(e.title) == QLatin1String("restored since"))
            restoredSince = entry;
    }
    context().save();
    // What the emptying noted before the process died; one of its entries was restored since.
    ASSERT_TRUE(TrashEmptying::noteEmptying(container->storePath(), emptied));
    restoredSince->setTrashedDate(std::nullopt);
    context().save();

    // Started locked: the window's notice waits behind the lock like every start-up notice.
    NoticeGate::shared().hold();
    // Covers an early return: a failing ASSERT would otherwise leave the shared gate held for the
    // tests that follow. It is dismissed right before the release further down, so the hold is
    // given back exactly once on either path.
    auto unlock = qScopeGuard([] { NoticeGate::shared().release(); });
    testing::internal::CaptureStdout();
    openWindow();
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(printed.contains(
        QStringLiteral("Finished emptying the trash that was cut short: 2 entries removed.")))
        << printed.toStdString();
    ModelContext reader(container);
    QStringList titles;
    for (const auto& entry : reader.fetch(FetchDescriptor<JournalEntry>()))
        titles << entry->title();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("live"), QStringLiteral("restored since"),
                                   QStringLiteral("trashed after the emptying"),
                                   QStringLiteral("trashed from the phone, dated earlier")}));
    // The note has to be gone once the work is finished, or the next start would take it up again.
    EXPECT_FALSE(TrashEmptying::unfinished(container->storePath()).has_value());

    // The notice is first seen waiting at the gate while no alert is open, and it appears after
    // the release. Checking only the end would not show that the lock held it back.
    ASSERT_TRUE(waitUntil([] { return NoticeGate::shared().waiting().size() == 1; }));
    EXPECT_EQ(openAlert(window.get()), nullptr);
    unlock.dismiss();
    NoticeGate::shared().release();
    QMessageBox* notice = nullptr;
    // The condition also stores the alert it finds, so the pointer is set by the time waitUntil
    // reports success.
    ASSERT_TRUE(waitUntil([&] { return (notice = openAlert(window.get())) != nullptr; }));
    EXPECT_EQ(notice->objectName(), QStringLiteral("finishedEmptyingNotice"));
    EXPECT_EQ(notice->text(), QStringLiteral("The trash was emptied."));
    EXPECT_EQ(shownInformativeText(notice),
              QStringLiteral("Quillnest ended before it had finished emptying the trash. The rest of it has "
                             "now been removed: 2 entries."));
    notice->close();
}

// The store refuses the rest of a cut-short emptying: the entries stay in the trash, the note
// stays for the next start, and the window says so instead of keeping quiet.
TEST_F(ContentViewTest, AnEmptyTrashThatCannotBeFinishedAtStartSaysSo) {
    const QDateTime pressed = QDateTime::fromString(QStringLiteral("2024-06-01T12:00:00Z"), Qt::ISODate);
    ManualClock clock(pressed.addSecs(60));
    auto journal = addJournal(QStringLiteral("Diary"));
    auto left = addEntry(journal, QStringLiteral("left in the trash"));
    // The entry has been in the trash for two minutes by the test's clock, far from the seven-day
    // limit. The ordinary purge leaves it alone, so the failure reported below comes from resuming
    // the noted emptying.
    left->setTrashedDate(pressed.addSecs(-60));
    context().save();
    {
        // This trigger refuses the deletion of entries themselves, while the one in the failed
        // purge test refuses their attachments. This entry has no attachment, so that other
        // trigger would never fire here.
        SqliteDatabase other(AppPaths::storeFilePath(), false);
        other.exec(QStringLiteral("CREATE TRIGGER refuseDelete BEFORE DELETE ON JournalEntry BEGIN "
                                  "SELECT RAISE(ABORT, 'refused'); END"));
    }
    ASSERT_TRUE(TrashEmptying::noteEmptying(container->storePath(), {left}));

    testing::internal::CaptureStdout();
    openWindow();
    testing::internal::GetCapturedStdout();
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (notice = openAlert(window.get())) != nullptr; }));
    EXPECT_EQ(notice->objectName(), QStringLiteral("finishedEmptyingNotice"));
    EXPECT_EQ(notice->text(), QStringLiteral("The trash could not be emptied."));
    EXPECT_TRUE(shownInformativeText(notice).contains(
        QStringLiteral("They stay in the trash; Quillnest tries again at the next start.")))
        << shownInformativeText(notice).toStdString();
    notice->close();
    EXPECT_FALSE(left->isDeleted());
    // The entry and the note have to survive together. Without the note, the next start would not
    // know that this entry was meant to be removed, and the promise in the message could not be
    // kept.
    EXPECT_TRUE(TrashEmptying::unfinished(container->storePath()).has_value());
}

// A media link repair from the sheet that a crash cut short goes on at the next start, and the
// window says so once it has ended.
TEST_F(ContentViewTest, ARepairCutShortIsFinishedAtStartAndTheWindowSaysSo) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto entry = addEntry(journal, QStringLiteral("Walk"), QStringLiteral("Body"));
    addAttachment(entry, QStringLiteral("p.jpg"));
    context().save();
    auto settings = AppPaths::openSettings();
    // The two one-time repairs are marked as done, so they don't run at this start. What changes
    // the entry is then the interrupted repair alone, and the count of 1 in the notice is its own.
    settings->setValue(QStringLiteral("hasStandardizedMediaTagsV1"), true);
    settings->setValue(QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1"), true);
    settings->setValue(QStringLiteral("unfinishedMediaLinkRepair"), true);
    settings.reset();

    testing::internal::CaptureStdout();
    openWindow();
    QMessageBox* notice = nullptr;
    // The result is kept in a variable so that the capture of the output can be ended first.
    // Asserting right here would return on failure with the capture still running.
    const bool shown = waitUntil([&] { return (notice = openAlert(window.get())) != nullptr; });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(shown);
    EXPECT_EQ(notice->objectName(), QStringLiteral("resumedRepairNotice"));
    EXPECT_EQ(notice->text(), QStringLiteral("The media link repair was finished."));
    EXPECT_EQ(shownInformativeText(notice),
              QStringLiteral("Quillnest ended before the media link repair was done. It went on where it "
                             "stopped and has now finished: 1 entry changed at this start."));
    notice->close();
    // The photo is attached but its body text has no link to it. The repair appends the link after
    // a blank line, which is the one change the notice counts.
    EXPECT_EQ(entry->bodyText(), QStringLiteral("Body\n\n![](p.jpg)"));
}

// The runner is replaced while the window is built but not yet shown, because the repairs are tied
// to showing it. Hiding and showing again gives a second show event, and the count must stay at 1.
TEST_F(ContentViewTest, MediaRepairsRunOnceAtLaunch) {
    addJournal();
    context().save();
    openWindow(false);
    int runs = 0;
    window->setMediaRepairRunner([&](ModelContext& ctx) {
        // Compares addresses: the repairs must work in the window's own context. A second context
        // could change the same entries behind the back of the one the user is editing.
        EXPECT_EQ(&ctx, &context());
        ++runs;
    });
    window->show();
    window->hide();
    window->show();
    EXPECT_EQ(runs, 1);
}

// The first start on a store that needs the media repairs: the window is up and live while they
// run, text typed into an entry meanwhile stays as typed (its media reference repaired with it),
// and at their end every entry is repaired and both flags are set.
TEST_F(ContentViewTest, FirstStartRepairsMediaInTheBackgroundAndKeepsWhatIsTyped) {
    auto journal = addJournal(QStringLiteral("Diary"));
    std::vector<std::shared_ptr<JournalEntry>> entries;
    for (int i = 0; i < 450; ++i) {
        // The same id goes into the body's link and onto the attachment, which is how the repair
        // finds the file name. Entry 7, for example, starts as "Walked. [Photo](its id)" and must
        // end as "Walked. ![](photo:p7.jpeg)".
        const QUuid id = QUuid::createUuid();
        auto entry = addEntry(journal, QStringLiteral("Day %1").arg(i),
                              "Walked. [Photo](" + id.toString(QUuid::WithoutBraces) + ")",
                              QDateTime::currentDateTime().addSecs(-i));
        auto attachment = Attachment::make(QStringLiteral("p%1.jpeg").arg(i), AttachmentType::photo);
        attachment->setId(id);
        entry->appendAttachment(attachment);
        entries.push_back(entry);
    }
    context().save();
    // Opens the settings anew on each call, so it sees what the window has written in the
    // meantime.
    const auto settingsFlag = [](const char* key) {
        return AppPaths::openSettings()->value(QLatin1String(key), false).toBool();
    };

    testing::internal::CaptureStdout();
    openWindow();
    EXPECT_FALSE(settingsFlag("hasStandardizedMediaTagsV1")) << "the repairs wait for the window";
    // This is the index that the final loop treats differently; change both together.
    auto typedInto = entries[300];
    nav().setSelectedEntryID(typedInto->id());
    EntryDetailView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = window->findChild<EntryDetailView*>()) != nullptr; }));
    QTest::mouseClick(view->modeButton(0), Qt::LeftButton);
    // The caret goes to the very start, so the typed words stand before the link. "Rain. " has six
    // characters, which moves the link from offset 8 to 14 while the repair may be under way.
    // Replacing text at a remembered offset would damage one or the other.
    QTest::keyClick(view->textEditor(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(view->textEditor(), QStringLiteral("Rain. "));
    // Waits for the flag of the second repair and then expects the first one's flag to be set too,
    // so both are known to be done when the store is read.
    ASSERT_TRUE(waitUntil([&] { return settingsFlag("hasCleanedKnownBrokenAttachmentTagsV1"); }));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(settingsFlag("hasStandardizedMediaTagsV1"));
    ASSERT_TRUE(waitUntil([&] { return !view->textEditor()->isTyping(); })); // the typing reached the entry

    restart();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The old objects serve only for their ids, with which the entries are looked up in the
        // context of the new start.
        auto stored = context().model<JournalEntry>(entries[i]->persistentModelID());
        const QString repaired = QStringLiteral("Walked. ![](photo:p%1.jpeg)").arg(i);
        EXPECT_EQ(stored->bodyText(), i == 300 ? "Rain. " + repaired : repaired) << i;
    }
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 450) << "no conflicted copy";
}

// Selecting a journal and selecting none have different effects. Going to none drops the selected
// entry and keeps the trash and audit choices. Going to a journal drops those, the mood list and
// the entry, but leaves the topic picker open.
TEST_F(ContentViewTest, SelectionSyncClearsSpecialListsOnlyForAJournal) {
    auto diary = addJournal(QStringLiteral("Diary"));
    auto work = addJournal(QStringLiteral("Work"), 1);
    context().save();
    openWindow();
    nav().setIsTrashSelected(true);
    nav().setAuditFilter(AuditFilterType::noMood);
    // A random id is enough, as the test looks at whether the selection is cleared and not at what
    // it opens.
    nav().setSelectedEntryID(QUuid::createUuid());
    state().setSelectedJournal(nullptr); // to none: only the entry goes
    EXPECT_TRUE(nav().isTrashSelected());
    EXPECT_EQ(nav().auditFilter(), AuditFilterType::noMood);
    EXPECT_FALSE(nav().selectedEntryID());

    // Trash and audit filter are still on from the first half, since selecting no journal kept
    // them. Together with the flags set here, one selection has to clear all the special lists at
    // once.
    nav().setIsMoodDotReviewSelected(true);
    nav().setIsShowingFortunix(true);
    nav().setSelectedEntryID(QUuid::createUuid());
    state().setSelectedJournal(work);
    EXPECT_FALSE(nav().isTrashSelected());
    EXPECT_FALSE(nav().isMoodDotReviewSelected());
    EXPECT_FALSE(nav().auditFilter());
    EXPECT_FALSE(nav().selectedEntryID());
    EXPECT_TRUE(nav().isShowingFortunix()); // left alone
    (void)diary;
}

// While the topic picker is up, the keyboard stays in it: Tab and Space walk through nothing
// under it (the sidebar's rows, the toolbar's buttons), and the window's shortcuts are held.
// Closed, it gives the keyboard back.
TEST_F(ContentViewTest, TheTopicPickerHoldsTheKeyboardWhileItIsUp) {
    auto journal = addJournal(QStringLiteral("Diary"));
    context().save();
    openWindow();
    window->activateWindow();
    // Qt reports a focus widget for the active window, so the window is made active before the
    // focus is read and compared.
    QApplication::setActiveWindow(window.get());
    state().setSelectedJournal(journal);
    WidgetTestHelpers::settle();
    QWidget* before = QApplication::focusWidget();
    nav().setIsShowingFortunix(true);
    QWidget* picker = window->fortunixOverlay();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());

    // The picker itself counts as inside, as do its descendants. A null focus widget counts as
    // outside, so losing the focus altogether fails the test as well.
    const auto insidePicker = [&](QWidget* widget) {
        return widget && (widget == picker || picker->isAncestorOf(widget));
    };
    // The keys are sent to the native window rather than to a widget. They then take the path of
    // real typing and go to whatever has the focus; sent straight to a child of the picker, they
    // could not show that the focus had escaped.
    QWindow* handle = window->windowHandle();
    for (int step = 0; step < 60; ++step) {
        // Every fifth step goes backwards: steps 4, 9, 14 and so on, which makes 48 forward and 12
        // backward moves in 60. Both directions can lead out of the picker, and the Space that
        // follows would press any button reached under it.
        QTest::keyClick(handle, step % 5 == 4 ? Qt::Key_Backtab : Qt::Key_Tab);
        QTest::keyClick(handle, Qt::Key_Space);
        QApplication::processEvents();
        ASSERT_TRUE(insidePicker(QApplication::focusWidget())) << "step " << step;
    }
    // The window's shortcuts act without needing the focus, so the Tab walk says nothing about
    // them. The checks that follow look for traces of any action: a sheet flag, a popup, another
    // visible window or a new entry.
    QTest::keyClick(handle, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(handle, Qt::Key_F, Qt::ControlModifier);
    WidgetTestHelpers::settle();
    EXPECT_FALSE(state().isShowingAboutSheet());
    EXPECT_FALSE(state().isShowingHelpSheet());
    EXPECT_FALSE(state().isShowingSyncPopover());
    EXPECT_FALSE(state().isShowingAddJournalSheet());
    EXPECT_FALSE(state().isShowingEditJournalSheet());
    EXPECT_FALSE(state().isShowingImportSheet());
    EXPECT_FALSE(state().isShowingRestoreFolderPicker());
    EXPECT_FALSE(state().isShowingExportFolderPicker());
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_FALSE(QApplication::activeModalWidget());
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_TRUE(top == window.get() || !top->isVisible()) << top->metaObject()->className();
    EXPECT_TRUE(context().fetch(FetchDescriptor<JournalEntry>()).empty());
    EXPECT_TRUE(nav().isShowingFortunix());
    EXPECT_EQ(window->fortunixOverlay(), picker);

    // Closed: it goes, and the keyboard is back where it was.
    QPointer<QWidget> leaving(picker);
    // The window forgets the overlay at once, while the widget itself may be deleted later. That
    // is why the pointer is checked immediately and the deletion is awaited through the QPointer,
    // which turns null by itself.
    nav().setIsShowingFortunix(false);
    EXPECT_FALSE(window->fortunixOverlay());
    ASSERT_TRUE(waitUntil([&] { return !leaving; }));
    // There may have been no focus widget before the picker opened, and then there is no place to
    // give the keyboard back to.
    if (before) {
        EXPECT_EQ(QApplication::focusWidget(), before);
    }
}

// The journals are added with the orders 2, 1 and 3, so "first" must mean the lowest sort order
// and not the first one added. No journal is selected, which rules out the selection as the source
// of the target.
TEST_F(ContentViewTest, TopicEntryGoesIntoTheFirstJournalAndOpens) {
    addJournal(QStringLiteral("B"), 2);
    auto first = addJournal(QStringLiteral("A"), 1);
    addJournal(QStringLiteral("C"), 3);
    context().save();
    openWindow();
    state().setSelectedJournal(nullptr);
    nav().setIsShowingFortunix(true);
    ASSERT_TRUE(window->fortunixOverlay());
    EXPECT_TRUE(window->fortunixOverlay()->isVisible());

    // "Write About This" on the revealed topic, at a tenth of the picker's pace.
    FortunixView::setTimeScale(0.1);
    auto* picker = qobject_cast<FortunixView*>(window->fortunixOverlay());
    ASSERT_TRUE(picker);
    // The picker moves through phases by itself, so the test waits for the one that accepts a
    // category and then for a write button that is both visible and enabled. By that time a topic
    // has been revealed and displayedFortune() can be read.
    ASSERT_TRUE(waitUntil([&] { return picker->phase() == FortunixView::Phase::choosing; }));
    picker->chooseCategory(PromptCategory::morning);
    ASSERT_TRUE(
        waitUntil([&] { return picker->writeButton()->isEnabled() && picker->writeButton()->isVisible(); }));
    FortunixView::setTimeScale(1);
    // The topic is copied before the click, because the click ends in closing the picker that owns
    // it.
    const QString topic = *picker->displayedFortune();
    // The picker's own callback closes it: it must outlive that callback (its topic text with it).
    bool posted = false;
    // Records the order of two events. If the picker is destroyed while posted is still false,
    // this becomes true and the test fails: the entry would then have been made from the text of a
    // picker already gone.
    bool goneBeforeTheEntry = false;
    WidgetTestHelpers::PostRecorder recorder([&](const std::shared_ptr<JournalEntry>&) { posted = true; });
    QObject::connect(window->fortunixOverlay(), &QObject::destroyed, [&] { goneBeforeTheEntry = !posted; });
    QTest::mouseClick(picker->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !nav().isShowingFortunix(); }));
    EXPECT_FALSE(window->fortunixOverlay());
    EXPECT_FALSE(goneBeforeTheEntry);
    EXPECT_EQ(state().selectedJournal(), first);
    // Kept as a plain value, so that after the restart it can be compared with the id of the
    // stored entry.
    const std::optional<QUuid> selected = nav().selectedEntryID();

    restart();
    const auto entries = context().fetch(FetchDescriptor<JournalEntry>());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front()->journal()->name(), QStringLiteral("A"));
    EXPECT_TRUE(entries.front()->title().isEmpty());
    // The topic stands in the body as a quoted line in italics under a heading, followed by a
    // blank line. The snippet carries just the symbol and the topic, without the heading or its
    // marks, and a new entry has no modified date.
    EXPECT_EQ(entries.front()->bodyText(),
              QStringLiteral("### 🔮 Fortunix's Topic\n> *") + topic + QStringLiteral("*\n\n"));
    EXPECT_EQ(entries.front()->previewSnippet(), QStringLiteral("🔮 ") + topic);
    EXPECT_FALSE(entries.front()->modifiedDate());
    EXPECT_EQ(selected, entries.front()->id());
}

// The store refuses the entry (a full disk would): the picker stays up with its topic under an
// alert that says so, nothing is left pending, and the same topic can be written about again.
TEST_F(ContentViewTest, ATopicEntryThatCannotBeSavedIsSaidAndTheTopicStays) {
    auto journal = addJournal(QStringLiteral("A"), 1);
    context().save();
    openWindow();
    state().setSelectedJournal(nullptr); // as the picker's sidebar row leaves it
    // A temporary trigger exists for the connection that made it, so it has to be created through
    // the context that will save the entry. It refuses the insert until the DROP further down,
    // which goes through the same context.
    context().query(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON JournalEntry "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    int announced = 0;
    QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, window.get(),
                     [&] { ++announced; });
    nav().setIsShowingFortunix(true);
    testing::internal::CaptureStdout();
    // Called directly rather than through the picker's button, so that the returned value can be
    // checked: false when the entry was not saved and true when it was.
    EXPECT_FALSE(window->createFortunixTopicEntry(QStringLiteral("A topic")));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("could not be saved"), std::string::npos);
    EXPECT_TRUE(nav().isShowingFortunix());
    ASSERT_TRUE(window->fortunixOverlay());
    auto* alert = window->findChild<QMessageBox*>(QStringLiteral("saveFailureAlert"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("The entry about this topic could not be saved: ")))
        << alert->text().toStdString();
    EXPECT_FALSE(nav().selectedEntryID());
    EXPECT_FALSE(state().selectedJournal());
    // No announcement may go out for an entry that was not stored, as listeners would look for
    // something that isn't there. The second, successful attempt brings the count to 1.
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(context().hasChanges()); // nothing left pending that a later save would store
    alert->close();

    context().query(QStringLiteral("DROP TRIGGER refuse"));
    EXPECT_TRUE(window->createFortunixTopicEntry(QStringLiteral("A topic")));
    EXPECT_FALSE(nav().isShowingFortunix());
    EXPECT_EQ(state().selectedJournal(), journal);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 1);
    EXPECT_EQ(announced, 1);
}

// Having no journal is treated differently from a refused save: nothing can be written and the
// picker closes anyway, while a failed save keeps it open with its topic.
TEST_F(ContentViewTest, TopicEntryWithoutAnyJournalOnlyClosesThePicker) {
    openWindow(false); // no launch maintenance: no journal at all
    nav().setIsShowingFortunix(true);
    window->createFortunixTopicEntry(QStringLiteral("x"));
    EXPECT_FALSE(nav().isShowingFortunix());
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 0);
}

// The about sheet is opened by its button and by the application event, and both lead to the same
// flag. The help sheet is checked through its button and its flag.
TEST_F(ContentViewTest, ToolbarButtonsHaveTheirHelpAndOpenTheirSheets) {
    openWindow();
    EXPECT_EQ(window->syncButton()->toolTip(), QStringLiteral("Local Sync Server"));
    EXPECT_EQ(window->aboutButton()->toolTip(), QStringLiteral("About Quillnest"));
    EXPECT_EQ(window->helpButton()->toolTip(), QStringLiteral("Quillnest Help & Guide"));

    QTest::mouseClick(window->aboutButton(), Qt::LeftButton);
    auto* about = qobject_cast<AboutView*>(window->presentedSheet());
    ASSERT_TRUE(about);
    AppEvents::postShowAboutSheet(); // a second request leaves the same sheet up
    EXPECT_EQ(window->presentedSheet(), about);
    about->reject();
    // The flag is cleared as the closing is worked off, so it is awaited before the next request.
    // A request made while the flag is still set leaves things as they are and would open no new
    // sheet.
    ASSERT_TRUE(waitUntil([&] { return !state().isShowingAboutSheet(); }));
    AppEvents::postShowAboutSheet();
    EXPECT_TRUE(qobject_cast<AboutView*>(window->presentedSheet()));
    window->presentedSheet()->reject();

    QTest::mouseClick(window->helpButton(), Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<AppHelpSheet*>(window->presentedSheet()));
    EXPECT_TRUE(state().isShowingHelpSheet());
}

TEST_F(ContentViewTest, SyncSymbolFollowsTheServerStartedFromThePopover) {
    {
        // The shared server listens on the companion's fixed port; skip when something else has it.
        QTcpServer probe;
        // The probe lives in its own block, so a successful listen is undone at the closing brace
        // and the port is free again before the server needs it.
        if (!probe.listen(QHostAddress::Any, LocalSyncServer::defaultPort))
            GTEST_SKIP() << "port " << LocalSyncServer::defaultPort << " is in use";
    }
    openWindow();
    EXPECT_EQ(window->syncButton()->property("qnSymbol").toString(), QStringLiteral("network"));
    QTest::mouseClick(window->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(window->syncPopover());
    auto* start = window->syncPopover()->findChild<QPushButton*>(QStringLiteral("startServer"));
    ASSERT_TRUE(start);
    QTest::mouseClick(start, Qt::LeftButton);
    // The server is one shared object for the whole process. The test stops it again at the end,
    // which checks the symbol's way back and also leaves no running server behind for later tests.
    ASSERT_TRUE(waitUntil([] { return LocalSyncServer::shared().isRunning(); }));
    EXPECT_EQ(window->syncButton()->property("qnSymbol").toString(),
              QStringLiteral("network.badge.shield.half.filled"));
    auto* stop = window->syncPopover()->findChild<QPushButton*>(QStringLiteral("stopServer"));
    ASSERT_TRUE(stop && stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return !LocalSyncServer::shared().isRunning(); }));
    EXPECT_EQ(window->syncButton()->property("qnSymbol").toString(), QStringLiteral("network"));
}

// The popover is closed directly instead of through the toolbar button. The flag has to follow at
// once, or it would claim that a popover is up when there is none.
TEST_F(ContentViewTest, SyncPopoverFollowsItsFlag) {
    openWindow();
    QTest::mouseClick(window->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(window->syncPopover());
    EXPECT_TRUE(window->syncPopover()->isVisible());
    window->syncPopover()->close(); // closing by any means clears the flag
    EXPECT_FALSE(state().isShowingSyncPopover());
}

// Blank names are refused in two places: the button stays disabled, and the action itself checks
// again. The trash is selected beforehand, so the test also sees that creating a journal selects
// it and thereby leaves the special list.
TEST_F(ContentViewTest, AddSheetTrimsTheNameAndRefusesBlanks) {
    auto existing = addJournal(QStringLiteral("Existing"));
    context().save();
    openWindow();
    nav().setIsTrashSelected(true);
    state().setIsShowingAddJournalSheet(true);
    auto* sheet = qobject_cast<AddJournalSheet*>(window->presentedSheet());
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), QStringLiteral("   "));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // Calls the action past the disabled button with three spaces in the field. The count must
    // stay at the one existing journal.
    sheet->createJournal(); // the action checks again
    EXPECT_EQ(state().journals().size(), 1u);

    // Leading and trailing white space is dropped, so this text has to be stored as "Travel".
    sheet->nameField()->setText(QStringLiteral("  Travel \n"));
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !state().isShowingAddJournalSheet(); }));
    EXPECT_FALSE(window->presentedSheet());
    ASSERT_TRUE(state().selectedJournal());
    EXPECT_EQ(state().selectedJournal()->name(), QStringLiteral("Travel"));
    EXPECT_FALSE(nav().isTrashSelected());
    EXPECT_FALSE(nav().selectedEntryID());

    restart();
    const auto journals = context().fetch(
        FetchDescriptor<Journal>(Predicate::equal(QStringLiteral("name"), QStringLiteral("Travel"))));
    ASSERT_EQ(journals.size(), 1u);
    // The dialog's fields for colour and symbol were not touched, so these are its defaults. The
    // order is 0 although another journal already exists.
    EXPECT_EQ(journals.front()->colorHex(), QStringLiteral("#007AFF"));
    EXPECT_EQ(journals.front()->iconName(), QStringLiteral("book.closed.fill"));
    EXPECT_EQ(journals.front()->sortOrder(), 0);
    (void)existing;
}

// The journal starts with an eight-digit colour. Saving the sheet writes six digits and drops the
// leading pair, so "#80FF8800" becomes "#FF8800" although only the name was edited.
TEST_F(ContentViewTest, EditSheetWritesSixDigitColoursAndCancelLeavesTheJournal) {
    auto journal = Journal::make(QStringLiteral("Pets"), QStringLiteral("#80FF8800"), std::nullopt, 0);
    context().insert(journal);
    context().save();
    openWindow();

    state().setJournalToEdit(journal);
    state().setIsShowingEditJournalSheet(true);
    auto* sheet = qobject_cast<EditJournalSheet*>(window->presentedSheet());
    ASSERT_TRUE(sheet);
    sheet->nameField()->setText(QStringLiteral("Changed"));
    sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return !state().isShowingEditJournalSheet(); }));
    // The sheet works on its own copy of the name: the changed field must not touch the journal
    // unless the sheet is saved. The next opening has to start from "Pets" again and not from the
    // discarded text.
    EXPECT_EQ(journal->name(), QStringLiteral("Pets"));

    state().setIsShowingEditJournalSheet(true);
    sheet = qobject_cast<EditJournalSheet*>(window->presentedSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Pets"));
    // The old name is selected so that the typing replaces it. The spaces around " Cats " are
    // trimmed on saving, as in the sheet for a new journal.
    sheet->nameField()->selectAll();
    QTest::keyClicks(sheet->nameField(), QStringLiteral(" Cats "));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !state().isShowingEditJournalSheet(); }));

    restart();
    const auto stored = context().fetch(FetchDescriptor<Journal>());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->name(), QStringLiteral("Cats"));
    EXPECT_EQ(stored.front()->colorHex(), QStringLiteral("#FF8800"));
}

// The flag can be set without a journal to edit. A sheet still comes up, but without its fields,
// so callers have to expect a null nameField() in that case.
TEST_F(ContentViewTest, EditRequestWithoutJournalOpensAnEmptySheet) {
    openWindow();
    state().setIsShowingEditJournalSheet(true);
    auto* sheet = qobject_cast<EditJournalSheet*>(window->presentedSheet());
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->nameField());
}

namespace {

// Behaves as the backup writer and restore promise to: progress per entry, yields, throws.
class FakeBackup : public JournalBackupService {
public:
    // Empty means success. Any text here ends up as the report's failure after all the progress
    // steps have run.
    QString exportError;
    QStringList unwrittenFiles;
    QString restoredFrom;

    // Suspends for 20 ms per entry, which lets the event loop run and the card repaint between two
    // steps. Three entries report (1, 3), (2, 3) and (3, 3); a journal without entries reports
    // nothing and ends without suspending. The journal is taken by value, so the coroutine keeps
    // it alive while it waits.
    QCoro::Task<ExportReport> exportJournal(std::shared_ptr<Journal> journal, QString, bool includeMedia,
                                            std::function<void(int, int)> progress) override {
        EXPECT_TRUE(includeMedia);
        const int total = int(journal->entries().size());
        for (int done = 1; done <= total; ++done) {
            co_await waitFor(std::chrono::milliseconds(20));
            progress(done, total);
        }
        ExportReport report;
        if (!exportError.isEmpty())
            report.failure = exportError;
        report.unwrittenFiles = unwrittenFiles;
        co_return report;
    }
    // A folder without the marker file is refused before the store is touched. Otherwise the
    // journal is inserted into a context of its own and saved only after the last step, so nothing
    // is stored while the progress is still being counted.
    QCoro::Task<RestoreReport> restoreJournal(QString folder, std::shared_ptr<ModelContainer> container,
                                              std::function<void(int, int)> progress) override {
        restoredFrom = folder;
        RestoreReport report;
        if (!QFile::exists(folder + QStringLiteral("/quillnest_metadata.json"))) {
            report.failure = QStringLiteral("Export JSON not found in this folder.");
            co_return report;
        }
        ModelContext context(container);
        context.insert(Journal::make(QStringLiteral("Restored"), QStringLiteral("#000000"), std::nullopt, 0));
        for (int done = 1; done <= restoreSteps; ++done) {
            co_await waitFor(std::chrono::milliseconds(20));
            progress(done, restoreSteps);
        }
        context.save();
        co_return report;
    }
    // How many progress steps a restore reports. With 0 it reports none and saves without
    // suspending.
    int restoreSteps = 0;
};

// Finds the box by its object name anywhere below the window and gives null when there is none, so
// the tests use it for both "a failure was shown" and "no failure was shown". A box that was
// closed but not deleted is still found.
QMessageBox* failureMessage(ContentView& window) {
    return window.findChild<QMessageBox*>(QStringLiteral("failureMessage"));
}

// A folder the fake takes for a backup, and the fake restoring it in `steps` steps.
std::shared_ptr<FakeBackup> useFakeRestore(ContentView& window, const QTemporaryDir& backupFolder,
                                           int steps) {
    // An empty file is enough, as the fake only asks whether it exists.
    QFile marker(backupFolder.filePath(QStringLiteral("quillnest_metadata.json")));
    EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    auto backup = std::make_shared<FakeBackup>();
    backup->restoreSteps = steps;
    window.setBackupService(backup);
    return backup;
}

} // namespace

// Follows the card from the choice of a folder to its closing. The count is checked before the
// first step, after the last one, and then on both sides of the moment for which the finished card
// stays up.
TEST_F(ContentViewTest, ExportShowsProgressThenClosesTheCard) {
    auto journal = addJournal(QStringLiteral("Diary"));
    for (int i = 0; i < 3; ++i)
        addEntry(journal, QStringLiteral("e%1").arg(i));
    context().save();
    openWindow();
    auto backup = std::make_shared<FakeBackup>();
    window->setBackupService(backup);
    QTemporaryDir destination;

    state().setJournalToExport(journal);
    state().setIsShowingExportFolderPicker(true);
    EXPECT_FALSE(state().isShowingExportFolderPicker()); // back to false at once
    QFileDialog* panel = window->exportPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Select Folder to Export 'Diary'"));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Export Here"));
    panel->setDirectory(destination.path());
    panel->selectFile(destination.path());
    ManualTimers timers; // the finished card's moment passes when the test says
    // QFileDialog makes accept() protected, but it is public in QDialog. The call goes through the
    // base class and, being virtual, still runs the file dialog's own handling of the chosen
    // folder.
    static_cast<QDialog*>(panel)->accept();

    ASSERT_TRUE(state().isExporting());
    EXPECT_TRUE(window->exportCard()->isVisible());
    EXPECT_EQ(window->exportCard()->countText(), QStringLiteral("0 of 3 entries"));
    EXPECT_FALSE(window->splitter()->isEnabled()); // nothing under the card can be changed
    ASSERT_TRUE(waitUntil([&] { return state().exportProgress() == 3; }));
    EXPECT_EQ(window->exportCard()->countText(), QStringLiteral("3 of 3 entries"));
    // One millisecond before the end the card must still be there, and the next one closes it.
    // Both sides are checked, so a card that closes too early fails as well as one that stays.
    timers.advance(ExportProgressCard::finishedShownMs - 1);
    EXPECT_TRUE(state().isExporting()); // the finished card stays a moment
    EXPECT_TRUE(window->exportCard()->isVisible());
    timers.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !state().isExporting(); }));
    EXPECT_FALSE(window->exportCard()->isVisible());
    EXPECT_TRUE(window->splitter()->isEnabled());
    EXPECT_FALSE(failureMessage(*window));
}

TEST_F(ContentViewTest, FailedExportIsShownAndCancelledPanelDoesNothing) {
    auto journal = addJournal(QStringLiteral("Empty"));
    context().save();
    openWindow();
    auto backup = std::make_shared<FakeBackup>();
    backup->exportError = QStringLiteral("Permission denied");
    window->setBackupService(backup);

    state().setJournalToExport(journal);
    state().setIsShowingExportFolderPicker(true);
    // Cancelling the panel starts no export. The journal to export is kept all the same: the
    // second request below opens a panel without setting it again.
    window->exportPanel()->reject();
    EXPECT_FALSE(state().isExporting());

    state().setIsShowingExportFolderPicker(true); // opens again
    QFileDialog* panel = window->exportPanel();
    ASSERT_TRUE(panel);
    QTemporaryDir destination;
    panel->setDirectory(destination.path());
    panel->selectFile(destination.path());
    static_cast<QDialog*>(panel)->accept();
    // The journal has no entries, so the count reads "0 of 0". The bar's maximum is held at 1,
    // because a QProgressBar whose minimum and maximum are both 0 turns into an endless busy
    // indicator.
    EXPECT_EQ(window->exportCard()->countText(), QStringLiteral("0 of 0 entries"));
    EXPECT_EQ(window->exportCard()->bar()->maximum(), 1);
    ASSERT_TRUE(waitUntil([&] { return !state().isExporting(); }));
    ASSERT_TRUE(failureMessage(*window));
    EXPECT_EQ(failureMessage(*window)->informativeText(), QStringLiteral("Permission denied"));
}

// Hundreds of files the backup lacks: the box says how many and shows the first few, every one
// is in its details, and it fits the screen.
TEST_F(ContentViewTest, AnIncompleteBackupIsReportedAsIncomplete) {
    auto journal = addJournal(QStringLiteral("Diary"));
    context().save();
    openWindow();
    auto backup = std::make_shared<FakeBackup>();
    backup->unwrittenFiles = {QStringLiteral("a.jpeg: Permission denied"),
                              QStringLiteral("quillnest_metadata.json: No space left on device")};
    // Two files by name and 298 numbered from 0 to 297 make 300. The box lists the first three and
    // counts the other 297. Finding "photo-297.jpeg" in the details shows that the list there runs
    // to its last item.
    for (int i = 0; i < 298; ++i)
        backup->unwrittenFiles << QStringLiteral("photo-%1.jpeg: No space left on device").arg(i);
    window->setBackupService(backup);
    state().setJournalToExport(journal);
    state().setIsShowingExportFolderPicker(true);
    QTemporaryDir destination;
    QFileDialog* panel = window->exportPanel();
    ASSERT_TRUE(panel);
    panel->setDirectory(destination.path());
    panel->selectFile(destination.path());
    // The console gets the failures too, separated by semicolons. The capture begins right before
    // the export starts and ends before anything is asserted about the box.
    testing::internal::CaptureStdout();
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(waitUntil([&] { return !state().isExporting(); }));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Export incomplete: a.jpeg: Permission denied; quillnest_metadata.json"),
              std::string::npos);
    QMessageBox* box = failureMessage(*window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("The backup is incomplete."));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("“Diary” is incomplete: 300 files could not be written.\n"
                             "  • a.jpeg: Permission denied\n"
                             "  • quillnest_metadata.json: No space left on device\n"
                             "  • photo-0.jpeg: No space left on device\n"
                             "  … and 297 more (see the details)."));
    EXPECT_TRUE(box->detailedText().contains("photo-297.jpeg: No space left on device"));
    // The height has to stay bounded however many files failed, since a box that listed all 300
    // lines would outgrow the screen.
    EXPECT_LT(box->sizeHint().height(), 600);
}

TEST_F(ContentViewTest, RestoreOfAFolderWithoutBackupChangesNothingAndSaysWhy) {
    addJournal(QStringLiteral("Diary"));
    context().save();
    openWindow();
    auto backup = std::make_shared<FakeBackup>();
    window->setBackupService(backup);
    QTemporaryDir notABackup;

    state().setIsShowingRestoreFolderPicker(true);
    QFileDialog* picker = window->restorePicker();
    ASSERT_TRUE(picker);
    picker->setDirectory(notABackup.path());
    picker->selectFile(notABackup.path());
    static_cast<QDialog*>(picker)->accept();
    EXPECT_FALSE(state().isShowingRestoreFolderPicker());
    ASSERT_TRUE(waitUntil([&] { return failureMessage(*window) != nullptr; }));
    EXPECT_EQ(failureMessage(*window)->informativeText(),
              QStringLiteral("Export JSON not found in this folder."));
    // Canonical paths are compared because a temporary folder may be reached through a symbolic
    // link, and the dialog may then hand over another spelling of the same folder.
    EXPECT_EQ(QDir(backup->restoredFrom).canonicalPath(), QDir(notABackup.path()).canonicalPath());
    EXPECT_EQ(state().journals().size(), 1u);
    restart();
    // The journal count is checked in the window's state and again after a restart, so a restore
    // that wrote something without showing it would be noticed.
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Journal>()), 1);
}

// The same backup restored a second time must add another journal instead of merging with the
// first or being refused. Each round also tries to start a second restore while one is running.
TEST_F(ContentViewTest, RestoreTwiceMakesTwoJournals) {
    openWindow();
    QTemporaryDir backupFolder;
    useFakeRestore(*window, backupFolder, 3);
    for (int round = 1; round <= 2; ++round) {
        window->restoreFromFolder({backupFolder.path()});
        // The card is up, the window out of reach, and the restore tells how far it is.
        ASSERT_TRUE(state().isRestoring());
        EXPECT_TRUE(window->exportCard()->isVisible());
        EXPECT_EQ(window->exportCard()->title(), QStringLiteral("Restoring Journal..."));
        EXPECT_FALSE(window->splitter()->isEnabled());
        // Had this call been accepted, the round would show more than three counts and add two
        // journals, and both checks below would fail.
        window->restoreFromFolder({backupFolder.path()}); // refused while one runs
        // The counts as the card showed them, step by step.
        QStringList counts;
        // Connecting after the start loses nothing, because the fake has suspended before its
        // first report and goes on only when waitUntil runs the event loop. The connection is cut
        // at the end of the round because it writes into counts, which ends with that round.
        const auto connection = QObject::connect(&state(), &MainWindowState::restoreProgressChanged,
                                                 [&] { counts << window->exportCard()->countText(); });
        ASSERT_TRUE(waitUntil([&] { return !state().isRestoring(); }));
        QObject::disconnect(connection);
        EXPECT_EQ(counts, (QStringList{QStringLiteral("1 of 3 entries"), QStringLiteral("2 of 3 entries"),
                                       QStringLiteral("3 of 3 entries")}));
        EXPECT_FALSE(window->exportCard()->isVisible());
        EXPECT_TRUE(window->splitter()->isEnabled());
        EXPECT_EQ(state().journals().size(), 1u + round); // "Personal" and the restored ones
    }
    EXPECT_FALSE(failureMessage(*window));
}

// The restore disables the columns, and a disabled widget can't keep the focus. The window
// therefore has to remember who had it and give it back once the columns are enabled again.
TEST_F(ContentViewTest, AfterARestoreTheKeyboardIsWhereItWas) {
    auto journal = addJournal(QStringLiteral("Diary"));
    addEntry(journal, QStringLiteral("Entry"));
    context().save();
    openWindow();
    QApplication::setActiveWindow(window.get());
    auto* column = window->middleView()->findChild<EntryColumnView*>();
    ASSERT_TRUE(column);
    // The list has to be loaded first, so that its own loading doesn't interfere with the focus
    // set on the next line.
    ASSERT_TRUE(waitUntil([&] { return !column->state()->isLoading(); }));
    column->table()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), column->table());
    QTemporaryDir backupFolder;
    useFakeRestore(*window, backupFolder, 2);

    window->restoreFromFolder({backupFolder.path()});
    ASSERT_TRUE(window->exportCard()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !state().isRestoring(); }));
    EXPECT_EQ(QApplication::focusWidget(), column->table());
    // What is typed next goes where it went before, not into the search field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("zz"));
    EXPECT_TRUE(column->searchField()->text().isEmpty());
}

// While it lives, every store connection opened may not grow the store beyond the pages it has
// when opened: a save that needs more fails as on a full disk ("database or disk is full").
class StoreFullForNewConnections {
public:
    // SQLite calls the registered function for each connection opened from now on; those already
    // open are not affected. The window's context can go on saving while the restore's new
    // connection runs into the limit. The cast is what the SQLite interface asks for: it takes a
    // plain function pointer and calls it with the parameters of capAtOpen.
    StoreFullForNewConnections() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&capAtOpen)); }
    ~StoreFullForNewConnections() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&capAtOpen)); }
    // Copying is ruled out because the destructor of a copy would remove the registration while
    // the original still counts on it.
    StoreFullForNewConnections(const StoreFullForNewConnections&) = delete;
    StoreFullForNewConnections& operator=(const StoreFullForNewConnections&) = delete;

private:
    // Reads the current number of pages and makes it the maximum. A store of 30 pages, for
    // example, can still reuse free space inside them, but a save that needs a page 31 fails. The
    // result is SQLITE_OK in every case, since an error here would make the opening itself fail;
    // if the count can't be read, the connection simply gets no limit.
    static int capAtOpen(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const QByteArray cap =
                "PRAGMA max_page_count = " + QByteArray::number(sqlite3_column_int64(statement, 0));
            sqlite3_exec(db, cap.constData(), nullptr, nullptr, nullptr);
        }
        sqlite3_finalize(statement);
        return SQLITE_OK;
    }
};

// A restore whose save finds the disk full says so in the user's words, and that nothing of it
// was kept; the statement the store ran goes to the console only.
TEST_F(ContentViewTest, ARestoreOnAFullDiskSaysWhatFailedInPlainWords) {
    QTemporaryDir backup;
    QJsonArray records;
    // Forty entries of 2000 characters each come to about 80,000 characters. That is far more than
    // free space in a nearly empty store can take up, so the save is bound to need new pages.
    for (int i = 0; i < 40; ++i)
        records.append(QJsonObject{{"text", QStringLiteral("# Entry %1\n\n").arg(i) + QString(2000, u'x')}});
    QFile json(QDir(backup.path()).filePath(QStringLiteral("Journal.json")));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(QJsonObject{{"entries", records}}).toJson());
    json.close();
    openWindow();
    // Taken after the launch, which may have created a journal of its own. The checks at the end
    // compare with these numbers and not with zero.
    const qsizetype journals = state().journals().size();
    const qint64 entries = context().fetchCount(FetchDescriptor<JournalEntry>());
    QString printed;
    {
        // The limit lives for this block alone. It has to be gone before restart() opens new
        // connections, or those would be capped as well.
        const StoreFullForNewConnections full;
        testing::internal::CaptureStdout();
        window->restoreFromFolder({backup.path()});
        const bool ended = waitUntil([&] { return !state().isRestoring(); });
        printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        ASSERT_TRUE(ended);
    }
    QMessageBox* message = failureMessage(*window);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("The backup could not be restored."));
    EXPECT_EQ(
        message->informativeText(),
        QStringLiteral("The restored journal could not be saved: the disk is full. Nothing of the backup "
                       "was restored; your journals are as they were."));
    EXPECT_TRUE(printed.contains(QStringLiteral("Restore failed: database or disk is full (INSERT INTO")))
        << printed.toStdString();
    EXPECT_EQ(state().journals().size(), journals);
    restart();
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Journal>()), qint64(journals));
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), entries);
}

// Uses the service the window brings along and restores the very folder it has just exported, so a
// change in the written layout that the restore doesn't follow is caught here. In between, a
// failed restore from an empty folder must not spoil the one that comes after it.
TEST_F(ContentViewTest, ExportThenRestoreThroughTheRealBackupWriter) {
    auto journal = addJournal(QStringLiteral("Diary"));
    addEntry(journal, QStringLiteral("First"), QStringLiteral("Body one"));
    addEntry(journal, QStringLiteral("Second"), QStringLiteral("Body two"));
    context().save();
    openWindow(); // the window's own service is the program's backup writer
    QTemporaryDir destination;

    QFileDialog* panel = openExportPanel(journal);
    ASSERT_TRUE(panel);
    chooseFolder(panel, destination.path());
    ASSERT_TRUE(waitUntil([&] { return !state().isExporting(); }));
    EXPECT_FALSE(failureMessage(*window));
    const QString backup = QDir(destination.path()).filePath(QStringLiteral("Diary Export"));
    ASSERT_TRUE(QFile::exists(QDir(backup).filePath(QStringLiteral("Diary.json"))));

    QTemporaryDir empty;
    window->restoreFromFolder({empty.path()});
    ASSERT_TRUE(waitUntil([&] { return failureMessage(*window) != nullptr; }));
    EXPECT_EQ(failureMessage(*window)->informativeText(),
              QStringLiteral("Export JSON not found in this folder."));
    failureMessage(*window)->close();
    // The closed box would still be found by its name. It is deleted so that a null result after
    // the next restore really means that no new failure was shown.
    delete failureMessage(*window);

    window->restoreFromFolder({backup});
    // Until the restore has saved, nothing of it reaches the store, even when the window's own
    // context saves meanwhile.
    context().insert(Tag::make(QStringLiteral("Meanwhile")));
    context().save();
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Journal>()), 1);
    ASSERT_TRUE(waitUntil([&] { return !state().isRestoring(); }));
    EXPECT_FALSE(failureMessage(*window));
    ASSERT_EQ(state().journals().size(), 2u); // "Diary" and the restored copy
    restart();
    auto journals = context().fetch(FetchDescriptor<Journal>(
        Predicate::equal(QStringLiteral("name"), QStringLiteral("Diary (Restored)"))));
    ASSERT_EQ(journals.size(), 1u);
    QStringList titles;
    // The order within the journal is not part of the check, so the titles are collected and
    // sorted. The restored journal carries "(Restored)" in its name, which tells it from the
    // original "Diary".
    for (const auto& entry : journals.back()->entries())
        titles << entry->title();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
}

// Every job that reads entries takes its turn in the window's job queue with the user's writing
// saved first: a backup holds the words typed last (not only the recovery file), a restore runs
// with them stored, and a re-import that fills media into the entry typed into fills it in as
// typed, with no conflicted copy of it.
TEST_F(ContentViewTest, EveryJobSavesTheTypingFirst) {
    QTemporaryDir scratch;
    const QString exportFolder = scratch.filePath(QStringLiteral("export"));
    QDir().mkpath(exportFolder + QStringLiteral("/pdfs"));
    {
        QFile json(exportFolder + QStringLiteral("/Journal.json"));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        // The entry's text refers to a PDF by the key P1, and the pdfs list names the same key.
        // The first line of the text becomes the title and the rest the body, which is why the
        // final check expects the body to start at "Body".
        json.write(QJsonDocument(QJsonObject{{"entries",
                                              QJsonArray{QJsonObject{
                                                  {"uuid", "U1"},
                                                  {"text", "Walk\nBody ![](dayone-moment:/pdfAttachment/P1)"},
                                                  {"pdfs", QJsonArray{QJsonObject{{"md5", "P1"}}}}}}}})
                       .toJson());
    }
    auto journal = addJournal(QStringLiteral("Diary"));
    context().save();
    // Imported once without its PDF.
    Harness::await(DayOneImporter::importJournal(
        exportFolder + QStringLiteral("/Journal.json"), exportFolder + QStringLiteral("/photos"),
        exportFolder + QStringLiteral("/videos"), exportFolder + QStringLiteral("/pdfs"), journal, context(),
        {}));
    ASSERT_EQ(journal->entries().size(), 1u);
    const auto entry = journal->entries().front();
    {
        // The PDF appears only after the first import, under its key as file name. The later
        // import then finds the entry already there and has just the missing file to add, which is
        // the case where typing and import change the same body.
        QFile pdf(exportFolder + QStringLiteral("/pdfs/P1.pdf"));
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4 x");
    }
    openWindow();
    state().setSelectedJournal(journal);
    nav().setSelectedEntryID(entry->id());
    EntryDetailView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = window->findChild<EntryDetailView*>()) != nullptr; }));
    QTest::mouseClick(view->modeButton(0), Qt::LeftButton);
    // Opens a new context on each call, so it returns the body as the store has it and not the
    // text still waiting in the editor.
    const auto storedBody = [&] {
        ModelContext reader(container);
        return reader.model<JournalEntry>(entry->persistentModelID())->bodyText();
    };

    // Each job hands back the text in which the typed word must turn up: the exported JSON for the
    // backup, the stored body for the other two.
    struct Job {
        const char* name;
        std::function<QString()> run; // what the job wrote or left, to look for the typing in
    };
    const QString backups = scratch.filePath(QStringLiteral("backups"));
    QDir().mkpath(backups);
    // The order counts, as the restore reads the folder that the backup before it has written.
    const Job jobs[] = {
        {"backup",
         [&] {
             state().setJournalToExport(journal);
             state().setIsShowingExportFolderPicker(true);
             QFileDialog* panel = window->exportPanel();
             EXPECT_TRUE(panel);
             panel->setDirectory(backups);
             panel->selectFile(backups);
             static_cast<QDialog*>(panel)->accept();
             EXPECT_TRUE(waitUntil([&] { return !state().isExporting(); }));
             QFile json(backups + QStringLiteral("/Diary Export/Diary.json"));
             EXPECT_TRUE(json.open(QIODevice::ReadOnly));
             return QString::fromUtf8(json.readAll());
         }},
        {"restore",
         [&] {
             state().setIsShowingRestoreFolderPicker(true);
             QFileDialog* picker = window->restorePicker();
             EXPECT_TRUE(picker);
             picker->setDirectory(backups + QStringLiteral("/Diary Export"));
             picker->selectFile(backups + QStringLiteral("/Diary Export"));
             static_cast<QDialog*>(picker)->accept();
             // Waits for the restore to begin before waiting for its end. The typing is saved
             // first, so the start can come a little later, and a single wait for "not restoring"
             // could succeed before anything had happened.
             EXPECT_TRUE(waitUntil([&] { return state().isRestoring(); }));
             EXPECT_TRUE(waitUntil([&] { return !state().isRestoring(); }));
             return storedBody();
         }},
        {"re-import",
         [&] {
             state().setIsShowingImportSheet(true);
             auto* sheet = window->findChild<DayOneImportSheet*>();
             EXPECT_TRUE(sheet);
             sheet->setImportTargetOption(ImportTargetOption::existing);
             sheet->handleImportSelection(exportFolder);
             EXPECT_TRUE(waitUntil([&] { return !sheet->isImporting(); }));
             state().setIsShowingImportSheet(false);
             return storedBody();
         }},
    };
    int n = 0;
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        // Each word goes to the very start of the text, so the later ones stand in front: after
        // three jobs the body begins with "Typed3 Typed2 Typed1".
        const QString word = QStringLiteral("Typed%1 ").arg(++n);
        QTest::keyClick(view->textEditor(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(view->textEditor(), word);
        // Makes sure that the word is not yet stored when the job starts. Were it already saved by
        // the editor itself, finding it afterwards would prove nothing about the job.
        ASSERT_FALSE(storedBody().contains(word)) << "the typing is not stored before the job";
        EXPECT_TRUE(job.run().contains(word));
        EXPECT_TRUE(storedBody().contains(word));
    }
    // The re-import filled the PDF in, beside the typing, and made no copy of the entry.
    EXPECT_TRUE(storedBody().startsWith(QStringLiteral("Typed3 Typed2 Typed1 Body [Document](")))
        << storedBody().toStdString();
    ModelContext reader(container);
    // Counts the entries of this journal only, because the restore has added a journal with an
    // entry of its own. A conflicted copy beside the entry typed into would make the count 2.
    EXPECT_EQ(reader.fetchCount(FetchDescriptor<JournalEntry>(Predicate::equal(
                  QStringLiteral("journal"), QVariant::fromValue(journal->persistentModelID())))),
              1);
}
