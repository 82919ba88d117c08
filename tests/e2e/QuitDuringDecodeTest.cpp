// The real program ends at once when it is asked to (Ctrl+Q, SIGTERM) while it decodes something
// that would take minutes: a PDF whose page takes that long to draw, asked for by its entry's row.
// The decode is known to be under way when the program's decoder process has started; the program
// then ends without waiting for it, and the decoder process ends with it.
#include "RealProgram.h"
#include "support/HostileMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class QuitDuringDecodeTest : public RealProgram {
protected:
    QuitDuringDecodeTest() : RealProgram(WindowManager::matchbox) {}

    void SetUp() override {
        RealProgram::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QDir().mkpath(scratch.filePath(QStringLiteral("export/pdfs")));
        QFile page(scratch.filePath(QStringLiteral("export/pdfs/slow.pdf")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(HostileMedia::slowPdf());
        page.close();
        QFile json(scratch.filePath(QStringLiteral("export/Journal.json")));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(R"({"entries":[{"text":"A long read","creationDate":"2026-12-16T10:00:00Z",)"
                   R"("pdfAttachments":[{"md5":"slow","type":"pdf"}]}]})");
        json.close();
        importDayOne(scratch.filePath(QStringLiteral("export")), QStringLiteral("Reading"));
    }

    // The program's child processes (its decoder processes).
    QList<qint64> children() {
        QList<qint64> found;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(program.processId());
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile list(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!list.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& id : list.readAll().split(' ')) {
                if (!id.trimmed().isEmpty())
                    found << id.trimmed().toLongLong();
            }
        }
        return found;
    }

    // Whether a process has ended (gone, or left for its parent to reap).
    static bool hasEnded(qint64 id) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        const qsizetype after = line.lastIndexOf(')');
        return after > 0 && (line.mid(after + 2, 1) == "Z" || line.mid(after + 2, 1) == "X");
    }

    QTemporaryDir scratch;
};

} // namespace

TEST_F(QuitDuringDecodeTest, CtrlQOrSigtermEndsTheProgramAndItsDecoderAtOnce) {
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "Ctrl+Q");
        // Made again at each start: the page is drawn for the row's thumbnail.
        QDir(dataFolder() + QStringLiteral("/Media/Proxies")).removeRecursively();
        const QString window = start();
        ASSERT_FALSE(window.isEmpty()) << diagnosis();
        QList<qint64> decoders;
        ASSERT_TRUE(EventLoopWait::until([&] {
            decoders = children();
            return !decoders.isEmpty() || program.state() == QProcess::NotRunning;
        })) << diagnosis();
        ASSERT_FALSE(decoders.isEmpty()) << diagnosis();
        if (bySignal) {
            program.terminate();
        } else {
            ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);
            ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}).exitCode, 0);
        }
        ASSERT_TRUE(waitForExit(EventLoopWait::patienceMs)) << diagnosis();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << diagnosis();
        EXPECT_EQ(program.exitCode(), 0) << diagnosis();
        for (const qint64 decoder : decoders) {
            EXPECT_TRUE(EventLoopWait::until([&] { return hasEnded(decoder); })) << "decoder " << decoder;
        }
    }
}
