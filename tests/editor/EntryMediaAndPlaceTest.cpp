#include "editor/EntryMediaAndPlace.h"
#include "editor/AsyncBlockRenderer.h"
#include "editor/EntryDetailState.h"
#include "editor/EntryDetailView.h"
#include "editor/FittedImageView.h"
#include "editor/InlineAttachmentView.h"
#include "editor/MediaImporter.h"
#include "editor/MediaViewerOverlay.h"
#include "editor/PlaceSearchPopover.h"
#include "navigation/NavigationState.h"
#include "platform/Gazetteer.h"
#include "store/Attachment.h"
#include "store/DeletionTombstones.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/MediaFixtures.h"
#include "support/DecodeAccounts.h"
#include "support/EventLoopWait.h"
#include "support/HostileMedia.h"
#include "support/StoreFixture.h"
#include "window/WidgetTestHelpers.h"
#include "window/WindowTestSupport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace WidgetTestHelpers;

namespace {

// The editor equipped with its media, place and weather, driven as a user would: the metadata
// row's buttons, the place popover, the "Add Photo" dialog, the preview's tiles and the viewer.
class EntryMediaAndPlaceTest : public StoreFixture {
protected:
    // The journal is saved straight away, so that a later check for no pending changes speaks
    // about the test's own action and not about leftover setup.
    void SetUp() override {
        StoreFixture::SetUp();
        journal = addJournal();
        context().save();
    }
    // The order matters. Popups are closed while their view still exists, and the view goes before
    // the importer because the services given to the media object hold the importer as a raw
    // pointer. The shared decode queue is then drained and pending events are settled, so that no
    // late decode result arrives while the base class takes the store down.
    void TearDown() override {
        closePopups();
        view.reset();
        importer.reset();
        ImageDecodeQueue::shared().waitUntilAllOperationsAreFinished(EventLoopWait::patienceMs);
        settle();
        StoreFixture::TearDown();
    }

