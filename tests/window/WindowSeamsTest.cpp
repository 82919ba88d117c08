// What the neighbouring views rely on of the window: views leave without being deleted inside
// their own handlers and are told first; the entry list, map and statistics page stay across
// journal switches; edits of journals and tags reach every list at once; the sidebar counts
// after the launch maintenance and coalesces bursts.
#include "WidgetTestHelpers.h"

#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryColumnView.h"
#include "entrylist/EntryRowBuilder.h"
#include "entrylist/calendar/JournalCalendarView.h"
#include "entrylist/map/JournalMapView.h"
#include "importexport/DayOneImporter.h"
#include "insights/JournalStatistics.h"
#include "insights/JournalStatsView.h"
#include "insights/TagCloudView.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/ViewLifecycle.h"
#include "store/AppEvents.h"
#include "store/BulkJobQueue.h"
#include "store/EntryChanges.h"
#include "store/SqliteDatabase.h"
#include "store/Tag.h"
#include "store/TrashEmptying.h"
#include "sync/SyncManager.h"
#include "window/AuditEntriesContainer.h"
#include "window/DetailColumnView.h"
#include "window/JournalSheets.h"
#include "window/JournalSidebarView.h"
#include "window/SidebarCounts.h"
#include "window/SidebarRowButton.h"
#include "window/TrashEntriesContainer.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace WidgetTestHelpers;

namespace {

// A view inside a column that counts the times the window says it will disappear (the count
// outlives the view).
class RecordingView : public QWidget, public DisappearingView {
public:
    RecordingView(QWidget* parent, int& announcements) : QWidget(parent), m_announcements(announcements) {}
    void viewWillDisappear() override { ++m_announcements; }

private:
    int& m_announcements;
};

class WindowSeamsTest : public WindowFixture {
protected:
    JournalSidebarView& sidebar() { return *static_cast<JournalSidebarView*>(window->sidebar()); }

    SidebarRowButton* sidebarRow(const QString& title) {
        for (auto* button : sidebar().findChildren<SidebarRowButton*>()) {
            if (button->title() == title)
                return button;
        }
        return nullptr;
    }

    // Lets the counts finish, including one that waited for another.
    void settleCounts() {
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return !sidebar().counts().isCounting();
        }));
    }

    // Runs `action` from a slot of `view` itself, then `check` in the same slot, as a view whose
    // own click or timer changes the selection would go on after it.
    void runInsideOwnSlot(QWidget* view, const std::function<void()>& action,
                          const std::function<void()>& check) {
        bool ran = false;
        QTimer::singleShot(0, view, [&] {
            action();
            check();
            ran = true;
        });
        EXPECT_TRUE(waitUntil([&] { return ran; }));
    }
};

} // namespace

TEST_F(WindowSeamsTest, AViewThatChangesTheRouteFromItsOwnSlotKeepsRunningAndIsToldFirst) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto entry = addEntry(journal, QStringLiteral("Open me"), QStringLiteral("body"));
    context().save();
    openWindow();

    // The detail column: the entry's container clears the selection from its own slot.
    nav().setSelectedEntryID(entry->id());
    QPointer<QWidget> detail = window->detailColumn()->currentView();
    ASSERT_EQ(detail->objectName(), QStringLiteral("EntryDetailContainer"));
    int inDetail = 0;
    new RecordingView(detail, inDetail);
    runInsideOwnSlot(
        detail, [&] { nav().setSelectedEntryID(std::nullopt); },
        [&] {
            ASSERT_FALSE(detail.isNull()); // still whole while its slot runs
            EXPECT_EQ(detail->objectName(), QStringLiteral("EntryDetailContainer"));
            EXPECT_TRUE(detail->isHidden());
            EXPECT_EQ(inDetail, 1); // told before it goes
            EXPECT_EQ(window->detailColumn()->route(), DetailColumnRoute::journalStats);
        });
    EXPECT_TRUE(waitUntil([&] { return detail.isNull(); })); // gone on a later turn
    EXPECT_EQ(inDetail, 1);

    // The middle column: the entry list selects the trash from its own slot.
    QPointer<QWidget> middle = window->middleView();
    ASSERT_EQ(middle->objectName(), QStringLiteral("JournalEntriesContainer"));
    int inMiddle = 0;
    new RecordingView(middle, inMiddle);
    runInsideOwnSlot(
        middle, [&] { sidebar().selectSpecialList(JournalSidebarView::SpecialList::trash); },
        [&] {
            ASSERT_FALSE(middle.isNull());
            EXPECT_TRUE(middle->isHidden());
            EXPECT_EQ(inMiddle, 1);
            EXPECT_EQ(window->middleRoute(), MiddleColumnRoute::trash);
        });
    EXPECT_TRUE(waitUntil([&] { return middle.isNull(); }));

    // Closing the window tells every view still on screen.
    int onScreen = 0;
    new RecordingView(window->middleView(), onScreen);
    window->close();
    EXPECT_EQ(onScreen, 1);
}

