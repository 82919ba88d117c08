/*
 * Each operation reads and changes the shared state during the call and settles its answer there;
 * only the callback waits for a zero-delay timer. A state changed between the call and the
 * callback therefore does not alter that answer.
 */
#include "platform/MemoryKeyringItem.h"

#include <QTimer>

namespace {

void answerLater(QObject* context, KeyringItem::Callback reply, KeyringItem::Reply answer) {
    // If the context is destroyed before the timer fires, the reply never runs.
    QTimer::singleShot(0, context, [reply = std::move(reply), answer] { reply(answer); });
}

} // namespace

MemoryKeyringItem::MemoryKeyringItem(std::shared_ptr<State> state) : m_state(std::move(state)) {}

void MemoryKeyringItem::read(QObject* context, Callback reply) {
    Reply answer{Reply::Status::notFound, {}, {}};
    // A failure set by the flag wins over the lock, which otherwise looks like an absent item.
    if (m_state->failReads)
        answer = {Reply::Status::failed, {}, QStringLiteral("Object does not exist")};
    else if (m_state->data && !m_state->locked)
        answer = {Reply::Status::ok, *m_state->data, {}};
    answerLater(context, std::move(reply), answer);
}

void MemoryKeyringItem::write(const QByteArray& data, QObject* context, Callback reply) {
    Reply answer{Reply::Status::failed, {}, QStringLiteral("Cannot create an item in a locked collection")};
    if (!m_state->failWrites && !m_state->locked) {
        m_state->data = data;
        ++m_state->writes;
        answer = {Reply::Status::ok, {}, {}};
    }
    answerLater(context, std::move(reply), answer);
}

void MemoryKeyringItem::remove(QObject* context, Callback reply) {
    Reply answer{Reply::Status::failed, {}, QStringLiteral("Cannot delete")};
    // With no data, a locked keyring falls through, so the removal succeeds unless failRemoves is
    // set.
    if (m_state->locked && m_state->data)
        answer = {Reply::Status::locked, {}, QStringLiteral("The keyring that holds the item is locked.")};
    else if (!m_state->failRemoves) {
        m_state->data.reset();
        answer = {Reply::Status::ok, {}, {}};
    }
    answerLater(context, std::move(reply), answer);
}
