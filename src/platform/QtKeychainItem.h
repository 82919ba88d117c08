#pragma once

#include "platform/KeyringItem.h"

// The item in the desktop's Secret Service, through QtKeychain. Never falls back to an
// unencrypted file: without a Secret Service every operation fails.
//
// The keyring library deletes only from unlocked collections and answers "not found" for an
// item in a locked one, so a removal is confirmed by asking the Secret Service itself whether
// the item is still there; when a locked keyring holds it, a read asks the keyring to unlock
// (its own prompt) and the removal is tried once more.
class QtKeychainItem : public KeyringItem {
public:
    QtKeychainItem(QString service, QString key);

    void read(QObject* context, Callback reply) override;
    void write(const QByteArray& data, QObject* context, Callback reply) override;
    void remove(QObject* context, Callback reply) override;

private:
    QString m_service;
    QString m_key;
};
