/*
 * Checks the image and video thumbnail makers, the shared thumbnail cache and the shared decode
 * queue. The maker tests write fixture files to a temporary folder, run a maker through
 * thumbnail() and look at the Result: how often the completion was called and what it was given.
 * The cache and the queue outlive a test, so pictures are removed and blocked operations let go
 * before it returns.
 */
#include "MediaFixtures.h"

#include "store/ImageDecodeQueue.h"
#include "store/ThumbnailCache.h"
#include "store/Thumbnails.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace MediaFixtures;

namespace {

// An empty image stands both for a completion given nothing and for one never called; the count
// tells them apart and also shows a second call.
struct Result {
    int calls = 0;
    std::optional<QImage> image;
};

// Runs a maker and records how it called back.
template <class Input>
Result thumbnail(void (*maker)(const Input&, const ThumbnailCompletion&), const Input& input) {
    Result result;
    // Writes to a local by reference, so a maker has to call back before it returns; a later call
    // would miss the returned Result and write to a dead variable.
    maker(input, [&](std::optional<QImage> image) {
        ++result.calls;
        result.image = std::move(image);
    });
    return result;
}

Result imageThumbnail(const QByteArray& bytes) {
    return thumbnail(&makeImageThumbnail, bytes);
}

Result videoThumbnail(const QString& path) {
    return thumbnail(&makeVideoThumbnail, path);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits until workers have counted up to `count`.
bool waitForCount(const std::atomic<int>& counter, int count) {
    QElapsedTimer timer;
    timer.start();
    while (counter.load() < count && timer.elapsed() < EventLoopWait::patienceMs)
        QThread::msleep(1);
    // Equality, not "at least": waiting for 4 gives false if the counter has already reached 5.
    return counter.load() == count;
}

} // namespace

TEST(Thumbnails, ImagesAreDecodedUprightWithin1200PixelsOrNotAtAll) {
    TempDataFolder folder;
    struct Case {
        const char* name;
        QSize stored;
        QImageIOHandler::Transformations orientation;
        QSize expected;
    };
    // The longer side decides: 4000 x 3000 is scaled by 1200 / 4000 = 0.3 to 1200 x 900, while 300
    // x 200 lies within the limit and is not enlarged.
    const Case cases[] = {
        {"big.jpeg", {4000, 3000}, QImageIOHandler::TransformationNone, {1200, 900}},
        {"small.jpeg", {300, 200}, QImageIOHandler::TransformationNone, {300, 200}},
        {"turned.jpeg", {3000, 4000}, QImageIOHandler::TransformationRotate270, {900, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromUtf8(c.name));
        writePhoto(path, c.stored, c.orientation);
        const Result result = imageThumbnail(fileBytes(path));
        EXPECT_EQ(result.calls, 1);
        ASSERT_TRUE(result.image);
        EXPECT_EQ(result.image->size(), c.expected);
        // The size alone would not show a picture standing on its head, so a point near the top
        // and one near the bottom are told apart by colour.
        EXPECT_TRUE(isReddish(colorAt(*result.image, 0.5, 0.1)));
        EXPECT_TRUE(isBluish(colorAt(*result.image, 0.5, 0.9)));
    }

    writeHeic(folder.filePath(QStringLiteral("photo.heic")), QSize(1600, 1200));
    const Result heic = imageThumbnail(fileBytes(folder.filePath(QStringLiteral("photo.heic"))));
    ASSERT_TRUE(heic.image);
    EXPECT_EQ(heic.image->size(), QSize(1200, 900));
    EXPECT_TRUE(isBluish(colorAt(*heic.image, 0.5, 0.9)));

    // The last of these is the first 200 bytes of the big.jpeg written above: a real start with
    // the picture cut off.
    for (const QByteArray& junk : {QByteArray("just some text, not a picture\n"), QByteArray(),
                                   fileBytes(folder.filePath(QStringLiteral("big.jpeg"))).left(200)}) {
        const Result result = imageThumbnail(junk);
        EXPECT_EQ(result.calls, 1);
        EXPECT_FALSE(result.image.has_value());
    }
}

TEST(Thumbnails, VideoFramesAreUprightAndShortClipsGiveTheirFirstFrame) {
    TempDataFolder folder;
    writeVideo(folder.filePath(QStringLiteral("short.mp4")), {{320, 240}, 0.3, false, 0});
    writeVideo(folder.filePath(QStringLiteral("portrait.mov")), {{1920, 1080}, 1.0, false, 90});

    const Result shortClip = videoThumbnail(folder.filePath(QStringLiteral("short.mp4")));
    EXPECT_EQ(shortClip.calls, 1);
    ASSERT_TRUE(shortClip.image);
    EXPECT_EQ(shortClip.image->size(), QSize(320, 240));

    const Result portrait = videoThumbnail(folder.filePath(QStringLiteral("portrait.mov")));
    ASSERT_TRUE(portrait.image);
    // Turned by 90 degrees, 1920 x 1080 becomes 1080 x 1920; 1200 / 1920 = 0.625, and 1080 * 0.625
    // = 675.
    EXPECT_EQ(portrait.image->size(), QSize(675, 1200));
    EXPECT_TRUE(isReddish(colorAt(*portrait.image, 0.2, 0.5)));

    const Result missing = videoThumbnail(folder.filePath(QStringLiteral("missing.mov")));
    EXPECT_EQ(missing.calls, 1);
    EXPECT_FALSE(missing.image.has_value());
}

TEST(Thumbnails, CacheKeepsAtMost200ImagesAndHitsWhatItKeeps) {
    auto& cache = ThumbnailCache::shared();
    cache.removeAllObjects();
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    std::vector<QUuid> ids;
    // With a limit of 200, 50 of the 250 have to go; the first one added is expected among them,
    // the last one not.
    for (int i = 0; i < 250; ++i) {
        ids.push_back(QUuid::createUuid());
        cache.setObject(ids.back(), image);
    }
    EXPECT_EQ(cache.count(), ThumbnailCache::countLimit);
    EXPECT_FALSE(cache.object(ids.front()).has_value()); // dropped: decoded again on next use
    const auto hit = cache.object(ids.back());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->pixelColor(0, 0), QColor(Qt::green));
    cache.removeAllObjects();
}

TEST(Thumbnails, DecodeQueueRunsAtMostFourAtOnce) {
    auto& queue = ImageDecodeQueue::shared();
    // Starts with no permits, so the operations block in acquire() until released. They refer to
    // this local and to the counter, so all five must end before the test returns.
    QSemaphore release;
    std::atomic<int> started{0};
    for (int i = 0; i < 5; ++i) {
        queue.addOperation([&] {
            ++started;
            release.acquire();
        });
    }
    // A pool hands an operation to a worker as it is added, or queues it: the fifth waits.
    EXPECT_EQ(queue.queue().activeThreadCount(), 4);
    EXPECT_TRUE(waitForCount(started, 4));
    release.release(1); // one ends, the waiting one starts
    EXPECT_TRUE(waitForCount(started, 5));
    // Four operations are still blocked; with the 1 permit above this makes 5 for 5, without which
    // the wait below would time out.
    release.release(4);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(EventLoopWait::patienceMs));
}

