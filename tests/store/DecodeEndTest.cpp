// A decode under way ends at once when nobody waits for it any more, and the program never waits
// for one as it ends. The decode here is of a page that takes minutes of processor time to draw and
// hardly any memory, in the decoder process: it is known to be under way when that process starts,
// and known to be ended by the cancel when the process is ended so (not by its own time limit).
#include "platform/BackgroundWork.h"
#include "platform/DecoderProcess.h"
#include "platform/ProgramEnd.h"
#include "platform/ThreadHandOff.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/MediaImageReader.h"
#include "store/UndecodableFiles.h"
#include "support/EventLoopWait.h"
#include "support/HostileMedia.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace {

// The decoder processes that start and end while it lives.
class DecoderWatch {
public:
    DecoderWatch() {
        DecoderProcess::watch([this](const DecoderProcess::Event& event) {
            QMutexLocker lock(&m_mutex);
            (event.started ? m_started : m_ended).push_back(event);
            (event.started ? m_starts : m_ends).release();
        });
    }
    ~DecoderWatch() { DecoderProcess::watch({}); }

    bool waitForStart() { return m_starts.tryAcquire(1, EventLoopWait::patienceMs); }
    bool waitForEnd() { return m_ends.tryAcquire(1, EventLoopWait::patienceMs); }
    std::vector<DecoderProcess::Event> ended() {
        QMutexLocker lock(&m_mutex);
        return m_ended;
    }

private:
    QMutex m_mutex;
    std::vector<DecoderProcess::Event> m_started;
    std::vector<DecoderProcess::Event> m_ended;
    QSemaphore m_starts;
    QSemaphore m_ends;
};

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
    void expectEndedByTheCancel(DecoderWatch& watch) {
        ASSERT_TRUE(watch.waitForEnd());
        const auto ended = watch.ended();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended.front().signal, SIGKILL);
        EXPECT_FALSE(UndecodableFiles::isKnown(slowPage, 1200))
            << "a decode cut short says nothing of the file";
    }

    TempDataFolder folder;
    QString slowPage;
};

} // namespace

TEST_F(DecodeEnd, ADecodeUnderWayEndsWhenItsCallerCancelsItOrTheProgramEnds) {
    for (const bool byCaller : {true, false}) {
        SCOPED_TRACE(byCaller ? "its caller cancels it" : "the program's end begins");
        DecoderWatch watch;
        const CancellationToken cancellation;
        const QFuture<std::optional<QImage>> decoding = BackgroundWork::start(
            [path = slowPage, cancellation] { return MediaImageReader::readFile(path, 1200, cancellation); });
        ASSERT_TRUE(watch.waitForStart());
        if (byCaller)
            cancellation.cancel();
        else
            ProgramEnd::begin();
        ThreadHandOff::waitForFinished(decoding);
        EXPECT_FALSE(decoding.result());
        expectEndedByTheCancel(watch);
        ProgramEnd::restartForTests();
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
    {
        SCOPED_TRACE("the media store's conversions");
        DecoderWatch watch;
        const QFuture<QString> proxy = LocalMediaManager::shared().requestProxy(QStringLiteral("slow.pdf"));
        ASSERT_TRUE(watch.waitForStart());
        ProgramEnd::begin();
        ASSERT_TRUE(LocalMediaManager::shared().waitForConversions());
        ThreadHandOff::waitForFinished(proxy);
        EXPECT_EQ(proxy.result(), slowPage) << "no proxy: the source is the answer";
        expectEndedByTheCancel(watch);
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
