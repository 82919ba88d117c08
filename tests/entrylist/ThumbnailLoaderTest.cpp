#include "entrylist/ThumbnailLoader.h"
#include "platform/DelayTimer.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/MediaFixtures.h"
#include "store/MediaReplacement.h"
#include "store/ThumbnailCache.h"
#include "store/Thumbnails.h"
#include "store/UndecodableFiles.h"
#include "support/BytesRead.h"
#include "support/StoreFixture.h"
#include "window/WidgetTestHelpers.h"
#include "window/WindowTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

class ThumbnailLoaderTest : public StoreFixture {
protected:
    void TearDown() override {
        WidgetTestHelpers::finishThumbnailWork();
        StoreFixture::TearDown();
    }
    // A photo large enough that making its proxy takes a while.
    static QString writeLargePhoto(const QString& name) {
        LocalMediaManager::shared().ensureDirectory();
        QImage image(3000, 2000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); x += 7)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        const QString path = QDir(LocalMediaManager::shared().mediaDirectoryURL()).filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
};

} // namespace

// A grid or calendar page closed while the proxy of one of its thumbnails is still being made:
// the late answer finds no loader and is dropped, and the picture is not made for nobody.
TEST_F(ThumbnailLoaderTest, ALoaderDeletedWhileItsProxyIsMadeGetsNothingLater) {
    writeLargePhoto(QStringLiteral("big.png"));
    const QUuid id = QUuid::createUuid();
    ManualTimers timers;
    auto* loader = new ThumbnailLoader([](const QUuid&) { return true; });
    QSignalSpy ready(loader, &ThumbnailLoader::thumbnailReady);
    EXPECT_FALSE(loader->thumbnail(id, QStringLiteral("big.png")));
    EXPECT_EQ(loader->proxyRequestCount(), 0);
    timers.advance(ThumbnailLoader::waitMs);
    ASSERT_EQ(loader->proxyRequestCount(), 1);
    const int decodesBefore = loader->decodeCount();
    EXPECT_EQ(decodesBefore, 0);
    delete loader;

    // The proxy is made, and its late answer reaches the main thread with no loader to take it.
    ASSERT_TRUE(LocalMediaManager::shared().waitForConversions(EventLoopWait::patienceMs));
    const QString proxy =
        QDir(LocalMediaManager::shared().proxiesDirectoryURL()).filePath(QStringLiteral("big_proxy.jpeg"));
    ASSERT_TRUE(QFileInfo::exists(proxy));
    QCoreApplication::sendPostedEvents();
    ImageDecodeQueue::shared().waitUntilAllOperationsAreFinished(EventLoopWait::patienceMs);
    WidgetTestHelpers::settle();
    EXPECT_FALSE(ThumbnailCache::shared().object(id));
}

// The same request from a loader that stays: its picture arrives.
TEST_F(ThumbnailLoaderTest, ALoaderThatStaysGetsItsPicture) {
    writeLargePhoto(QStringLiteral("kept.png"));
    const QUuid id = QUuid::createUuid();
    ThumbnailLoader loader([](const QUuid&) { return true; });
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    EXPECT_FALSE(loader.thumbnail(id, QStringLiteral("kept.png")));
    ASSERT_TRUE(ready.wait(EventLoopWait::patienceMs));
    EXPECT_EQ(ready.front().front().value<QUuid>(), id);
    ASSERT_TRUE(ThumbnailCache::shared().object(id));
    EXPECT_LE(
        std::max(ThumbnailCache::shared().object(id)->width(), ThumbnailCache::shared().object(id)->height()),
        LocalMediaManager::proxyMaxSide);
}