    // Adds and saves in one step, leaving the context without pending changes before the editor
    // opens.
    std::shared_ptr<JournalEntry> savedEntry(const QString& title, const QString& body) {
        auto entry = addEntry(journal, title, body);
        context().save();
        return entry;
    }
    // Builds a fresh view, importer and media object around the entry and shows them. Tests call
    // it after the entry's fields have been set and saved. The returned reference is the same
    // object as the media member, so most tests ignore it.
    EntryMediaAndPlace& open(const std::shared_ptr<JournalEntry>& entry) {
        nav.setSelectedEntryID(entry->id());
        view = std::make_unique<EntryDetailView>(entry, context(), &nav);
        importer = std::make_unique<MediaImporter>(Gazetteer::shared());
        EntryMediaAndPlace::Services services;
        services.importer = importer.get();
        // Location fills are recorded and not carried out, so a test can see which entry a button
        // asked for without needing a position or weather, and the entry itself stays unchanged.
        services.startFill = [this](const std::shared_ptr<JournalEntry>& e, ModelContext&) {
            fills.push_back(e);
        };
        media = new EntryMediaAndPlace(view.get(), services);
        view->resize(760, 900);
        view->show();
        // Handles the show and layout events now, so that visibility checks and clicks made right
        // after opening meet widgets that are laid out.
        QApplication::processEvents();
        return *media;
    }
    // Picks the files in the "Add Photo" dialog as a user would: their names typed, then Open.
    void pickInDialog(const QStringList& names) {
        // The assertions in this helper end the helper and not the test that called it. Callers
        // notice a failed pick because their wait for the import's finished signal then runs out.
        QTest::mouseClick(view->addPhotoButton(), Qt::LeftButton);
        QFileDialog* dialog = media->mediaPicker();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(dialog->isVisible());
        // The directory has to be set before the names are given, since they are bare file names
        // that the dialog resolves against its current folder.
        dialog->setDirectory(picked.path());
        QStringList quoted;
        // Several files are named in the dialog's single text field by quoting each one and
        // separating them with spaces: sea.jpg and wave.gif become "sea.jpg" "wave.gif".
        for (const QString& name : names)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        dialog->selectFile(quoted.join(QLatin1Char(' ')));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        QPushButton* openButton = buttons->button(QDialogButtonBox::Open);
        ASSERT_TRUE(openButton && openButton->isEnabled());
        QTest::mouseClick(openButton, Qt::LeftButton);
    }
    // A right-click on the tile, as the user makes it, then "Delete Media" in its menu.
    bool deleteFromMenu(InlineAttachmentView* tile) {
        const QPoint at = tile->rect().center();
        QTest::mousePress(tile, Qt::RightButton, {}, at);
        // Whether a press alone raises the context menu differs between platforms. The event is
        // sent by hand only when no popup has appeared, which avoids opening a second menu on top
        // of the first.
        if (!QApplication::activePopupWidget()) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, tile->mapToGlobal(at));
            QApplication::sendEvent(tile, &event);
        }
        QAction* remove = menuAction(QStringLiteral("Delete Media"));
        if (remove)
            remove->trigger();
        // Runs whether or not the action was found, so a failed lookup leaves no menu open to
        // swallow the next click. The caller learns of the failure from the false result.
        closePopups();
        return remove != nullptr;
    }
    QList<InlineAttachmentView*> tiles() { return view->renderer()->findChildren<InlineAttachmentView*>(); }

    // One file to pick together with the outcome expected of its tile. The picture is expected to
    // show unless the sample says otherwise.
    struct PickedPhoto {
        QString name;
        QByteArray bytes;
        bool shown = true;
    };
    // Picks the photos with Add Photo for `entry`, shows its preview with every tile on screen and
    // checks each tile once loaded: its picture, or "can't be shown".
    void addPhotosAndExpectTheirTiles(const std::shared_ptr<JournalEntry>& entry,
                                      const QList<PickedPhoto>& photos) {
        QStringList names;
        for (const PickedPhoto& photo : photos) {
            // The file object lives for one pass of the loop, so its destructor flushes and closes
            // the file before the dialog gets to read the folder.
            QFile file(picked.filePath(photo.name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(photo.bytes);
            names << photo.name;
        }
        open(entry);
        int finished = 0;
        // Connected before the pick so that the signal can't be missed. The whole batch is
        // expected to report once, which is why the wait is for a count of exactly one however
        // many files were picked.
        QObject::connect(media, &EntryMediaAndPlace::importFinished, [&] { ++finished; });
        pickInDialog(names);
        ASSERT_TRUE(EventLoopWait::until([&] { return finished == 1; }));
        const auto attachments = entry->attachments();
        ASSERT_EQ(attachments.size(), size_t(photos.size()));

        view->resize(760, 2600); // every tile on screen, where tiles load
        showPreview();
        // Both conditions are needed: with no tiles yet, "none is loading" would already be true,
        // so the count has to match before the states mean anything.
        ASSERT_TRUE(EventLoopWait::until([&] {
            const auto shown = tiles();
            return shown.size() == photos.size() && std::none_of(shown.begin(), shown.end(), [](auto* tile) {
                       return tile->state() == InlineAttachmentView::State::loading;
                   });
        }));
        for (InlineAttachmentView* tile : tiles()) {
            // Tiles are found by walking the widget tree, whose order need not be the order of
            // picking, so each is matched by its attachment's id. The attachment's position then
            // selects the expectation: the third attachment is checked against photos[2], which
            // relies on the import keeping the order of the pick.
            const auto at = std::find_if(attachments.begin(), attachments.end(),
                                         [&](const auto& a) { return a->id() == tile->attachmentID(); });
            ASSERT_NE(at, attachments.end());
            const PickedPhoto& photo = photos[at - attachments.begin()];
            // Adds the file's name to failures in this pass, since the same expectations run for
            // many samples.
            SCOPED_TRACE(photo.name.toStdString());
            EXPECT_EQ(tile->state(),
                      photo.shown ? InlineAttachmentView::State::shown : InlineAttachmentView::State::empty);
            if (!photo.shown) {
                EXPECT_EQ(tile->brokenDetail(), QStringLiteral("Photo \u00b7 can't be shown"));
            }
        }
    }
    void showPreview() {
        QTest::mouseClick(view->modeButton(1), Qt::LeftButton);
        ASSERT_EQ(view->state()->displayMode(), DisplayMode::preview);
    }
    // Gives an empty string when the manager has no path for the name, so an existence check on
    // the result fails instead of reading a missing value.
    QString mediaPath(const QString& name) {
        return LocalMediaManager::shared().mediaFilePath(name).value_or(QString());
    }

    NavigationState nav;
    std::shared_ptr<Journal> journal;
    QTemporaryDir picked;
    // Declared before the view, so even without TearDown the view would be destroyed first, as
    // members go in reverse order of declaration. The navigation state stands earlier still
    // because the view keeps a pointer to it.
    std::unique_ptr<MediaImporter> importer;
    std::unique_ptr<EntryDetailView> view;
    // Set by open and null until then. The fixture never deletes it, and it must not be used once
    // the view it was built on is gone.
    EntryMediaAndPlace* media = nullptr;
    // The entries for which a fill was requested, oldest first. Its size shows how many requests
    // were made, its last element which entry the latest one was for.
    std::vector<std::shared_ptr<JournalEntry>> fills;
};

// Follows a place through its whole life on one entry: absent, searched, picked, then removed. The
// weather is set beforehand because removing the place clears the name and coordinates but must
// leave the weather summary as it was.
TEST_F(EntryMediaAndPlaceTest, PlaceIsSearchedPickedAndRemovedFromTheRowKeepingTheWeather) {
    auto entry = savedEntry(QStringLiteral("Walk"), QStringLiteral("By the river"));
    entry->setWeatherSummary(QStringLiteral("64°F, Clear Sky"));
    context().save();
    open(entry);
    EntryMetadataRow* row = media->metadataRow();
    ASSERT_EQ(view->metadataRow(), row);
    ASSERT_TRUE(row->addLocationButton()->isVisible());
    EXPECT_FALSE(row->locationChip()->isVisible());
    // The popover's content is made when it first opens: an entry shown without it makes none.
    EXPECT_EQ(view->findChild<PlaceSearchPopover*>(), nullptr);

    QTest::mouseClick(row->addLocationButton(), Qt::LeftButton);
    EXPECT_TRUE(view->state()->isShowingLocationPrompt());
    PlaceSearchPopover* popover = media->placePopover();
    EXPECT_EQ(view->findChild<PlaceSearchPopover*>(), popover);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_FALSE(popover->removeButton()->isVisible()); // nothing to remove yet
    QTest::keyClicks(popover->searchField(), QStringLiteral("Lisbon"));
    // Results arrive some time after the typing, so the test waits for the first button instead of
    // expecting one at once.
    ASSERT_TRUE(EventLoopWait::until([&] { return !popover->resultButtons().isEmpty(); }));
    // Copied, not referenced: picking a place resets the search, and the values are still needed
    // afterwards to compare with the entry.
    const Gazetteer::PlaceMatch first = media->placeSearch()->results().front();

    // Created just before the click, so what it records comes from the pick and not from opening
    // or searching.
    PostRecorder posts;
    QTest::mouseClick(popover->resultButtons().front(), Qt::LeftButton);
    EXPECT_EQ(entry->locationName(), first.name);
    EXPECT_EQ(entry->latitude(), first.latitude);
    EXPECT_EQ(entry->longitude(), first.longitude);
    EXPECT_FALSE(context().hasChanges()); // saved
    EXPECT_FALSE(view->state()->isShowingLocationPrompt());
    EXPECT_FALSE(popover->isVisible());
    ASSERT_FALSE(posts.posts.empty());
    EXPECT_EQ(posts.posts.back(), entry);
    EXPECT_TRUE(row->locationChip()->isVisible());
    EXPECT_EQ(row->locationNameLabel()->text(), first.name);
    EXPECT_TRUE(media->placeSearch()->query().isEmpty()); // a new search starts blank

    QTest::mouseClick(row->removeLocationButton(), Qt::LeftButton);
    // Accepts either form of "no place", a missing name or an empty one. The coordinates are held
    // to the stricter rule and must be missing altogether.
    EXPECT_FALSE(entry->locationName().has_value() && !entry->locationName()->isEmpty());
    EXPECT_FALSE(entry->latitude().has_value());
    EXPECT_EQ(entry->weatherSummary(), QStringLiteral("64°F, Clear Sky"));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(row->addLocationButton()->isVisible());
}

// The popover grows with its results and shrinks again when they go: the field stays where it
// was, so the next click into it lands in the field, not on "Use Current Location & Weather".
TEST_F(EntryMediaAndPlaceTest, ThePlacePopoverShrinksWhenItsResultsGo) {
    auto entry = savedEntry(QStringLiteral("Walk"), QStringLiteral("By the river"));
    open(entry);
    QTest::mouseClick(media->metadataRow()->addLocationButton(), Qt::LeftButton);
    PlaceSearchPopover* content = media->placePopover();
    ASSERT_TRUE(content->isVisible());
    // The content widget sits inside a separate top-level window, and it is that window's size and
    // position that must grow and return.
    QWidget* popover = content->window();
    settle();
    const QRect opened = popover->geometry();
    QLineEdit* field = content->searchField();
    // Taken in screen coordinates while the popover is small. Local coordinates would move along
    // with the widgets and hide the very shift this test looks for.
    const QPoint fieldAt = field->mapToGlobal(field->rect().center());
    const QPoint buttonAt = content->currentLocationButton()->mapToGlobal(QPoint(0, 0));

    QTest::keyClicks(field, QStringLiteral("Lisbon"));
    ASSERT_TRUE(EventLoopWait::until([&] { return !content->resultButtons().isEmpty(); }));
    settle();
    EXPECT_GT(popover->height(), opened.height());

    // The text cleared: no results, and the popover is as it was opened.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(EventLoopWait::until([&] { return !content->isShowingResults(); }));
    settle();
    // Compares position as well as size, so a popover that shrinks back but ends up elsewhere on
    // the screen also fails.
    EXPECT_EQ(popover->geometry(), opened);
    EXPECT_EQ(content->currentLocationButton()->mapToGlobal(QPoint(0, 0)), buttonAt);
    EXPECT_EQ(popover->childAt(popover->mapFromGlobal(fieldAt)), field);

    PostRecorder posts;
    // Clicks the screen point where the field was at first, converted to its present coordinates,
    // not the field's current centre. If the field had moved, the click would miss it as a user's
    // would.
    QTest::mouseClick(field, Qt::LeftButton, {}, field->mapFromGlobal(fieldAt));
    EXPECT_TRUE(fills.empty()); // no current-location fill started
    EXPECT_TRUE(content->isVisible());
}

// Two different buttons lead to the same request: the refresh on the location chip, and the button
// in the popover for an entry without a place. The exact count after each click shows that one
// click makes one request, and the entry switch in between shows that the target is the entry now
// on screen, not the one the editor was opened with.
TEST_F(EntryMediaAndPlaceTest, CurrentLocationButtonsStartTheFillForTheShownEntry) {
    auto a = savedEntry(QStringLiteral("A"), QStringLiteral("alpha"));
    auto b = savedEntry(QStringLiteral("B"), QStringLiteral("beta"));
    a->setLocationName(QStringLiteral("Porto, Porto"));
    a->setLatitude(41.15);
    a->setLongitude(-8.61);
    context().save();
    open(a);
    EntryMetadataRow* row = media->metadataRow();
    ASSERT_TRUE(row->locationChip()->isVisible());
    QTest::mouseClick(row->weatherButton(), Qt::LeftButton); // the chip's refresh
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills.back(), a);

    view->setEntry(b);
    EXPECT_TRUE(row->addLocationButton()->isVisible()); // the row follows the switch
    QTest::mouseClick(row->addLocationButton(), Qt::LeftButton);
    ASSERT_TRUE(media->placePopover()->isVisible());
    QTest::mouseClick(media->placePopover()->currentLocationButton(), Qt::LeftButton);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills.back(), b);
    EXPECT_FALSE(media->placePopover()->isVisible());
    EXPECT_FALSE(view->state()->isShowingLocationPrompt());
}

