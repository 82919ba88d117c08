/*
 * Checks how LocalMediaManager turns media files into smaller proxies: which name and file a
 * request is answered with, what size and orientation the result has, and when an existing proxy
 * is reused or made again. Tests write a source into the media folder, ask for a proxy by name and
 * inspect the file at the returned path, or run the bulk pass and compare its progress reports.
 * The manager is one shared object, so its conversion counter runs on between tests and is
 * compared with an earlier reading, not with a fixed number.
 */
#include "MediaFixtures.h"

#include "platform/AppPaths.h"
#include "store/LocalMediaManager.h"
#include "support/DecoderWatch.h"
#include "support/HostileMedia.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

using namespace MediaFixtures;

namespace {

// `folder` is declared before `media`, so the temporary data folder is in place before the shared
// manager is first asked for. Paths are asked from the manager on each call and not stored,
// because one test switches to another data folder halfway.
class MediaProxies : public ::testing::Test {
protected:
    void SetUp() override { media.ensureDirectory(); }

    QString mediaPath(const QString& name) const { return QDir(media.mediaDirectoryURL()).filePath(name); }
    QString proxyPath(const QString& name) const { return QDir(media.proxiesDirectoryURL()).filePath(name); }
    // Waits for the coroutine to finish, so the file at the returned path can be examined straight
    // away.
    QString proxyURL(const QString& name) { return QCoro::waitFor(media.proxyURL(name)); }

    QImage readImage(const QString& path) {
        QImageReader reader(path);
        // Applies an orientation tag if the file has one, so colours are compared as a viewer
        // would show them. A file that cannot be read gives a null image.
        reader.setAutoTransform(true);
        return reader.read();
    }

    // What a bulk pass reported, in order.
    std::vector<std::pair<int, int>> runBulkPass(CancellationToken cancellation = {},
                                                 std::function<void(int, int)> also = {}) {
        // The callback refers to locals, which is sound because waitFor returns once the pass has
        // ended. A report is recorded before `also` runs, so the one that triggers a cancel is
        // still in the list.
        std::vector<std::pair<int, int>> calls;
        QCoro::waitFor(media.generateMissingProxies(
            [&](int done, int total) {
                calls.emplace_back(done, total);
                if (also)
                    also(done, total);
            },
            cancellation));
        return calls;
    }

    TempDataFolder folder;
    LocalMediaManager& media = LocalMediaManager::shared();
};

} // namespace

// The longer side is brought to 1200 and the other follows: 4800 × 3600 is scaled by 0.25 to 1200
// × 900, and 1000 × 3000 by 0.4 to 400 × 1200. 600 × 400 already fits and keeps its size.
TEST_F(MediaProxies, PhotosAreFittedInside1200PixelsAndNeverEnlarged) {
    struct Case {
        QSize source;
        QSize expected;
    };
    const Case cases[] = {{{4800, 3600}, {1200, 900}}, {{600, 400}, {600, 400}}, {{1000, 3000}, {400, 1200}}};
    for (const Case& c : cases) {
        const QString name = QStringLiteral("p%1x%2.jpeg").arg(c.source.width()).arg(c.source.height());
        SCOPED_TRACE(name.toStdString());
        writePhoto(mediaPath(name), c.source);
        const QString served = proxyURL(name);
        EXPECT_EQ(served, proxyPath(LocalMediaManager::proxyFilenameForType(name)));
        // The format is taken from the file's content as well as its size, so a mere copy under a
        // JPEG name would not be enough for the large sources.
        QImageReader reader(served);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), c.expected);
    }
}

