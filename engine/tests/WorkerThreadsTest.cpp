// The pools' shared pieces: threads started as many as can be had, and the
// queue their jobs wait in.
#include "WorkQueue.h"
#include "WorkerThreads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zintaro::testing {
namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Bytes of address space this process maps now.
std::uint64_t MappedBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Under a limit on address space that leaves room for a few threads' stacks:
// how many of asked started, and whether each of them ran, and the starting
// said the threads ran short; the exit status is 0 when all of that holds.
[[noreturn]] void StartUnderALimit(unsigned asked)
{
    const rlim_t room = rlim_t{64} << 20;
    const rlimit limit{MappedBytes() + room, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(2);
    std::atomic<bool> go{false};
    std::atomic<unsigned> ran{0};
    unsigned started = 0;
    WorkerThreads::Shortage why = WorkerThreads::Shortage::None;
    {
        WorkerThreads threads;
        started = threads.Start(asked, [&](unsigned) {
            // Every thread holds its stack until all are started (a few
            // seconds at most, should the starting never end).
            for (int k = 0; k < 50 && !go; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++ran;
        });
        why = threads.Short();
        go = true;
    }
    std::_Exit(started > 0 && started < asked && ran == started && why == WorkerThreads::Shortage::Threads ? 0 : 1);
}
#endif

TEST(WorkerThreadsTest, ShortOfThreadsItRunsTheOnesStartedAndJoinsThem)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#else
    // Each stack takes megabytes: 256 of them do not fit in 64 MiB.
    EXPECT_EXIT(StartUnderALimit(256), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(WorkerThreadsTest, ThreadsAreNumberedOnAcrossStarts)
{
    std::vector<std::atomic<int>> runs(5);
    WorkerThreads threads;
    EXPECT_EQ(threads.Start(3, [&](unsigned k) { ++runs[k]; }), 3u);
    EXPECT_EQ(threads.Start(2, [&](unsigned k) { ++runs[k]; }), 2u);
    EXPECT_EQ(threads.Short(), WorkerThreads::Shortage::None);
    EXPECT_EQ(threads.Count(), 5u);
    threads.Join();
    EXPECT_EQ(threads.Count(), 0u);
    for (const std::atomic<int>& run : runs)
        EXPECT_EQ(run.load(), 1);
}

TEST(WorkQueueTest, ClosedItStillHandsOverWhatWasQueuedInOrderThenNothing)
{
    WorkQueue<std::string> queue;
    queue.Push("first");
    queue.Push("second");
    queue.Close();
    EXPECT_EQ(queue.Take(), "first");
    EXPECT_EQ(queue.Take(), "second");
    EXPECT_EQ(queue.Take(), std::nullopt);
}

TEST(WorkQueueTest, DrainedItHandsOverWhatWasNotTakenAndTakersGetNothing)
{
    WorkQueue<std::string> queue;
    for (const char* job : {"a", "b", "c"})
        queue.Push(job);
    EXPECT_EQ(queue.Take(), "a");
    const std::deque<std::string> left = queue.Drain();
    EXPECT_EQ(left, (std::deque<std::string>{"b", "c"}));
    EXPECT_EQ(queue.Take(), std::nullopt);
}

TEST(WorkQueueTest, APusherWaitingForRoomAndATakerWaitingForAJobAreWoken)
{
    WorkQueue<int> queue;
    std::thread pusher([&] {
        for (int k = 1; k <= 4; ++k)
            queue.Push(k, 1); // waits for each job before to be taken
    });
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(queue.Take(), k);
    pusher.join();
    std::optional<int> late = 0;
    std::thread taker([&] { late = queue.Take(); }); // waits until closed
    queue.Close();
    taker.join();
    EXPECT_EQ(late, std::nullopt);
}

} // namespace
} // namespace zintaro::testing
