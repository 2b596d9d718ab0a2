// The worker thread runs its body to the end before it is gone, and whatever processor it was
// started on, its body may use every processor its creator may. (Where it starts is a matter of
// speed, which the benchmarks show.)
#include "tiles/worker_thread.h"

#include <gtest/gtest.h>
#include <sched.h>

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

}  // namespace
