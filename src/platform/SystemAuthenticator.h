#pragma once

#include "platform/SecretBuffer.h"

#include <QObject>
#include <QString>

#include <functional>

// The system's own checks of who sits at the machine: the user's account password and, where
// the platform has it, biometrics. Each check answers once, on the main thread, unless `context`
// is destroyed first; a check never blocks the main thread.
class SystemAuthenticator {
public:
    using Reply = std::function<void(bool succeeded)>;

    virtual ~SystemAuthenticator() = default;

    // Whether the account password can be checked at all here.
    virtual bool canAuthenticateAccount() const = 0;
    // Checks `password` against the current user's account.
    virtual void authenticateAccount(SecretBuffer password, QObject* context, Reply reply) = 0;

    // Linux has no standard biometric interface: unavailable unless an implementation says so.
    virtual bool canUseBiometrics() const { return false; }
    // Shows the system's biometric prompt with `reason`; without biometrics nothing happens and
    // `reply` is never called.
    virtual void authenticateWithBiometrics(const QString& reason, QObject* context, Reply reply) {
        Q_UNUSED(reason);
        Q_UNUSED(context);
        Q_UNUSED(reply);
    }
};