// Covers the full path of a pick: files copied into the media folder, attachments added in order,
// references appended to the draft, tiles shown in the preview. Deleting one tile must then undo
// its attachment and reference alone, leaving the other two in place.
TEST_F(EntryMediaAndPlaceTest, PickedMediaAppearInTheDraftAndAsTilesAndRemovalKeepsTheFile) {
    auto entry = savedEntry(QStringLiteral("Trip"), QStringLiteral("Day one"));
    MediaFixtures::writePhoto(picked.filePath(QStringLiteral("sea.jpg")), QSize(120, 80));
    MediaFixtures::writeGif(picked.filePath(QStringLiteral("wave.gif")), QSize(32, 32));
    MediaFixtures::writeVideo(picked.filePath(QStringLiteral("boat.mp4")), {QSize(160, 120), 1.0, false});
    open(entry);
    ASSERT_TRUE(view->addPhotoButton()->isEnabled());
    EXPECT_TRUE(EntryMediaAndPlace::mediaNameFilters().join(' ').contains(QStringLiteral("*.gif")));

    int finished = 0;
    QObject::connect(media, &EntryMediaAndPlace::importFinished, [&] { ++finished; });
    pickInDialog({QStringLiteral("sea.jpg"), QStringLiteral("wave.gif"), QStringLiteral("boat.mp4")});
    ASSERT_TRUE(EventLoopWait::until([&] { return finished == 1; }));

    const auto attachments = entry->attachments();
    ASSERT_EQ(attachments.size(), 3u);
    const QString photo = attachments[0]->filename();
    const QString video = attachments[2]->filename();
    // The existing text gets a line break before the first reference, then the references follow
    // in the order picked. The GIF is referenced as a photo, with false, and only the movie passes
    // true.
    EXPECT_EQ(view->state()->textDraft(), QStringLiteral("Day one\n") +
                                              MediaImporter::reference(photo, false) +
                                              MediaImporter::reference(attachments[1]->filename(), false) +
                                              MediaImporter::reference(video, true));
    EXPECT_TRUE(view->state()->isDraftDirty());
    EXPECT_TRUE(QFileInfo::exists(mediaPath(photo)));

    showPreview();
    ASSERT_TRUE(EventLoopWait::until([&] { return tiles().size() == 3; }));
    // Looked up by id, since the order of the tiles in the widget tree isn't relied on.
    InlineAttachmentView* photoTile = nullptr;
    for (InlineAttachmentView* tile : tiles())
        if (tile->attachmentID() == attachments[0]->id())
            photoTile = tile;
    ASSERT_TRUE(photoTile);
    ASSERT_TRUE(deleteFromMenu(photoTile));

    EXPECT_EQ(entry->attachments().size(), 2u);
    EXPECT_FALSE(view->state()->textDraft().contains(photo));
    EXPECT_TRUE(view->state()->textDraft().contains(video));
    EXPECT_TRUE(QFileInfo::exists(mediaPath(photo))); // the file stays for the companion app
    EXPECT_TRUE(DeletionTombstones::deletedAttachmentIDs().contains(attachments[0]->id()));
    // The tile goes when the preview has rendered the changed draft, which is later than the
    // attachment's removal, hence the wait.
    ASSERT_TRUE(EventLoopWait::until([&] { return tiles().size() == 2; }));
}