TEST_F(MediaProxies, AnExifRotatedPhotoComesOutUpright) {
    // Stored as 400 × 600 pixels with "turn 90° clockwise": upright it is 600 × 400, red on top.
    writePhoto(mediaPath(QStringLiteral("portrait.jpeg")), QSize(600, 400),
               QImageIOHandler::TransformationRotate90);
    // QImageReader gives the stored size here, without the tag applied. This makes sure the source
    // really lies on its side; otherwise the checks below would pass without any turning.
    ASSERT_EQ(QImageReader(mediaPath(QStringLiteral("portrait.jpeg"))).size(), QSize(400, 600));
    const QImage proxy = readImage(proxyURL(QStringLiteral("portrait.jpeg")));
    ASSERT_EQ(proxy.size(), QSize(600, 400));
    EXPECT_TRUE(isReddish(colorAt(proxy, 0.5, 0.1)));
    EXPECT_TRUE(isBluish(colorAt(proxy, 0.5, 0.9)));
}

// The upper-case extension also checks that the type is recognised regardless of case. 2400 × 1800
// is halved to 1200 × 900.
TEST_F(MediaProxies, HeicPhotosAreReadThroughLibheif) {
    writeHeic(mediaPath(QStringLiteral("IMG_1.HEIC")), QSize(2400, 1800));
    const QString served = proxyURL(QStringLiteral("IMG_1.HEIC"));
    ASSERT_EQ(served, proxyPath(QStringLiteral("IMG_1_proxy.jpeg")));
    const QImage proxy = readImage(served);
    EXPECT_EQ(proxy.size(), QSize(1200, 900));
    EXPECT_TRUE(isReddish(colorAt(proxy, 0.5, 0.1)));
    EXPECT_TRUE(isBluish(colorAt(proxy, 0.5, 0.9)));
}

TEST_F(MediaProxies, APdfGivesAJpegOfItsFirstPageOnWhite) {
    writePdf(mediaPath(QStringLiteral("letter.pdf")));
    const QString served = proxyURL(QStringLiteral("letter.pdf"));
    ASSERT_EQ(served, proxyPath(QStringLiteral("letter_proxy.jpeg")));
    const QImage page = readImage(served);
    // A4 is 595 × 842 points: its natural size, already inside 1200 pixels.
    EXPECT_EQ(page.size(), QSize(595, 842));
    EXPECT_LT(colorAt(page, 0.5, 0.02).lightness(), 60); // the bar
    EXPECT_GT(colorAt(page, 0.5, 0.8).lightness(), 240); // paper, not black
}

// Comparing whole files shows that the GIF was not encoded again, which would risk its animation.
// The second request uses the thumbnail's proxy name, and the GIF's bytes are expected there too,
// whatever the extension says.
TEST_F(MediaProxies, AGifIsServedAsAByteCopyEvenUnderAJpegName) {
    writeGif(mediaPath(QStringLiteral("anim.gif")), QSize(40, 30));
    QFile source(mediaPath(QStringLiteral("anim.gif")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();

    for (const QString& request : {QStringLiteral("anim.gif"), QStringLiteral("anim_proxy.jpeg")}) {
        SCOPED_TRACE(request.toStdString());
        const QString served = proxyURL(request);
        EXPECT_EQ(served, proxyPath(LocalMediaManager::proxyFilenameForType(request)));
        QFile copy(served);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), bytes);
    }
}

TEST_F(MediaProxies, ExistingProxiesAreServedWithoutTouchingTheSource) {
    writePhoto(mediaPath(QStringLiteral("a.jpeg")), QSize(100, 100));
    const QString first = proxyURL(QStringLiteral("a.jpeg"));
    // Read after the first request, so the counter already includes that conversion and must not
    // move from here on.
    const quint64 conversions = media.conversionsStarted();
    // With the source gone a new conversion is impossible, so the same answer can come from the
    // existing proxy alone.
    QFile::remove(mediaPath(QStringLiteral("a.jpeg")));
    EXPECT_EQ(proxyURL(QStringLiteral("a.jpeg")), first);
    EXPECT_EQ(media.conversionsStarted(), conversions);

    // An older ".jpg" proxy stands for the ".jpeg" one.
    touch(proxyPath(QStringLiteral("old_proxy.jpg")));
    // There is no "old.heic" at all and the proxy is an empty file: it is found by its name and
    // served without being decoded.
    EXPECT_EQ(proxyURL(QStringLiteral("old.heic")), proxyPath(QStringLiteral("old_proxy.jpg")));
    EXPECT_EQ(media.conversionsStarted(), conversions);
}