TEST_F(WindowSeamsTest, OneEntryListMapAndStatisticsPageServeEveryJournal) {
    auto first = addJournal(QStringLiteral("First"));
    auto second = addJournal(QStringLiteral("Second"), 1);
    addEntry(second, QStringLiteral("One"), QStringLiteral("three small words"));
    context().save();
    openWindow();
    ASSERT_EQ(state().selectedJournal(), first);

    auto* entries = qobject_cast<JournalEntriesContainer*>(window->middleView());
    ASSERT_TRUE(entries);
    EntryColumnView* column = entries->column();
    auto* stats = qobject_cast<JournalStatsContainer*>(window->detailColumn()->currentView());
    ASSERT_TRUE(stats);
    JournalStatsView* page = stats->page();
    QSignalSpy replaced(window->detailColumn(), &DetailColumnView::viewReplaced);

    state().setSelectedJournal(second);
    EXPECT_EQ(window->middleView(), entries);
    EXPECT_EQ(entries->column(), column);
    EXPECT_EQ(column->state()->activeJournal(), second);
    EXPECT_EQ(window->detailColumn()->currentView(), stats);
    EXPECT_EQ(stats->page(), page);
    EXPECT_EQ(page->journal(), second);
    // The second journal's rows reach the same page through its setter.
    ASSERT_TRUE(waitUntil([&] { return page->dtos().size() == 1; }));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("statsJournalName"))->text(), QStringLiteral("Second"));
    ASSERT_TRUE(waitUntil([&] { return page->figures().totalWords == 3; }));
    EXPECT_EQ(replaced.count(), 0);

    nav().setViewMode(MainViewMode::map);
    auto* map = qobject_cast<JournalMapView*>(window->detailColumn()->currentView());
    ASSERT_TRUE(map);
    state().setSelectedJournal(first);
    EXPECT_EQ(window->detailColumn()->currentView(), map);
    EXPECT_EQ(map->journal(), first);
    EXPECT_EQ(window->middleView(), entries);
}

// Opening an entry and closing it again (deselected, or deleted from the list) brings back the
// same statistics page, showing the rows as they are by then, without building a new one.
TEST_F(WindowSeamsTest, TheStatisticsPageComesBackAfterAnEntryWithTheRowsOfThatMoment) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto other = addJournal(QStringLiteral("Other"), 1);
    auto entry = addEntry(journal, QStringLiteral("One"), QStringLiteral("three small words"));
    addEntry(other, QStringLiteral("Elsewhere"), QStringLiteral("two words"));
    context().save();
    openWindow();
    auto* stats = qobject_cast<JournalStatsContainer*>(window->detailColumn()->currentView());
    ASSERT_TRUE(stats);
    JournalStatsView* page = stats->page();
    ASSERT_TRUE(waitUntil([&] { return page->dtos().size() == 1; }));
    auto* column = qobject_cast<JournalEntriesContainer*>(window->middleView())->column();

    nav().setSelectedEntryID(entry->id());
    EXPECT_NE(window->detailColumn()->currentView(), stats);
    EXPECT_TRUE(stats->isHidden());
    // A second entry while the page is away; then the open one is deleted from the list.
    column->state()->createNewEntry();
    ASSERT_TRUE(nav().selectedEntryID());
    const QUuid created = *nav().selectedEntryID();
    EntryListDTORef createdRow;
    for (const EntryListDTORef& row : column->state()->allDTOs()) {
        if (row->uuid == created)
            createdRow = row;
    }
    ASSERT_TRUE(createdRow);
    column->state()->deleteEntry(createdRow);
    QApplication::processEvents();
    EXPECT_EQ(window->detailColumn()->currentView(), stats);
    EXPECT_EQ(stats->page(), page);
    EXPECT_FALSE(stats->isHidden());
    EXPECT_EQ(page->dtos().size(), 1);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("statsJournalName"))->text(), QStringLiteral("Diary"));

    // Away again, then another journal: the page that comes back shows that journal.
    nav().setSelectedEntryID(entry->id());
    state().setSelectedJournal(other);
    QApplication::processEvents();
    EXPECT_EQ(window->detailColumn()->currentView(), stats);
    EXPECT_EQ(page->journal(), other);
    ASSERT_TRUE(waitUntil([&] { return page->figures().totalWords == 2; }));

    // Anything but an entry lets the page go for good.
    nav().setSelectedEntryID(entry->id());
    QPointer<JournalStatsContainer> kept(stats);
    nav().setViewMode(MainViewMode::map);
    ASSERT_TRUE(waitUntil([&] { return kept.isNull(); }));
}

TEST_F(WindowSeamsTest, TheEntryListsTagsFollowTagChangesLive) {
    auto journal = addJournal();
    auto beta = Tag::findOrCreate(context(), QStringLiteral("beta"));
    Tag::findOrCreate(context(), QStringLiteral("Alpha"));
    context().save();
    openWindow();
    auto* column = qobject_cast<JournalEntriesContainer*>(window->middleView())->column();
    auto names = [&] {
        QStringList list;
        for (const auto& tag : column->state()->allTags())
            list << tag->name();
        return list;
    };
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta")}));

    beta->setName(QStringLiteral("aardvark")); // seen before any save
    QApplication::processEvents();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("aardvark"), QStringLiteral("Alpha")}));
    Tag::findOrCreate(context(), QStringLiteral("Zed")); // pending, not saved
    QApplication::processEvents();
    EXPECT_EQ(names(),
              (QStringList{QStringLiteral("aardvark"), QStringLiteral("Alpha"), QStringLiteral("Zed")}));
    (void)journal;
}

