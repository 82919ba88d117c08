#pragma once

#include "platform/BackgroundWork.h"

#include <QFuture>
#include <QPromise>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
        struct Piece {
            QPromise<Result> promise;
            Work work;
        };
        auto piece = std::make_shared<Piece>(Piece{QPromise<Result>(), std::move(work)});
        QFuture<Result> future = piece->promise.future();
        piece->promise.start();
        take(m_line, [piece, line = m_line] {
            const Running running(*line);
            BackgroundWork::detail::fulfil(piece->promise, [&piece]() -> Result { return piece->work(); });
        });
        return future;
    }

    // For tests: the most pieces that ever ran at the same moment.
    int mostRunningAtOnce() const { return m_line->most.load(); }

private:
    // The pieces waiting for their turn, under a lock of the C++ library: the piece that ends
    // starts the next one.
    struct Line {
        std::mutex mutex;
        std::deque<std::function<void()>> waiting;
        bool busy = false;
        std::atomic<int> running{0};
        std::atomic<int> most{0};
    };
    struct Running {
        explicit Running(Line& line) : m_line(line) {
            const int now = ++m_line.running;
            int most = m_line.most.load();
            while (now > most && !m_line.most.compare_exchange_weak(most, now)) {
            }
        }
        ~Running() { --m_line.running; }
        Line& m_line;
    };

    static void take(const std::shared_ptr<Line>& line, std::function<void()> piece) {
        {
            const std::lock_guard lock(line->mutex);
            if (line->busy) {
                line->waiting.push_back(std::move(piece));
                return;
            }
            line->busy = true;
        }
        start(line, std::move(piece));
    }

    static void start(std::shared_ptr<Line> line, std::function<void()> piece) {
        ThreadHandOff::start(*BackgroundWork::pool(), [line = std::move(line), piece = std::move(piece)] {
            piece();
            std::function<void()> next;
            {
                const std::lock_guard lock(line->mutex);
                if (line->waiting.empty()) {
                    line->busy = false;
                    return;
                }
                next = std::move(line->waiting.front());
                line->waiting.pop_front();
            }
            start(line, std::move(next));
        });
    }

    std::shared_ptr<Line> m_line = std::make_shared<Line>();
};
