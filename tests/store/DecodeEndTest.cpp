// A decode under way ends at once when nobody waits for it any more, and the program never waits
// for one as it ends. The decode here is of a page that takes minutes of processor time to draw and
// hardly any memory, in the decoder process: it is known to be under way when that process starts,
// and known to be ended by the cancel when the process is ended so (not by its own time limit).
#include "MediaFixtures.h"
#include "platform/BackgroundWork.h"
#include "platform/DecoderProcess.h"
#include "platform/ProgramEnd.h"
#include "platform/ThreadHandOff.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/MediaImageReader.h"
#include "store/UndecodableFiles.h"
#include "support/DecoderWatch.h"
#include "support/HostileMedia.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

namespace {

class DecodeEnd : public ::testing::Test {
protected:
    void SetUp() override {
        LocalMediaManager::shared().ensureDirectory();
        slowPage = QDir(LocalMediaManager::shared().mediaDirectoryURL()).filePath(QStringLiteral("slow.pdf"));
        QFile file(slowPage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(HostileMedia::slowPdf());
    }
    void TearDown() override { ProgramEnd::restartForTests(); }

    // The decode ended by the cancel: its process was ended by this program, not by its limits.
    void expectEndedByTheCancel(DecoderWatch& watch, const QString& source = {}) {
        ASSERT_TRUE(watch.waitForEnd());
        const auto ended = watch.ended();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended.front().signal, SIGKILL);
        EXPECT_FALSE(UndecodableFiles::isKnown(source.isEmpty() ? slowPage : source, 1200))
            << "a decode cut short says nothing of the file";
    }

    // A video whose proxy takes long to make, in the media folder.
    QString longVideo() {
        const QString path =
            QDir(LocalMediaManager::shared().mediaDirectoryURL()).filePath(QStringLiteral("long.mov"));
        if (!QFile::exists(path))
            MediaFixtures::writeLongVideo(path);
        return path;
    }

    TempDataFolder folder;
    QString slowPage;
};

} // namespace

// A page's picture, and a video's proxy (the decode that takes longest): the proxy's export leaves
// nothing behind, neither the proxy nor the part of it that was written.
TEST_F(DecodeEnd, ADecodeUnderWayEndsWhenItsCallerCancelsItOrTheProgramEnds) {
    const QString proxies = LocalMediaManager::shared().proxiesDirectoryURL();
    struct Case {
        const char* what;
        QString source;
        DecoderProcess::Kind kind;
        // Whether it gave what was asked for.
        std::function<bool(const CancellationToken&)> decode;
    };
    const Case cases[] = {
        {"a page", slowPage, DecoderProcess::Kind::pdfPage,
         [path = slowPage](const CancellationToken& cancellation) {
             return MediaImageReader::readFile(path, 1200, cancellation).has_value();
         }},
        {"a video's proxy", longVideo(), DecoderProcess::Kind::videoProxy,
         [path = longVideo(), proxies](const CancellationToken& cancellation) {
             return LocalMediaManager::exportVideoProxy(
                 path, QDir(proxies).filePath(QStringLiteral("long_proxy.mp4")), cancellation);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool byCaller : {true, false}) {
            SCOPED_TRACE(byCaller ? "its caller cancels it" : "the program's end begins");
            DecoderWatch watch;
            const CancellationToken cancellation;
            const QFuture<bool> decoding =
                BackgroundWork::start([&c, cancellation] { return c.decode(cancellation); });
            ASSERT_TRUE(watch.waitForStart());
            if (byCaller)
                cancellation.cancel();
            else
                ProgramEnd::begin();
            ThreadHandOff::waitForFinished(decoding);
            EXPECT_FALSE(decoding.result());
            expectEndedByTheCancel(watch, c.source);
            EXPECT_EQ(watch.ended(c.kind).size(), 1u);
            EXPECT_TRUE(MediaFixtures::filesIn(proxies).isEmpty());
            ProgramEnd::restartForTests();
        }
    }
}

// Each place the program decodes on, with a decode under way as it ends: the picture of an inline
// tile (the decode queue), a proxy (the media store's conversions, for the list and the phone) and
// the viewer's picture (the background pool). Each pool's wait at the end returns once the end has
// begun, and what was asked for is answered as for a file that cannot be shown.
TEST_F(DecodeEnd, ThePoolsTheProgramWaitsForAtItsEndNeverWaitForADecode) {
    {
        SCOPED_TRACE("the decode queue");
        DecoderWatch watch;
        std::optional<QImage> image = QImage(1, 1, QImage::Format_RGB32);
        ImageDecodeQueue::shared().addOperation(
            [&, path = slowPage] { image = MediaImageReader::readFile(path, 1200); });
        ASSERT_TRUE(watch.waitForStart());
        ImageDecodeQueue::shared().end(); // as the application ends
        EXPECT_FALSE(image);
        expectEndedByTheCancel(watch);
        ProgramEnd::restartForTests();
    }
    for (const QString& source : {slowPage, longVideo()}) {
        SCOPED_TRACE("the media store's conversions: " + QFileInfo(source).fileName().toStdString());
        DecoderWatch watch;
        const QFuture<QString> proxy = LocalMediaManager::shared().requestProxy(QFileInfo(source).fileName());
        ASSERT_TRUE(watch.waitForStart());
        ProgramEnd::begin();
        ASSERT_TRUE(LocalMediaManager::shared().waitForConversions());
        ThreadHandOff::waitForFinished(proxy);
        EXPECT_EQ(proxy.result(), source) << "no proxy: the source is the answer";
        expectEndedByTheCancel(watch, source);
        ProgramEnd::restartForTests();
    }
    {
        SCOPED_TRACE("the background pool");
        DecoderWatch watch;
        const QFuture<std::optional<QImage>> decoding =
            BackgroundWork::start([path = slowPage] { return MediaImageReader::readFile(path, 1200); });
        ASSERT_TRUE(watch.waitForStart());
        ProgramEnd::begin();
        ASSERT_TRUE(ThreadHandOff::waitForDone(*BackgroundWork::pool()));
        EXPECT_FALSE(decoding.result());
        expectEndedByTheCancel(watch);
    }
}
