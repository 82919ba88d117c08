#include "window/TrashEntriesContainer.h"
#include "WidgetTestHelpers.h"
#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/EmptyStateView.h"
#include "store/BulkJobQueue.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "store/TrashEmptying.h"
#include "support/PermissionsBind.h"
#include "support/StoreFixture.h"
#include "support/UnwritableJobsFolder.h"
#include "sync/SyncError.h"
#include "sync/SyncManager.h"
#include "window/AuditEntriesContainer.h"
#include "window/TrashEntriesModel.h"
#include "window/TrashRowDelegate.h"

#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace WidgetTestHelpers;
using namespace std::chrono_literals;

namespace {

// The phone's merge, in its smallest steps; what it threw, as text (empty when it went through).
QCoro::Task<QString> mergeFromThePhone(std::shared_ptr<const SyncPayload> payload,
                                       QPointer<ModelContext> context) {
    try {
        co_await SyncManager::shared().applyPayloadInSteps(std::move(payload), std::move(context), 0ms);
        co_return QString();
    } catch (const SyncError& error) {
        co_return error.description();
    } catch (const StoreError& error) {
        co_return error.description();
    }
}

class TrashEntriesContainerTest : public StoreFixture {
protected:
    void TearDown() override {
        closePopups();
        modelTester.reset();
        trash.reset();
        settle();
        StoreFixture::TearDown();
    }

    TrashEntriesContainer& makeTrash() {
        trash = std::make_unique<TrashEntriesContainer>(&nav, context());
        modelTester = std::make_unique<QAbstractItemModelTester>(
            trash->list()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        trash->resize(420, 600);
        trash->show();
        QApplication::processEvents();
        return *trash;
    }

    std::shared_ptr<JournalEntry> addTrashed(const std::shared_ptr<Journal>& journal, const QString& title,
                                             int minutesAgo) {
        auto entry = addEntry(journal, title, QStringLiteral("body"));
        entry->setTrashedDate(QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
        return entry;
    }

    QStringList shownRows() const {
        QStringList rows;
        auto* model = trash->list()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i, 0);
            rows << index.data().toString() + QLatin1Char('|') + index.data(Qt::UserRole + 1).toString();
        }
        return rows;
    }

    QRect rowRect(int row) const { return trash->list()->visualRect(trash->list()->model()->index(row, 0)); }

    // A right-click on the row, as the user makes it: the button goes down, then the menu comes.
    void openMenu(int row) {
        auto* viewport = trash->list()->viewport();
        const QPoint position = rowRect(row).center();
        QTest::mousePress(viewport, Qt::RightButton, {}, position);
        if (QApplication::activePopupWidget())
            return;
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, viewport->mapToGlobal(position));
        QApplication::sendEvent(viewport, &event);
    }

    // Whether the store itself (not the main context) holds no trashed entry.
    bool storeHasTrashed(int expected) {
        ModelContext reader(container);
        return reader.fetchCount(FetchDescriptor<JournalEntry>(
                   Predicate::isNotNull(QStringLiteral("trashedDate")))) == expected;
    }

    NavigationState nav;
    std::unique_ptr<TrashEntriesContainer> trash;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
};

} // namespace

TEST_F(TrashEntriesContainerTest, AnEmptyTrashSaysSoWithoutTheEmptyButton) {
    makeTrash();
    EXPECT_TRUE(trash->emptyState()->isVisible());
    EXPECT_EQ(trash->emptyState()->title(), QStringLiteral("Trash is Empty"));
    EXPECT_EQ(trash->emptyState()->description(),
              QStringLiteral("Deleted entries stay in Trash for 7 days before being permanently removed."));
    EXPECT_FALSE(trash->emptyTrashButton()->isVisible());
    EXPECT_FALSE(trash->list()->isVisible());
}

TEST_F(TrashEntriesContainerTest, ListsTrashedEntriesNewestTrashedFirstWithTheirJournal) {
    auto journal = addJournal(QStringLiteral("Travel"));
    addTrashed(journal, QString(), 30);
    addTrashed(nullptr, QStringLiteral("Loose"), 10);
    addTrashed(journal, QStringLiteral("   "), 20);
    addEntry(journal, QStringLiteral("Live"));
    context().save();
    makeTrash();
    EXPECT_EQ(shownRows(), (QStringList{QStringLiteral("Loose|"), QStringLiteral("   |From: Travel"),
                                        QStringLiteral("Untitled Entry|From: Travel")}));
    EXPECT_TRUE(trash->emptyTrashButton()->isVisible());

    // Trashed elsewhere and announced: it joins at the top.
    auto later = addEntry(journal, QStringLiteral("Just now"));
    later->setTrashedDate(QDateTime::currentDateTime());
    context().save();
    AppEvents::postJournalEntryUpdated(later);
    EXPECT_EQ(shownRows().first(), QStringLiteral("Just now|From: Travel"));
}