TEST_F(WindowSeamsTest, ARenameInTheEditSheetReachesEveryListAtOnce) {
    auto journal = addJournal(QStringLiteral("Diary"));
    context().save();
    openWindow();
    auto rename = [&](const QString& name) {
        state().setJournalToEdit(journal);
        state().setIsShowingEditJournalSheet(true);
        auto* sheet = qobject_cast<EditJournalSheet*>(window->presentedSheet());
        ASSERT_TRUE(sheet);
        sheet->nameField()->setText(name);
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    };
    QAbstractItemModel* rows = sidebar().journalList()->model();
    QSignalSpy rowChanges(rows, &QAbstractItemModel::dataChanged);

    rename(QStringLiteral("Travels"));
    EXPECT_EQ(rowChanges.count(), 1); // only the row of the edited journal draws again
    EXPECT_EQ(rows->index(0, 0).data().toString(), QStringLiteral("Travels"));
    EXPECT_EQ(window->detailColumn()->findChild<QLabel*>(QStringLiteral("statsJournalName"))->text(),
              QStringLiteral("Travels"));

    nav().setAuditFilter(AuditFilterType::noTags);
    auto* audit = qobject_cast<AuditEntriesContainer*>(window->middleView());
    ASSERT_TRUE(audit);
    audit->setSelectedJournalFilter(journal->id());
    rename(QStringLiteral("Voyages"));
    QStringList menu;
    for (QAction* action : audit->journalMenuButton()->menu()->actions())
        menu << action->text();
    EXPECT_TRUE(menu.contains(QStringLiteral("Voyages"))) << menu.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(audit->journalMenuButton()->text().startsWith(QStringLiteral("Voyages")));
}

TEST_F(WindowSeamsTest, TheFirstCountAfterLaunchAlreadyMissesThePurgedTrash) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-06-01T12:00:00Z"), Qt::ISODate);
    ManualClock clock(now);
    auto journal = addJournal();
    auto old = addEntry(journal, QStringLiteral("old"));
    old->setTrashedDate(now.addSecs(-604801));
    context().save();
    openWindow(false);
    QList<int> published;
    QObject::connect(&sidebar().counts(), &SidebarCounts::countsChanged,
                     [&] { published << sidebar().counts().trashedCount(); });
    window->show();
    settleCounts();
    ASSERT_FALSE(published.isEmpty());
    EXPECT_EQ(published, QList<int>(published.size(), 0));
    EXPECT_EQ(sidebarRow(QStringLiteral("Trash"))->badgeText(), QStringLiteral("0"));
}

// The sidebar follows the emptying from what each entry added to its numbers: no count runs.
TEST_F(WindowSeamsTest, EmptyingAFiftyEntryTrashCostsNoCount) {
    auto journal = addJournal();
    for (int i = 0; i < 50; ++i)
        addEntry(journal, QStringLiteral("E%1").arg(i))->setTrashedDate(QDateTime::currentDateTime());
    context().save();
    openWindow();
    sidebar().selectSpecialList(JournalSidebarView::SpecialList::trash);
    settleCounts();
    ASSERT_EQ(sidebarRow(QStringLiteral("Trash"))->badgeText(), QStringLiteral("50"));
    int started = 0;
    QObject::connect(&sidebar().counts(), &SidebarCounts::countStarted, [&] { ++started; });

    auto* trash = qobject_cast<TrashEntriesContainer*>(window->middleView());
    ASSERT_TRUE(trash);
    QTest::mouseClick(trash->emptyTrashButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return trash->list()->model()->rowCount() == 0; }));
    settleCounts();
    EXPECT_EQ(started, 0);
    EXPECT_EQ(sidebarRow(QStringLiteral("Trash"))->badgeText(), QStringLiteral("0"));
    EXPECT_EQ(sidebarRow(QStringLiteral("Trash"))->badgeText().toInt(),
              SidebarCounts::compute(container, Clock::now(), {journal->id()}).trashedCount);
}

