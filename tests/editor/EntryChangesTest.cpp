/*
 * Checks what may change a stored entry from outside plain typing, in two fixtures over a real
 * store. The first opens a trashed entry in the editor, takes a text dump of the whole database,
 * runs a table of changes against that one entry and compares the dump again after each, along
 * with counters fed by signals. The second types into an open entry, merges a phone's version in
 * steps, and reads the result back by SQL as well as from the live objects. In both, the rounds
 * share one store and nothing is rolled back between them, so a leak in one round can also fail
 * later ones.
 */
#include "store/EntryChanges.h"
#include "editor/AsyncBlockRenderer.h"
#include "editor/EntryDetailState.h"
#include "editor/EntryDetailView.h"
#include "editor/EntryMediaAndPlace.h"
#include "editor/EntryMetadataRow.h"
#include "editor/EntryMoodSelector.h"
#include "editor/EntryPlaceEditing.h"
#include "editor/EntryTemplate.h"
#include "editor/FittedImageView.h"
#include "editor/InlineAttachmentView.h"
#include "editor/MediaImporter.h"
#include "editor/MediaViewerOverlay.h"
#include "navigation/NavigationState.h"
#include "platform/Gazetteer.h"
#include "store/AppEvents.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/MediaFixtures.h"
#include "support/EventLoopWait.h"
#include "support/MergeInSteps.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"
#include "window/WidgetTestHelpers.h"

#include <QCalendarWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <qcoro/qcorotask.h>

#include <functional>

using namespace WidgetTestHelpers;

