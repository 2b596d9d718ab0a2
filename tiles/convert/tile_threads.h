// Work on many independent items shared among a few threads: the caller's and up to fifteen
// more (tiles::WorkerThread), each taking a fixed, contiguous part of the items. What each item
// gives must not depend on which thread works it, so the results are the same with any count of
// threads; sums over items are for the caller to take afterwards, in item order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "tiles/worker_thread.h"

namespace tiles {

// Threads for count items of about `cost` units of work each: one a processor, at most 16, and
// one below a threshold, where handing the work over would cost more than it saves. The
// processors are the machine's, not those the process is bound to: parts smaller than a bound
// processor's share even out the threads' speeds (on two of fifteen processors eight parts ran
// as fast as sixteen, and faster than two).
inline int ThreadsFor(std::size_t count, double cost) {
    const double work = double(count) * cost;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    int threads = int(std::min<unsigned>(16, hardware));
    if (work < 2e5) threads = 1;
    return std::max(1, std::min<int>(threads, int(std::max<std::size_t>(count, 1))));
}

// The caller's thread and a few started once, that take part after part of one piece of work
// after another.
class TileThreads {
  public:
    // threads: the caller's included. Starts fewer when the system gives no more.
    explicit TileThreads(int threads) {
        try {
            for (int t = 1; t < threads; ++t) {
                m_others.push_back(std::make_unique<WorkerThread>([this, t] { Serve(t); }));
                m_threads = t + 1;
            }
        } catch (const std::system_error&) {
            // The threads started do the work.
        }
    }
    ~TileThreads() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        m_others.clear();
    }
    TileThreads(const TileThreads&) = delete;
    TileThreads& operator=(const TileThreads&) = delete;

    int Count() const { return m_threads; }

    // Calls work(thread, begin, end) on parts of [0, count), one a thread, thread 0 being the
    // caller's, which first calls beside(); returns when all parts are done. What beside() or
    // the caller's part throws reaches the caller once the other threads are done with theirs,
    // which use the work's state until then.
    template <typename Work, typename Beside>
    void Share(std::size_t count, const Work& work, const Beside& beside) {
        const std::size_t parts = std::size_t(m_threads);
        const auto begin = [&](std::size_t t) { return count * t / parts; };
        if (parts > 1) {
            std::function<void(int)> job = [&](int t) {
                work(t, begin(std::size_t(t)), begin(std::size_t(t) + 1));
            };
            {
                std::lock_guard lock(m_mutex);
                m_job = &job;
                m_pending = m_threads - 1;
                ++m_generation;
            }
            m_wake.notify_all();
            std::exception_ptr failure;
            try {
                beside();
                work(0, begin(0), begin(1));
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::unique_lock lock(m_mutex);
                m_done.wait(lock, [this] { return m_pending == 0; });
                m_job = nullptr;
            }
            if (failure) std::rethrow_exception(failure);
        } else {
            beside();
            work(0, std::size_t{0}, count);
        }
    }
    template <typename Work>
    void Share(std::size_t count, const Work& work) {
        Share(count, work, [] {});
    }

  private:
    void Serve(int t) {
        std::uint64_t seen = 0;
        for (;;) {
            std::function<void(int)>* job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_closing || m_generation != seen; });
                if (m_closing) return;
                seen = m_generation;
                job = m_job;
            }
            (*job)(t);
            {
                std::lock_guard lock(m_mutex);
                if (--m_pending == 0) m_done.notify_one();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::function<void(int)>* m_job = nullptr;
    std::uint64_t m_generation = 0;
    int m_pending = 0;
    bool m_closing = false;
    int m_threads = 1;
    std::vector<std::unique_ptr<WorkerThread>> m_others;
};

}  // namespace tiles
