#pragma once

#include "platform/KeyringItem.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The passcode's home: one keyring item that holds a slow, salted hash of the passcode
// (PasscodeHasher), never the passcode itself. Hashing and checking run on a worker; every
// answer comes back once, on the main thread, unless `context` is destroyed first. The store
// must outlive the contexts it answers.
class PasscodeStore {
public:
    // The keyring item of the application: service "com.Quillnest.App", key
    // "com.quillnest.applock.pin".
    static constexpr const char* keychainService = "com.Quillnest.App";
    static constexpr const char* passcodeKeychainKey = "com.quillnest.applock.pin";

    explicit PasscodeStore(std::unique_ptr<KeyringItem> item);
    // The store over the desktop's Secret Service.
    static std::unique_ptr<PasscodeStore> makeDefault();

    // Whether a passcode is stored.
    enum class Presence {
        stored,
        absent,
        unreadable, // the keyring failed, or the item holds no hash this program wrote
    };
    struct StateReply {
        Presence presence = Presence::unreadable;
        QString message; // why it is unreadable
    };
    void readState(QObject* context, std::function<void(StateReply)> reply);

    enum class Verdict { match, mismatch, absent, unreadable };
    struct VerifyReply {
        Verdict verdict = Verdict::unreadable;
        QString message;
    };
    // Reads the item afresh and checks `passcode` against it.
    void verify(const QString& passcode, QObject* context, std::function<void(VerifyReply)> reply);

    struct WriteReply {
        bool ok = false;
        QString message; // why it failed
    };
    // Hashes `passcode` and replaces the item with the hash in one write; on failure the item is
    // as it was.
    void store(const QString& passcode, QObject* context, std::function<void(WriteReply)> reply);
    // Deletes the item; done only once the keyring confirms that it is gone (a missing item counts
    // as deleted). A locked keyring that still holds it is a failure that says so.
    void remove(QObject* context, std::function<void(WriteReply)> reply);

private:
    std::unique_ptr<KeyringItem> m_item;
};