TEST_F(TrashEntriesContainerTest, RestoreButtonTakesTheEntryOutKeepingItsModifiedDate) {
    auto journal = addJournal();
    auto entry = addTrashed(journal, QStringLiteral("Back"), 5);
    const QDateTime modified = QDateTime::currentDateTimeUtc().addDays(-2);
    entry->setModifiedDate(modified);
    context().save();
    nav.setJournalRows(journal->id(), {});
    makeTrash();
    bool savedBeforePost = false;
    PostRecorder recorder(
        [&](const std::shared_ptr<JournalEntry>&) { savedBeforePost = storeHasTrashed(0); });

    const QRect button = TrashRowDelegate::restoreButtonRect(rowRect(0), trash->list()->font());
    QTest::mouseClick(trash->list()->viewport(), Qt::LeftButton, {}, button.center());

    EXPECT_FALSE(entry->trashedDate());
    EXPECT_EQ(entry->modifiedDate(), modified);
    ASSERT_EQ(recorder.posts.size(), 1u);
    EXPECT_EQ(recorder.posts.front(), entry);
    EXPECT_TRUE(savedBeforePost);
    EXPECT_FALSE(nav.journalRows(journal->id()));
    EXPECT_FALSE(nav.selectedEntryID()); // the button never selects its row
    EXPECT_TRUE(trash->emptyState()->isVisible());
}