// A proxy stands for its source only while it was made from the file as it is now: one made before
// a file was put in place under the name (by an upload, or by hand) is made again, and the thumbnail's
// proxy name then finds the new one too.
TEST_F(MediaProxies, AProxyOlderThanItsSourceIsMadeAgain) {
    putSolidPhoto(mediaPath(QStringLiteral("s.jpeg")), Qt::red);
    const QString proxy = proxyURL(QStringLiteral("s.jpeg"));
    ASSERT_EQ(proxy, proxyPath(QStringLiteral("s_proxy.jpeg")));
    EXPECT_TRUE(isReddish(colorAt(readImage(proxy), 0.5, 0.5)));
    // Made a while before the change (a file's times tick coarsely: the same tick says nothing).
    QFile made(proxy);
    // Opened for reading and writing because setting a file time needs an open file, and
    // write-only mode would empty the proxy.
    ASSERT_TRUE(made.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        made.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    made.close();

    // The new source is now about an hour younger than the proxy, so the next request has to
    // convert again, exactly once.
    putSolidPhoto(mediaPath(QStringLiteral("s.jpeg")), Qt::green);
    const quint64 conversions = media.conversionsStarted();
    EXPECT_EQ(proxyURL(QStringLiteral("s.jpeg")), proxy);
    EXPECT_EQ(media.conversionsStarted(), conversions + 1);
    const QColor remade = colorAt(readImage(proxy), 0.5, 0.5);
    EXPECT_TRUE(remade.green() > 200 && remade.red() < 60) << remade.name().toStdString();
    // Asking by the proxy's own name must find the remade file; the unchanged counter shows that
    // it was not converted a second time.
    EXPECT_EQ(proxyURL(QStringLiteral("s_proxy.jpeg")), proxy);
    EXPECT_EQ(media.conversionsStarted(), conversions + 1);

    // A file put in place by the program drops its proxies at once, whatever the clock says.
    putSolidPhoto(mediaPath(QStringLiteral("s.jpeg")), Qt::blue);
    // The proxy was made a moment ago, so its time may equal that of the new source and a
    // comparison of times could not tell them apart. Dropping it by name does not depend on the
    // clock.
    media.dropProxiesOf(QStringLiteral("s.jpeg"));
    EXPECT_FALSE(QFileInfo::exists(proxy));
    // The request by proxy name has to find its way back to "s.jpeg" and make the proxy anew, now
    // from the blue picture.
    EXPECT_TRUE(isBluish(colorAt(readImage(proxyURL(QStringLiteral("s_proxy.jpeg"))), 0.5, 0.5)));
}

TEST_F(MediaProxies, WithoutASourceTheAnswerIsWhereTheSourceWouldBe) {
    // The returned path names a file that does not exist, so a caller cannot take a non-empty
    // answer as proof that there is something to show.
    EXPECT_EQ(proxyURL(QStringLiteral("X.jpeg")), mediaPath(QStringLiteral("X.jpeg")));
    EXPECT_FALSE(QFileInfo::exists(mediaPath(QStringLiteral("X.jpeg"))));
}

TEST_F(MediaProxies, AnUndecodableFileFallsBackToItselfAndLeavesNothingBehind) {
    for (const QString& name : {QStringLiteral("fake.jpeg"), QStringLiteral("fake.mov")}) {
        QFile file(mediaPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'z'));
    }
    EXPECT_EQ(proxyURL(QStringLiteral("fake.jpeg")), mediaPath(QStringLiteral("fake.jpeg")));
    EXPECT_EQ(proxyURL(QStringLiteral("fake.mov")), mediaPath(QStringLiteral("fake.mov")));
    // Both fakes share the base name "fake", and the thumbnail's name is answered with the photo,
    // not the video.
    EXPECT_EQ(proxyURL(QStringLiteral("fake_proxy.jpeg")), mediaPath(QStringLiteral("fake.jpeg")));
    // Hidden names are listed too, so this also covers partial output left by a failed conversion.
    EXPECT_TRUE(filesIn(media.proxiesDirectoryURL()).isEmpty());
}

