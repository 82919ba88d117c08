// The account check runs the real PAM library over a service of the test's own, whose stack is
// pam_matrix (from libpam-wrapper): it checks the user against a password file in the test's
// folder, so no real account is ever asked.
#include "platform/PamAuthenticator.h"

#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString pamMatrixModule() {
    for (const QString& folder :
         QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu")}, QDir::Dirs)) {
        const QString path = QStringLiteral("/usr/lib/%1/pam_wrapper/pam_matrix.so").arg(folder);
        if (QFile::exists(path))
            return path;
    }
    return QStringLiteral("/usr/lib/pam_wrapper/pam_matrix.so");
}

class PamAuthenticatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = pamMatrixModule();
        ASSERT_TRUE(QFile::exists(module))
            << "pam_matrix is installed by scripts/install-deps.sh (libpam-wrapper)";
        user = PamAuthenticator::currentUserName();
        ASSERT_FALSE(user.isEmpty());
        writeFile(QStringLiteral("passdb"),
                  user + ":right horse battery:quillnest-test\nsomeone-else:other secret:quillnest-test\n");
        writeService(QStringLiteral("quillnest-test"), QString());
        writeService(QStringLiteral("quillnest-echo"), QStringLiteral(" echo"));
    }
    void writeFile(const QString& name, const QByteArray& text) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A stack that asks for the password through pam_matrix; with `options` " echo" it asks for
    // it visibly, which this program does not answer.
    void writeService(const QString& name, const QString& options) {
        const QString line =
            QStringLiteral("%2 required %1 passdb=%3%4\n")
                .arg(module, QStringLiteral("%1"), folder.filePath(QStringLiteral("passdb")), options);
        writeFile(name, (line.arg(QStringLiteral("auth")) + line.arg(QStringLiteral("account"))).toUtf8());
    }
    bool check(const QString& service, const QByteArray& forUser, const char* password) {
        return PamAuthenticator::authenticate(service, folder.path(), forUser,
                                              SecretBuffer(QByteArrayView(password)));
    }

    TempDataFolder data;
    QTemporaryDir folder;
    QString module;
    QByteArray user;
};

} // namespace

TEST_F(PamAuthenticatorTest, OnlyTheUsersOwnPasswordPasses) {
    const QString service = QStringLiteral("quillnest-test");
    const struct {
        const char* password;
        bool passes;
    } cases[] = {
        {"right horse battery", true},
        {"right horse batter", false},
        {"Right horse battery", false},
        {"other secret", false}, // another user's password
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(service, user, c.password), c.passes) << c.password;
    EXPECT_FALSE(check(service, "someone-else", "right horse battery"));
    EXPECT_FALSE(check(service, QByteArray(), "right horse battery"));
}

TEST_F(PamAuthenticatorTest, StacksItCannotAnswerFail) {
    // A visible prompt (a one-time code, say) is not answered with the password.
    EXPECT_FALSE(check(QStringLiteral("quillnest-echo"), user, "right horse battery"));
    EXPECT_FALSE(check(QStringLiteral("no-such-service"), user, "right horse battery"));
    // A password the stack would cut at a NUL is never tried.
    EXPECT_FALSE(PamAuthenticator::authenticate(QStringLiteral("quillnest-test"), folder.path(), user,
                                                SecretBuffer(QByteArrayView("right horse battery\0x", 21))));
}

TEST_F(PamAuthenticatorTest, AnswerArrivesOnceOnTheMainThreadWithoutBlockingIt) {
    PamAuthenticator authenticator(QStringLiteral("quillnest-test"), folder.path());
    ASSERT_TRUE(authenticator.canAuthenticateAccount());
    QObject context;
    std::vector<bool> answers;
    std::vector<QThread*> threads;
    authenticator.authenticateAccount(SecretBuffer(QByteArrayView("right horse battery")), &context,
                                      [&](bool ok) {
                                          answers.push_back(ok);
                                          threads.push_back(QThread::currentThread());
                                      });
    EXPECT_TRUE(answers.empty()) << "the check never answers before returning";
    ASSERT_TRUE(EventLoopWait::until([&] { return !answers.empty(); }));
    EventLoopWait::settle();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(threads.front(), QThread::currentThread());

    // No answer reaches a context that has gone.
    bool called = false;
    {
        QObject gone;
        authenticator.authenticateAccount(SecretBuffer(QByteArrayView("right horse battery")), &gone,
                                          [&](bool) { called = true; });
    }
    EventLoopWait::settle();
    EXPECT_FALSE(called);
}