// One name has an upper-case extension and one uses .heif, so the picker's filters must match
// regardless of case and include both spellings.
TEST_F(EntryMediaAndPlaceTest, TheMediaPickerListsHeicPhotosAmongTheImagesAndMovies) {
    auto entry = savedEntry(QStringLiteral("Trip"), QString());
    MediaFixtures::writeHeic(picked.filePath(QStringLiteral("IMG_1.HEIC")), QSize(64, 48));
    MediaFixtures::writeHeic(picked.filePath(QStringLiteral("scan.heif")), QSize(64, 48));
    MediaFixtures::writePhoto(picked.filePath(QStringLiteral("sea.jpg")), QSize(64, 48));
    open(entry);
    QTest::mouseClick(view->addPhotoButton(), Qt::LeftButton);
    QFileDialog* dialog = media->mediaPicker();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(picked.path());

    // What the dialog's file list shows once the folder is read.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(list);
    // Reads the rows under the view's root index, because the file model holds the whole tree and
    // its top level is not the chosen folder. Sorting is case-sensitive, so IMG_1.HEIC comes
    // before scan.heif and sea.jpg.
    const auto shown = [&] {
        QStringList names;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            names << list->model()->index(row, 0, root).data().toString();
        names.sort();
        return names;
    };
    // The result of the wait is left unchecked on purpose of the next line: if a file is missing,
    // the comparison prints the names that did appear.
    EventLoopWait::until([&] { return shown().size() >= 3; });
    EXPECT_EQ(shown(), (QStringList{"IMG_1.HEIC", "scan.heif", "sea.jpg"}));

    // The picked HEIF photos are imported as photos.
    int finished = 0;
    QObject::connect(media, &EntryMediaAndPlace::importFinished, [&] { ++finished; });
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(nameField);
    // Anything already in the field is removed first, as it would otherwise become part of the
    // typed names.
    nameField->clear();
    QTest::keyClicks(nameField, QStringLiteral("\"IMG_1.HEIC\" \"scan.heif\""));
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open), Qt::LeftButton);
    ASSERT_TRUE(EventLoopWait::until([&] { return finished == 1; }));
    const auto attachments = entry->attachments();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0]->typeRaw(), QStringLiteral("photo"));
    // The stored name keeps the extension as it was picked, including its case.
    EXPECT_TRUE(attachments[0]->filename().endsWith(QStringLiteral(".HEIC")));
    EXPECT_TRUE(attachments[1]->filename().endsWith(QStringLiteral(".heif")));
}