// Posters are requested by the name "<base>_proxy.jpeg", since the video's own name is answered
// with a video proxy. They obey the same 1200 pixel limit as photos: 2400 × 1200 becomes 1200 ×
// 600, while 320 × 240 stays.
TEST_F(MediaProxies, VideoPostersAreUprightAndFallBackToTheFirstFrame) {
    struct Case {
        const char* name;
        VideoShape shape;
        QSize expected;
        bool redOnTop;
    };
    const Case cases[] = {
        {"long.mov", {{320, 240}, 2.0, true, 0}, {320, 240}, true},
        {"short.mp4", {{320, 240}, 0.4, false, 0}, {320, 240}, true}, // shorter than 1 s: first frame
        // Stored landscape with a rotation tag: the poster is portrait, turned as players turn it
        // (the stored top, red, ends up on the left).
        {"portrait.mov", {{320, 240}, 1.5, false, 90}, {240, 320}, false},
        {"big.mp4", {{2400, 1200}, 1.2, false, 0}, {1200, 600}, true},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        writeVideo(mediaPath(name), c.shape);
        const QString posterName = LocalMediaManager::baseName(name) + QStringLiteral("_proxy.jpeg");
        const QString served = proxyURL(posterName);
        ASSERT_EQ(served, proxyPath(posterName));
        const QImage poster = readImage(served);
        EXPECT_EQ(poster.size(), c.expected);
        if (c.redOnTop) {
            EXPECT_TRUE(isReddish(colorAt(poster, 0.5, 0.2)));
            EXPECT_TRUE(isBluish(colorAt(poster, 0.5, 0.8)));
        } else {
            // After the quarter turn the colours lie side by side, so the samples are taken left
            // and right instead of above and below.
            EXPECT_TRUE(isReddish(colorAt(poster, 0.2, 0.5)));
            EXPECT_TRUE(isBluish(colorAt(poster, 0.8, 0.5)));
        }
    }
}

// 1920 × 1080 is scaled by two thirds to 1280 × 720. For an upright clip the box turns with it:
// the tagged one shows as 1080 × 1920 and becomes 720 × 1280, where a fixed 1280 × 720 box would
// have made it far smaller.
TEST_F(MediaProxies, VideoProxiesAreH264AacFittedInside1280x720WithFastStart) {
    struct Case {
        const char* name;
        VideoShape shape;
        QSize expected;
        bool audio;
    };
    const Case cases[] = {
        {"wide.mov", {{1920, 1080}, 1.0, true, 0}, {1280, 720}, true},
        {"small.mp4", {{320, 240}, 1.0, false, 0}, {320, 240}, false}, // never enlarged
        {"turned.mov", {{1920, 1080}, 1.0, true, 90}, {720, 1280}, true},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        writeVideo(mediaPath(name), c.shape);
        const QString served = proxyURL(name);
        ASSERT_EQ(served, proxyPath(LocalMediaManager::baseName(name) + QStringLiteral("_proxy.mp4")));
        const auto info = probeVideo(served);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->videoCodec, QStringLiteral("h264"));
        // A source without sound must give a proxy without a sound track; probeVideo leaves the
        // codec name empty in that case.
        EXPECT_EQ(info->audioCodec, c.audio ? QStringLiteral("aac") : QString());
        EXPECT_EQ(info->size, c.expected);
        EXPECT_EQ(info->rotation, 0); // turned in the pixels, so every player shows it upright
        // Whole video and audio frames rarely add up to the exact length, so a small difference is
        // allowed.
        EXPECT_NEAR(info->seconds, c.shape.seconds, 0.15);
        QFile file(served);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // "moov" holds the index and "mdat" the pictures and sound. With the index first, a player
        // can start before it has the whole file.
        EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat")) << "index not at the front";
    }
    // The turned clip really is upright: stored top (red) on the left, as players show the source.
    const QString posterOfProxy = proxyPath(QStringLiteral("check_proxy.jpeg"));
    // The size and a rotation of 0 do not tell a clockwise turn from a counter-clockwise one, so a
    // frame of the proxy is taken out and its colours are checked.
    ASSERT_TRUE(
        LocalMediaManager::makeVideoPoster(proxyPath(QStringLiteral("turned_proxy.mp4")), posterOfProxy));
    const QImage frame = readImage(posterOfProxy);
    EXPECT_TRUE(isReddish(colorAt(frame, 0.2, 0.5)));
    EXPECT_TRUE(isBluish(colorAt(frame, 0.8, 0.5)));
}