// A photo written anew under its name (the phone sent it again): the row that showed the old
// picture is told, and shows the new one, read from a proxy made from the new file.
TEST_F(ThumbnailLoaderTest, APhotoWrittenAnewIsShownAnew) {
    const QString path =
        QDir(LocalMediaManager::shared().mediaDirectoryURL()).filePath(QStringLiteral("p.jpeg"));
    MediaFixtures::putSolidPhoto(path, Qt::red);
    const QUuid id =
        addAttachment(addEntry(addJournal(), QStringLiteral("photo")), QStringLiteral("p.jpeg"))->id();
    context().save();
    ThumbnailLoader loader([](const QUuid&) { return true; });
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    EXPECT_FALSE(loader.thumbnail(id, QStringLiteral("p.jpeg")));
    ASSERT_TRUE(ready.wait(EventLoopWait::patienceMs));
    ASSERT_TRUE(loader.thumbnail(id, QStringLiteral("p.jpeg")));
    EXPECT_TRUE(MediaFixtures::isReddish(
        MediaFixtures::colorAt(*loader.thumbnail(id, QStringLiteral("p.jpeg")), 0.5, 0.5)));

    MediaFixtures::putSolidPhoto(path, Qt::green);
    ready.clear();
    MediaReplacement::fileReplaced(QStringLiteral("p.jpeg"), &context());
    ASSERT_EQ(ready.size(), 1);                                   // the view repaints the row...
    EXPECT_FALSE(loader.thumbnail(id, QStringLiteral("p.jpeg"))); // ...which loads the new picture
    ASSERT_TRUE(ready.wait(EventLoopWait::patienceMs));
    const auto shown = loader.thumbnail(id, QStringLiteral("p.jpeg"));
    ASSERT_TRUE(shown);
    const QColor centre = MediaFixtures::colorAt(*shown, 0.5, 0.5);
    EXPECT_TRUE(centre.green() > 200 && centre.red() < 60) << centre.name().toStdString();
}

// A large file that is no picture (the sparse ".jpg", here 512 MB of zeros): a view's
// thumbnail reads only what a decoder looks at, and once it failed no view reads it again in the
// run: not the media grid after the entry list, not the editor's tile or a history card.
TEST_F(ThumbnailLoaderTest, AnUndecodableLargeFileIsReadOnlyAsFarAsADecoderLooksAndOnlyOnce) {
    LocalMediaManager::shared().ensureDirectory();
    const QString path =
        QDir(LocalMediaManager::shared().mediaDirectoryURL()).filePath(QStringLiteral("huge.jpg"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(512) << 20)); // sparse: nothing is written
    }
    const qint64 before = processBytesRead();
    ASSERT_GE(before, 0);
    const QUuid id = QUuid::createUuid();

    ThumbnailLoader list([](const QUuid&) { return true; });
    QSignalSpy listFailed(&list, &ThumbnailLoader::thumbnailFailed);
    EXPECT_FALSE(list.thumbnail(id, QStringLiteral("huge.jpg")));
    ASSERT_TRUE(listFailed.wait(EventLoopWait::patienceMs));
    const qint64 afterList = processBytesRead();
    EXPECT_LT(afterList - before, qint64(4) << 20);
    EXPECT_TRUE(UndecodableFiles::isKnown(path, thumbnailMaxSide));
    EXPECT_FALSE(QFileInfo::exists(
        QDir(LocalMediaManager::shared().proxiesDirectoryURL()).filePath(QStringLiteral("huge_proxy.jpeg"))));

    ThumbnailLoader grid([](const QUuid&) { return true; });
    QSignalSpy gridFailed(&grid, &ThumbnailLoader::thumbnailFailed);
    EXPECT_FALSE(grid.thumbnail(id, QStringLiteral("huge.jpg")));
    ASSERT_TRUE(gridFailed.wait(EventLoopWait::patienceMs));
    std::optional<QImage> tile = QImage(1, 1, QImage::Format_RGB32);
    makeImageFileThumbnail(path, [&](std::optional<QImage> image) { tile = std::move(image); });
    EXPECT_FALSE(tile);
    EXPECT_LT(processBytesRead() - afterList, qint64(256) << 10);

    // The same name holding a picture now (a sync replaced the file): it is read and shown.
    QFile::remove(path);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path, "JPEG"));
    makeImageFileThumbnail(path, [&](std::optional<QImage> image) { tile = std::move(image); });
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->size(), QSize(64, 48));
}
