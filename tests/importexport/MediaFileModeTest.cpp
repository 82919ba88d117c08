// Every media file the program writes gets the mode Add Photo's copies get: 0644 less the umask,
// whichever path writes it.
#include "store/MediaFileMode.h"
#include "ImportExportFixture.h"
#include "editor/MediaImporter.h"
#include "platform/AppPaths.h"
#include "platform/Gazetteer.h"
#include "store/LocalMediaManager.h"
#include "store/MediaCopy.h"
#include "store/MediaFixtures.h"
#include "sync/LocalSyncServer.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path) {
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(-1);
}

// The process's umask for the life of the object.
struct ScopedUmask {
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    mode_t previous;
};

} // namespace

class MediaFileModeTest : public ImportExportFixture {};

TEST_F(MediaFileModeTest, EveryWriterGivesItsFilesAddPhotosMode) {
    for (const mode_t mask : {mode_t(022), mode_t(027)}) {
        SCOPED_TRACE(mask);
        ScopedUmask umask(mask);
        const mode_t expected = 0644 & ~mask;
        EXPECT_EQ(MediaFileMode::mode(), expected);
        const QString tag = QString::number(mask, 8);
        QHash<QString, QString> written; // what wrote it → the file

        // Add Photo: copied under a hidden name, put in place with its record.
        const QString picked = scratch(QStringLiteral("picked-%1.jpg").arg(tag));
        MediaFixtures::writePhoto(picked, QSize(64, 48));
        const MediaImporter::CopyResult copied = MediaImporter::copyFiles({picked}, Gazetteer::shared());
        ASSERT_EQ(copied.files.size(), 1);
        ASSERT_TRUE(MediaCopy::placeStaged(copied.files.front().filename));
        written.insert(QStringLiteral("Add Photo"), mediaFile(copied.files.front().filename));

        // A Day One import: the photo and its ready-made thumbnail (a restore places its files the
        // same way).
        const QString imported = QStringLiteral("dayone%1").arg(tag);
        MediaFixtures::writePhoto(scratch(QStringLiteral("export/photos/%1.jpeg").arg(imported)),
                                  QSize(64, 48));
        writeExport(QJsonArray{QJsonObject{
            {"text", "x"}, {"photos", QJsonArray{QJsonObject{{"md5", imported}, {"type", "jpeg"}}}}}});
        importExport();
        written.insert(QStringLiteral("import"), mediaFile(imported + QStringLiteral(".jpeg")));
        written.insert(QStringLiteral("import's thumbnail"),
                       mediaFile(QStringLiteral("thumb_") + imported + QStringLiteral(".jpeg")));

        // An upload from the companion app.
        QFile photo(picked);
        ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
        const QString uploaded = QStringLiteral("upload%1.jpeg").arg(tag);
        ASSERT_EQ(
            LocalSyncServer::handlePostMedia(
                SyncHttpRequest::withBody(QStringLiteral("/media/") + uploaded, photo.readAll()), &context())
                .status,
            200);
        written.insert(QStringLiteral("upload"), mediaFile(uploaded));

        // Proxies: a photo's, an animated picture's copy and a video's.
        const QString proxies = AppPaths::proxiesDirectory();
        const QString imageProxy = QDir(proxies).filePath(QStringLiteral("image%1_proxy.jpeg").arg(tag));
        ASSERT_TRUE(LocalMediaManager::makeImageProxy(picked, imageProxy));
        written.insert(QStringLiteral("image proxy"), imageProxy);
        const QString gif = scratch(QStringLiteral("wave.gif"));
        if (!QFile::exists(gif))
            MediaFixtures::writeGif(gif, QSize(16, 16));
        const QString gifProxy = QDir(proxies).filePath(QStringLiteral("gif%1_proxy.gif").arg(tag));
        ASSERT_TRUE(LocalMediaManager::copyProxy(gif, gifProxy));
        written.insert(QStringLiteral("animated copy"), gifProxy);
        const QString video = scratch(QStringLiteral("clip.mp4"));
        if (!QFile::exists(video))
            MediaFixtures::writeVideo(video, {QSize(160, 120), 0.5, false});
        const QString videoProxy = QDir(proxies).filePath(QStringLiteral("clip%1_proxy.mp4").arg(tag));
        ASSERT_TRUE(LocalMediaManager::exportVideoProxy(video, videoProxy));
        written.insert(QStringLiteral("video proxy"), videoProxy);

        for (auto it = written.cbegin(); it != written.cend(); ++it)
            EXPECT_EQ(modeOf(it.value()), expected)
                << it.key().toStdString() << ": " << std::oct << modeOf(it.value());
    }
}