// While "Empty Trash" waits for another bulk job, the list and the sidebar both show the trash
// as it is; while it removes, the trash's number in the sidebar goes down with the list's
// progress, stretch by stretch, and reads 0 when the list says the trash is empty.
TEST_F(WindowSeamsTest, TheTrashListAndTheSidebarShowTheSameMomentOfAnEmptying) {
    auto journal = addJournal();
    for (int i = 0; i < 2000; ++i)
        addEntry(journal, QStringLiteral("E%1").arg(i))
            ->setTrashedDate(QDateTime::currentDateTime().addSecs(-i));
    context().save();
    openWindow();
    sidebar().selectSpecialList(JournalSidebarView::SpecialList::trash);
    settleCounts();
    ASSERT_EQ(sidebarRow(QStringLiteral("Trash"))->badgeText(), QStringLiteral("2000"));
    auto* trash = qobject_cast<TrashEntriesContainer*>(window->middleView());
    ASSERT_TRUE(trash);

    // Another job holds the turn: the emptying waits, and nothing says the trash is empty.
    std::optional<BulkJobQueue::Turn> other = context().bulkJobs().tryTake(QStringLiteral("a repair"));
    QTest::mouseClick(trash->emptyTrashButton(), Qt::LeftButton);
    ASSERT_EQ(TrashEmptying::of(context()).phase(), TrashEmptying::Phase::waiting);
    settleCounts();
    EXPECT_EQ(trash->list()->model()->rowCount(), 2000);
    EXPECT_FALSE(trash->emptyState()->isVisible());
    EXPECT_EQ(sidebarRow(QStringLiteral("Trash"))->badgeText(), QStringLiteral("2000"));

    QStringList mismatches;
    int stretches = 0;
    QObject::connect(&TrashEmptying::of(context()), &TrashEmptying::progressed, window.get(), [&] {
        ++stretches;
        const QString left = QString::number(2000 - TrashEmptying::of(context()).removedCount());
        if (sidebarRow(QStringLiteral("Trash"))->badgeText() != left)
            mismatches << sidebarRow(QStringLiteral("Trash"))->badgeText() + QStringLiteral(" for ") + left;
    });
    other.reset();
    ASSERT_TRUE(waitUntil([&] { return !TrashEmptying::of(context()).isUnderWay(); }));
    EXPECT_GE(stretches, 1);
    EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join(QStringLiteral(", ")).toStdString();
    settleCounts();
    EXPECT_TRUE(trash->emptyState()->isVisible());
    EXPECT_EQ(sidebarRow(QStringLiteral("Trash"))->badgeText(), QStringLiteral("0"));
}

TEST_F(WindowSeamsTest, AFailedJournalSaveUndoesThatChangeAloneAndKeepsOtherWork) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto entry = addEntry(journal, QStringLiteral("draft"));
    context().save();
    openWindow();
    context().query(QStringLiteral("SELECT 1"));
    {
        SqliteDatabase other(AppPaths::storeFilePath(), false);
        other.exec(QStringLiteral("CREATE TRIGGER refuseRename BEFORE UPDATE OF name ON Journal BEGIN "
                                  "SELECT RAISE(ABORT, 'refused'); END; "
                                  "CREATE TRIGGER refuseDelete BEFORE DELETE ON Journal BEGIN "
                                  "SELECT RAISE(ABORT, 'refused'); END"));
    }

    // Work of someone else waits in the main context while the rename fails.
    entry->setTitle(QStringLiteral("kept"));
    state().setJournalToEdit(journal);
    state().setIsShowingEditJournalSheet(true);
    auto* sheet = qobject_cast<EditJournalSheet*>(window->presentedSheet());
    ASSERT_TRUE(sheet);
    sheet->nameField()->setText(QStringLiteral("Renamed"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    auto* failure = sheet->findChild<QMessageBox*>(QStringLiteral("saveFailureAlert"));
    ASSERT_TRUE(failure);
    failure->close();
    sheet->reject();
    EXPECT_EQ(journal->name(), QStringLiteral("Diary"));
    EXPECT_EQ(sidebar().journalList()->model()->index(0, 0).data().toString(), QStringLiteral("Diary"));
    EXPECT_EQ(entry->title(), QStringLiteral("kept")); // still pending, for its owner to save
    EXPECT_TRUE(context().hasChanges());

    // The same for a deletion: the journal and its entry come back, the other edit stays.
    entry->setTitle(QStringLiteral("kept again"));
    sidebar().deleteJournal(journal);
    if (QMessageBox* message = openAlert(&sidebar()))
        message->close();
    EXPECT_FALSE(journal->isDeleted());
    EXPECT_FALSE(entry->isDeleted());
    EXPECT_EQ(entry->title(), QStringLiteral("kept again"));
    EXPECT_EQ(sidebar().journalList()->model()->rowCount(), 1);

    // Once the store takes writes again, the other work is saved as it was left.
    {
        SqliteDatabase other(AppPaths::storeFilePath(), false);
        other.exec(QStringLiteral("DROP TRIGGER refuseRename; DROP TRIGGER refuseDelete"));
    }
    context().save();
    ModelContext reader(container);
    EXPECT_EQ(reader.fetch<JournalEntry>().front()->title(), QStringLiteral("kept again"));
    EXPECT_EQ(reader.fetch<Journal>().front()->name(), QStringLiteral("Diary"));
}

namespace {

// Every paint of the Top Tags panel: whether it showed every top tag as a placed, visible pill.
class TagPanelPaints : public QObject {
public:
    TagPanelPaints(JournalStatsView* page) : m_page(page) {
        m_panel = page->findChild<QWidget*>(QStringLiteral("topTagsPanel"));
        m_panel->installEventFilter(this);
    }
    int paints = 0;
    QStringList emptyPaints; // what was drawn, when not every tag was

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        ++paints;
        auto* cloud = m_page->findChild<TagCloudView*>();
        // Placed: visible, inside the cloud, and apart from every other pill (a pill not laid out
        // yet sits at the cloud's corner).
        int placed = 0;
        const QList<TagPillView*> pills = cloud->pills();
        for (TagPillView* pill : pills) {
            const bool apart = std::none_of(pills.begin(), pills.end(), [pill](TagPillView* other) {
                return other != pill && other->isVisible() && other->geometry().intersects(pill->geometry());
            });
            if (pill->isVisible() && !pill->geometry().isEmpty() &&
                cloud->rect().contains(pill->geometry()) && apart)
                ++placed;
        }
        const auto tags = qsizetype(m_page->figures().topTags.size());
        if (tags == 0 || placed != tags)
            emptyPaints << QStringLiteral("%1 of %2 pills").arg(placed).arg(tags);
        return false;
    }

private:
    JournalStatsView* m_page;
    QWidget* m_panel;
};

// What the window shows of one journal at a paint of any of its widgets: the sidebar's numbers,
// the list's rows and the page's figures of that moment.
struct JournalFrame {
    std::optional<int> sidebarCount;
    QString trashBadge;
    QSet<QUuid> listed;
    bool pageShowsFigures = false;
    qsizetype pageRows = 0;
    JournalStatistics::Figures figures;
    friend bool operator==(const JournalFrame&, const JournalFrame&) = default;
};

// Runs `onPaint` at every paint of a widget of the window.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* window, std::function<void()> onPaint)
        : m_window(window), m_onPaint(std::move(onPaint)) {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = event->type() == QEvent::Paint ? qobject_cast<QWidget*>(object) : nullptr;
        if (widget && (widget == m_window || m_window->isAncestorOf(widget)))
            m_onPaint();
        return false;
    }

private:
    QWidget* m_window;
    std::function<void()> m_onPaint;
};

