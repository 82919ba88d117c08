#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

// Asks the desktop's Secret Service (org.freedesktop.secrets, over the session bus) how many
// items match some attributes, in unlocked and in locked collections alike. Reads no secret,
// unlocks nothing and shows no prompt: it tells whether an item is still there when the keyring
// library, which only ever looks into unlocked collections, answers that it is not.
namespace SecretServiceSearch {

struct Result {
    enum class Status {
        answered,
        noService, // nothing on the session bus serves the Secret Service (another keyring is in use)
        failed,    // the service did not answer as it should; `message` says why
    };
    Status status = Status::failed;
    int unlocked = 0;
    int locked = 0;
    QString message;
};

// Answers once on the main thread, unless `context` is destroyed first.
void find(const QMap<QString, QString>& attributes, QObject* context, std::function<void(Result)> reply);

} // namespace SecretServiceSearch
