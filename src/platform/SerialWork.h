#pragma once

#include "platform/BackgroundWork.h"

#include <QFuture>

#include <algorithm>
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

// Background work of one owner that runs one piece at a time, in the order given: a piece starts
// on BackgroundWork::pool() only once the piece before it has ended, and no piece holds a thread
// while it waits its turn. For owners whose pieces each take much memory (a large image's decode):
// however fast they are asked for, only one is ever under way. Pieces that are no longer wanted
// are best cancelled by the owner (they then end at once when their turn comes). Main thread.
class SerialWork {
public:
    template <class Work> auto run(Work work) -> QFuture<std::invoke_result_t<Work>> {
        using Result = std::invoke_result_t<Work>;
        QFuture<Result> piece =
            m_last.then(BackgroundWork::pool(), [work = std::move(work), counts = m_counts]() mutable {
                const Running running(*counts);
                return work();
            });
        // The next piece waits for this one, whatever it returns.
        if constexpr (std::is_void_v<Result>)
            m_last = piece;
        else
            m_last = piece.then([](const Result&) {});
        return piece;
    }

    // For tests: the most pieces that ever ran at the same moment.
    int mostRunningAtOnce() const { return m_counts->most.load(); }

private:
    struct Counts {
        std::atomic<int> running{0};
        std::atomic<int> most{0};
    };
    struct Running {
        explicit Running(Counts& counts) : m_counts(counts) {
            const int now = ++m_counts.running;
            int most = m_counts.most.load();
            while (now > most && !m_counts.most.compare_exchange_weak(most, now)) {
            }
        }
        ~Running() { --m_counts.running; }
        Counts& m_counts;
    };

    QFuture<void> m_last = QtFuture::makeReadyFuture();
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};