// JPEGs laid out as cameras and editors write them (long metadata segments before the frame,
// padding between segments), picked with Add Photo: each tile shows its picture, and only a frame
// known to be over the decode limit reads "can't be shown".
TEST_F(EntryMediaAndPlaceTest, AddedJpegsOfEveryLayoutShowUnlessTheirFrameIsTooLarge) {
    const QList<MediaFixtures::JpegLayout> layouts = MediaFixtures::jpegLayouts();
    // An empty list would leave nothing to pick or to check, so the layouts must be there before
    // they are turned into photos.
    ASSERT_FALSE(layouts.isEmpty());
    QList<PickedPhoto> photos;
    for (const MediaFixtures::JpegLayout& layout : layouts)
        photos.append({layout.name, layout.bytes, layout.shown});
    addPhotosAndExpectTheirTiles(savedEntry(QStringLiteral("Layouts"), QString()), photos);
}

// Pictures that make their decoder take far more than their size suggests (an MNG whose 16 × 16
// frame holds a picture of 20,000², JPEGs of 100,000 empty segments), picked with Add Photo beside
// ordinary ones of their formats: each hostile one reads "can't be shown" as any undecodable file
// does, the others show, and every decode stays within the decode limit by its decoder's account.
TEST_F(EntryMediaAndPlaceTest, AddedHostilePicturesCantBeShownAndEveryDecodeStaysWithinTheLimit) {
    QList<PickedPhoto> photos;
    for (const HostileMedia::Sample& sample : HostileMedia::samples()) {
        if (!sample.name.endsWith(QLatin1String(".pdf"))) // Add Photo offers pictures and movies
            photos.append({sample.name, sample.bytes, sample.shown});
    }
    // Has to exist before the photos are added, because the decodes it accounts for are started by
    // the import and the preview that follow.
    DecodeAccounts accounts;
    addPhotosAndExpectTheirTiles(savedEntry(QStringLiteral("Hostile"), QString()), photos);
    accounts.expectEachWithinTheLimit(photos.size());
}

