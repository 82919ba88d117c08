#pragma once

#include "lock/AppLockManager.h"
#include "platform/MemoryKeyringItem.h"
#include "platform/PasscodeHasher.h"
#include "platform/PasscodeStore.h"
#include "platform/QtKeychainItem.h"
#include "platform/SystemAuthenticator.h"
#include "window/WindowTestSupport.h"

#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// Fakes and helpers for the lock tests: an account check the test answers by hand, managers over
// a memory keyring (whose operations the test can make fail) or the real one, and a way to run
// the lock's asynchronous operations to their end.
namespace LockTest {

// An account check (and, when asked for, biometrics) that the test answers.
class ManualAuthenticator : public SystemAuthenticator {
public:
    struct State {
        bool available = true;
        bool biometrics = false;
        std::vector<Reply> pendingAccountChecks;
        std::vector<QByteArray> passwordsSeen;
        std::vector<Reply> pendingBiometricPrompts;
    };
    explicit ManualAuthenticator(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    bool canAuthenticateAccount() const override { return m_state->available; }
    void authenticateAccount(SecretBuffer password, QObject*, Reply reply) override {
        m_state->passwordsSeen.push_back(password.view().toByteArray());
        m_state->pendingAccountChecks.push_back(std::move(reply));
    }
    bool canUseBiometrics() const override { return m_state->biometrics; }
    void authenticateWithBiometrics(const QString&, QObject*, Reply reply) override {
        m_state->pendingBiometricPrompts.push_back(std::move(reply));
    }

private:
    std::shared_ptr<State> m_state;
};

inline bool hasSecretService() {
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// A keyring service name of this test's own, so tests running at once never share an item.
inline QString uniqueService() {
    return QStringLiteral("com.Quillnest.App.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// How many items the Secret Service holds for the service and the passcode's key.
inline int keyringItemCount(const QString& service) {
    QProcess search;
    search.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), service,
                  QStringLiteral("user"), QString::fromLatin1(PasscodeStore::passcodeKeychainKey)});
    search.waitForFinished(EventLoopWait::patienceMs);
    // Each item found starts with its object path in brackets.
    int items = 0;
    for (const QByteArray& line : search.readAllStandardOutput().split('\n'))
        items += line.startsWith("[/") ? 1 : 0;
    return items;
}

// Runs an operation with a completion to its end and returns what the completion was given.
template <class T, class Start> T await(Start start, int timeoutMs = EventLoopWait::patienceMs) {
    std::optional<T> result;
    start([&result](T value) { result = std::move(value); });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, timeoutMs));
    return result.value_or(T{});
}

inline AppLockManager::VerifyOutcome verify(AppLockManager& manager, const QString& code) {
    return await<AppLockManager::VerifyOutcome>([&](auto done) { manager.verifyPasscode(code, done); });
}

inline std::optional<QString> setPasscode(AppLockManager& manager, const QString& code) {
    return await<std::optional<QString>>([&](auto done) { manager.setPasscode(code, done); });
}

inline std::optional<QString> removePasscode(AppLockManager& manager) {
    return await<std::optional<QString>>([&](auto done) { manager.removePasscode(done); });
}

// Hashes at the library's least costs for the tests that are not about the hash (those over the
// real keyring, and the hasher's own, keep the real costs).
struct CheapHashing {
    CheapHashing() { PasscodeHasher::setCost(PasscodeHasher::Cost{1, 8192}); }
    ~CheapHashing() { PasscodeHasher::setCost(std::nullopt); }
};

// A lock manager over a memory keyring and a manual account check, the keyring and check states
// shared with the test so it can fail them or answer them.
struct FakeLock {
    CheapHashing cheapHashing;
    std::shared_ptr<MemoryKeyringItem::State> keyring = std::make_shared<MemoryKeyringItem::State>();
    std::shared_ptr<ManualAuthenticator::State> auth = std::make_shared<ManualAuthenticator::State>();

    std::unique_ptr<AppLockManager> make() const {
        auto manager = std::make_unique<AppLockManager>(
            std::make_unique<PasscodeStore>(std::make_unique<MemoryKeyringItem>(keyring)),
            std::make_unique<ManualAuthenticator>(auth));
        manager->waitForStoredState(EventLoopWait::patienceMs);
        return manager;
    }
    // Answers the oldest pending account check.
    void answerAccountCheck(bool succeeded) {
        ASSERT_FALSE(auth->pendingAccountChecks.empty());
        auto reply = auth->pendingAccountChecks.front();
        auth->pendingAccountChecks.erase(auth->pendingAccountChecks.begin());
        reply(succeeded);
    }
};

// A lock manager over the real Secret Service, under a service name of its own.
inline std::unique_ptr<AppLockManager>
makeKeyringLock(const QString& service, std::shared_ptr<ManualAuthenticator::State> auth = nullptr) {
    if (!auth)
        auth = std::make_shared<ManualAuthenticator::State>();
    auto manager = std::make_unique<AppLockManager>(
        std::make_unique<PasscodeStore>(std::make_unique<QtKeychainItem>(
            service, QString::fromLatin1(PasscodeStore::passcodeKeychainKey))),
        std::make_unique<ManualAuthenticator>(auth));
    manager->waitForStoredState(EventLoopWait::patienceMs);
    return manager;
}

// Whether `label` shows its whole text inside `window`: the lines it needs at its width, all of
// them within its bounds.
inline testing::AssertionResult showsWhole(QLabel* label, QWidget* window) {
    if (!label->isVisible())
        return testing::AssertionFailure() << "hidden";
    const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
    if (!window->rect().contains(inWindow))
        return testing::AssertionFailure() << "outside the window";
    const QRect area = label->contentsRect();
    const QRect needed =
        label->fontMetrics().boundingRect(area, int(label->alignment()) | Qt::TextWordWrap, label->text());
    if (needed.width() > area.width() || needed.height() > area.height())
        return testing::AssertionFailure()
               << label->text().toStdString() << ": needs " << needed.width() << "x" << needed.height()
               << ", has " << area.width() << "x" << area.height();
    return testing::AssertionSuccess();
}

// Makes `manager` the shared one for its lifetime (the window and its views use the shared one).
class SharedLock {
public:
    explicit SharedLock(AppLockManager& manager) { AppLockManager::setShared(&manager); }
    ~SharedLock() { AppLockManager::setShared(nullptr); }
};

} // namespace LockTest
