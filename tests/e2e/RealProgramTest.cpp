// The real program in a virtual X display, typed into through the X server like a person types:
// whatever ends it (a signal, a crash) leaves every typed character in the store, at once or at
// the next start.
#include "RealProgram.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace {

class RealProgramTest : public RealProgram {
protected:
    QString recoveryFolder() const { return dataFolder() + QStringLiteral("/Recovery"); }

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
        const QHash<QString, int> value = geometry(window);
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

    QString storedBodies() {
        QStringList bodies;
        for (const SyncEntryDTO& entry : dump().entries)
            bodies << entry.bodyText;
        return bodies.join(QLatin1Char('|'));
    }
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
    EXPECT_TRUE(EventLoopWait::until([&] {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(program.processId())})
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