// Media the preview cannot show (random bytes named .mp4, a symlink named .jpg): each gets a tile
// naming the file and its kind, and its "Delete Media" removes it as for any other tile.
TEST_F(EntryMediaAndPlaceTest, MediaThatCannotBeShownHaveATileThatDeletesThem) {
    auto entry = savedEntry(QStringLiteral("Broken"), QString());
    // These files are put into the media folder directly, without an import, so the folder must be
    // made first.
    LocalMediaManager::shared().ensureDirectory();
    QFile noise(mediaPath(QStringLiteral("noise.mp4")));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    QByteArray bytes(4096, Qt::Uninitialized);
    // A fixed formula gives the same noise on every run, with values from 0 to 250: the first byte
    // is 13, the second (7919 + 13) % 251 = 151, the third 38.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919 + 13) % 251);
    noise.write(bytes);
    noise.close();
    QFile notes(picked.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();
    // The link has a picture's name but leads to a text file outside the media folder.
    ASSERT_TRUE(QFile::link(notes.fileName(), mediaPath(QStringLiteral("link.jpg"))));
    auto video = addAttachment(entry, QStringLiteral("noise.mp4"), AttachmentType::video);
    auto photo = addAttachment(entry, QStringLiteral("link.jpg"));
    entry->setBodyText(QStringLiteral("Broken\n\n") +
                       MediaImporter::reference(QStringLiteral("noise.mp4"), true) +
                       MediaImporter::reference(QStringLiteral("link.jpg"), false));
    context().save();
    open(entry);
    showPreview();
    ASSERT_TRUE(EventLoopWait::until([&] {
        const auto shown = tiles();
        return shown.size() == 2 && std::all_of(shown.begin(), shown.end(), [](InlineAttachmentView* tile) {
                   return tile->state() == InlineAttachmentView::State::empty;
               });
    }));
    // Lets the layout finish after the tiles change state, since their visibility and height are
    // checked next.
    settle();
    QStringList seen;
    InlineAttachmentView* videoTile = nullptr;
    for (InlineAttachmentView* tile : tiles()) {
        EXPECT_TRUE(tile->isVisible());
        EXPECT_EQ(tile->height(), InlineAttachmentView::brokenHeight);
        seen << tile->brokenTitle() + QStringLiteral(": ") + tile->brokenDetail();
        if (tile->attachmentID() == video->id())
            videoTile = tile;
    }
    // Sorted so that the comparison doesn't depend on the order in which the tiles are found.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("link.jpg: Photo \u00b7 can't be shown"),
                                 QStringLiteral("noise.mp4: Video \u00b7 can't be shown")}));

    ASSERT_TRUE(videoTile);
    ASSERT_TRUE(deleteFromMenu(videoTile));
    ASSERT_EQ(entry->attachments().size(), 1u);
    EXPECT_EQ(entry->attachments().front(), photo);
    EXPECT_FALSE(view->state()->textDraft().contains(QStringLiteral("noise.mp4")));
    EXPECT_TRUE(view->state()->textDraft().contains(QStringLiteral("link.jpg")));
    EXPECT_TRUE(DeletionTombstones::deletedAttachmentIDs().contains(video->id()));
    EXPECT_TRUE(EventLoopWait::until([&] { return tiles().size() == 1; }));
}