TEST_F(MediaProxies, ACancelledExportLeavesNothingBehind) {
    writeVideo(mediaPath(QStringLiteral("clip.mov")), {{640, 480}, 1.0, true, 0});
    CancellationToken cancelled;
    // Cancelled before the export starts, so the result does not depend on how fast the machine
    // encodes.
    cancelled.cancel();
    EXPECT_FALSE(LocalMediaManager::exportVideoProxy(mediaPath(QStringLiteral("clip.mov")),
                                                     proxyPath(QStringLiteral("clip_proxy.mp4")), cancelled));
    EXPECT_TRUE(filesIn(media.proxiesDirectoryURL()).isEmpty());
}

// The second request is made without waiting for the first, so it should arrive while the
// conversion of the two-second clip is still running. It must join that one: the counter rises by
// one, and both futures give the same path.
TEST_F(MediaProxies, TwoRequestsForOneProxyShareOneConversion) {
    writeVideo(mediaPath(QStringLiteral("clip.mov")), {{1280, 720}, 2.0, true, 0});
    const quint64 before = media.conversionsStarted();
    QFuture<QString> first = media.requestProxy(QStringLiteral("clip.mov"));
    QFuture<QString> second = media.requestProxy(QStringLiteral("clip.mov"));
    first.waitForFinished();
    second.waitForFinished();
    EXPECT_EQ(media.conversionsStarted(), before + 1);
    EXPECT_EQ(first.result(), proxyPath(QStringLiteral("clip_proxy.mp4")));
    EXPECT_EQ(second.result(), first.result());
    EXPECT_EQ(filesIn(media.proxiesDirectoryURL()), QStringList{QStringLiteral("clip_proxy.mp4")});
}

