// Ctrl+C during the commands, run in this process against the real engines:
// what each keeps and removes, the message and the status 130.
#include "Quoting.h"
#include "RunFixture.h"

#include "Cut.h"
#include "FaultPlan.h"
#include "Join.h"
#include "Split.h"
#include "WriteRestorer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zintaro::cli::testing {
namespace {

// Ctrl+C arrives with the first transfer of a copy that takes several (the
// kernel's, in pieces of 4 KiB); the observer then asks the engine to stop.
struct BreakAtFirstTransfer : fs::FaultPlan {
    BreakAtFirstTransfer()
    {
        transferLimit = 4096;
        beforeTransfer = [this] {
            if (!sent)
                std::raise(SIGINT);
            sent = true;
        };
    }
    bool sent = false;
};

TEST_F(RunTest, CtrlCStopsTheEngineExits130RemovesTheIncompleteFileAndKeepsTheSource)
{
    struct Row {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::vector<Row> rows = {
        {{"split", "src.bin", "--parts", "2", "--delete-source", "--restorer"},
         "interrupted: 0 of 2 parts complete, the part being written removed, the source kept"},
        {{"split", "src.bin", "--parts", "2", "--checksums", "--delete-source"}, // and no list
         "interrupted: 0 of 2 parts complete, the part being written removed, the source kept"},
        {{"join", "out", "src.bin"}, "interrupted: the incomplete output removed"},
        {{"cut", "src.bin", "2", "200000", "out"}, "interrupted: the incomplete output removed"},
    };
    const std::string data = Bytes(200'000, 5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments[0]);
        WriteFile(Path("src.bin"), data);
        BreakAtFirstTransfer plan;
        fs::SetFaultPlan(&plan);
        const Outcome outcome = RunIn(row.arguments);
        fs::SetFaultPlan(nullptr);

        EXPECT_EQ(outcome.status, kExitStopped);
        EXPECT_EQ(outcome.err, std::string("zintaro-cli: ") + row.message + "\n");
        EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"src.bin"});
        EXPECT_EQ(ReadFile(Path("src.bin")), data);

        // Ctrl+C ends the process again once the command is over.
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

// Ctrl+C while split --checksums waits for the hashes of its parts: the
// hashing is held until every part is on disk, then the break comes. Every
// part stays, no list is written and the source is kept.
TEST_F(RunTest, CtrlCWhileThePartsAreHashedKeepsThemAllAndWritesNoList)
{
    const std::string data = Bytes(200'000, 5);
    WriteFile(Path("src.bin"), data);
    fs::FaultPlan plan;
    std::atomic<bool> sent{false};
    plan.positionedRead = [&] {
        // A guard against a split that never finishes, not a measure of speed.
        for (int turn = 0; turn < 10'000 && !(FolderNames(folder_).size() == 3
                                               && ReadFile(Path("src2.bin")).size() == data.size() / 2);
             ++turn)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!sent.exchange(true))
            std::raise(SIGINT);
        return 0;
    };
    fs::SetFaultPlan(&plan);
    const Outcome outcome = RunIn({"split", "src.bin", "--parts", "2", "--checksums", "--delete-source"});
    fs::SetFaultPlan(nullptr);

    EXPECT_EQ(outcome.status, kExitStopped);
    EXPECT_EQ(outcome.err, "zintaro-cli: interrupted: 2 of 2 parts complete, no checksum list written, the source kept\n");
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin"}));
    EXPECT_EQ(ReadFile(Path("src1.bin")) + ReadFile(Path("src2.bin")), data);
    EXPECT_EQ(ReadFile(Path("src.bin")), data);
}

// Ctrl+C after the last part, as the parts' folder is synced: the parts
// stand, the restorer still to come is not written, and the source it was to
// stand in for stays.
TEST_F(RunTest, CtrlCBeforeTheRestorerLeavesItUnwrittenAndTheSourceKept)
{
    const std::string data = Bytes(200'000, 5);
    WriteFile(Path("src.bin"), data);
    struct BreakAtTheFolderSync : fs::FaultPlan {
        int syncs = 0;
        int SyncFile(int descriptor) override
        {
            if (++syncs == 3) // part 1, part 2, their folder
                std::raise(SIGINT);
            return FaultPlan::SyncFile(descriptor);
        }
    } plan;
    fs::SetFaultPlan(&plan);
    const Outcome outcome = RunIn({"split", "src.bin", "--parts", "2", "--delete-source", "--restorer"});
    fs::SetFaultPlan(nullptr);

    EXPECT_EQ(outcome.status, kExitStopped);
    EXPECT_EQ(outcome.err, "zintaro-cli: interrupted: 2 of 2 parts complete, the restorer not written, the source kept\n");
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin"}));
    EXPECT_EQ(ReadFile(Path("src1.bin")) + ReadFile(Path("src2.bin")), data);
    EXPECT_EQ(ReadFile(Path("src.bin")), data);
}

// Ctrl+C on four streams as the last of seven parts gets its last bytes
// while part 5 is held half written: part 5 goes, and the message counts
// and names the seven complete parts that stay.
TEST_F(RunTest, CtrlCOnSeveralStreamsNamesEveryCompletePartKept)
{
    constexpr std::int64_t kPart = 64 * 1024; // above what is written from one buffer without streams
    struct HeldPartFive : fs::FaultPlan {
        std::atomic<std::int64_t> othersBegun{0}; // bytes of the other parts' transfers under way or done
        HeldPartFive() { transferLimit = kPart / 4; }
        ssize_t CopyRangeAt(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t size) override
        {
            const std::int64_t at = *fromOffset;
            if (at / kPart != 4) {
                const auto take = static_cast<std::int64_t>(std::min(size, transferLimit));
                if (othersBegun.fetch_add(take) + take == 7 * kPart)
                    std::raise(SIGINT); // before the bytes that tell the engine of it move
                return FaultPlan::CopyRangeAt(from, fromOffset, to, toOffset, size);
            }
            if (at % kPart == 0)
                return FaultPlan::CopyRangeAt(from, fromOffset, to, toOffset, size);
            errno = EINTR; // until the stop comes
            return -1;
        }
    };
    const std::string data = Bytes(8 * kPart, 7);
    ASSERT_EQ(setenv("ZINTARO_STREAMS", "4", 1), 0);
    for (const char* option : {"--restorer", "--checksums"}) {
        SCOPED_TRACE(option);
        stdfs::remove_all(folder_);
        stdfs::create_directory(folder_);
        WriteFile(Path("src.bin"), data);
        HeldPartFive plan;
        fs::SetFaultPlan(&plan);
        const Outcome outcome = RunIn({"split", "src.bin", "--parts", "8", option});
        fs::SetFaultPlan(nullptr);

        EXPECT_EQ(outcome.status, kExitStopped);
        EXPECT_EQ(outcome.err, "zintaro-cli: interrupted: 7 of 8 parts complete (1-4, 6-8), the part being written "
                               "removed, the source kept\n");
        EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin", "src3.bin",
                                                                  "src4.bin", "src6.bin", "src7.bin", "src8.bin"}));
        for (const int k : {1, 2, 3, 4, 6, 7, 8})
            EXPECT_EQ(ReadFile(Path("src" + std::to_string(k) + ".bin")), data.substr((k - 1) * kPart, kPart)) << k;
        EXPECT_EQ(ReadFile(Path("src.bin")), data);
    }
    unsetenv("ZINTARO_STREAMS");
}