// A store that takes no writes (a full disk, a read-only folder): Restore, Delete Permanently and
// Empty Trash each say so over the window and are taken back; the list shows what is stored.
TEST_F(TrashEntriesContainerTest, ChangesTheStoreRefusesAreSaidAndTheListShowsTheStoredTrash) {
    auto journal = addJournal();
    auto first = addTrashed(journal, QStringLiteral("First"), 5);
    addTrashed(journal, QStringLiteral("Second"), 10);
    context().save();
    makeTrash();
    PostRecorder recorder;
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    const auto closeAlert = [&]() -> QString {
        auto* alert = trash->window()->findChild<QMessageBox*>(QStringLiteral("saveFailureAlert"));
        if (!alert)
            return QString();
        const QString text = alert->text();
        delete alert;
        return text;
    };

    const QRect button = TrashRowDelegate::restoreButtonRect(rowRect(0), trash->list()->font());
    QTest::mouseClick(trash->list()->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_TRUE(closeAlert().startsWith(QStringLiteral("The entry could not be restored: ")));
    EXPECT_TRUE(first->trashedDate());

    trash->deleteEntryPermanently(first);
    EXPECT_TRUE(closeAlert().startsWith(QStringLiteral("The entry could not be deleted: ")));
    EXPECT_FALSE(first->isDeleted());

    QTest::mouseClick(trash->emptyTrashButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(closeAlert().startsWith(QStringLiteral("The trash could not be emptied: ")));

    EXPECT_EQ(trash->trashedEntries().size(), 2u);
    EXPECT_TRUE(trash->list()->isVisible());
    EXPECT_TRUE(recorder.posts.empty());
    EXPECT_FALSE(context().hasChanges());
    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
    ModelContext reader(container);
    EXPECT_EQ(
        reader.fetchCount(FetchDescriptor<JournalEntry>(Predicate::isNotNull(QStringLiteral("trashedDate")))),
        2);
}

// "Empty Trash" whose list of entries cannot be written in the Jobs folder (a file of that name is
// in the way, or the folder is not the user's to write) does not start, whether it is pressed
// with the turn free or waits behind a sync: nothing is deleted, no list is left behind, and the
// window says which folder and why, in the words an import uses for its log.
TEST_F(TrashEntriesContainerTest, EmptyTrashWhoseListCannotBeWrittenDoesNotStart) {
    auto journal = addJournal();
    for (int i = 0; i < 3; ++i)
        addTrashed(journal, QStringLiteral("T%1").arg(i), 10 + i);
    addEntry(journal, QStringLiteral("Live"));
    context().save();
    makeTrash();
    const QString folder = QFileInfo(container->storePath()).absoluteDir().filePath(QStringLiteral("Jobs"));
    const auto pressEmptyTrash = [&] { QTest::mouseClick(trash->emptyTrashButton(), Qt::LeftButton); };
    const auto behindASync = [&] {
        auto payload = std::make_shared<SyncPayload>();
        payload->serverTimestamp = QDateTime::currentDateTimeUtc();
        QCoro::Task<QString> merge = mergeFromThePhone(payload, &context());
        pressEmptyTrash();
        ASSERT_TRUE(trash->findChild<QDialog*>(QStringLiteral("emptyTrashWaitSheet")));
        EXPECT_EQ(QCoro::waitFor(std::move(merge)), QString());
        EXPECT_TRUE(
            waitUntil([&] { return !trash->findChild<QDialog*>(QStringLiteral("emptyTrashWaitSheet")); }));
    };
    const struct {
        const char* what;
        std::function<void()> empty;
    } paths[] = {{"the button, the turn free", pressEmptyTrash},
                 {"the waiting sheet, behind a sync", behindASync}};
    for (const UnwritableJobsFolder& failure : UnwritableJobsFolder::cases()) {
        for (const auto& path : paths) {
            SCOPED_TRACE(std::string(failure.what) + ", " + path.what);
            PostRecorder recorder;
            failure.cause(folder);
            {
                const PermissionsBind asAUser; // also when the tests run as root
                path.empty();
                settle();
            }
            failure.mend(folder);
            auto* alert = trash->window()->findChild<QMessageBox*>(QStringLiteral("saveFailureAlert"));
            ASSERT_TRUE(alert);
            const QString said = alert->text();
            delete alert;
            EXPECT_TRUE(said.startsWith(
                QStringLiteral(
                    "The trash could not be emptied: Empty Trash did not start: its record of progress could "
                    "not be created in “%1” (")
                    .arg(folder)))
                << said.toStdString();
            EXPECT_TRUE(said.contains(failure.reason)) << said.toStdString();
            EXPECT_FALSE(TrashEmptying::of(context()).isUnderWay());
            EXPECT_FALSE(context().bulkJobs().isBusy());
            EXPECT_TRUE(recorder.posts.empty());
            EXPECT_TRUE(storeHasTrashed(3));
            EXPECT_FALSE(TrashEmptying::unfinished(container->storePath()).has_value());
            EXPECT_EQ(trash->trashedEntries().size(), 3u);
            EXPECT_TRUE(trash->list()->isVisible());
            EXPECT_TRUE(trash->emptyTrashButton()->isVisible());
        }
    }
    // With the folder mended, the same press empties the trash.
    pressEmptyTrash();
    EXPECT_TRUE(waitUntil([&] { return storeHasTrashed(0) && !TrashEmptying::of(context()).isUnderWay(); }));
}

TEST_F(TrashEntriesContainerTest, ClickingARowOpensItsEntry) {
    auto entry = addTrashed(addJournal(), QStringLiteral("Open me"), 5);
    context().save();
    makeTrash();
    QTest::mouseClick(trash->list()->viewport(), Qt::LeftButton, {}, rowRect(0).topLeft() + QPoint(20, 8));
    EXPECT_EQ(nav.selectedEntryID(), entry->id());
}

TEST_F(TrashEntriesContainerTest, ARightClickOnAnotherRowLeavesTheOpenEntryOpen) {
    auto journal = addJournal();
    auto open = addTrashed(journal, QStringLiteral("Open"), 5);
    auto other = addTrashed(journal, QStringLiteral("Other"), 10);
    context().save();
    makeTrash();
    QTest::mouseClick(trash->list()->viewport(), Qt::LeftButton, {}, rowRect(0).topLeft() + QPoint(20, 8));
    ASSERT_EQ(nav.selectedEntryID(), open->id());

    openMenu(1);
    EXPECT_EQ(nav.selectedEntryID(), open->id());
    EXPECT_EQ(trash->list()->selectionModel()->selectedIndexes().value(0).row(), 0);
    menuAction(QStringLiteral("Delete Permanently"))->trigger();
    closePopups();
    EXPECT_TRUE(other->isDeleted());
    EXPECT_EQ(nav.selectedEntryID(), open->id());
}

TEST_F(TrashEntriesContainerTest, DeletingPermanentlyClearsOnlyItsOwnSelection) {
    auto journal = addJournal();
    auto open = addTrashed(journal, QStringLiteral("Open"), 5);
    addAttachment(open, QStringLiteral("stays.jpeg"));
    auto other = addTrashed(journal, QStringLiteral("Other"), 10);
    context().save();
    QDir().mkpath(AppPaths::mediaDirectory());
    const QString mediaFile = QDir(AppPaths::mediaDirectory()).filePath(QStringLiteral("stays.jpeg"));
    QFile file(mediaFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    makeTrash();

    // Another entry open: it stays open.
    const QUuid elsewhere = QUuid::createUuid();
    nav.setSelectedEntryID(elsewhere);
    openMenu(1);
    EXPECT_EQ(menuTexts(),
              (QStringList{QStringLiteral("Restore Entry"), QStringLiteral("Delete Permanently")}));
    menuAction(QStringLiteral("Delete Permanently"))->trigger();
    closePopups();
    EXPECT_EQ(nav.selectedEntryID(), elsewhere);
    EXPECT_TRUE(other->isDeleted());

    // The open entry: the detail column lets go of it before it is gone.
    nav.setSelectedEntryID(open->id());
    bool clearedFirst = false;
    PostRecorder recorder(
        [&](const std::shared_ptr<JournalEntry>&) { clearedFirst = !nav.selectedEntryID(); });
    openMenu(0);
    menuAction(QStringLiteral("Delete Permanently"))->trigger();
    closePopups();
    EXPECT_TRUE(clearedFirst);
    EXPECT_FALSE(nav.selectedEntryID());
    EXPECT_EQ(trash->trashedEntries().size(), 0u);

    ModelContext reader(container);
    EXPECT_EQ(reader.fetchCount(FetchDescriptor<JournalEntry>()), 0);
    EXPECT_EQ(reader.fetchCount(FetchDescriptor<Attachment>()), 0);
    EXPECT_TRUE(QFile::exists(mediaFile));
}

TEST_F(TrashEntriesContainerTest, EmptyTrashDeletesAllThenAnnouncesThemOnceAfterTheSave) {
    auto journal = addJournal();
    for (int i = 0; i < 3; ++i)
        addTrashed(journal, QStringLiteral("J%1").arg(i), 10 + i);
    addTrashed(nullptr, QStringLiteral("Loose"), 1);
    auto live = addEntry(journal, QStringLiteral("Live"));
    context().save();
    makeTrash();
    nav.setSelectedEntryID(live->id()); // not even in the trash
    nav.setJournalRows(journal->id(), {});
    int cacheDrops = 0;
    QObject::connect(&nav, &NavigationState::journalDTOCacheChanged, [&] { ++cacheDrops; });
    int savedPosts = 0;
    PostRecorder recorder(
        [&](const std::shared_ptr<JournalEntry>&) { savedPosts += storeHasTrashed(0) ? 1 : 0; });

    QTest::mouseClick(trash->emptyTrashButton(), Qt::LeftButton);

    EXPECT_FALSE(nav.selectedEntryID());
    // One stretch, one announcement that lists its entries, in list order, after its save.
    ASSERT_EQ(recorder.changes.size(), 1u);
    const auto listed = recorder.listedEntries();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.front()->title(), QStringLiteral("Loose"));
    for (const auto& entry : listed)
        EXPECT_TRUE(entry->isDeleted());
    EXPECT_EQ(savedPosts, 1);
    // Entries in the trash have no rows in any journal's list: the live rows stay cached.
    EXPECT_EQ(cacheDrops, 0);
    EXPECT_TRUE(nav.journalRows(journal->id()).has_value());
    EXPECT_TRUE(trash->emptyState()->isVisible());
    ModelContext reader(container);
    EXPECT_EQ(reader.fetchCount(FetchDescriptor<JournalEntry>()), 1);
}

// Thousands of entries: the list empties at once, in one change, and shows how far the emptying
// got while the entries leave the store in stretches between turns of the event loop; each
// stretch is announced once, only once it is saved, and the work goes on when the list is closed
// meanwhile.
TEST_F(TrashEntriesContainerTest, EmptyingALargeTrashEmptiesTheListAtOnceAndDeletesEveryEntry) {
    auto daily = addJournal(QStringLiteral("Daily"));
    auto travel = addJournal(QStringLiteral("Travel"));
    for (int i = 0; i < 1500; ++i)
        addTrashed(i % 2 ? daily : travel, QStringLiteral("E%1").arg(i), 10 + i);
    auto live = addEntry(daily, QStringLiteral("Live"));
    context().save();
    for (const bool closeMidway : {false, true}) {
        SCOPED_TRACE(closeMidway ? "closed meanwhile" : "left open");
        if (closeMidway) {
            for (int i = 0; i < 1500; ++i)
                addTrashed(daily, QStringLiteral("F%1").arg(i), 10 + i);
            context().save();
        }
        makeTrash();
        QAbstractItemModel* model = trash->list()->model();
        ASSERT_EQ(model->rowCount(), 1500);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        int announced = 0;
        int unsaved = 0;
        ModelContext reader(container);
        PostRecorder recorder([&](const std::shared_ptr<JournalEntry>&) {
            const EntryChange& change = recorder.changes.back();
            for (const auto& entry : change.entries()) {
                ++announced;
                if (reader.fetchCount(FetchDescriptor<JournalEntry>(
                        Predicate::equal(QStringLiteral("id"), entry->id()))) != 0)
                    ++unsaved;
            }
        });

        QTest::mouseClick(trash->emptyTrashButton(), Qt::LeftButton);

        EXPECT_EQ(model->rowCount(), 0);
        EXPECT_EQ(removed.count(), 1);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_FALSE(trash->emptyTrashButton()->isVisible());
        if (TrashEmptying::of(context()).isUnderWay()) {
            EXPECT_TRUE(trash->emptyingProgress()->isVisible());
            EXPECT_EQ(trash->emptyingProgressBar()->maximum(), 1500);
            EXPECT_GT(trash->emptyingProgressBar()->value(), 0);
            EXPECT_TRUE(
                trash->emptyingProgressText()->text().endsWith(QStringLiteral("of 1500 entries removed")))
                << trash->emptyingProgressText()->text().toStdString();
        }
        if (closeMidway) {
            modelTester.reset();
            trash.reset();
        }
        // The note for a start after a crash goes once the emptying is done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return storeHasTrashed(0); }, EventLoopWait::patienceMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !TrashEmptying::of(context()).isUnderWay(); },
                                    EventLoopWait::patienceMs));
        EXPECT_FALSE(TrashEmptying::unfinished(container->storePath()).has_value());
        EXPECT_EQ(announced, 1500);
        EXPECT_EQ(unsaved, 0);
        // At least a hundred entries a stretch: a few announcements, never one per entry.
        EXPECT_LE(recorder.changes.size(), 15u);
        if (!closeMidway) {
            EXPECT_EQ(model->rowCount(), 0);
            EXPECT_EQ(removed.count(), 1);
            EXPECT_TRUE(trash->emptyState()->isVisible());
        }
        EXPECT_EQ(reader.fetchCount(FetchDescriptor<JournalEntry>()), 1);
        EXPECT_FALSE(live->isDeleted());
    }
}