// The import belongs to the entry that was open when it began. As that entry is no longer shown,
// the reference goes into its stored body and is saved, whereas for a shown entry it goes into the
// draft. The entry now on screen must gain neither an attachment nor any text.
TEST_F(EntryMediaAndPlaceTest, ImportFinishingAfterASwitchGoesToTheEntryItStartedFor) {
    auto a = savedEntry(QStringLiteral("A"), QStringLiteral("alpha"));
    auto b = savedEntry(QStringLiteral("B"), QStringLiteral("beta"));
    MediaFixtures::writePhoto(picked.filePath(QStringLiteral("p.jpg")), QSize(64, 64));
    open(a);
    int finished = 0;
    QObject::connect(media, &EntryMediaAndPlace::importFinished, [&] { ++finished; });
    pickInDialog({QStringLiteral("p.jpg")});
    view->setEntry(b); // while the copy runs on its worker
    ASSERT_TRUE(EventLoopWait::until([&] { return finished == 1; }));

    ASSERT_EQ(a->attachments().size(), 1u);
    EXPECT_TRUE(b->attachments().empty());
    EXPECT_EQ(a->bodyText(),
              QStringLiteral("alpha\n") + MediaImporter::reference(a->attachments()[0]->filename(), false));
    EXPECT_FALSE(context().hasChanges()); // written to the store
    EXPECT_EQ(view->state()->textDraft(), QStringLiteral("beta"));
}

