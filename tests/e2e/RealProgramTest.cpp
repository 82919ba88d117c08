// The real program in a virtual X display, typed into through the X server like a person types:
// whatever ends it (a signal, a crash) leaves every typed character in the store, at once or at
// the next start.
#include "support/EventLoopWait.h"
#include "support/VirtualDisplay.h"
#include "sync/SyncPayload.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out;
};

class RealProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        display = std::make_unique<VirtualDisplay>();
        ASSERT_FALSE(display->name().isEmpty()) << "Xvfb did not start";
        for (const char* folder : {"data", "config", "cache", "runtime"})
            QDir().mkpath(home.filePath(QString::fromLatin1(folder)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    QString dataFolder() const { return home.filePath(QStringLiteral("data/com.Quillnest.App")); }
    QString recoveryFolder() const { return dataFolder() + QStringLiteral("/Recovery"); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), display->name());
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        return env;
    }

    ToolRun xdotool(const QStringList& arguments, int timeoutMs = 10000) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral("xdotool"), arguments);
        ToolRun run;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        return run;
    }

    // Starts the program and waits for its window; returns the window's id (empty on failure).
    QString start() {
        output.clear();
        program.setProcessEnvironment(environment());
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(QN_PROGRAM), {});
        if (!program.waitForStarted(EventLoopWait::patienceMs))
            return QString();
        QString window;
        EventLoopWait::until(
            [&] {
                const ToolRun found =
                    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--pid"), QString::number(program.processId())});
                window = found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
                return !window.isEmpty() || program.state() == QProcess::NotRunning;
            });
        return window;
    }

    QString readOutput() {
        output += QString::fromUtf8(program.readAll());
        return output;
    }
    // What to print when the program did not get as far as expected.
    std::string diagnosis() {
        return QStringLiteral("display %1, program %2 (exit %3), said: %4")
            .arg(display->name(), program.state() == QProcess::NotRunning ? QStringLiteral("ended")
                                                                          : QStringLiteral("running"))
            .arg(program.exitCode())
            .arg(readOutput())
            .toStdString();
    }

    bool waitForExit(int timeoutMs = 20000) {
        const bool ended =
            EventLoopWait::until([&] { return program.state() == QProcess::NotRunning; }, timeoutMs);
        readOutput();
        return ended;
    }

    // The recovery file the editor writes at a typing pause, once it holds `text` in its body.
    bool waitForRecoveryFile(const QString& text, int timeoutMs) {
        return EventLoopWait::until(
            [&] {
                for (const QString& name :
                     QDir(recoveryFolder()).entryList({QStringLiteral("*.json")}, QDir::Files)) {
                    QFile file(QDir(recoveryFolder()).filePath(name));
                    if (!file.open(QIODevice::ReadOnly))
                        continue;
                    const QJsonObject drafts = QJsonDocument::fromJson(file.readAll())
                                                   .object()
                                                   .value(QStringLiteral("drafts"))
                                                   .toObject();
                    if (drafts.value(QStringLiteral("bodyText")).toString().contains(text))
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

    // A new entry (Ctrl+N), its body clicked and typed into until the editor has certainly taken
    // the keys (its recovery file holds them); then `text` is typed.
    void typeIntoNewEntry(const QString& window, const QString& text) {
        ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);
        ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}).exitCode, 0);
        const QStringList geometry =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QHash<QString, int> value;
        for (const QString& line : geometry)
            value.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        // The body editor fills the middle of the detail column, the right half of the window.
        const int x = value.value(QStringLiteral("X")) + value.value(QStringLiteral("WIDTH")) * 72 / 100;
        const int y = value.value(QStringLiteral("Y")) + value.value(QStringLiteral("HEIGHT")) * 60 / 100;
        bool ready = false;
        for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
            xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                     QStringLiteral("click"), QStringLiteral("1")});
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                     QStringLiteral("#")});
            // Only how soon to click again: a "#" that was taken but written late gives the body
            // one more "#" in front, which the checks allow.
            ready = waitForRecoveryFile(QStringLiteral("#"), 1500);
        }
        // On a busy machine the file may come later than all the clicks: the last one is given
        // its time.
        ready = ready || waitForRecoveryFile(QStringLiteral("#"), EventLoopWait::patienceMs);
        ASSERT_TRUE(ready) << "the editor never took the keys";
        ASSERT_EQ(
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("2"), text}).exitCode,
            0);
    }

    // Whether a body is what typeIntoNewEntry typed: its "#" (one per click that took it), then
    // `text`.
    static bool isTypedBody(const QString& body, const QString& text) {
        qsizetype hashes = 0;
        while (hashes < body.size() && body.at(hashes) == QLatin1Char('#'))
            ++hashes;
        return hashes > 0 && body.mid(hashes) == text;
    }

    SyncPayload dump() {
        QProcess process;
        process.start(qEnvironmentVariable("QN_HARNESS"), {QStringLiteral("dump"), dataFolder()});
        process.waitForFinished(60000);
        return SyncPayload::decoded(process.readAllStandardOutput());
    }
    QString storedBodies() {
        QStringList bodies;
        for (const SyncEntryDTO& entry : dump().entries)
            bodies << entry.bodyText;
        return bodies.join(QLatin1Char('|'));
    }

    std::unique_ptr<VirtualDisplay> display;
    QTemporaryDir home;
    QProcess program;
    QString output;
};

const QString typed = QStringLiteral("every word typed right before the end 1234567890");

TEST_F(RealProgramTest, EndedBySignalRightAfterTypingKeepsEveryCharacter) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        QDir(dataFolder()).removeRecursively();
        const QString window = start();
        ASSERT_FALSE(window.isEmpty()) << diagnosis();
        typeIntoNewEntry(window, typed);
        ::kill(program.processId(), signalNumber);
        ASSERT_TRUE(waitForExit()) << diagnosis();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        const QString stored = storedBodies();
        EXPECT_PRED2(isTypedBody, stored, typed) << "stored: " << stored.toStdString();
        // Written back normally: nothing is left to recover.
        EXPECT_TRUE(QDir(recoveryFolder()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
    }
}

TEST_F(RealProgramTest, KilledAfterTypingGetsTheTextBackAtTheNextStart) {
    QString window = start();
    ASSERT_FALSE(window.isEmpty()) << diagnosis();
    typeIntoNewEntry(window, typed);
    ASSERT_TRUE(waitForRecoveryFile(typed, EventLoopWait::patienceMs));
    ::kill(program.processId(), SIGKILL);
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(storedBodies(), QString()); // nothing of it had reached the store

    window = start();
    ASSERT_FALSE(window.isEmpty()) << diagnosis();
    // The window says what came back: a notice over it.
    EXPECT_TRUE(
        EventLoopWait::until([&] {
            return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--pid"), QString::number(program.processId())})
                       .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       .size() >= 2;
        }));
    EXPECT_TRUE(readOutput().contains(QStringLiteral("Recovered the unsaved text of entry")));
    ::kill(program.processId(), SIGTERM);
    ASSERT_TRUE(waitForExit());
    const QString stored = storedBodies();
    EXPECT_PRED2(isTypedBody, stored, typed) << "stored: " << stored.toStdString();
    EXPECT_TRUE(QDir(recoveryFolder()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
}

} // namespace