// Every frame the window paints (the same frame read once however many widgets it paints).
class FrameRecorder {
public:
    FrameRecorder(QWidget* window, std::function<JournalFrame()> read)
        : m_watch(window, [this, read = std::move(read)] {
              JournalFrame frame = read();
              if (frames.empty() || !(frames.back() == frame))
                  frames.push_back(std::move(frame));
          }) {}
    std::vector<JournalFrame> frames;

private:
    PaintWatch m_watch;
};

// The phone's payload of `count` new entries of a journal, titled "<title> 0" onwards, with
// `body`; the i-th created at `createdAt(i)`.
std::shared_ptr<SyncPayload> newEntriesFromThePhone(const QUuid& journalID, int count, const QString& title,
                                                    const QString& body,
                                                    const std::function<QDateTime(int)>& createdAt) {
    auto payload = std::make_shared<SyncPayload>();
    payload->serverTimestamp = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        SyncEntryDTO record;
        record.id = QUuid::createUuid();
        record.title = QStringLiteral("%1 %2").arg(title).arg(i);
        record.bodyText = body;
        record.creationDate = createdAt(i).toUTC();
        record.journalID = journalID;
        payload->entries.append(record);
    }
    return payload;
}

// The phone's merge as a sync request runs it: in steps, yielding to the event loop (the window
// paints meanwhile), announced once stored.
QCoro::Task<bool> mergeInSteps(std::shared_ptr<const SyncPayload> payload, QPointer<ModelContext> context) {
    co_await SyncManager::shared().applyPayloadInSteps(std::move(payload), std::move(context),
                                                       std::chrono::milliseconds(0));
    co_return true;
}

} // namespace

