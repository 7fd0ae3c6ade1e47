// The library's lock and condition types, annotated for clang's thread-safety
// analysis (-Wthread-safety): every member a lock guards says so with
// GUARDED_BY, every function that needs a lock held says so with REQUIRES,
// and the order of locks taken together with ACQUIRED_BEFORE/ACQUIRED_AFTER.
// The rest of the library locks only through these types.  Other compilers
// see the attributes as nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#if defined(__clang__)
#define PRL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define PRL_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x)             PRL_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY         PRL_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x)             PRL_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x)          PRL_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...)      PRL_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...)       PRL_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define REQUIRES(...)             PRL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...)             PRL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...)              PRL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...)              PRL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x)      PRL_THREAD_ATTRIBUTE(assert_capability(x))
#define RETURN_CAPABILITY(x)      PRL_THREAD_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS PRL_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace cardsim {

// A mutex that knows which thread holds it, so that code reached from many
// places (the engines' interface to their card) can check at run time what
// the analysis cannot see through a callable: that its caller holds it.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() {
        m_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock() RELEASE() {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        m_.unlock();
    }
    // Ends the process with a message when the calling thread does not hold
    // the lock: a call that reaches a card's state without its lock would
    // race with the card's service thread.
    void assert_held() const ASSERT_CAPABILITY(this) {
        if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
            fputs("prlio: internal error: a card's state reached without its lock\n", stderr);
            std::abort();
        }
    }

private:
    friend class CondVar;
    std::mutex m_;
    std::atomic<std::thread::id> owner_{};
};

// Holds a Mutex for its scope; may let it go and take it again inside.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
    ~MutexLock() RELEASE() {
        if (held_) m_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() {
        held_ = false;
        m_.unlock();
    }
    void lock() ACQUIRE() {
        m_.lock();
        held_ = true;
    }

private:
    Mutex& m_;
    bool held_ = true;
};

// A condition waited on with a Mutex held; the wait lets the Mutex go and
// takes it again before it returns.
class CondVar {
public:
    // Until a notify or `at`, whichever comes first (or a spurious wake-up).
    void wait_until(Mutex& m, std::chrono::steady_clock::time_point at) REQUIRES(m) {
        m.owner_.store(std::thread::id(), std::memory_order_relaxed);
        std::unique_lock<std::mutex> held(m.m_, std::adopt_lock);
        cv_.wait_until(held, at);
        held.release();
        m.owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    // Until a notify (or a spurious wake-up).
    void wait(Mutex& m) REQUIRES(m) {
        m.owner_.store(std::thread::id(), std::memory_order_relaxed);
        std::unique_lock<std::mutex> held(m.m_, std::adopt_lock);
        cv_.wait(held);
        held.release();
        m.owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void notify_all() { cv_.notify_all(); }

private:
    std::condition_variable cv_;
};

}  // namespace cardsim
