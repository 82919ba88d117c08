/*
 * Runs the built program as a child process and lets a test judge it by its windows, its output
 * and the store it leaves. `SetUp` brings up the display, then the window manager if one was asked
 * for, then private folders; `environment()` points the program and xdotool at all of these. A
 * test usually fills the data folder, calls `start()`, sends input, waits with `waitForExit()` and
 * then reads the store through `dump()`. The folders last as long as the fixture, so a second
 * `start()` in the same test finds what the first run left.
 */
#pragma once

// The real program started in a private X display, driven through the X server with xdotool as
// a person drives it, its store read afterwards with the harness.
#include "support/EventLoopWait.h"
#include "support/VirtualDisplay.h"
#include "sync/SyncPayload.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// `exitCode` stays -1 when the tool could not be started or did not finish in time.
struct ToolRun {
    int exitCode = -1;
    QString out;
};

class RealProgram : public ::testing::Test {
protected:
    // With a window manager the display's windows are managed as on a desktop: it gives the
    // keyboard to the window it maps, and to the one a click lands in.
    explicit RealProgram(WindowManager manager = WindowManager::none) : m_manager(manager) {}

    // A skip or a failed assertion returns from this method alone, so a derived `SetUp` that calls
    // it must check `IsSkipped()` and `HasFatalFailure()` before it uses the display.
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        if (m_manager != WindowManager::none && !RunningWindowManager::isInstalled(m_manager))
            GTEST_SKIP() << RunningWindowManager::missingMessage(m_manager).toStdString();
        display = std::make_unique<VirtualDisplay>();
        ASSERT_FALSE(display->name().isEmpty()) << "Xvfb did not start";
        if (m_manager != WindowManager::none) {
            windowManager = std::make_unique<RunningWindowManager>(display->name(), m_manager);
            ASSERT_TRUE(windowManager->isManaging()) << "the window manager did not take the screen";
        }
        for (const char* folder : {"data", "config", "cache", "runtime"})
            QDir().mkpath(home.filePath(QString::fromLatin1(folder)));
        // The XDG rules want the runtime folder open to its owner alone (mode 0700).
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Called by GoogleTest after a failed test too, so a program left running is ended while its
    // display and folders still exist.
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    // The program gets here through `XDG_DATA_HOME`, while the harness is handed the path as an
    // argument; both must mean the same folder for `dump()` to see what the program stored.
    QString dataFolder() const { return home.filePath(QStringLiteral("data/com.Quillnest.App")); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An inherited choice such as "offscreen" would keep the program's windows off the X
        // display, where xdotool could not find them.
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
        // A test may start the program more than once; `diagnosis()` should quote the present run
        // alone.
        output.clear();
        program.setProcessEnvironment(environment());
        // Error output is merged in, so `readOutput()` also holds the warnings and messages
        // written there.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(QN_PROGRAM), {});
        if (!program.waitForStarted(EventLoopWait::patienceMs))
            return QString();
        QString window;
        // Also stops when the program has ended, so that a crash at start is reported at once and
        // not after the whole wait.
        EventLoopWait::until([&] {
            const ToolRun found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), QString::number(program.processId())});
            window = found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
            return !window.isEmpty() || program.state() == QProcess::NotRunning;
        });
        return window;
    }

    // The window's place and size on the screen ("X", "Y", "WIDTH", "HEIGHT").
    QHash<QString, int> geometry(const QString& window) {
        // Each line has the form "WIDTH=1280", split at the "=" into name and number. If xdotool
        // fails the hash is empty, and `value()` then gives 0 for a name.
        const QStringList lines =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QHash<QString, int> value;
        for (const QString& line : lines)
            value.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        return value;
    }

    // `readAll()` takes the text out of the process, so it is gathered in `output`; repeated calls
    // lose nothing.
    QString readOutput() {
        output += QString::fromUtf8(program.readAll());
        return output;
    }
    // What to print when the program did not get as far as expected.
    std::string diagnosis() {
        // The program's own words are filled in last, so that a "%1" among them is not taken for a
        // place to fill.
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
        // Fetches the last words written before the end, so a test can then use `output` directly.
        readOutput();
        return ended;
    }

    // Imports the Day One export in `folder` into the data folder, as the journal `journal`,
    // through the harness.
    void importDayOne(const QString& folder, const QString& journal) {
        QProcess harness;
        harness.start(qEnvironmentVariable("QN_HARNESS"), {QStringLiteral("import-dayone"), dataFolder(),
                                                           folder, QStringLiteral("--journal"), journal});
        // A failure here leaves this method, not its caller, which has to check
        // `HasFatalFailure()` if it goes on to use the import.
        ASSERT_TRUE(harness.waitForFinished(120000) && harness.exitCode() == 0)
            << harness.readAllStandardError().toStdString();
    }

    // Meant for after the program's exit: text still being edited may reach the store only as the
    // program ends.
    SyncPayload dump() {
        QProcess process;
        process.start(qEnvironmentVariable("QN_HARNESS"), {QStringLiteral("dump"), dataFolder()});
        process.waitForFinished(60000);
        return SyncPayload::decoded(process.readAllStandardOutput());
    }

    // Members are destroyed in reverse order: the process goes before the folders it writes to,
    // and the window manager before the display it runs on.
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<RunningWindowManager> windowManager;
    QTemporaryDir home;
    QProcess program;
    QString output;

private:
    WindowManager m_manager;
};
