#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// A cancellation flag shared between the one who starts a job and the job. Copies share it.
//
// Work that cannot look at the flag while it waits (a process it started, a blocking read) asks
// to be told instead (whenCancelled): the action runs on the thread that cancels, at once.
class CancellationToken {
    struct State;

public:
    CancellationToken() : m_state(std::make_shared<State>()) {}

    void cancel() const {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled.exchange(true))
            return;
        m_state->cancellingThread = std::this_thread::get_id();
        for (const auto& action : m_state->actions)
            action();
        m_state->actions.clear();
        m_state->cancellingThread = std::thread::id();
    }
    bool isCancelled() const { return m_state->cancelled.load(); }

    // Keeps an action registered while it lives; once it is gone (or released) the action is
    // never run, and none is running any more.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept { *this = std::move(other); }
        Subscription& operator=(Subscription&& other) noexcept {
            release();
            m_state = std::move(other.m_state);
            m_position = other.m_position;
            return *this;
        }
        ~Subscription() { release(); }
        void release() {
            const std::shared_ptr<State> state = std::exchange(m_state, nullptr);
            // Released by one of this token's own actions (a token of anyOf going with the last
            // copy of it): the actions are being run and then dropped already.
            if (!state || state->cancellingThread.load() == std::this_thread::get_id())
                return;
            std::lock_guard lock(state->mutex);
            if (!state->cancelled.load())
                state->actions.erase(m_position);
        }

    private:
        friend class CancellationToken;
        std::shared_ptr<State> m_state;
        std::list<std::function<void()>>::iterator m_position;
    };

    // Runs `action` once the token is cancelled, on the thread that cancels it (at once, on this
    // thread, when it is cancelled already), for as long as the subscription lives. The action runs
    // under the token's lock: it must be short and must not touch this token.
    [[nodiscard]] Subscription whenCancelled(std::function<void()> action) const {
        Subscription subscription;
        std::unique_lock lock(m_state->mutex);
        if (m_state->cancelled.load()) {
            lock.unlock();
            action();
            return subscription;
        }
        subscription.m_state = m_state;
        subscription.m_position = m_state->actions.insert(m_state->actions.end(), std::move(action));
        return subscription;
    }

    // A token cancelled as soon as any of `tokens` is (or by itself). It follows them for as long
    // as any copy of it lives.
    static CancellationToken anyOf(std::initializer_list<CancellationToken> tokens) {
        CancellationToken joined;
        const std::weak_ptr<State> weak = joined.m_state;
        for (const CancellationToken& token : tokens) {
            Subscription followed = token.whenCancelled([weak] {
                if (const std::shared_ptr<State> state = weak.lock())
                    CancellationToken(state).cancel();
            });
            std::lock_guard lock(joined.m_state->mutex);
            joined.m_state->followed.push_back(std::move(followed));
        }
        return joined;
    }

private:
    struct State {
        std::atomic_bool cancelled{false};
        std::atomic<std::thread::id> cancellingThread;
        std::mutex mutex;
        std::list<std::function<void()>> actions;
        // The tokens this one follows (anyOf): released with it.
        std::vector<Subscription> followed;
    };
    explicit CancellationToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
};