// While an emptying of thousands of entries runs, a trash view opened meanwhile reads the trash
// once, when it has ended, and shows how far it got instead; the open list reads it at its start
// and its end; an open audit list loads nothing for entries leaving the trash; the emptying
// announces once per stretch.
TEST_F(TrashEntriesContainerTest, AnEmptyingCostsTheOpenViewsOneReadEachNotOnePerEntry) {
    auto daily = addJournal(QStringLiteral("Daily"));
    for (int i = 0; i < 3000; ++i)
        addTrashed(daily, QStringLiteral("E%1").arg(i), 10 + i);
    for (int i = 0; i < 20; ++i)
        addEntry(daily, QStringLiteral("Live %1").arg(i));
    context().save();
    MainWindowState windowState(context());
    AuditEntriesContainer audit(AuditFilterType::noTags, &windowState, &nav);
    audit.show();
    ASSERT_TRUE(waitUntil([&] { return !audit.isLoading(); }));
    EXPECT_EQ(audit.allDTOs().size(), 20);
    QSignalSpy auditLoads(&audit, &AuditEntriesContainer::loadStarted);
    makeTrash();
    EXPECT_EQ(trash->trashReads(), 1);
    PostRecorder recorder;

    QTest::mouseClick(trash->emptyTrashButton(), Qt::LeftButton);
    // The user goes to a journal and back to the trash at once: a second view, while it empties.
    TrashEntriesContainer again(&nav, context());
    again.show();
    if (TrashEmptying::of(context()).isUnderWay()) {
        EXPECT_EQ(again.trashReads(), 0);
        EXPECT_TRUE(again.emptyingProgress()->isVisible());
        EXPECT_FALSE(again.emptyTrashButton()->isVisible());
    }
    ASSERT_TRUE(waitUntil([&] { return !TrashEmptying::of(context()).isUnderWay(); }));

    EXPECT_EQ(recorder.listedEntries().size(), 3000u);
    EXPECT_LE(recorder.changes.size(), 30u);
    EXPECT_EQ(trash->trashReads(), 2);
    EXPECT_LE(again.trashReads(), 1);
    EXPECT_TRUE(again.emptyState()->isVisible());
    EXPECT_TRUE(trash->emptyState()->isVisible());
    EXPECT_EQ(auditLoads.count(), 0);
    EXPECT_EQ(audit.allDTOs().size(), 20);
    EXPECT_FALSE(audit.isLoading());
}