// A phone's sync trashes a third of the journal on screen while its page is shown beside the
// list: every frame the window paints shows the sidebar's numbers, the list's rows and the page's
// figures of one moment, before the sync or after it, as independent reads of the store give
// them; the Top Tags panel is drawn with all its tags at every paint, through a journal switch
// too.
TEST_F(WindowSeamsTest, ASyncReachesTheSidebarTheListAndThePageInOneFrame) {
    constexpr int entryCount = 600;
    auto journal = addJournal(QStringLiteral("Diary"));
    auto other = addJournal(QStringLiteral("Other"), 1);
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<std::shared_ptr<JournalEntry>> entries;
    for (int i = 0; i < entryCount; ++i) {
        auto entry = addEntry(journal, QStringLiteral("E%1").arg(i),
                              QStringLiteral("word ").repeated(i % 7 + 1), now.addDays(-i));
        entry->addTag(
            Tag::findOrCreate(context(), i % 3 == 0 ? QStringLiteral("rain") : QStringLiteral("walk")));
        if (i % 40 == 0)
            entry->addTag(Tag::findOrCreate(context(), QStringLiteral("E%1").arg(i)));
        entries.push_back(entry);
    }
    auto elsewhere = addEntry(other, QStringLiteral("Elsewhere"), QStringLiteral("two words"));
    elsewhere->addTag(Tag::findOrCreate(context(), QStringLiteral("harbour")));
    auto visitor = addEntry(other, QStringLiteral("Visitor"), QString(), now.addDays(-3).addSecs(30));
    context().save();
    openWindow();
    settleCounts();
    auto* stats = qobject_cast<JournalStatsContainer*>(window->detailColumn()->currentView());
    ASSERT_TRUE(stats);
    JournalStatsView* page = stats->page();
    EntryColumnState* list = qobject_cast<JournalEntriesContainer*>(window->middleView())->column()->state();
    ASSERT_TRUE(waitUntil([&] { return page->showsFigures() && page->dtos().size() == entryCount; }));
    TagPanelPaints paints(page);

    // What the window shows, and what independent reads of the store give.
    const auto shown = [&] {
        JournalFrame frame;
        frame.sidebarCount = sidebar().journalCount(journal->id());
        frame.trashBadge = sidebarRow(QStringLiteral("Trash"))->badgeText();
        for (const MonthSectionDTO& section : list->groupedDTOs())
            for (const EntryListDTORef& row : section.dtos)
                frame.listed.insert(row->uuid);
        frame.pageShowsFigures = page->showsFigures();
        frame.pageRows = page->dtos().size();
        frame.figures = page->figures();
        return frame;
    };
    const auto stored = [&] {
        JournalFrame frame;
        const auto read = EntryRowBuilder::fetchEntryDTOs(container, journal->id());
        frame.sidebarCount = int(read.rows.size());
        ModelContext reader(container);
        frame.trashBadge = QString::number(reader.fetchCount(
            FetchDescriptor<JournalEntry>(Predicate::isNotNull(QStringLiteral("trashedDate")))));
        for (const EntryListDTORef& row : read.rows)
            frame.listed.insert(row->uuid);
        frame.pageShowsFigures = true;
        frame.pageRows = read.rows.size();
        frame.figures =
            JournalStatistics::calculateStats(JournalStatistics::snapshotsOf(read.rows), Clock::now());
        return frame;
    };
    auto payload = std::make_shared<SyncPayload>();
    payload->serverTimestamp = QDateTime::currentDateTimeUtc();
    payload->forceDelete = true; // the phone confirmed the mass deletion
    for (int i = 0; i < entryCount; i += 3) {
        SyncEntryDTO record = SyncManager::makeEntryDTO(*entries[size_t(i)]);
        record.trashedDate = QDateTime::currentDateTimeUtc();
        record.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(60);
        payload->entries.append(record);
    }
    // The sync, drawn as it goes: every frame shows the moment before it or the moment after.
    const auto syncInOneFrame = [&](const std::shared_ptr<SyncPayload>& sync, int liveAfter) {
        const JournalFrame before = stored();
        ASSERT_EQ(shown(), before);
        FrameRecorder recorder(window.get(), shown);
        // The first frame that can show the change: drawn as the turn that announces it ends
        // (once every view has heard it).
        const auto drawn = QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdateDelivered,
                                            window.get(), [&] { window->repaint(); });
        ASSERT_TRUE(QCoro::waitFor(mergeInSteps(sync, &context())));
        QObject::disconnect(drawn);
        settleCounts();
        settle();
        const JournalFrame after = stored();
        ASSERT_EQ(after.sidebarCount, liveAfter);
        EXPECT_EQ(shown(), after);
        ASSERT_FALSE(recorder.frames.empty());
        EXPECT_EQ(recorder.frames.back(), after);
        for (size_t i = 0; i < recorder.frames.size(); ++i) {
            const JournalFrame& frame = recorder.frames[i];
            EXPECT_TRUE(frame == before || frame == after)
                << "frame " << i << ": the sidebar says " << frame.sidebarCount.value_or(-1) << " live and "
                << frame.trashBadge.toStdString() << " in the trash, the list shows " << frame.listed.size()
                << " rows, the page " << frame.pageRows << " rows' figures";
        }
    };
    syncInOneFrame(payload, entryCount * 2 / 3);
    if (HasFailure())
        return;
    EXPECT_EQ(page->figures().topTags.front(),
              std::make_pair(QStringLiteral("walk"), qint64(entryCount * 2 / 3)));

    // Then a sync that brings entries into it: new ones across its months and a month of their
    // own, a third of those it trashed restored, and one moved in from the other journal.
    auto bringing =
        newEntriesFromThePhone(journal->id(), 90, QStringLiteral("New"), QStringLiteral("from the phone"),
                               [&](int i) { return now.addDays(-i * 7).addSecs(60); });
    for (int i = 0; i < entryCount; i += 9) {
        SyncEntryDTO record = SyncManager::makeEntryDTO(*entries[size_t(i)]);
        record.trashedDate.reset();
        record.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(120);
        bringing->entries.append(record);
    }
    SyncEntryDTO movedIn = SyncManager::makeEntryDTO(*visitor);
    movedIn.journalID = journal->id();
    movedIn.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(120);
    bringing->entries.append(movedIn);
    const int liveAfterBringing = entryCount * 2 / 3 + 90 + (entryCount + 8) / 9 + 1;
    syncInOneFrame(bringing, liveAfterBringing);
    if (HasFailure())
        return;

    // A sync of more entries than the list places in the turn of its announcement: the rows are
    // placed off the main thread, and the sidebar and the page switch with them, not before.
    const int manyCount = EntryColumnState::workerChangeEntries + 40;
    auto many = newEntriesFromThePhone(journal->id(), manyCount, QStringLiteral("Many"),
                                       QStringLiteral("from the phone again"),
                                       [&](int i) { return now.addDays(-i).addSecs(90); });
    syncInOneFrame(many, liveAfterBringing + manyCount);
    if (HasFailure())
        return;

    // A sync of more entries than one turn announces: a turn's worth at a time, each placed off
    // the main thread. Every frame shows the sidebar, the list and the page of one moment (the
    // same rows, the page's figures theirs), and the last one shows the store.
    const std::size_t perTurn = EntryColumnState::workerChangeEntries + 10;
    SyncManager::shared().setEntriesAnnouncedPerTurn(perTurn);
    const auto restorePerTurn =
        qScopeGuard([] { SyncManager::shared().setEntriesAnnouncedPerTurn(EntryChanges::announcedPerTurn); });
    const int inTurnsCount = int(perTurn) * 2 + 30;
    auto inTurns = newEntriesFromThePhone(journal->id(), inTurnsCount, QStringLiteral("In turns"),
                                          QStringLiteral("three more words"),
                                          [&](int i) { return now.addSecs(-qint64(i) * 5 * 3600 + 45); });
    const JournalFrame beforeInTurns = stored();
    ASSERT_EQ(shown(), beforeInTurns);
    int announcements = 0;
    std::size_t largest = 0;
    const auto counted = QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated,
                                          window.get(), [&](const EntryChange& change) {
                                              ++announcements;
                                              largest = std::max(largest, change.entries().size());
                                          });
    const auto drawnInTurns =
        QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdateDelivered, window.get(),
                         [&] { window->repaint(); });
    {
        FrameRecorder recorder(window.get(), shown);
        ASSERT_TRUE(QCoro::waitFor(mergeInSteps(inTurns, &context())));
        QObject::disconnect(counted);
        QObject::disconnect(drawnInTurns);
        settleCounts();
        settle();
        EXPECT_EQ(announcements, 3);
        EXPECT_LE(largest, perTurn);
        const JournalFrame after = stored();
        ASSERT_EQ(after.sidebarCount, liveAfterBringing + manyCount + inTurnsCount);
        EXPECT_EQ(shown(), after);
        ASSERT_FALSE(recorder.frames.empty());
        EXPECT_EQ(recorder.frames.back(), after);
        for (size_t i = 0; i < recorder.frames.size(); ++i) {
            const JournalFrame& frame = recorder.frames[i];
            const qsizetype added = frame.pageRows - beforeInTurns.pageRows;
            EXPECT_TRUE(frame.sidebarCount == frame.listed.size() && frame.pageRows == frame.listed.size() &&
                        frame.pageShowsFigures &&
                        frame.figures.totalWords == beforeInTurns.figures.totalWords + 3 * added)
                << "frame " << i << ": the sidebar says " << frame.sidebarCount.value_or(-1)
                << " live, the list shows " << frame.listed.size() << " rows, the page " << frame.pageRows
                << " rows' figures (" << frame.figures.totalWords << " words)";
        }
    }
    const int liveAtLast = liveAfterBringing + manyCount + inTurnsCount;

    // To the other journal and back: the panel is never drawn short of its tags.
    state().setSelectedJournal(other);
    ASSERT_TRUE(waitUntil([&] { return page->showsFigures() && page->figures().totalWords == 2; }));
    state().setSelectedJournal(journal);
    ASSERT_TRUE(waitUntil([&] { return page->showsFigures() && page->dtos().size() == liveAtLast; }));
    settle();
    EXPECT_GT(paints.paints, 0);
    EXPECT_TRUE(paints.emptyPaints.isEmpty()) << paints.emptyPaints.join(QStringLiteral("; ")).toStdString();
}

