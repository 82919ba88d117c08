#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// One secret item in the user's keyring, found by a service and a key. Every operation answers
// asynchronously, once, on the main thread, unless `context` is destroyed first.
class KeyringItem {
public:
    struct Reply {
        enum class Status {
            ok,       // read: the item's data is in `data`; write and remove: done
            notFound, // read: there is no such item, or the keyring withheld it (a refused unlock)
            locked,   // remove: the item is still there, in a keyring that is locked
            failed,   // the keyring could not be reached or refused; `message` says why
        };
        Status status = Status::failed;
        QByteArray data;
        QString message;
    };
    using Callback = std::function<void(Reply)>;

    virtual ~KeyringItem() = default;

    virtual void read(QObject* context, Callback reply) = 0;
    // Replaces the item, or creates it, in one write.
    virtual void write(const QByteArray& data, QObject* context, Callback reply) = 0;
    // Deletes the item, answering `ok` only once the keyring confirms that the item is gone (an
    // item that does not exist counts as deleted): `locked` while a locked keyring still holds it.
    virtual void remove(QObject* context, Callback reply) = 0;
};