// join --set stopped while it copies: the parts and their list stay, and no
// output, no file beside it.
TEST_F(RunTest, CtrlCStopsASetJoinAndLeavesNoOutput)
{
    WriteFile(Path("src.bin"), Bytes(200'000, 6));
    ASSERT_EQ(RunIn({"split", "src.bin", "--parts", "2", "--checksums", "--delete-source"}).status, kExitDone);
    const std::vector<std::string> parts = {"src.bin.sha256", "src1.bin", "src2.bin"};
    ASSERT_EQ(FolderNames(folder_), parts);

    BreakAtFirstTransfer plan;
    fs::SetFaultPlan(&plan);
    const Outcome outcome = RunIn({"join", "--set", "src1.bin"});
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(outcome.status, kExitStopped);
    EXPECT_EQ(outcome.err, "zintaro-cli: interrupted: nothing joined, or the incomplete output removed\n");
    EXPECT_EQ(FolderNames(folder_), parts);
}

// A read that blocks (a hung network file system, a stuck device): Ctrl+C
// must end it, so the handler may not restart the call. The read here blocks
// on an empty pipe; SIGINT is sent until the run is over, so a signal that
// comes before the read blocks is no race.
TEST_F(RunTest, CtrlCEndsABlockedReadWithinASecond)
{
    const std::string data = Bytes(100'000, 12);
    WriteFile(Path("src.bin"), data);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    struct BlockedRead : fs::FaultPlan {
        int never = -1;
        ssize_t ReadSome(int, void* buffer, std::size_t size) override { return ::read(never, buffer, size); }
        ssize_t CopyRange(int, int, std::size_t size) override
        {
            char byte;
            return ::read(never, &byte, std::min<std::size_t>(size, 1));
        }
    } plan;
    plan.never = pipeEnds[0];
    fs::SetFaultPlan(&plan);

    // A SIGINT still on its way when the run is over would end this process
    // by default: ignored around the run, which catches it while it lasts.
    ::signal(SIGINT, SIG_IGN);
    std::atomic<bool> over{false};
    bool pipeEnded = false; // read after the join
    std::thread breaker([&] {
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        pthread_sigmask(SIG_BLOCK, &interrupt, nullptr); // for the blocked thread, not this one
        // After two seconds the pipe ends: a read the handler restarted ends
        // as a failure instead of hanging the test.
        for (int round = 0; !over; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (round == 40) {
                ::close(pipeEnds[1]);
                pipeEnded = true;
            }
            else if (!over)
                ::kill(::getpid(), SIGINT);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunIn({"cut", "src.bin", "1", "100000", "out"});
    const auto took = std::chrono::steady_clock::now() - start;
    over = true;
    breaker.join();
    ::signal(SIGINT, SIG_DFL);
    fs::SetFaultPlan(nullptr);
    ::close(pipeEnds[0]);
    if (!pipeEnded)
        ::close(pipeEnds[1]);

    EXPECT_EQ(outcome.status, kExitStopped);
    EXPECT_EQ(outcome.err, "zintaro-cli: interrupted: the incomplete output removed\n");
    EXPECT_LT(took, std::chrono::seconds(1)); // a guard: a restarted read would never end
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"src.bin"});
}

} // namespace
} // namespace zintaro::cli::testing