// Opens the viewer three times, once for each way it can close: Escape, a switch to another entry,
// and deleting the picture.
TEST_F(EntryMediaAndPlaceTest, ViewerOpensFromATileClosesWithEscapeAndOnASwitchAndDeletes) {
    auto entry = savedEntry(QStringLiteral("Photos"), QString());
    auto other = savedEntry(QStringLiteral("Other"), QStringLiteral("text"));
    LocalMediaManager::shared().ensureDirectory();
    MediaFixtures::writePhoto(mediaPath(QStringLiteral("pier.jpeg")), QSize(300, 200));
    auto photo = addAttachment(entry, QStringLiteral("pier.jpeg"));
    entry->setBodyText(QStringLiteral("Pier\n\n![](photo:pier.jpeg)\n"));
    context().save();
    open(entry);
    showPreview();
    // Waits for the loaded state and not just for the tile, because the click that opens the
    // viewer is aimed at the picture inside it.
    ASSERT_TRUE(EventLoopWait::until([&] {
        return tiles().size() == 1 && tiles().front()->state() == InlineAttachmentView::State::shown;
    }));
    // Looks the tile up again on each call. Switching entries rebuilds the preview, so a tile kept
    // from an earlier opening could no longer exist.
    auto openViewer = [&] {
        FittedImageView* picture = tiles().front()->pictureView();
        QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
        return EventLoopWait::until([&] { return media->viewer() && media->viewer()->isVisible(); });
    };
    ASSERT_TRUE(openViewer());
    EXPECT_EQ(view->state()->selectedAttachmentForViewer(), photo);
    EXPECT_EQ(media->viewer()->attachmentID(), photo->id());
    EXPECT_EQ(media->viewer()->geometry(), view->rect()); // over the whole editor
    // The overlay appears some time after the viewer itself, and Escape is sent to it, so it must
    // exist first.
    ASSERT_TRUE(EventLoopWait::until([&] { return media->viewer()->stillOverlay(); }));
    QTest::keyClick(media->viewer()->stillOverlay(), Qt::Key_Escape);
    EXPECT_FALSE(view->state()->selectedAttachmentForViewer());
    // The selection is cleared at once, while the viewer goes away later in the event loop, so the
    // first is checked directly and the second awaited.
    EXPECT_TRUE(EventLoopWait::until([&] { return !media->viewer(); }));

    ASSERT_TRUE(openViewer());
    view->setEntry(other);
    EXPECT_FALSE(view->state()->selectedAttachmentForViewer());
    EXPECT_TRUE(EventLoopWait::until([&] { return !media->viewer(); }));

    view->setEntry(entry);
    ASSERT_TRUE(EventLoopWait::until([&] { return tiles().size() == 1; }));
    ASSERT_TRUE(openViewer());
    ASSERT_TRUE(EventLoopWait::until([&] { return media->viewer()->stillOverlay(); }));
    QTest::mouseClick(media->viewer()->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(entry->attachments().empty());
    // Only the reference is cut from the text. The two line breaks before it and the one after it
    // stay, which leaves three after "Pier".
    EXPECT_EQ(view->state()->textDraft(), QStringLiteral("Pier\n\n\n"));
    EXPECT_TRUE(EventLoopWait::until([&] { return !media->viewer(); }));
}

} // namespace

namespace {

// The window's editor comes equipped: its row shows the entry's place and "Add Photo" works.
class EntryMediaInWindowTest : public WindowFixture {};

TEST_F(EntryMediaInWindowTest, TheWindowsEditorHasTheRowAndTheMediaPicker) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto entry = addEntry(journal, QStringLiteral("T"), QStringLiteral("one"));
    entry->setLocationName(QStringLiteral("Porto, Porto"));
    context().save();
    openWindow();
    state().setSelectedJournal(journal);
    nav().setSelectedEntryID(entry->id());
    EntryDetailView* view = nullptr;
    // The editor is looked up afresh on each poll, since the one found first may not be the one
    // that ends up showing this entry. The wait ends when the found view holds the entry and is
    // visible.
    ASSERT_TRUE(waitUntil([&] {
        view = window->findChild<EntryDetailView*>();
        return view && view->entry() == entry && view->isVisible();
    }));
    // The view hands out its row as a more general type. The cast gives null when the row is
    // missing or of another kind, so the next check also proves that the window equipped its
    // editor.
    auto* row = qobject_cast<EntryMetadataRow*>(view->metadataRow());
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->locationChip()->isVisible());
    EXPECT_EQ(row->locationNameLabel()->text(), QStringLiteral("Porto, Porto"));
    EXPECT_TRUE(view->addPhotoButton()->isEnabled());
}

} // namespace
