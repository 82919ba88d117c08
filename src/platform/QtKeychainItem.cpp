/*
 * Reads, writes and deletes one keyring item through asynchronous QtKeychain jobs, and turns each
 * job's outcome into a KeyringItem reply. Reading and writing share one path: a job is made,
 * connected and started, and a small finishing function shapes its reply. Removal takes a longer
 * path, a chain of callbacks in which the job's own answer is checked against a Secret Service
 * search and the whole round may run a second time. The reply callback is moved along that chain,
 * so each branch either answers or hands it on. Destroying the context drops the answer, though a
 * started job still runs.
 */
#include "platform/QtKeychainItem.h"

#include "platform/SecretServiceSearch.h"

#include <qt6keychain/keychain.h>

namespace {

// An auto-deleting job frees itself after it finishes, so callers must not delete it or keep the
// pointer past the finished handler.
template <class JobType> JobType* makeJob(const QString& service, const QString& key) {
    auto* job = new JobType(service);
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    return job;
}

// Sorts the library's error codes into three outcomes: success, not found, and failure for
// everything else, a refused access included. Status::locked never comes from here; the removal
// sets it from the search.
KeyringItem::Reply replyFor(const QKeychain::Job& job) {
    KeyringItem::Reply reply;
    switch (job.error()) {
    case QKeychain::NoError:
        reply.status = KeyringItem::Reply::Status::ok;
        break;
    case QKeychain::EntryNotFound:
        reply.status = KeyringItem::Reply::Status::notFound;
        break;
    default:
        reply.status = KeyringItem::Reply::Status::failed;
        reply.message = job.errorString();
        // A failure always carries some text, even when the library gives none.
        if (reply.message.isEmpty())
            reply.message = QStringLiteral("The keyring did not answer.");
        break;
    }
    return reply;
}

// Connects before starting, so the finished signal cannot be missed. The cast back to JobType
// holds because the signal is emitted by the very job passed in.
template <class JobType, class Finish>
void start(JobType* job, QObject* context, KeyringItem::Callback reply, Finish finish) {
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [reply = std::move(reply), finish](QKeychain::Job* done) {
                         reply(finish(static_cast<JobType&>(*done)));
                     });
    job->start();
}

const QString keyringLocked = QStringLiteral("The keyring that holds the item is locked.");

// Deletes, then asks the Secret Service whether the item is gone. `mayUnlock`: an item a locked
// keyring still holds may be unlocked (a read asks the keyring to, with its own prompt) and the
// removal tried once more.
void removeAndConfirm(const QString& service, const QString& key, QObject* context,
                      KeyringItem::Callback reply, bool mayUnlock) {
    using Status = KeyringItem::Reply::Status;
    // Example: the item sits in a locked keyring. The delete answers "not found", the search
    // counts one locked item, a read prompts for unlocking, and the second round deletes the item
    // and finds none left. If the prompt is dismissed, the second round still counts one locked
    // item and answers "locked".
    auto* job = makeJob<QKeychain::DeletePasswordJob>(service, key);
    QObject::connect(
        job, &QKeychain::Job::finished, context,
        [service, key, context, reply = std::move(reply), mayUnlock](QKeychain::Job* done) mutable {
            const KeyringItem::Reply deleted = replyFor(*done);
            // A real failure is passed on at once; a search could add nothing to the library's own
            // message.
            if (deleted.status == Status::failed)
                return reply(deleted);
            // "Deleted" and "not found" alike: the library looked into unlocked collections only.
            const QMap<QString, QString> attributes{{QStringLiteral("server"), service},
                                                    {QStringLiteral("user"), key}};
            // The search must use the attributes the item is stored under. With others it would
            // count nothing, and the removal would be reported as done while the item remained.
            SecretServiceSearch::find(
                attributes, context,
                [service, key, context, reply = std::move(reply),
                 mayUnlock](SecretServiceSearch::Result found) mutable {
                    using Search = SecretServiceSearch::Result::Status;
                    // Here the library's answer stands, since there is no Secret Service to check
                    // it against.
                    if (found.status == Search::noService)
                        return reply({Status::ok, {}, {}}); // another keyring answered, not this service
                    if (found.status == Search::failed)
                        return reply({Status::failed,
                                      {},
                                      QStringLiteral("The keyring did not confirm the removal: %1")
                                          .arg(found.message)});
                    if (found.locked == 0 && found.unlocked == 0)
                        return reply({Status::ok, {}, {}});
                    // Locked items are dealt with before unlocked ones, so when both kinds remain
                    // the retry gets a chance to remove both.
                    if (found.locked > 0 && mayUnlock) {
                        auto* read = makeJob<QKeychain::ReadPasswordJob>(service, key);
                        // The read's outcome is ignored and its data never fetched: it is made for
                        // the unlock prompt alone, and the next round's search shows whether that
                        // worked. Passing false there limits the removal to two rounds and one
                        // prompt.
                        QObject::connect(
                            read, &QKeychain::Job::finished, context,
                            [service, key, context, reply = std::move(reply)](QKeychain::Job*) mutable {
                                removeAndConfirm(service, key, context, std::move(reply), false);
                            });
                        read->start();
                        return;
                    }
                    // Reached only in the second round, as the first has already returned to ask
                    // for the unlock.
                    if (found.locked > 0)
                        return reply({Status::locked, {}, keyringLocked});
                    // What is left is an unlocked item that the delete did not take away.
                    reply({Status::failed, {}, QStringLiteral("The keyring still holds the item.")});
                });
        });
    job->start();
}

} // namespace

QtKeychainItem::QtKeychainItem(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key)) {}

void QtKeychainItem::read(QObject* context, Callback reply) {
    start(makeJob<QKeychain::ReadPasswordJob>(m_service, m_key), context, std::move(reply),
          [](QKeychain::ReadPasswordJob& job) {
              KeyringItem::Reply result = replyFor(job);
              // Data is taken from a successful job alone; otherwise the reply's data stays empty.
              if (result.status == KeyringItem::Reply::Status::ok)
                  result.data = job.binaryData();
              return result;
          });
}

void QtKeychainItem::write(const QByteArray& data, QObject* context, Callback reply) {
    auto* job = makeJob<QKeychain::WritePasswordJob>(m_service, m_key);
    job->setBinaryData(data);
    start(job, context, std::move(reply), [](QKeychain::WritePasswordJob& job) {
        KeyringItem::Reply result = replyFor(job);
        // Writing never answers "not found"; anything but success is a failure.
        if (result.status == KeyringItem::Reply::Status::notFound)
            result.status = KeyringItem::Reply::Status::failed;
        return result;
    });
}

// The first round may ask for an unlock; the repeat it starts may not.
void QtKeychainItem::remove(QObject* context, Callback reply) {
    removeAndConfirm(m_service, m_key, context, std::move(reply), true);
}
