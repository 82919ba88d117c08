#pragma once

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Lets go of records a few hundred per turn of the event loop: releasing thousands at once (their
// old values, and for some the last hold on them) is a long stretch of its own. Without an event
// loop, or once `owner` is gone, the rest go at once. `then` runs once the last have gone.
template <class T>
void releaseInTurns(QObject* owner, std::shared_ptr<std::vector<T>> records,
                    std::function<void()> then = {}) {
    static constexpr size_t perTurn = 500;
    if (!QCoreApplication::instance() || records->empty()) {
        if (then)
            then();
        return;
    }
    QMetaObject::invokeMethod(
        owner,
        [owner, records, then = std::move(then)]() mutable {
            records->erase(records->end() - ptrdiff_t(std::min(perTurn, records->size())), records->end());
            releaseInTurns(owner, records, std::move(then));
        },
        Qt::QueuedConnection);
}
