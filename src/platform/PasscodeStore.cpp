/*
 * Turns keyring replies and hash results into the store's own answers. Reading asks the keyring
 * first, then checks that the data has the form of a hash; verifying goes on from there to a
 * worker, while storing runs the other way round, hashing first and writing after. The caller's
 * callback is moved along these chains of lambdas, and a branch that answers early returns at
 * once, so a later step cannot answer again.
 */
#include "platform/PasscodeStore.h"

#include "platform/PasscodeHasher.h"
#include "platform/QtKeychainItem.h"
#include "platform/SecretWork.h"

#include <memory>
#include <optional>

namespace {

const QString damagedItem = QStringLiteral("The stored passcode is damaged.");

QString failureText(const KeyringItem::Reply& reply) {
    return QStringLiteral("The keyring is unavailable: %1").arg(reply.message);
}

} // namespace

PasscodeStore::PasscodeStore(std::unique_ptr<KeyringItem> item) : m_item(std::move(item)) {}

std::unique_ptr<PasscodeStore> PasscodeStore::makeDefault() {
    return std::make_unique<PasscodeStore>(std::make_unique<QtKeychainItem>(
        QString::fromLatin1(keychainService), QString::fromLatin1(passcodeKeychainKey)));
}

void PasscodeStore::readState(QObject* context, std::function<void(StateReply)> reply) {
    m_item->read(context, [reply = std::move(reply)](KeyringItem::Reply read) {
        using Status = KeyringItem::Reply::Status;
        if (read.status == Status::notFound)
            return reply({Presence::absent, {}});
        if (read.status == Status::failed)
            return reply({Presence::unreadable, failureText(read)});
        // A successful read can still bring back data that is no hash. It counts as unreadable
        // rather than absent, so damage is not mistaken for having no passcode.
        if (!PasscodeHasher::isHash(read.data))
            return reply({Presence::unreadable, damagedItem});
        reply({Presence::stored, {}});
    });
}

void PasscodeStore::verify(const QString& passcode, QObject* context,
                           std::function<void(VerifyReply)> reply) {
    // The typed code lives on only as canonical bytes, which are wiped with the worker's lambda.
    auto canonical = std::make_shared<SecretBuffer>(PasscodeHasher::canonicalBytes(passcode));
    // The lambda is mutable so that canonical and reply can be moved out of it. In a const lambda
    // std::move would copy, and this closure would keep its own share of the typed code's bytes.
    m_item->read(context, [context, canonical, reply = std::move(reply)](KeyringItem::Reply read) mutable {
        using Status = KeyringItem::Reply::Status;
        if (read.status == Status::notFound)
            return reply({Verdict::absent, {}});
        if (read.status == Status::failed)
            return reply({Verdict::unreadable, failureText(read)});
        if (!PasscodeHasher::isHash(read.data))
            return reply({Verdict::unreadable, damagedItem});
        // Reached only with hash-shaped data, so the other outcomes are answered without the slow
        // check.
        SecretWork::run(
            context,
            [hash = read.data, canonical = std::move(canonical)] {
                return PasscodeHasher::verify(hash, *canonical);
            },
            [reply = std::move(reply)](bool match) {
                reply({match ? Verdict::match : Verdict::mismatch, {}});
            });
    });
}

void PasscodeStore::store(const QString& passcode, QObject* context, std::function<void(WriteReply)> reply) {
    auto canonical = std::make_shared<SecretBuffer>(PasscodeHasher::canonicalBytes(passcode));
    // The write starts after hashing, in a later callback, which carries this bare pointer; m_item
    // keeps ownership and must still exist then.
    KeyringItem* item = m_item.get();
    SecretWork::run(
        context, [canonical = std::move(canonical)] { return PasscodeHasher::hash(*canonical); },
        [item, context, reply = std::move(reply)](std::optional<QByteArray> hash) mutable {
            // An empty result ends here, before the write, so the stored item is not touched.
            if (!hash)
                return reply({false, QStringLiteral("The passcode could not be hashed (out of memory).")});
            item->write(*hash, context, [reply = std::move(reply)](KeyringItem::Reply written) {
                if (written.status == KeyringItem::Reply::Status::ok)
                    return reply({true, {}});
                reply({false, failureText(written)});
            });
        });
}

void PasscodeStore::remove(QObject* context, std::function<void(WriteReply)> reply) {
    m_item->remove(context, [reply = std::move(reply)](KeyringItem::Reply removed) {
        using Status = KeyringItem::Reply::Status;
        // Tested before the general failure below, which would otherwise answer with the less
        // helpful unavailable text.
        if (removed.status == Status::locked)
            return reply({false, QStringLiteral("The keyring that holds the passcode is locked. Unlock the "
                                                "keyring and try again.")});
        // notFound passes through to success, so removing twice succeeds both times.
        if (removed.status != Status::ok && removed.status != Status::notFound)
            return reply({false, failureText(removed)});
        reply({true, {}});
    });
}