// A picture is kept only while the file it was read from is as it was then: one decoded from a file
// put in place anew meanwhile (an upload over it) would stand for the new file.
TEST(Thumbnails, CacheKeepsNoPictureOfAFileChangedSinceItWasRead) {
    TempDataFolder folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("p.jpeg"));
    MediaFixtures::putSolidPhoto(path, Qt::red);
    const QImage picture(10, 10, QImage::Format_RGB32);
    const QUuid kept = QUuid::createUuid();
    const QUuid stale = QUuid::createUuid();
    // Taken before the file is replaced and used for both calls, so the second is refused because
    // of the file now on disk.
    const FileStamp read = FileStamp::of(path);
    EXPECT_TRUE(ThumbnailCache::shared().setObject(kept, picture, read));
    EXPECT_TRUE(ThumbnailCache::shared().object(kept));

    MediaFixtures::putSolidPhoto(path, Qt::green);
    EXPECT_FALSE(ThumbnailCache::shared().setObject(stale, picture, read));
    EXPECT_FALSE(ThumbnailCache::shared().object(stale));
    EXPECT_FALSE(
        ThumbnailCache::shared().setObject(stale, picture, FileStamp::of(path + QStringLiteral(".gone"))));
    ThumbnailCache::shared().removeObject(kept);
}
