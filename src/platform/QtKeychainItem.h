#pragma once

#include "platform/KeyringItem.h"

// The item in the desktop's Secret Service, through QtKeychain. Never falls back to an
// unencrypted file: without a Secret Service every operation fails.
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
