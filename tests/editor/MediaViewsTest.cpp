/*
 * Checks the views that show an entry's media: GIF playback, the full-size viewer over the editor,
 * and the inline tiles for photos, videos and PDFs. Pictures are decoded away from the main
 * thread, so a typical test builds a view, runs the event loop until its state changes, and then
 * clicks or inspects it. Several tests take a view away, stop it or replace its file while work is
 * under way, and check that nothing arrives late. The tiles also share one thumbnail cache, which
 * some tests fill beforehand to choose between a hit and a decode.
 */
#include "editor/AnimatedFrames.h"
#include "editor/FittedImageView.h"
#include "editor/InlineAttachmentView.h"
#include "editor/InlineVideoPlayer.h"
#include "editor/MediaViewerOverlay.h"
#include "editor/PlayableGIFView.h"
#include "platform/BackgroundWork.h"
#include "platform/CodecModule.h"
#include "platform/PlayerModule.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/MediaFixtures.h"
#include "store/MediaReplacement.h"
#include "store/ThumbnailCache.h"
#include "store/Thumbnails.h"
#include "support/BytesRead.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Gives a test one entry to hang attachments on and makes sure that no cached picture or running
// decode passes from one test to the next.
class MediaViews : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // The cache is shared by the whole process, so a picture left by an earlier test could
        // turn an expected load into a hit.
        ThumbnailCache::shared().removeAllObjects();
        entry = addEntry(addJournal(), QStringLiteral("Media"));
    }
    void TearDown() override {
        // The order matters: the decodes finish first, then their results are delivered through
        // the event loop, and only then does the store go away beneath them.
        ImageDecodeQueue::shared().waitUntilAllOperationsAreFinished(EventLoopWait::patienceMs);
        QCoreApplication::processEvents();
        StoreFixture::TearDown();
    }
    QString media(const QString& name) {
        return LocalMediaManager::shared().mediaFilePath(name).value_or(QString());
    }

    std::shared_ptr<JournalEntry> entry;
};

} // namespace

// The badge starts and stops playback by swapping two views. The still one stays in place, while
// the animated one is created for a run and destroyed with it.
TEST_F(MediaViews, GifStartsOnItsFirstFrameAndStoppingReturnsToIt) {
    MediaFixtures::writeGif(media("loop.gif"), QSize(48, 32));
    PlayableGIFView view(media("loop.gif"));
    view.resize(300, 200);
    view.show();
    EventLoopWait::until([&] { return view.isStillLoaded(); });
    ASSERT_FALSE(view.stillView()->image().isNull());
    // Kept for the comparison after stopping, when the still view must show this very picture
    // again.
    const QImage first = view.stillView()->image();
    EXPECT_FALSE(view.isPlaying());
    EXPECT_EQ(view.badge()->text(), QStringLiteral("GIF"));

    QTest::mouseClick(view.stillView(), Qt::LeftButton); // the picture itself does nothing
    EXPECT_FALSE(view.isPlaying());

    QTest::mouseClick(view.badge(), Qt::LeftButton);
    ASSERT_TRUE(view.isPlaying());
    // A QPointer turns null when its object is deleted, which is how the test tells a destroyed
    // animation from a paused one.
    QPointer<AnimatedImageView> running = view.animatedView();
    EXPECT_TRUE(running->frames()->isRunning());
    EventLoopWait::until([&] { return !running->view()->image().isNull(); });
    EXPECT_EQ(running->view()->image().size(), first.size()) << "a small GIF plays at its own size";
    EXPECT_FALSE(view.stillView()->isVisible());

    QTest::mouseClick(view.badge(), Qt::LeftButton);
    EXPECT_FALSE(view.isPlaying());
    EXPECT_TRUE(running.isNull()); // the running animation is gone, not paused
    EXPECT_TRUE(view.stillView()->isVisible());
    EXPECT_EQ(view.stillView()->image(), first);

    QTest::mouseClick(view.badge(), Qt::LeftButton);
    // The spy can be attached after the click because frames arrive through the event loop, so the
    // first one cannot have been missed.
    QSignalSpy shown(view.animatedView()->frames(), &AnimatedFrames::frameChanged);
    ASSERT_TRUE(shown.wait(EventLoopWait::patienceMs));
    EXPECT_EQ(shown.first().first().toInt(), 0); // a restart begins at the start
}