// A report is due when the count is 1, 6, 11 and so on, and after the last file. Seven files give
// 1, 6 and 7; for eleven the fifth step and the last file fall together, and there is still a
// single report.
TEST_F(MediaProxies, BulkPassReportsAfterTheFirstEveryFifthAndTheLastFile) {
    struct Case {
        int files;
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {1, {{1, 1}}},
        {3, {{1, 3}, {3, 3}}},
        {7, {{1, 7}, {6, 7}, {7, 7}}},
        {11, {{1, 11}, {6, 11}, {11, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        // A data folder for this case alone, so the photos and proxies of the case before do not
        // add to its totals.
        TempDataFolder own;
        media.ensureDirectory();
        touch(mediaPath(QStringLiteral(".DS_Store"))); // hidden names never count
        for (int i = 0; i < c.files; ++i)
            writePhoto(mediaPath(QStringLiteral("photo%1.png").arg(i)), QSize(16, 16),
                       QImageIOHandler::TransformationNone, "png");
        EXPECT_EQ(runBulkPass(), c.expected);
        EXPECT_EQ(filesIn(media.proxiesDirectoryURL()).size(), c.files);
    }
}

// The total counts source files, not proxies: two sources give (1, 2) and (2, 2) although three
// files are made, as the video gets both a poster and a video proxy. Only the last extension is
// cut off, so "photo.heic.jpeg" becomes "photo.heic_proxy.jpeg".
TEST_F(MediaProxies, BulkPassMakesPostersAndVideoProxies) {
    writeVideo(mediaPath(QStringLiteral("clip.mov")), {{320, 240}, 1.0, false, 0});
    writePhoto(mediaPath(QStringLiteral("photo.heic.jpeg")), QSize(50, 50));
    EXPECT_EQ(runBulkPass(), (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(filesIn(media.proxiesDirectoryURL()),
              (QStringList{QStringLiteral("clip_proxy.jpeg"), QStringLiteral("clip_proxy.mp4"),
                           QStringLiteral("photo.heic_proxy.jpeg")}));
}

// A video whose frames take 512 MiB each decoded (ProRes 4444 of 8192², a few megabytes) beside an
// ordinary one: the bulk pass makes the ordinary one's proxy and goes on past the other, whose
// export ends within its bound by its own account with no proxy and nothing half-written left.
TEST_F(MediaProxies, BulkPassMakesNoProxyOfAVideoBeyondTheExportsBound) {
    // Created before the pass, so that the exports start while it is already watching.
    DecoderWatch watch;
    const std::vector<HostileMedia::Sample> videos = HostileMedia::videos();
    for (const HostileMedia::Sample& video : videos) {
        QFile file(mediaPath(video.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(video.bytes), video.bytes.size());
    }
    // The last report must be total of total: the pass reached the end of the list and did not
    // stop at the video it could not convert.
    EXPECT_EQ(runBulkPass().back(), std::make_pair(int(videos.size()), int(videos.size())));
    const QStringList made = filesIn(media.proxiesDirectoryURL());
    for (const HostileMedia::Sample& video : videos) {
        SCOPED_TRACE(video.name.toStdString());
        // `shown` says whether a sample is expected to be convertible, so the test demands a video
        // proxy for those samples and its absence for the others.
        EXPECT_EQ(made.contains(LocalMediaManager::baseName(video.name) + QStringLiteral("_proxy.mp4")),
                  video.shown);
    }
    EXPECT_TRUE(made.filter(QStringLiteral(".part")).isEmpty()) << made.join(u' ').toStdString();
    watch.expectEachProxyExportWithinItsLimit(videos.size());
}

TEST_F(MediaProxies, BulkPassOverOnlyHiddenFilesAndProxiesReportsNothing) {
    touch(mediaPath(QStringLiteral(".hidden.jpeg")));
    touch(proxyPath(QStringLiteral("a_proxy.jpeg")));
    // No report at all is expected, not even one of 0 out of 0, so a caller must not wait for a
    // final report when there is nothing to do.
    EXPECT_TRUE(runBulkPass().empty());
    QDir(media.mediaDirectoryURL()).removeRecursively(); // a listing that fails
    EXPECT_TRUE(runBulkPass().empty());
}

TEST_F(MediaProxies, CancellingABulkPassStopsBeforeTheNextFile) {
    for (int i = 0; i < 7; ++i)
        writePhoto(mediaPath(QStringLiteral("photo%1.jpeg").arg(i)), QSize(64, 48));
    CancellationToken cancellation;
    // The token is cancelled from inside the first report. The pass received its token by value,
    // so this relies on copies sharing one cancelled state.
    const auto calls = runBulkPass(cancellation, [&](int, int) { cancellation.cancel(); });
    // Without the cancel, (6, 7) and (7, 7) would follow. The single proxy in the folder shows
    // that the work stopped as well, and not just the reports.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 7}}));
    EXPECT_EQ(filesIn(media.proxiesDirectoryURL()).size(), 1);
}