TEST_F(TrashEntriesContainerTest, ChangesReachTheListAsRowsSoTheScrollPositionStays) {
    auto journal = addJournal(QStringLiteral("Diary"));
    std::vector<std::shared_ptr<JournalEntry>> entries;
    for (int i = 0; i < 60; ++i)
        entries.push_back(addTrashed(journal, QStringLiteral("E%1").arg(i), 10 + i));
    auto live = addEntry(journal, QStringLiteral("Live"));
    context().save();
    makeTrash();
    QAbstractItemModel* model = trash->list()->model();
    ASSERT_EQ(model->rowCount(), 60);
    trash->list()->scrollTo(model->index(30, 0), QAbstractItemView::PositionAtTop);
    QScrollBar* scroll = trash->list()->verticalScrollBar();
    const int position = scroll->value();
    ASSERT_GT(position, 0);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // Rows below the visible ones leave, one is restored: the rows on screen stay where they are.
    trash->deleteEntryPermanently(entries[58]);
    trash->restoreEntry(entries[59]);
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(model->rowCount(), 58);
    EXPECT_EQ(scroll->value(), position);

    // An entry trashed elsewhere comes in at the top, as one inserted row.
    live->setTrashedDate(QDateTime::currentDateTime());
    context().save();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Live"));

    // A renamed journal changes every row's second line, announced as changed rows.
    journal->setName(QStringLiteral("Travels"));
    context().save();
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model->index(1, 0).data(TrashEntriesModel::JournalLineRole).toString(),
              QStringLiteral("From: Travels"));
    EXPECT_EQ(resets.count(), 0);

    // Emptying removes every row; only a whole new list would reset.
    trash->emptyTrash();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(TrashEntriesContainerTest, ARestoreFromThePhoneDuringEmptyTrashKeepsEveryRestoredEntry) {
    auto daily = addJournal(QStringLiteral("Daily"));
    context().save();
    enum class Arrival { beforeTheFirstStretch, betweenStretches, afterTheLast };
    const struct {
        Arrival arrival;
        const char* name;
    } cases[] = {
        {Arrival::beforeTheFirstStretch, "before the first stretch"},
        {Arrival::betweenStretches, "between stretches"},
        {Arrival::afterTheLast, "after the last stretch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round trashes entries of its own; what earlier rounds left is out of the trash.
        std::vector<std::shared_ptr<JournalEntry>> trashed;
        for (int i = 0; i < 3000; ++i)
            trashed.push_back(addTrashed(daily, QStringLiteral("E%1").arg(i), 10 + i));
        context().save();
        // The phone restores every tenth: no trashed date, changed later than here.
        auto restore = std::make_shared<SyncPayload>();
        restore->serverTimestamp = QDateTime::currentDateTimeUtc();
        QList<QUuid> restored;
        for (size_t i = 0; i < trashed.size(); i += 10) {
            SyncEntryDTO dto = SyncManager::makeEntryDTO(*trashed[i]);
            dto.trashedDate = std::nullopt;
            dto.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(3600);
            restore->entries.append(dto);
            restored.append(dto.id);
        }
        ASSERT_EQ(restored.size(), 300);
        trashed.clear();
        makeTrash();
        ASSERT_EQ(trash->list()->model()->rowCount(), 3000);

        std::optional<QCoro::Task<QString>> merge;
        if (c.arrival == Arrival::beforeTheFirstStretch)
            merge = mergeFromThePhone(restore, &context());
        // Between stretches: as the first stretch's removals are announced, after its save.
        PostRecorder firstStretchSaved([&](const std::shared_ptr<JournalEntry>&) {
            if (c.arrival == Arrival::betweenStretches && !merge)
                merge = mergeFromThePhone(restore, &context());
        });
        QTest::mouseClick(trash->emptyTrashButton(), Qt::LeftButton);
        if (c.arrival == Arrival::beforeTheFirstStretch) {
            // The emptying waits for the merge, and says so.
            auto* waiting = trash->findChild<QDialog*>(QStringLiteral("emptyTrashWaitSheet"));
            ASSERT_TRUE(waiting);
            EXPECT_TRUE(waiting->isVisible());
            EXPECT_TRUE(waiting->findChild<QLabel*>()->text().contains(SyncManager::jobName()));
        }
        if (c.arrival == Arrival::afterTheLast) {
            ASSERT_TRUE(waitUntil([&] { return storeHasTrashed(0); }));
            merge = mergeFromThePhone(restore, &context());
        }
        ASSERT_TRUE(merge.has_value());
        const QString error = QCoro::waitFor(std::move(*merge));
        EXPECT_EQ(error, QString());
        EXPECT_TRUE(waitUntil([&] { return storeHasTrashed(0) && !context().bulkJobs().isBusy(); }));
        EXPECT_TRUE(
            waitUntil([&] { return !trash->findChild<QDialog*>(QStringLiteral("emptyTrashWaitSheet")); }));

        // Every restored entry is live, once, in the store; nothing else of the trash is left.
        ModelContext reader(container);
        QVariantList ids;
        for (const QUuid& id : restored)
            ids.append(QVariant::fromValue(id));
        const auto live =
            reader.fetch(FetchDescriptor<JournalEntry>(Predicate::in(QStringLiteral("id"), ids)));
        EXPECT_EQ(live.size(), 300u);
        EXPECT_TRUE(
            std::all_of(live.begin(), live.end(), [](const auto& entry) { return !entry->trashedDate(); }));
        modelTester.reset();
        trash.reset();
    }
    ModelContext reader(container);
    EXPECT_EQ(reader.fetchCount(FetchDescriptor<JournalEntry>()), 900);
}

// The phone trashes live entries, each with its own date, in a sync that "Empty Trash" waits
// behind; the emptying is cut short (its object goes, as with a kill) after its first stretch.
// The next start finishes exactly the entries the user's emptying set out to remove: whatever the
// date the phone gave its trash, before or after the user's trash and the press, those stay in
// the trash. The phone's sync is answered once its merge is stored, before the emptying begins.
TEST_F(TrashEntriesContainerTest, AStartAfterAnEmptyingCutShortRemovesOnlyWhatItSetOutToRemove) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto daily = addJournal(QStringLiteral("Daily"));
    std::vector<std::shared_ptr<JournalEntry>> users;
    for (int i = 0; i < 400; ++i)
        users.push_back(addTrashed(daily, QStringLiteral("Mine %1").arg(i), 10 + i));
    const QDateTime newestOfMine = *users.front()->trashedDate();
    const struct {
        const char* title;
        QDateTime trashed;
    } phone[] = {
        {"three days back", now.addDays(-3)},
        {"yesterday", now.addDays(-1)},
        {"a minute before the newest of mine", newestOfMine.addSecs(-60)},
        {"a minute after the newest of mine", newestOfMine.addSecs(60)},
        {"an hour after the press", now.addSecs(3600)},
    };
    auto payload = std::make_shared<SyncPayload>();
    payload->serverTimestamp = now;
    for (const auto& p : phone) {
        auto entry = addEntry(daily, QString::fromUtf8(p.title));
        SyncEntryDTO dto = SyncManager::makeEntryDTO(*entry);
        dto.trashedDate = p.trashed;
        dto.modifiedDate = now.addSecs(7200); // newer than here: the phone's trash wins
        payload->entries.append(dto);
    }
    context().save();
    makeTrash();
    ASSERT_EQ(trash->list()->model()->rowCount(), 400);

    // The phone's sync holds the turn; Empty Trash waits behind it, and says so.
    QCoro::Task<QString> merge = mergeFromThePhone(payload, &context());
    QTest::mouseClick(trash->emptyTrashButton(), Qt::LeftButton);
    ASSERT_EQ(TrashEmptying::of(context()).phase(), TrashEmptying::Phase::waiting);
    bool answeredBeforeTheEmptying = false;
    auto answered = merge.then([&](const QString& error) {
        EXPECT_EQ(error, QString());
        answeredBeforeTheEmptying = storeHasTrashed(400 + int(std::size(phone)));
    });
    // Cut short after its first stretch, as a kill would: nothing of it runs from here on.
    QPointer<TrashEmptying> emptying = &TrashEmptying::of(context());
    bool cutShort = false;
    PostRecorder killer([&](const std::shared_ptr<JournalEntry>&) {
        if (!cutShort && emptying && emptying->phase() == TrashEmptying::Phase::emptying) {
            cutShort = true;
            delete emptying.data();
        }
    });
    QCoro::waitFor(std::move(answered));
    EXPECT_TRUE(answeredBeforeTheEmptying);
    ASSERT_TRUE(waitUntil([&] { return cutShort && !context().bulkJobs().isBusy(); }));
    ASSERT_TRUE(TrashEmptying::unfinished(container->storePath()).has_value());

    // The next start.
    modelTester.reset();
    trash.reset();
    reopenStore();
    const TrashEmptying::LaunchPurge purge = TrashEmptying::purgeAtLaunch(context(), Clock::now());
    EXPECT_TRUE(purge.finishedEmptying);
    EXPECT_FALSE(purge.failure);
    EXPECT_FALSE(TrashEmptying::unfinished(container->storePath()).has_value());
    ModelContext reader(container);
    QStringList left;
    for (const auto& entry : reader.fetch(FetchDescriptor<JournalEntry>()))
        left << entry->title();
    left.sort();
    QStringList phoneTitles;
    for (const auto& p : phone)
        phoneTitles << QString::fromUtf8(p.title);
    phoneTitles.sort();
    EXPECT_EQ(left, phoneTitles);
    for (const auto& p : phone) {
        SCOPED_TRACE(p.title);
        const auto kept = reader.fetch(FetchDescriptor<JournalEntry>(
            Predicate::equal(QStringLiteral("title"), QString::fromUtf8(p.title))));
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept.front()->trashedDate(), p.trashed); // still in the trash, restorable
    }
}

