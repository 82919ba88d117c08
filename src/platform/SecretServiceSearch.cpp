/*
 * Sends one asynchronous SearchItems call to the Secret Service and reduces the answer to two
 * counts. Each outcome goes to the same callback as a Result, whose status tells a missing service
 * from one that failed to answer properly. The pending call belongs to the context, so destroying
 * that ends the wait without a reply.
 */
#include "platform/SecretServiceSearch.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace SecretServiceSearch {

namespace {

using Attributes = QMap<QString, QString>;

// A keyring that does not answer within this long is not waited for.
constexpr int answerTimeoutMs = 10000;

} // namespace

void find(const Attributes& attributes, QObject* context, std::function<void(Result)> reply) {
    // Qt must know how to marshal the map before it can be sent as an argument; the static makes
    // the registration happen once.
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // This reply is made before find() returns, unlike the others, so a caller must have its
        // state ready before calling.
        reply({Result::Status::noService, 0, 0, QStringLiteral("There is no session bus.")});
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    call << QVariant::fromValue(attributes);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [reply = std::move(reply)](QDBusPendingCallWatcher* done) {
                         done->deleteLater();
                         const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> answer =
                             *done;
                         if (answer.isError()) {
                             const QDBusError::ErrorType type = answer.error().type();
                             // These two errors mean that nobody is there to ask. Others, such as
                             // a timeout, count as failed, because an item may still exist behind
                             // them.
                             const bool absent =
                                 type == QDBusError::ServiceUnknown || type == QDBusError::NoServer;
                             reply({absent ? Result::Status::noService : Result::Status::failed, 0, 0,
                                    answer.error().message()});
                             return;
                         }
                         // The service lists unlocked items first and locked ones second, the
                         // order of Result's fields. Swapping them would make callers ask for an
                         // unlock in the wrong case.
                         reply({Result::Status::answered,
                                int(answer.argumentAt<0>().size()),
                                int(answer.argumentAt<1>().size()),
                                {}});
                     });
}

} // namespace SecretServiceSearch