namespace {

// Everything the store holds, as text: two reads that differ in any value differ here.
QString storeText(ModelContext& context) {
    QString text;
    // Tables and rows are both sorted, since SQLite promises no order without it and an unchanged
    // store could otherwise give two different texts. SQLite's own bookkeeping tables are left
    // out.
    const auto tables = context.query(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    for (const auto& table : tables) {
        const QString name = table.value(0).toString();
        text += QStringLiteral("[%1]\n").arg(name);
        for (const auto& row : context.query(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1").arg(name))) {
            QStringList values;
            // A null would turn into an empty string, so it gets a word of its own: a column going
            // from unset to empty then shows up as a difference.
            for (const QVariant& value : row)
                values << (value.isNull() ? QStringLiteral("NULL") : value.toString());
            text += values.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return text;
}

// Boxes that exist but are hidden don't count. The pointers stay owned by whoever opened the
// boxes.
QList<QMessageBox*> openNotices() {
    QList<QMessageBox*> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            open << box;
    }
    return open;
}

// An entry in the trash, open in the editor as the window shows it (read-only), with a photo,
// a tag, a place and a mood: every kind of change is tried on it.
class TrashedEntry : public StoreFixture {
public:
    using StoreFixture::context;

    // The order matters: the entry is completed, trashed and saved first, then opened, then
    // dumped, and only then are the counters connected. What the setup itself writes or announces
    // is therefore never held against a change.
    void SetUp() override {
        StoreFixture::SetUp();
        journal = addJournal();
        entry = addEntry(journal, QStringLiteral("Pier"), QStringLiteral("Pier\n\n![](photo:pier.jpeg)\n"));
        entry->setMood(Mood::good);
        entry->setLocationName(QStringLiteral("Lisbon"));
        entry->setLatitude(38.7);
        entry->setLongitude(-9.1);
        tag = Tag::make(QStringLiteral("walk"));
        context().insert(tag);
        entry->addTag(tag);
        LocalMediaManager::shared().ensureDirectory();
        // A real picture file is needed, because the tile must reach its shown state and the test
        // later checks that the file still exists.
        MediaFixtures::writePhoto(
            LocalMediaManager::shared().mediaFilePath(QStringLiteral("pier.jpeg")).value(), QSize(300, 200));
        photo = addAttachment(entry, QStringLiteral("pier.jpeg"));
        // Both dates lie a day back, so a stamp with the present time is sure to alter the dump.
        entry->setTrashedDate(QDateTime::currentDateTimeUtc().addDays(-1));
        entry->setModifiedDate(QDateTime::currentDateTimeUtc().addDays(-1));
        context().save();

        nav.setSelectedEntryID(entry->id());
        view = std::make_unique<EntryDetailView>(entry, context(), &nav);
        importer = std::make_unique<MediaImporter>(Gazetteer::shared());
        EntryMediaAndPlace::Services services;
        services.importer = importer.get();
        // Counts the request and does nothing else, so the test sees that a fill was asked for
        // without one running.
        services.startFill = [this](const std::shared_ptr<JournalEntry>&, ModelContext&) { ++fills; };
        media = new EntryMediaAndPlace(view.get(), services);
        view->resize(760, 900);
        view->show();
        QApplication::processEvents();
        // A fatal failure here makes GoogleTest skip the test body, which would prove nothing on
        // an entry that isn't in the trash.
        ASSERT_TRUE(view->state()->isInTrash());

        // Taken after the events have run, so it includes whatever opening the editor may have
        // stored.
        before = storeText(context());
        // The view is the context object of both connections, so they end when TearDown destroys
        // it.
        QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, view.get(),
                         [this] { ++announcements; });
        QObject::connect(view->state(), &EntryDetailState::keptOutOfTheTrash, view.get(),
                         [this] { ++copies; });
    }
    // The view goes before the importer, because the services handed over in SetUp hold a bare
    // pointer to it. Picture decodes still running are then waited for, before the base class
    // takes the store down.
    void TearDown() override {
        closePopups();
        for (QMessageBox* box : openNotices())
            box->close();
        view.reset();
        importer.reset();
        ImageDecodeQueue::shared().waitUntilAllOperationsAreFinished(EventLoopWait::patienceMs);
        settle();
        StoreFixture::TearDown();
    }

    // The preview (as the entry was left before it went to the trash: the mode buttons are not
    // offered there) shows the photo's tile, with its picture.
    bool showsPhotoTile() {
        view->state()->setDisplayMode(DisplayMode::preview);
        // The picture arrives asynchronously, hence the wait. Exactly one tile is asked for: none
        // would mean the photo was lost, two that another was added.
        return EventLoopWait::until([&] {
            const auto tiles = view->renderer()->findChildren<InlineAttachmentView*>();
            return tiles.size() == 1 && tiles.front()->isVisible() &&
                   tiles.front()->state() == InlineAttachmentView::State::shown;
        });
    }

    // A failed ASSERT leaves only this helper, not its caller, so a caller has to check the viewer
    // again before using it.
    void openViewer() {
        ASSERT_TRUE(showsPhotoTile());
        FittedImageView* picture =
            view->renderer()->findChildren<InlineAttachmentView*>().front()->pictureView();
        QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
        // The viewer can still be null right after the click, so it is tested before its overlay.
        ASSERT_TRUE(EventLoopWait::until([&] { return media->viewer() && media->viewer()->stillOverlay(); }));
    }

    NavigationState nav;
    std::shared_ptr<Journal> journal;
    std::shared_ptr<JournalEntry> entry;
    std::shared_ptr<Tag> tag;
    std::shared_ptr<Attachment> photo;
    std::unique_ptr<MediaImporter> importer;
    std::unique_ptr<EntryDetailView> view;
    EntryMediaAndPlace* media = nullptr;
    // The dump each later one is compared with; it is set once and never refreshed.
    QString before;
    // The three counters are never reset, so expecting zero after a change covers all the changes
    // before it too.
    int announcements = 0;
    int copies = 0;
    int fills = 0;
};

// One row of the table: a label for failure messages and the action to try. An ASSERT inside an
// action ends that action only; the loop still runs its checks and goes on to the next row.
struct Change {
    const char* kind;
    std::function<void(TrashedEntry&)> apply;
};

} // namespace

// Each kind of change of an entry, tried on one in the trash through the path the user (or a
// phone) takes: the store holds exactly what it held, no copy is made, nothing is announced and
// no notice opens, and the preview still shows the photo. Only Restore changes it.
TEST_F(TrashedEntry, NoChangeButRestoreReachesIt) {
    const QString pickedFolder = folder.path() + QStringLiteral("/picked");
    QDir().mkpath(pickedFolder);
    MediaFixtures::writePhoto(pickedFolder + QStringLiteral("/new.jpg"), QSize(40, 30));
    // The values tried differ from the stored ones, such as Porto against Lisbon or a bad mood
    // against a good one, so a change that got through would show in the dump.
    const std::vector<Change> changes{
        {"write-back", [](TrashedEntry& t) { t.view->state()->markDraftDirty(); }},
        {"mood",
         [](TrashedEntry& t) {
             auto* selector = t.view->findChild<EntryMoodSelector*>();
             ASSERT_TRUE(selector);
             selector->selectMood(Mood::bad, false);
         }},
        {"tag added", [](TrashedEntry& t) { t.view->state()->addTag(QStringLiteral("harbour")); }},
        {"tag removed", [](TrashedEntry& t) { t.view->state()->removeTag(t.tag); }},
        {"place picked",
         [](TrashedEntry& t) {
             // False is the refusal; the dump compared afterwards shows whether anything was
             // written in spite of it.
             EXPECT_FALSE(EntryPlaceEditing::applySearchResult(t.entry, t.context(),
                                                               {QStringLiteral("Porto"), 41.1, -8.6}));
         }},
        {"place removed",
         [](TrashedEntry& t) { EXPECT_FALSE(EntryPlaceEditing::clearLocation(t.entry, t.context())); }},
        {"place and weather",
         [](TrashedEntry& t) {
             auto* row = t.view->findChild<EntryMetadataRow*>();
             ASSERT_TRUE(row);
             row->weatherButton()->click();
         }},
        {"date",
         [](TrashedEntry& t) {
             auto* row = t.view->findChild<EntryMetadataRow*>();
             ASSERT_TRUE(row);
             // The date is picked while the popover is open and the popover is then closed, so a
             // write made at either moment is caught.
             row->setShowingDatePickerPopover(true);
             row->calendar()->setSelectedDate(QDate(2020, 2, 2));
             row->setShowingDatePickerPopover(false);
         }},
        {"date stamp", [](TrashedEntry& t) { t.view->state()->entryDateChanged(); }},
        {"template",
         [](TrashedEntry& t) { t.view->state()->applyTemplate(EntryTemplate::builtInTemplates().front()); }},
        {"media added",
         [&pickedFolder](TrashedEntry& t) {
             bool finished = false;
             // Connected before the import starts, since a coroutine can run to its end before the
             // call returns. A refused import must still report that it finished, or the wait
             // below runs out.
             QObject::connect(t.importer.get(), &MediaImporter::importFinished, t.view.get(),
                              [&] { finished = true; });
             QCoro::Task<> task = t.importer->importMedia({pickedFolder + QStringLiteral("/new.jpg")},
                                                          t.entry, t.context(), {});
             ASSERT_TRUE(EventLoopWait::until([&] { return finished; }));
         }},
        {"media removed (tile)",
         [](TrashedEntry& t) {
             EXPECT_FALSE(
                 MediaImporter::deleteAttachment(t.photo, t.entry, t.context(), t.entry->bodyText()));
         }},
        {"moved to the trash again",
         [](TrashedEntry& t) { EXPECT_FALSE(t.view->state()->moveToTrash(t.entry)); }},
        {"sync merge",
         [](TrashedEntry& t) {
             // The payload tries three ways in at once: a changed record, a new photo attached to
             // the entry, and the deletion of its present photo.
             SyncPayload payload;
             payload.serverTimestamp = QDateTime::currentDateTimeUtc();
             // Starting from the entry itself keeps its id, so the merge meets this entry and not
             // a new one.
             SyncEntryDTO record = SyncManager::makeEntryDTO(*t.entry);
             record.title = QStringLiteral("From the phone");
             record.bodyText = QStringLiteral("Other words");
             // An hour ahead, against a stored date a day back: the phone's version is clearly the
             // newer, and being older can't be why it is turned away.
             record.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(3600);
             record.trashedDate = QDateTime::currentDateTimeUtc();
             payload.entries.append(record);
             payload.attachments.append({QUuid::createUuid(), QStringLiteral("photo"),
                                         QStringLiteral("phone.jpeg"), QDateTime::currentDateTimeUtc(),
                                         t.entry->id()});
             payload.deletedAttachmentIDs = QList<QUuid>{t.photo->id()};
             SyncManager::shared().applyPayload(payload, t.context());
         }},
        {"media removed (viewer)",
         [](TrashedEntry& t) {
             t.openViewer();
             ASSERT_TRUE(t.media->viewer());
             QToolButton* remove = t.media->viewer()->deleteButton();
             ASSERT_TRUE(remove);
             EXPECT_FALSE(remove->isVisible()); // the viewer of a read-only entry offers no Delete
             // Qt's click() also works on a hidden button as long as it is enabled, so this tries
             // the deletion itself and not just the missing button.
             remove->click();
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.kind);
        change.apply(*this);
        // Pushes out any draft the change left dirty, so a write that would otherwise come later
        // happens before the dump is taken.
        view->state()->flushCurrentDraft();
        // Lets queued signals and notices arrive before they are counted.
        QApplication::processEvents();
        EXPECT_EQ(storeText(context()), before);
        EXPECT_EQ(announcements, 0);
        EXPECT_EQ(copies, 0);
        EXPECT_EQ(fills, 0);
        EXPECT_TRUE(openNotices().isEmpty());
        // The dump covers the store; this looks at the entry in memory, which could have lost the
        // photo without a save.
        EXPECT_EQ(entry->attachments().size(), 1u);
        EXPECT_TRUE(QFileInfo::exists(
            LocalMediaManager::shared().mediaFilePath(QStringLiteral("pier.jpeg")).value()));
        closePopups();
        // What the editor shows is what is stored: the photo's tile stays in the preview.
        ASSERT_TRUE(showsPhotoTile());
    }

    // Restore alone takes it out, with its photo and its words.
    QTest::mouseClick(view->restoreEntryButton(), Qt::LeftButton);
    EXPECT_FALSE(entry->trashedDate());
    // The count was still zero after the loop, so this one is Restore's own.
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(entry->attachments().size(), 1u);
    EXPECT_EQ(entry->bodyText(), QStringLiteral("Pier\n\n![](photo:pier.jpeg)\n"));
}

namespace {

// An entry open in the editor, and a phone's merge of a version of it while the user types.
class SyncOverTyping : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        entry = addEntry(addJournal(), QStringLiteral("Morning"), QStringLiteral("Before"));
        // Three hours back puts the entry before the last sync (one hour back) and before even the
        // older phone version (half an hour back), so either version counts as an edit made since
        // that sync.
        entry->setModifiedDate(QDateTime::currentDateTimeUtc().addSecs(-3 * 3600));
        context().save();
        nav.setSelectedEntryID(entry->id());
        state = std::make_unique<EntryDetailState>(entry, context(), &nav);
        state->appear();
        // Adds up the copies announced, not the signals: one signal carrying two copies would give
        // 2.
        QObject::connect(
            &AppEvents::instance(), &AppEvents::writingKeptAsCopies, state.get(),
            [this](const std::vector<std::shared_ptr<JournalEntry>>& copies) { kept += int(copies.size()); });
    }
    void TearDown() override {
        // The state works on the store's context, so it goes before the store does.
        state.reset();
        StoreFixture::TearDown();
    }

    // The stored entries that hold `body`, read afresh from the store.
    QList<QStringList> storedWith(const QString& body) {
        QList<QStringList> found;
        // Matches the whole body exactly, so a text that was merged or added to is not found.
        for (const auto& row : context().query(
                 QStringLiteral("SELECT title, trashedDate FROM JournalEntry WHERE bodyText = ?"), {body}))
            found.append({row.value(0).toString(),
                          row.value(1).isNull() ? QStringLiteral("live") : QStringLiteral("trashed")});
        return found;
    }

    NavigationState nav;
    std::shared_ptr<JournalEntry> entry;
    std::unique_ptr<EntryDetailState> state;
    int kept = 0;
};

} // namespace

// Whatever the merge rule decides (a first sync or a later one, a phone version newer or older
// than the typing, typing saved or not yet), the user's words stay in the entry, live; the phone's
// version, made without them, goes into a conflicted copy beside it, and the window is told where.
TEST_F(SyncOverTyping, TheUsersWordsAlwaysStay) {
    // saved tells whether the typing was flushed before the merge or is still only a draft;
    // phoneTrashes gives the phone's version a trashed date.
    struct Case {
        const char* name;
        bool firstSync;
        bool phoneNewer;
        bool saved;
        bool phoneTrashes;
    };
    const Case cases[] = {
        {"first sync, newer phone, unsaved", true, true, false, false},
        {"first sync, newer phone, saved", true, true, true, false},
        {"first sync, older phone, unsaved", true, false, false, false},
        {"first sync, older phone, saved", true, false, true, false},
        {"later sync, newer phone, unsaved", false, true, false, false},
        {"later sync, newer phone, saved", false, true, true, false},
        {"later sync, older phone, unsaved", false, false, false, false},
        {"later sync, older phone, saved", false, false, true, false},
        {"first sync, newer phone that trashes it, unsaved", true, true, false, true},
    };
    // Numbers the texts, as in "My words 3" and "Phone 3". Copies of earlier rounds stay in the
    // store, and only distinct texts let each search expect exactly one hit.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString words = QStringLiteral("My words %1").arg(++round);
        kept = 0;
        state->setTextDraft(words);
        if (c.saved)
            state->flushCurrentDraft();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto payload = std::make_shared<SyncPayload>();
        payload->serverTimestamp = now;
        // A payload without this timestamp is how a first sync is expressed.
        if (!c.firstSync)
            payload->lastSyncTimestamp = now.addSecs(-3600);
        // With unsaved typing the record is made from the entry without the draft; the body is
        // replaced below in either case, so the phone never carries the user's words.
        SyncEntryDTO record = SyncManager::makeEntryDTO(*entry);
        const QString phones = QStringLiteral("Phone %1").arg(round);
        record.bodyText = phones;
        // Measured against typing done just now: an hour ahead is newer, half an hour back is
        // older.
        record.modifiedDate = c.phoneNewer ? now.addSecs(3600) : now.addSecs(-1800);
        if (c.phoneTrashes)
            record.trashedDate = now;
        payload->entries.append(record);
        ASSERT_EQ(QCoro::waitFor(mergeInSteps(payload, &context())), QString());
        // The announcement of copies may still be queued, so events run before kept is read.
        QApplication::processEvents();

        const QList<QStringList> holding = storedWith(words);
        // None would mean the typing was lost, two that it was also put into a copy. Being fatal,
        // it also guards the front() below.
        ASSERT_EQ(holding.size(), 1) << words.toStdString();
        EXPECT_EQ(holding.front(), (QStringList{QStringLiteral("Morning"), QStringLiteral("live")}));
        // The store was read above; the entry in memory and the editor's draft must agree with it.
        EXPECT_EQ(entry->bodyText(), words);
        EXPECT_EQ(state->textDraft(), words);
        // The phone's words, made without the user's, newer or older: beside them, once, in the
        // trash when the phone had trashed its version.
        const QList<QStringList> phoneCopies = storedWith(phones);
        ASSERT_EQ(phoneCopies.size(), 1);
        EXPECT_EQ(phoneCopies.front(),
                  (QStringList{QStringLiteral("Morning (Conflicted Copy)"),
                               c.phoneTrashes ? QStringLiteral("trashed") : QStringLiteral("live")}));
        EXPECT_EQ(kept, 1);
        if (entry->trashedDate()) {
            // The trashed entry is read-only from here on: the next rounds work on a live one.
            entry = addEntry(entry->journal(), QStringLiteral("Morning"), QStringLiteral("Before"));
            // Dated as in SetUp, so this entry too is older than both phone versions, and saved
            // before the editor switches to it.
            entry->setModifiedDate(now.addSecs(-3 * 3600));
            context().save();
            state->setEntry(entry);
        }
    }
}
