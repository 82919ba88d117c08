/*
 * Checks how attachment thumbnails are named and loaded. The naming test is a plain table, while
 * the loading test writes a real picture to the media folder and follows it from the first
 * request, through the loaded signal, into the cache shared by the process.
 */
#include "entrylist/calendar/CalendarThumbnails.h"
#include "store/LocalMediaManager.h"
#include "store/ThumbnailCache.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(CalendarThumbnailsTest, ProxyNameDropsTheExtensionAndEveryProxyMark) {
    // For "a_proxy_b.jpg" the extension goes first, then the inner mark, leaving "a_b", and one
    // mark is added at the end. A name that is already a proxy maps to itself.
    const std::pair<const char*, const char*> cases[] = {
        {"IMG_0001.HEIC", "IMG_0001_proxy.jpeg"},
        {"clip.mov", "clip_proxy.jpeg"},
        {"a_proxy.jpeg", "a_proxy.jpeg"},
        {"a_proxy_b.jpg", "a_b_proxy.jpeg"},
        {"notes", "notes_proxy.jpeg"},
    };
    for (const auto& [name, proxy] : cases)
        EXPECT_EQ(CalendarThumbnails::proxyName(QString::fromLatin1(name)).toStdString(), proxy);
}

TEST(CalendarThumbnailsTest, LoadsThroughTheProxyIntoTheSharedCacheOnce) {
    TempDataFolder folder;
    // QImage::save creates no folders, so the directory has to exist before the photo is written.
    LocalMediaManager::shared().ensureDirectory();
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Qt::red);
    ASSERT_TRUE(photo.save(QDir(LocalMediaManager::shared().mediaDirectoryURL()).filePath("photo.jpg")));

    EntryListDTO row;
    row.attachmentID = QUuid::createUuid();
    row.attachmentFilename = QStringLiteral("photo.jpg");
    row.attachmentTypeRaw = QStringLiteral("photo");
    CalendarThumbnails thumbnails;
    QSignalSpy loaded(&thumbnails, &CalendarThumbnails::thumbnailLoaded);
    // Empty on the first request; the picture is announced later by the signal, so the spy is
    // connected beforehand.
    EXPECT_FALSE(thumbnails.image(row));
    EXPECT_FALSE(thumbnails.image(row)); // asked again while loading: still one load
    ASSERT_TRUE(loaded.wait(3000));
    EXPECT_EQ(loaded.size(), 1);
    const auto image = thumbnails.image(row);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(400, 300));
    EXPECT_TRUE(ThumbnailCache::shared().object(*row.attachmentID));

    // A missing file, or a row without a file name, leaves the placeholder and is not retried.
    EntryListDTO missing = row;
    // The copy needs its own ID, as the cache is keyed by attachment ID and already holds the
    // first photo.
    missing.attachmentID = QUuid::createUuid();
    missing.attachmentFilename = QStringLiteral("gone.jpg");
    EXPECT_FALSE(thumbnails.image(missing));
    // Passing means no signal came, so this waits the full 600 ms.
    EXPECT_FALSE(loaded.wait(600));
    EntryListDTO unnamed = row;
    unnamed.attachmentID = QUuid::createUuid();
    unnamed.attachmentFilename.reset();
    EXPECT_FALSE(thumbnails.image(unnamed));
}
