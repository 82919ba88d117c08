#pragma once

#include "platform/KeyringItem.h"

#include <QByteArray>

#include <memory>
#include <optional>

// A keyring item kept in memory, for tools and tests that must never touch the user's keyring.
// Its state is shared with whoever made it, who can look at what was written and make the next
// operations fail as an unavailable keyring would. Answers on the next turn of the event loop,
// as the real keyring does.
class MemoryKeyringItem : public KeyringItem {
public:
    struct State {
        std::optional<QByteArray> data;
        bool failReads = false;
        bool failWrites = false;
        bool failRemoves = false;
        // A locked keyring, as the keyring library sees one: reads find nothing, writes fail, and a
        // removal leaves the item and says the keyring is locked.
        bool locked = false;
        int writes = 0;
    };

    explicit MemoryKeyringItem(std::shared_ptr<State> state = std::make_shared<State>());

    void read(QObject* context, Callback reply) override;
    void write(const QByteArray& data, QObject* context, Callback reply) override;
    void remove(QObject* context, Callback reply) override;

private:
    std::shared_ptr<State> m_state;
};
