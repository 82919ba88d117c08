#include "platform/QtKeychainItem.h"

#include <qt6keychain/keychain.h>

namespace {

template <class JobType> JobType* makeJob(const QString& service, const QString& key) {
    auto* job = new JobType(service);
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    return job;
}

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
        if (reply.message.isEmpty())
            reply.message = QStringLiteral("The keyring did not answer.");
        break;
    }
    return reply;
}

template <class JobType, class Finish>
void start(JobType* job, QObject* context, KeyringItem::Callback reply, Finish finish) {
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [reply = std::move(reply), finish](QKeychain::Job* done) {
                         reply(finish(static_cast<JobType&>(*done)));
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

void QtKeychainItem::remove(QObject* context, Callback reply) {
    start(makeJob<QKeychain::DeletePasswordJob>(m_service, m_key), context, std::move(reply),
          [](QKeychain::DeletePasswordJob& job) {
              KeyringItem::Reply result = replyFor(job);
              if (result.status == KeyringItem::Reply::Status::notFound)
                  result.status = KeyringItem::Reply::Status::ok;
              return result;
          });
}
