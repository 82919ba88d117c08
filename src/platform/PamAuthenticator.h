#pragma once

#include "platform/SystemAuthenticator.h"

#include <QByteArray>
#include <QString>

// Checks the current user's account password through PAM, on a worker thread (a failed check
// sits in the stack's failure delay for seconds).
//
// The user is the one the process runs as (from the password database, never from the
// environment), and a check succeeds only when the stack authenticated that same user. The
// service is our own "quillnest" stack where the system has one, else the system's "login"
// stack. Tests name a service in a folder of their own (`configDirectory`), so no real account
// is ever asked.
class PamAuthenticator : public SystemAuthenticator {
public:
    explicit PamAuthenticator(QString service = defaultService(), QString configDirectory = QString());

    static QString defaultService();
    // The login name of the user the process runs as; empty when it cannot be found.
    static QByteArray currentUserName();

    bool canAuthenticateAccount() const override;
    void authenticateAccount(SecretBuffer password, QObject* context, Reply reply) override;

    // The check itself, run on the calling thread. Public for tests.
    static bool authenticate(const QString& service, const QString& configDirectory, const QByteArray& user,
                             const SecretBuffer& password);

private:
    QString m_service;
    QString m_configDirectory;
};
