// qn-harness snapshot run as a separate process over the sample store, its lock states over a
// keyring that stores the passcode late or refuses it: the command waits for the passcode however
// long it takes, or names every state it cannot show and exits with 1; it never leaves a state out
// and says it succeeded.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct KeyringCase {
    const char* name;
    const char* writes; // QN_HARNESS_KEYRING_WRITES
    int exitCode;
    QStringList written;    // lock states drawn
    QStringList notWritten; // lock states named as not drawn
};

void PrintTo(const KeyringCase& c, std::ostream* os) {
    *os << c.name;
}

class SnapshotHarness : public ::testing::TestWithParam<KeyringCase> {};

TEST_P(SnapshotHarness, TheLockStatesWaitForThePasscodeOrFailByName) {
    const KeyringCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString out = folder.filePath(QStringLiteral("out"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QN_HARNESS_KEYRING_WRITES"), QString::fromLatin1(c.writes));
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("QN_HARNESS"),
                  {QStringLiteral("snapshot"), folder.filePath(QStringLiteral("data")), out,
                   QStringLiteral("--sample")});
    // However long it takes (CTest's own time-out ends a run that never does).
    ASSERT_TRUE(process.waitForFinished(-1));
    const QString stdOut = QString::fromUtf8(process.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(process.readAllStandardError());
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << stdErr.toStdString();
    EXPECT_EQ(process.exitCode(), c.exitCode) << stdErr.toStdString();

    const QStringList files = QDir(out).entryList({QStringLiteral("*.png")});
    for (const QString& state : c.written)
        EXPECT_TRUE(files.contains(state + QStringLiteral(".png"))) << state.toStdString();
    for (const QString& state : c.notWritten) {
        EXPECT_FALSE(files.contains(state + QStringLiteral(".png"))) << state.toStdString();
        EXPECT_TRUE(stdErr.contains(state + QStringLiteral(" not written: the passcode was not stored")))
            << state.toStdString() << "\n"
            << stdErr.toStdString();
    }
    // No other state is missing, and the count says how many were drawn.
    EXPECT_EQ(stdErr.count(QStringLiteral(" not written: ")), c.notWritten.size()) << stdErr.toStdString();
    EXPECT_TRUE(stdOut.contains(QStringLiteral("%1 states written").arg(files.size())))
        << stdOut.toStdString();
}

const QStringList lockStates{QStringLiteral("37-lock-overlay"), QStringLiteral("38-passcode-setup"),
                             QStringLiteral("39-passcode-secured"),
                             QStringLiteral("40-lock-keyring-withheld")};

INSTANTIATE_TEST_SUITE_P(
    Keyrings, SnapshotHarness,
    ::testing::Values(
        // Later than any fixed wait the command had: stored all the same, every state drawn.
        KeyringCase{"slow", "slow:6000", 0, lockStates, {}},
        KeyringCase{"refused",
                    "refused",
                    1,
                    {QStringLiteral("38-passcode-setup")},
                    {QStringLiteral("39-passcode-secured"), QStringLiteral("37-lock-overlay"),
                     QStringLiteral("40-lock-keyring-withheld")}}),
    [](const ::testing::TestParamInfo<KeyringCase>& info) { return std::string(info.param.name); });

} // namespace