// Frames are decoded ahead on a worker: while the main thread is busy the next ones get ready,
// each shows in turn, scaled to the size asked for, and the animation starts over at its end.
TEST_F(MediaViews, AnimatedFramesPlayInOrderDecodedAheadAtTheirShownSize) {
    MediaFixtures::writeGif(media("big.gif"), QSize(480, 360)); // 3 frames, 0.2 s each
    AnimatedFrames frames(media("big.gif"));
    // The target is a box to fit into, not the final size: 480 × 360 scaled by a quarter gives the
    // 120 × 90 checked below.
    frames.setTargetSize(QSize(120, 120));
    std::vector<int> numbers;
    std::vector<QSize> sizes;
    QObject::connect(&frames, &AnimatedFrames::frameChanged, [&](int number) {
        numbers.push_back(number);
        sizes.push_back(frames.currentImage().size());
    });
    frames.start();
    EXPECT_EQ(frames.currentFrameNumber(), -1) << "nothing is decoded on the main thread";
    EventLoopWait::until([&] { return numbers.size() >= 1; });
    QThread::msleep(150); // a busy main thread: the frames after it are decoded meanwhile
    EventLoopWait::until([&] { return numbers.size() >= 5; });
    ASSERT_GE(numbers.size(), 5u);
    // With three frames the fourth one shown is number 0 again. Ready frames wait their turn, so
    // the busy main thread makes none of them drop out.
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.begin() + 5), (std::vector<int>{0, 1, 2, 0, 1}));
    for (const QSize& size : sizes)
        EXPECT_EQ(size, QSize(120, 90));
    EXPECT_TRUE(frames.isValid());

    QFile junk(media("junk.gif"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("GIF89a but nothing after it");
    junk.close();
    // The constructor reports nothing about a broken file; isValid turns false after start, once
    // the worker has tried to decode it.
    AnimatedFrames broken(media("junk.gif"));
    broken.start();
    EventLoopWait::until([&] { return !broken.isValid(); });
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(broken.isRunning());
    EXPECT_TRUE(broken.currentImage().isNull());
}

// A GIF of a few dozen bytes whose header asks for a canvas of 8000 × 8000 pixels (a quarter of a
// gigabyte, twice over while it plays) is not played: refused before its canvas is made.
TEST_F(MediaViews, AGifWhoseCanvasIsTooLargeIsNotPlayed) {
    QByteArray gif("GIF89a\x40\x1F\x40\x1F\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00"
                   "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
                   36);
    // QFile creates a file but not the folder it belongs in.
    LocalMediaManager::shared().ensureDirectory();
    QFile file(media("canvas.gif"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(gif);
    file.close();
    // Run without a target size and with a small one: asking for a small picture does not get
    // round the limit, since the canvas has the size the file asks for.
    for (const QSize target : {QSize(), QSize(300, 300)}) {
        AnimatedFrames frames(media("canvas.gif"));
        frames.setTargetSize(target);
        frames.start();
        EventLoopWait::until([&] { return !frames.isValid(); });
        EXPECT_FALSE(frames.isValid());
        EXPECT_TRUE(frames.currentImage().isNull());
    }
}

// A stopped run decodes no further: the frame being decoded when the player stops is cut off
// at its next read, instead of being read to its end for nobody.
TEST_F(MediaViews, AStoppedAnimationReadsNoFurther) {
    MediaFixtures::writeNoisyGif(media("noise.gif"), QSize(2000, 2000)); // about 4 MB a frame
    auto frames = std::make_unique<AnimatedFrames>(media("noise.gif"));
    // -1 means that no frame has been shown yet; afterwards it holds the byte count at the moment
    // of stopping.
    qint64 atStop = -1;
    QObject::connect(frames.get(), &AnimatedFrames::frameChanged, [&](int) {
        if (atStop >= 0)
            return;
        // The next frame's decode has just been asked for.
        atStop = processBytesRead();
        // The stop comes from inside the frame's own signal, so AnimatedFrames must bear being
        // stopped while it is still emitting.
        frames->stop();
    });
    frames->start();
    ASSERT_TRUE(EventLoopWait::until([&] { return atStop >= 0; }));
    // First the worker runs dry, then the events it posted are handled, so a frame that slipped
    // through would show in the checks below.
    ASSERT_TRUE(BackgroundWork::pool()->waitForDone(EventLoopWait::patienceMs));
    QCoreApplication::processEvents();
    // A full frame is about 4 MB, so staying below 1 MiB shows that the decode was cut off rather
    // than finished.
    EXPECT_LT(processBytesRead() - atStop, qint64(1) << 20);
    EXPECT_EQ(frames->currentFrameNumber(), 0);

    // Started again, it plays from its first frame.
    std::vector<int> shown;
    QObject::connect(frames.get(), &AnimatedFrames::frameChanged,
                     [&](int number) { shown.push_back(number); });
    atStop = 0; // the first handler stays quiet
    frames->start();
    ASSERT_TRUE(EventLoopWait::until([&] { return shown.size() >= 2; }));
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(shown[1], 1);
    frames.reset(); // gone while it decodes ahead: that decode is cancelled too
    ASSERT_TRUE(BackgroundWork::pool()->waitForDone(EventLoopWait::patienceMs));
}

// Pressing the badge over and over (the twelve presses) never has two pictures of the
// view decoding at once; the still comes back when the animation stops, and the view's decodes
// end with it.
TEST_F(MediaViews, PressingTheGifBadgeOverAndOverDecodesOnePictureAtATime) {
    MediaFixtures::writeNoisyGif(media("noise.gif"), QSize(2000, 2000));
    auto view = std::make_unique<PlayableGIFView>(media("noise.gif"));
    view->resize(400, 400);
    view->show();
    // An odd number of presses ends in playback: the first starts it, the second stops it, and the
    // thirteenth starts it once more.
    for (int press = 0; press < 13; ++press) {
        QTest::mouseClick(view->badge(), Qt::LeftButton);
        // Running the loop between presses lets decodes start and finish, so that old and new ones
        // get the chance to overlap.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(view->isPlaying());
    EventLoopWait::until([&] { return !view->animatedView()->view()->image().isNull(); });
    EXPECT_FALSE(view->animatedView()->view()->image().isNull());

    QTest::mouseClick(view->badge(), Qt::LeftButton); // the still comes back
    EventLoopWait::until([&] { return view->isStillLoaded(); });
    EXPECT_TRUE(view->isStillLoaded());
    EXPECT_FALSE(view->stillView()->image().isNull());
    // This is the peak over the view's whole life, so it covers the still picture as well as all
    // the animations.
    EXPECT_EQ(view->decodes().mostRunningAtOnce(), 1);
    // The view is destroyed first, and the pool must then drain within the time limit.
    view.reset();
    EXPECT_TRUE(BackgroundWork::pool()->waitForDone(EventLoopWait::patienceMs));
}

// The viewer starts in its loading layer and changes to the still layer when the decode is done.
// It reports through callbacks and does not remove itself, which is why one overlay can be closed
// twice here.
TEST_F(MediaViews, ViewerShowsAStillPhotoThatEscapeAndTheBackdropClose) {
    MediaFixtures::writePhoto(media("P.jpeg"), QSize(400, 300));
    auto photo = addAttachment(entry, QStringLiteral("P.jpeg"));
    QWidget editor;
    editor.resize(800, 600);
    editor.show();
    int closed = 0;
    int deleted = 0;
    auto* viewer = new MediaViewerOverlayWrapper(
        photo, [&] { ++closed; }, [&] { ++deleted; }, &editor);
    viewer->show();
    EXPECT_EQ(viewer->layer(), MediaViewerOverlayWrapper::Layer::loading);
    EXPECT_EQ(viewer->geometry(), editor.rect());
    EventLoopWait::until([&] { return viewer->layer() != MediaViewerOverlayWrapper::Layer::loading; });
    ASSERT_EQ(viewer->layer(), MediaViewerOverlayWrapper::Layer::still);
    MediaViewerOverlay* still = viewer->stillOverlay();
    EXPECT_EQ(still->imageView()->image().size(), QSize(400, 300));
    EXPECT_EQ(still->deleteButton()->toolTip(), QStringLiteral("Delete Photo"));

    // A click on the picture keeps it open; one on the backdrop closes it.
    QTest::mouseClick(still, Qt::LeftButton, {}, still->imageView()->imageRect().center().toPoint());
    EXPECT_EQ(closed, 0);
    // A point close to the bottom left corner lies outside the centred picture, so it counts as
    // backdrop.
    QTest::mouseClick(still, Qt::LeftButton, {}, QPoint(5, still->height() - 5));
    EXPECT_EQ(closed, 1);
    QTest::keyClick(still, Qt::Key_Escape);
    EXPECT_EQ(closed, 2);
    QTest::mouseClick(still->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(deleted, 1);
    // Deleting calls just its own callback; closing the viewer afterwards is left to whoever
    // handles the deletion.
    EXPECT_EQ(closed, 2);

    editor.resize(900, 700); // the overlay follows the editor
    EXPECT_EQ(viewer->geometry(), editor.rect());
}

TEST_F(MediaViews, ViewerClosesItselfWhenThereIsNothingToShow) {
    QFile junk(media("junk.jpeg"));
    LocalMediaManager::shared().ensureDirectory();
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image at all");
    junk.close();
    // A file that is not there and one that cannot be decoded must end alike: one call to close,
    // and no layer with an empty picture.
    for (const char* name : {"missing.jpeg", "junk.jpeg"}) {
        auto attachment = addAttachment(entry, QString::fromLatin1(name));
        QWidget editor;
        int closed = 0;
        auto* viewer = new MediaViewerOverlayWrapper(
            attachment, [&] { ++closed; }, [] {}, &editor);
        EventLoopWait::until([&] { return closed > 0; });
        EXPECT_EQ(closed, 1) << name;
        EXPECT_EQ(viewer->layer(), MediaViewerOverlayWrapper::Layer::loading);
    }
    // A viewer that goes before its decode ends is never called back.
    MediaFixtures::writePhoto(media("late.jpeg"), QSize(2000, 1500));
    int calls = 0;
    {
        QWidget editor;
        // The editor widget owns the viewer, so the end of this block destroys both.
        new MediaViewerOverlayWrapper(
            addAttachment(entry, QStringLiteral("late.jpeg")), [&] { ++calls; }, [&] { ++calls; }, &editor);
    }
    // The decode has to finish and its events have to be handled first; a count of zero taken
    // earlier would prove nothing.
    BackgroundWork::pool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

// A GIF is recognised by its name, whatever the case, or by the attachment's kind. Unlike the
// still layer, the animated one ignores Escape and backdrop clicks, so its close button is what
// ends it.
TEST_F(MediaViews, ViewerShowsAnimatedImagesByNameOrKindWithoutEscapeOrBackdropClose) {
    MediaFixtures::writeGif(media("A.GIF"), QSize(40, 40));
    // GIF data under a name that does not say so: only the kind set below leads to the animated
    // layer.
    MediaFixtures::writeGif(media("B.png"), QSize(40, 40));
    auto byName = addAttachment(entry, QStringLiteral("A.GIF"));
    auto byKind = addAttachment(entry, QStringLiteral("B.png"));
    byKind->setTypeRaw(QStringLiteral("gif"));
    EXPECT_TRUE(MediaViewerOverlayWrapper::isGIF(QStringLiteral("x.Gif"), QStringLiteral("photo")));
    EXPECT_FALSE(MediaViewerOverlayWrapper::isGIF(QStringLiteral("x.png"), QStringLiteral("photo")));
    for (const auto& attachment : {byName, byKind}) {
        QWidget editor;
        editor.resize(600, 400);
        editor.show();
        int closed = 0;
        int deleted = 0;
        auto* viewer = new MediaViewerOverlayWrapper(
            attachment, [&] { ++closed; }, [&] { ++deleted; }, &editor);
        viewer->show();
        // No event loop is needed here: the layer is chosen from the name and kind when the viewer
        // is built, before any decode.
        ASSERT_EQ(viewer->layer(), MediaViewerOverlayWrapper::Layer::animated);
        EXPECT_FALSE(viewer->gifView()->isPlaying());
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_EQ(closed, 0);
        QTest::mouseClick(viewer->closeButton(), Qt::LeftButton);
        QTest::mouseClick(viewer->deleteButton(), Qt::LeftButton);
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(deleted, 1);
    }
}

TEST_F(MediaViews, PhotoTileShowsACachedPictureAtOnceAndOpensOnClick) {
    // There is no such file, so the picture on the tile can have come from the cache alone.
    auto photo = addAttachment(entry, QStringLiteral("nowhere.jpeg"));
    QImage picture(600, 900, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ThumbnailCache::shared().setObject(photo->id(), picture);
    int selected = 0;
    InlineAttachmentView tile(
        photo, [&] { ++selected; }, [] {});
    tile.resize(700, 700);
    tile.show();
    EXPECT_EQ(tile.state(), InlineAttachmentView::State::shown); // no placeholder on a hit
    // The 600 × 900 picture is scaled by two thirds to reach the height limit, which makes it 400
    // × 600.
    EXPECT_EQ(tile.heightForWidth(700), 600);                    // 400 × 600 fits 488 × 600
    EXPECT_LE(tile.pictureView()->imageRect().width(), 488);
    QTest::mouseClick(tile.pictureView(), Qt::LeftButton, {}, tile.pictureView()->rect().center());
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(tile.playButton(), nullptr);
}

TEST_F(MediaViews, PhotoTileDecodesOnTheQueueAndFillsTheSharedCache) {
    MediaFixtures::writePhoto(media("big.jpeg"), QSize(3000, 2000));
    auto photo = addAttachment(entry, QStringLiteral("big.jpeg"));
    // The entry list's small picture of it is no picture for the editor, which shows it large.
    QImage rowPicture(84, 56, QImage::Format_RGB32);
    rowPicture.fill(Qt::darkGreen);
    // The last argument is the size the picture was made for. An entry cached for 56 must not
    // satisfy the tile's request, so the tile starts out loading.
    ThumbnailCache::shared().setObject(photo->id(), rowPicture, 56);
    InlineAttachmentView tile(
        photo, [] {}, [] {});
    tile.resize(600, 300);
    tile.show();
    EXPECT_EQ(tile.state(), InlineAttachmentView::State::loading);
    EXPECT_EQ(tile.heightForWidth(600), InlineAttachmentView::placeholderHeight);
    EventLoopWait::until([&] { return tile.state() != InlineAttachmentView::State::loading; });
    ASSERT_EQ(tile.state(), InlineAttachmentView::State::shown);
    // The longer side is brought down from 3000 to 1200, a factor of 0.4, which gives 800 for the
    // shorter one.
    EXPECT_EQ(tile.loadedImage().size(), QSize(1200, 800));
    ASSERT_TRUE(ThumbnailCache::shared().object(photo->id(), thumbnailMaxSide));

    // Missing and empty files leave a slim tile that names the file, so it can be deleted.
    LocalMediaManager::shared().ensureDirectory();
    // Opening for writing creates the file, and the temporary object closes it at once, leaving it
    // with zero bytes.
    QFile(media("empty.jpeg")).open(QIODevice::WriteOnly);
    for (const char* name : {"missing.jpeg", "empty.jpeg"}) {
        InlineAttachmentView empty(
            addAttachment(entry, QString::fromLatin1(name)), [] {}, [] {});
        empty.show();
        EventLoopWait::until([&] { return empty.state() != InlineAttachmentView::State::loading; });
        EXPECT_EQ(empty.state(), InlineAttachmentView::State::empty) << name;
        EXPECT_EQ(empty.heightForWidth(500), InlineAttachmentView::brokenHeight);
        EXPECT_EQ(empty.brokenTitle(), QString::fromLatin1(name));
        EXPECT_EQ(empty.brokenDetail(), QStringLiteral("Photo \u00b7 can't be shown"));
        // A failed decode must leave nothing in the cache, or later lookups would take it for a
        // picture.
        EXPECT_FALSE(ThumbnailCache::shared().object(empty.attachmentID()));
    }
}

// A photo written anew under its name (the phone sent it again): the tile that showed the old
// picture keeps it until the new one is decoded, then shows the new one.
TEST_F(MediaViews, APhotoTileShowsAFileWrittenAnew) {
    // The file is overwritten further down under the same name and attachment id, so neither can
    // tell the tile or the cache that the picture is out of date.
    MediaFixtures::putSolidPhoto(media("p.jpeg"), Qt::red);
    auto photo = addAttachment(entry, QStringLiteral("p.jpeg"));
    context().save();
    InlineAttachmentView tile(
        photo, [] {}, [] {});
    tile.resize(600, 500);
    tile.show();
    EventLoopWait::until([&] { return tile.state() != InlineAttachmentView::State::loading; });
    ASSERT_EQ(tile.state(), InlineAttachmentView::State::shown);
    EXPECT_TRUE(MediaFixtures::isReddish(MediaFixtures::colorAt(tile.loadedImage(), 0.5, 0.5)));

    MediaFixtures::putSolidPhoto(media("p.jpeg"), Qt::green);
    // This call announces the change. The tile must stay in its shown state straight afterwards,
    // without going back to the placeholder.
    MediaReplacement::fileReplaced(QStringLiteral("p.jpeg"), &context());
    EXPECT_EQ(tile.state(), InlineAttachmentView::State::shown);
    // JPEG does not keep colours exactly, so the test allows a range instead of comparing with
    // pure green.
    const auto isGreen = [&] {
        const QColor centre = MediaFixtures::colorAt(tile.loadedImage(), 0.5, 0.5);
        return centre.green() > 200 && centre.red() < 60;
    };
    EventLoopWait::until(isGreen);
    EXPECT_TRUE(isGreen());
    // The cache must hold the new picture too, or the next tile for this attachment would bring
    // the old one back.
    ASSERT_TRUE(ThumbnailCache::shared().object(photo->id()));
    EXPECT_EQ(ThumbnailCache::shared().object(photo->id())->pixelColor(5, 5).red() < 60, true);
}

TEST_F(MediaViews, TileContextMenuOffersOnlyDeleteMedia) {
    auto photo = addAttachment(entry, QStringLiteral("x.jpeg"));
    // A cached picture lets the tile show at once, so no file is needed for this test.
    ThumbnailCache::shared().setObject(photo->id(), QImage(10, 10, QImage::Format_RGB32));
    int deleted = 0;
    InlineAttachmentView tile(
        photo, [] {}, [&] { ++deleted; });
    tile.resize(300, 200);
    tile.show();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), tile.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&tile, &event);
    // The menu is open but does not block: sendEvent has returned, and the menu is found as the
    // active popup.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Delete Media"));
    menu->actions().front()->trigger();
    // Triggering an action from code does not close the menu, and an open popup would get in the
    // way of later tests.
    menu->close();
    EXPECT_EQ(deleted, 1);
}

// Playback happens inside the tile: the player takes the poster's place and is destroyed when the
// tile is hidden. The tile then returns to its shown state and can be played again, by the button
// or by a tap.
TEST_F(MediaViews, VideoTileShowsAPosterAndPlaysInPlaceUntilHidden) {
    MediaFixtures::writeVideo(media("clip.mp4"), {QSize(320, 240), 1.0, false});
    auto video = addAttachment(entry, QStringLiteral("clip.mp4"), AttachmentType::video);
    int selected = 0;
    QWidget preview;
    auto* tile = new InlineAttachmentView(
        video, [&] { ++selected; }, [] {}, &preview);
    tile->resize(500, 400);
    preview.show();
    EventLoopWait::until([&] { return tile->state() != InlineAttachmentView::State::loading; });
    ASSERT_EQ(tile->state(), InlineAttachmentView::State::shown);
    // The poster keeps the video's own size; it is not enlarged to fill the 500 × 400 tile.
    EXPECT_EQ(tile->loadedImage().size(), QSize(320, 240));
    ASSERT_TRUE(tile->playButton());
    EXPECT_TRUE(tile->playButton()->isVisible());

    QTest::mouseClick(tile->playButton(), Qt::LeftButton);
    ASSERT_EQ(tile->state(), InlineAttachmentView::State::playing);
    ASSERT_TRUE(tile->player());
    EXPECT_FALSE(tile->pictureView()->isVisible());
    // Pressing play belongs to the tile and must not also report it as selected.
    EXPECT_EQ(selected, 0);
    QPointer<InlineVideoPlayer> player = tile->player();

    // A player that went on after this would keep playing out of sight, so hiding has to delete
    // it, not pause it.
    tile->hide(); // the preview gives way to the editor
    EXPECT_TRUE(player.isNull());
    EXPECT_EQ(tile->state(), InlineAttachmentView::State::shown);
    tile->show();
    EXPECT_TRUE(tile->playButton()->isVisible());
    tile->handleTap();
    EXPECT_EQ(tile->state(), InlineAttachmentView::State::playing);

    // A video whose file is gone neither shows nor plays.
    InlineAttachmentView gone(
        addAttachment(entry, QStringLiteral("gone.mov"), AttachmentType::video), [] {}, [] {});
    gone.show();
    EventLoopWait::until([&] { return gone.state() != InlineAttachmentView::State::loading; });
    EXPECT_EQ(gone.state(), InlineAttachmentView::State::empty);
    // Playback asked for directly, without a button, must be refused as well when there is no
    // file.
    gone.startPlayback();
    EXPECT_EQ(gone.state(), InlineAttachmentView::State::empty);
}

// Run by the end-to-end tests in a process that finds no player module (PlayerModuleMissing):
// playing a video then keeps its poster, and the user is told once why videos do not play.
TEST_F(MediaViews, PlayerModuleMissingChildAVideoKeepsItsPosterAndSaysWhy) {
    // The variable is set in the separate process described above; in an ordinary run the player
    // module may be present, so the test is skipped.
    if (qEnvironmentVariable("QN_PLAYER_MODULE_MISSING_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs in a process without the player module, started by PlayerModuleMissing";
    QStringList told;
    CodecModule::whenUnavailable(
        [&](const CodecModule::Unavailable& why) { told << why.what + ": " + why.reason; });
    MediaFixtures::writeVideo(media("clip.mp4"), {QSize(320, 240), 1.0, false});
    InlineAttachmentView tile(
        addAttachment(entry, QStringLiteral("clip.mp4"), AttachmentType::video), [] {}, [] {});
    tile.resize(500, 400);
    tile.show();
    EventLoopWait::until([&] { return tile.state() != InlineAttachmentView::State::loading; });
    ASSERT_EQ(tile.state(), InlineAttachmentView::State::shown);

    // The second click matters: it must fail in the same way as the first, yet add no second
    // message.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(tile.playButton(), Qt::LeftButton);
        EXPECT_EQ(tile.state(), InlineAttachmentView::State::shown);
        EXPECT_EQ(tile.player(), nullptr);
        EXPECT_TRUE(tile.pictureView()->isVisible());
    }
    // The message may arrive through the event loop after the click has returned, so the test
    // waits for it before counting.
    EventLoopWait::until([&] { return !told.isEmpty(); });
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told.front().startsWith(QStringLiteral("Videos: "))) << told.front().toStdString();
    EXPECT_TRUE(told.front().contains(QStringLiteral("libqn_player.so is missing")))
        << told.front().toStdString();
    // The handler refers to the local list, so it has to be taken down before that list goes out
    // of scope.
    CodecModule::whenUnavailable({});
}

TEST_F(MediaViews, PdfTileShowsItsFirstPageAndOpensInTheDesktopViewer) {
    MediaFixtures::writePdf(media("doc.pdf"));
    auto pdf = addAttachment(entry, QStringLiteral("doc.pdf"), AttachmentType::pdf);
    QList<QUrl> opened;
    int selected = 0;
    InlineAttachmentView tile(
        pdf, [&] { ++selected; }, [] {});
    // Records the address in place of opening it, so that no desktop viewer is started during the
    // tests.
    tile.setOpenURL([&](const QUrl& url) { opened << url; });
    tile.resize(600, 700);
    tile.show();
    EventLoopWait::until([&] { return tile.state() != InlineAttachmentView::State::loading; });
    ASSERT_EQ(tile.state(), InlineAttachmentView::State::shown);
    EXPECT_EQ(tile.playButton(), nullptr);
    QTest::mouseClick(tile.pictureView(), Qt::LeftButton, {}, tile.pictureView()->rect().center());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(media("doc.pdf")));
    // A click on a PDF goes to the outside viewer instead of the selection callback, which a photo
    // tile would call.
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(tile.player(), nullptr);
}

TEST(InlineVideoPlayerText, TimeTexts) {
    // Milliseconds are cut off, not rounded, so 9999 stays at nine seconds. Hours appear once
    // there is a full one, with the minutes then padded to two digits, and a negative time counts
    // as zero.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0:00"}, {9999, "0:09"}, {61000, "1:01"}, {3600000, "1:00:00"}, {-5, "0:00"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(InlineVideoPlayer::timeText(ms), QString::fromLatin1(text)) << ms;
}