// With the list in calendar mode and the journal's page beside it, a sync's new entries and a Day
// One import into the journal on screen reach every view in the turn they are announced: by the
// end of the announcement the sidebar's number, the list's rows, the calendar's days and the
// page's figures are all those of the store. While the import runs, the list never shows the
// journal empty.
TEST_F(WindowSeamsTest, ASyncAndAnImportReachTheCalendarTheSidebarAndThePageInOneTurn) {
    auto journal = addJournal(QStringLiteral("Diary"));
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 300; ++i)
        addEntry(journal, QStringLiteral("E%1").arg(i), QStringLiteral("word ").repeated(i % 5 + 1),
                 now.addSecs(-qint64(i) * 11 * 3600));
    context().save();
    openWindow();
    settleCounts();
    auto* column = qobject_cast<JournalEntriesContainer*>(window->middleView())->column();
    EntryColumnState* list = column->state();
    column->modeButton(Column2ViewMode::calendar)->click();
    JournalCalendarView* calendar = column->calendarPage();
    ASSERT_TRUE(calendar);
    auto* stats = qobject_cast<JournalStatsContainer*>(window->detailColumn()->currentView());
    ASSERT_TRUE(stats);
    JournalStatsView* page = stats->page();
    ASSERT_TRUE(waitUntil([&] {
        return calendar->isBucketingCurrent() && page->showsFigures() && page->dtos().size() == 300;
    }));

    struct Moment {
        std::optional<int> sidebar;
        qsizetype listed = 0;
        qsizetype inCalendar = 0;
        qsizetype pageRows = 0;
        bool pageShowsFigures = false;
        JournalStatistics::Figures figures;
        bool operator==(const Moment&) const = default;
        std::string said() const {
            return QStringLiteral("sidebar %1, list %2, calendar %3, page %4 rows (%5), %6 words")
                .arg(sidebar.value_or(-1))
                .arg(listed)
                .arg(inCalendar)
                .arg(pageRows)
                .arg(pageShowsFigures ? QStringLiteral("figures shown") : QStringLiteral("no figures"))
                .arg(figures.totalWords)
                .toStdString();
        }
    };
    const auto shown = [&] {
        Moment moment;
        moment.sidebar = sidebar().journalCount(journal->id());
        moment.listed = list->allDTOs().size();
        for (const auto& day : calendar->buckets().dtosByDay)
            moment.inCalendar += day.rows.size();
        moment.pageRows = page->dtos().size();
        moment.pageShowsFigures = page->showsFigures();
        moment.figures = page->figures();
        return moment;
    };
    const auto stored = [&] {
        const auto read = EntryRowBuilder::fetchEntryDTOs(container, journal->id());
        const auto count = qsizetype(read.rows.size());
        return Moment{
            int(count),
            count,
            count,
            count,
            true,
            JournalStatistics::calculateStats(JournalStatistics::snapshotsOf(read.rows), Clock::now())};
    };
    // Connected after every view: runs once all of them have taken the announcement.
    std::vector<Moment> atAnnouncement;
    std::vector<Moment> storedAtAnnouncement;
    const auto heard =
        QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdateDelivered, window.get(), [&] {
            atAnnouncement.push_back(shown());
            storedAtAnnouncement.push_back(stored());
        });
    EXPECT_EQ(shown().said(), stored().said());

    auto payload = newEntriesFromThePhone(journal->id(), 400, QStringLiteral("From the phone"),
                                          QStringLiteral("written on the phone"),
                                          [&](int i) { return now.addSecs(60 - qint64(i) * 5 * 3600); });
    ASSERT_TRUE(QCoro::waitFor(mergeInSteps(payload, &context())));
    ASSERT_EQ(atAnnouncement.size(), 1u);
    EXPECT_EQ(storedAtAnnouncement.back().listed, 700);
    EXPECT_EQ(atAnnouncement.back().said(), storedAtAnnouncement.back().said());
    EXPECT_TRUE(atAnnouncement.back() == storedAtAnnouncement.back());

    // A Day One import of 250 entries into it, drawn as it goes.
    QJsonArray records;
    for (int i = 0; i < 250; ++i)
        records.append(
            QJsonObject{{QStringLiteral("text"), QStringLiteral("Imported %1\nfrom Day One").arg(i)},
                        {QStringLiteral("uuid"), QStringLiteral("DAYONE%1").arg(i)},
                        {QStringLiteral("creationDate"),
                         now.addSecs(-qint64(i) * 13 * 3600).toUTC().toString(Qt::ISODateWithMs)}});
    QFile json(folder.filePath(QStringLiteral("Journal.json")));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(QJsonObject{{QStringLiteral("entries"), records}}).toJson());
    json.close();
    qsizetype emptyPaints = 0;
    PaintWatch paints(window.get(), [&] {
        if (list->allDTOs().isEmpty() || calendar->buckets().dtosByDay.isEmpty())
            ++emptyPaints;
    });
    atAnnouncement.clear();
    storedAtAnnouncement.clear();
    const auto location = DayOneImporter::exportLocationOf(json.fileName());
    const auto outcome = QCoro::waitFor(DayOneImporter::importJournal(
        location.jsonFile, location.photosFolder, location.videosFolder, location.pdfsFolder, journal,
        context(), [&](qint64, qint64) { window->repaint(); }));
    QObject::disconnect(heard);
    EXPECT_EQ(outcome.imported, 250);
    EXPECT_EQ(emptyPaints, 0);
    // Its first record's checkpoint, then its last save: each reaches every view in its turn.
    ASSERT_EQ(atAnnouncement.size(), 2u);
    EXPECT_EQ(storedAtAnnouncement.back().listed, 950);
    for (size_t i = 0; i < atAnnouncement.size(); ++i) {
        EXPECT_EQ(atAnnouncement[i].said(), storedAtAnnouncement[i].said());
        EXPECT_TRUE(atAnnouncement[i] == storedAtAnnouncement[i]);
    }
    settleCounts();
    EXPECT_TRUE(shown() == stored()) << shown().said() << " for " << stored().said();
}
