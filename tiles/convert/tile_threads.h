// Work on many independent items shared among a few threads: the caller's and up to three more
// (tiles::WorkerThread), each taking a fixed, contiguous part of the items. What each item gives
// must not depend on which thread works it, so the results are the same with any count of
// threads; sums over items are for the caller to take afterwards, in item order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "tiles/worker_thread.h"

namespace tiles {

// Threads for count items of about `cost` units of work each: one below a threshold, where
// starting a thread would cost more than it saves.
inline int ThreadsFor(std::size_t count, double cost) {
    const double work = double(count) * cost;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    int threads = int(std::min<unsigned>(4, hardware));
    if (work < 2e5) threads = 1;
    return std::max(1, std::min<int>(threads, int(std::max<std::size_t>(count, 1))));
}

// Calls work(thread, begin, end) on parts of [0, count) split among `threads` threads, thread 0
// being the caller's; returns when all are done. Falls back to the caller alone when the system
// gives no thread.
template <typename Work>
void ShareItems(std::size_t count, int threads, const Work& work) {
    if (threads <= 1 || count < 2) {
        work(0, std::size_t{0}, count);
        return;
    }
    const auto begin = [&](int t) { return count * std::size_t(t) / std::size_t(threads); };
    std::vector<std::unique_ptr<WorkerThread>> others;
    int started = 1;
    try {
        for (; started < threads; ++started)
            others.push_back(std::make_unique<WorkerThread>(
                [&work, &begin, t = started] { work(t, begin(t), begin(t + 1)); }));
    } catch (const std::system_error&) {
        // The caller takes the parts no thread took.
    }
    work(0, begin(0), begin(1));
    for (int t = started; t < threads; ++t) work(t, begin(t), begin(t + 1));
    others.clear();
}

}  // namespace tiles
