// The worker thread runs its body to the end before it is gone, and whatever processor it was
// started on, its body may use every processor its creator may. (Where it starts is a matter of
// speed, which the benchmarks show.)
#include "tiles/worker_thread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <vector>

#include "tiles/convert/tile_threads.h"

namespace {

bool SameSet(const cpu_set_t& a, const cpu_set_t& b) {
    return CPU_EQUAL(&a, &b);
}

TEST(WorkerThread, RunsToItsEndAndMayUseEveryProcessor) {
    cpu_set_t process;
    ASSERT_EQ(::sched_getaffinity(0, sizeof process, &process), 0);
    for (int round = 0; round < 20; ++round) {
        int started = -1;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        {
            tiles::WorkerThread worker([&] {
                started = ::sched_getcpu();
                ::sched_getaffinity(0, sizeof allowed, &allowed);
            });
        }
        // Joined: what the body wrote is there.
        ASSERT_GE(started, 0);
        EXPECT_TRUE(SameSet(allowed, process)) << "round " << round;
    }
}

// Threads kept for many pieces of work: each piece's items are all done once, thread t taking
// the t-th contiguous part, the caller's beside() before its own part; fewer items than threads
// leave some parts empty.
TEST(TileThreads, EveryItemOfEveryPieceOnceInItsThreadsPart) {
    for (int count : {1, 2, 4, 8}) {
        tiles::TileThreads threads(count);
        ASSERT_GE(threads.Count(), 1);
        const std::size_t parts = std::size_t(threads.Count());
        for (std::size_t items : {0, 1, 3, 100, 1000}) {
            std::vector<std::atomic<int>> done(items);
            bool besideFirst = false, partZeroSeen = false;
            threads.Share(
                items,
                [&](int t, std::size_t from, std::size_t to) {
                    if (t == 0) partZeroSeen = true;
                    EXPECT_EQ(from, items * std::size_t(t) / parts);
                    EXPECT_EQ(to, items * (std::size_t(t) + 1) / parts);
                    for (std::size_t i = from; i < to; ++i) ++done[i];
                },
                [&] { besideFirst = !partZeroSeen; });
            EXPECT_TRUE(besideFirst) << count << " threads, " << items << " items";
            for (std::size_t i = 0; i < items; ++i)
                EXPECT_EQ(done[i].load(), 1) << "item " << i << " of " << items;
        }
    }
}

}  // namespace