// Esc on the sheet "Empty Trash" shows while it waits cancels it: the sheet says that nothing is
// deleted then, and once the sync has ended nothing is; the list showed the trash as it was
// throughout, and shows it still.
TEST_F(TrashEntriesContainerTest, EscOnTheWaitingSheetCancelsTheEmptying) {
    auto daily = addJournal(QStringLiteral("Daily"));
    for (int i = 0; i < 30; ++i)
        addTrashed(daily, QStringLiteral("E%1").arg(i), 10 + i);
    auto restored = addTrashed(daily, QStringLiteral("Restored by the phone"), 5);
    context().save();
    auto payload = std::make_shared<SyncPayload>();
    payload->serverTimestamp = QDateTime::currentDateTimeUtc();
    SyncEntryDTO dto = SyncManager::makeEntryDTO(*restored);
    dto.trashedDate = std::nullopt;
    dto.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(3600);
    payload->entries.append(dto);
    makeTrash();

    QCoro::Task<QString> merge = mergeFromThePhone(payload, &context());
    QTest::mouseClick(trash->emptyTrashButton(), Qt::LeftButton);
    auto* sheet = trash->findChild<QDialog*>(QStringLiteral("emptyTrashWaitSheet"));
    ASSERT_TRUE(sheet);
    QStringList texts;
    for (const QLabel* label : sheet->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Empty Trash will start when %1 has finished.").arg(SyncManager::jobName())));
    EXPECT_TRUE(texts.contains(QStringLiteral("Cancel leaves every entry in the Trash.")));
    // Waiting: the list still shows the trash (the sidebar counts it so too).
    EXPECT_EQ(trash->list()->model()->rowCount(), 31);
    EXPECT_TRUE(trash->list()->isVisible());
    EXPECT_EQ(context().bulkJobs().waitingJobs(), QStringList{TrashEmptying::jobName()});

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(
        waitUntil([&] { return !trash->findChild<QDialog*>(QStringLiteral("emptyTrashWaitSheet")); }));
    EXPECT_TRUE(context().bulkJobs().waitingJobs().isEmpty());
    EXPECT_EQ(QCoro::waitFor(std::move(merge)), QString());
    ASSERT_TRUE(waitUntil(
        [&] { return !context().bulkJobs().isBusy() && !TrashEmptying::of(context()).isUnderWay(); }));
    EXPECT_TRUE(storeHasTrashed(30));
    EXPECT_FALSE(TrashEmptying::unfinished(container->storePath()).has_value());
    EXPECT_EQ(trash->list()->model()->rowCount(), 30);
    EXPECT_TRUE(trash->emptyTrashButton()->isVisible());
}
