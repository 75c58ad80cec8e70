/*
 * Runs the file layer on small files in a temporary folder and checks the status, byte count and
 * error it returns, and in the copy tests between files also the bytes left in the output. Those
 * tests take the kernel copy, the buffered copy or both, chosen by the kernelCopy switch of a
 * fault plan. Two plans derived from FaultPlan count or interrupt calls before handing them on to
 * it. A plan is filled in first, then installed, and only then are the files opened, so that their
 * descriptors are known to it. The other tests cover errno translation, a device that is full,
 * locks and file identity.
 */
#include "FileLayer.h"
#include "TestFiles.h"

#include <fcntl.h>

namespace zintaro::testing {
namespace {

class FileLayerTest : public TempFolderTest {};

TEST_F(FileLayerTest, IoErrorNumbersFromErrno)
{
    stdfs::create_directory(Path("dir"));
    // ENOENT depends on the path: 2 when only the file is missing, 3 when its folder is missing
    // too. The last two rows expect an errno to come back unchanged.
    const std::tuple<int, std::string, int> cases[] = {
        {ENOENT, Path("missing"), 2},     {ENOENT, Path("nodir/missing"), 3}, {ENOTDIR, Path("a/b"), 3},
        {EMFILE, "", 4},                  {ENFILE, "", 4},                      {EACCES, "", 5},
        {EPERM, "", 5},                   {EISDIR, "", 5},                      {EROFS, "", 5},
        {ETXTBSY, "", 5},                 {ENOSPC, "", 101},                    {EDQUOT, "", 101},
        {EIO, "", 162},                   {EWOULDBLOCK, "", EWOULDBLOCK}, {EBUSY, "", EBUSY},
    };
    for (const auto& [error, path, number] : cases)
        EXPECT_EQ(fs::IoErrorNumber(error, path), number) << error << " " << path;
}

TEST_F(FileLayerTest, CopyStopsAtTheEndOfTheSourceOnBothPaths)
{
    WriteFile(Path("in"), Bytes(100000));
    fs::FaultPlan buffered;
    buffered.kernelCopy = false;
    for (bool useBuffer : {false, true}) {
        // Left empty, the first pass runs on the real system calls. The second installs the plan,
        // whose EXDEV refusal sends the copy through the buffer.
        std::optional<ScopedFaults> installed;
        if (useBuffer)
            installed.emplace(buffered);
        fs::OpenResult in = fs::OpenInput(Path("in"), fs::Sharing::Unlocked);
        fs::OpenResult out = fs::CreateOutput(Path("out"));
        ASSERT_EQ(in.error, 0);
        ASSERT_EQ(out.error, 0);
        // From 99000 only 1000 of the 100000 bytes remain, so asking for 5000 must end with
        // SourceEnded and 1000 copied.
        ASSERT_EQ(fs::SeekTo(in.file, 99000).Error(), 0);
        const fs::CopyResult copy = fs::CopyBytes(in.file, out.file, 5000, nullptr);
        EXPECT_EQ(copy.status, fs::CopyStatus::SourceEnded) << useBuffer;
        EXPECT_EQ(copy.copied, 1000) << useBuffer;
        EXPECT_EQ(ReadFile(Path("out")), Bytes(100000).substr(99000)) << useBuffer;
    }
}

// The fault plan leaves the kernel copy on: its faults are met there first,
// and the buffered copy the layer falls back to tells their side.
struct CountedKernelCopies : fs::FaultPlan {
    ssize_t CopyRange(int from, int to, std::size_t size) override
    {
        // Counted before the plan decides, so calls that it refuses count too.
        ++kernelCopies;
        return FaultPlan::CopyRange(from, to, size);
    }
    int kernelCopies = 0;
};

TEST_F(FileLayerTest, FaultsReachTheKernelCopy)
{
    WriteFile(Path("in"), Bytes(300000));
    struct Row {
        const char* what;
        std::int64_t writeBudget, readBudget;
        int writeError;
        fs::CopyStatus status;
        std::int64_t copied;
        int error;
    };
    // With at most 50000 bytes a call, the file size limit of 70000 lets through 50000, then
    // 20000, and the next call fails with EFBIG. The cut source gives 50000, 50000 and 23456, then
    // reports its end; the error is 0 because readError is left at 0.
    const Row rows[] = {
        {"no fault", -1, -1, 0, fs::CopyStatus::Complete, 300000, 0},
        {"disk full", 150000, -1, ENOSPC, fs::CopyStatus::WriteFailed, 150000, ENOSPC},
        {"file size limit", 70000, -1, EFBIG, fs::CopyStatus::WriteFailed, 70000, EFBIG},
        {"source cut short", -1, 123456, 0, fs::CopyStatus::SourceEnded, 123456, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CountedKernelCopies plan;
        // Without this limit one kernel copy might take everything. With it even the shortest row,
        // 70000 bytes, needs two, which is the least that the count below accepts.
        plan.transferLimit = 50000;
        plan.writeBudget = row.writeBudget;
        plan.writeError = row.writeError;
        plan.readBudget = row.readBudget;
        // Declared after plan, so it is destroyed first, while the plan is still alive.
        ScopedFaults installed(plan);
        fs::OpenResult in = fs::OpenInput(Path("in"), fs::Sharing::Unlocked);
        fs::OpenResult out = fs::CreateOutput(Path("out"));
        const fs::CopyResult copy = fs::CopyBytes(in.file, out.file, 300000, nullptr);
        EXPECT_EQ(copy.status, row.status);
        EXPECT_EQ(copy.copied, row.copied);
        EXPECT_EQ(copy.error, row.error);
        EXPECT_GE(plan.kernelCopies, 2);
        // The output still holds the row before when it is created again: 150000 bytes follow
        // 300000. The contents match only if CreateOutput emptied it.
        EXPECT_EQ(ReadFile(Path("out")), Bytes(300000).substr(0, static_cast<std::size_t>(row.copied)));
    }
}

// A call interrupted by a signal asks the observer: go on, or stop there.
struct InterruptedOnce : fs::FaultPlan {
    explicit InterruptedOnce(bool kernel) { kernelCopy = kernel; }
    ssize_t ReadSome(int descriptor, void* buffer, std::size_t size) override
    {
        return Interrupted() ? -1 : FaultPlan::ReadSome(descriptor, buffer, size);
    }
    ssize_t CopyRange(int from, int to, std::size_t size) override
    {
        // kernelCopy is tested first so that, when it is off, the one interruption is not used up
        // on a call that would be refused anyway, and is left for ReadSome.
        return kernelCopy && Interrupted() ? -1 : FaultPlan::CopyRange(from, to, size);
    }
    bool Interrupted()
    {
        if (done)
            return false;
        // Set at the first call, so the retry after EINTR goes through to the real transfer.
        done = true;
        errno = EINTR;
        return true;
    }
    bool done = false;
};

TEST_F(FileLayerTest, AnInterruptedCallAsksTheObserverOnBothPaths)
{
    WriteFile(Path("in"), Bytes(100000));
    for (const bool kernel : {true, false}) {
        for (const bool goOn : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (kernel ? "kernel" : "buffer") << (goOn ? ", go on" : ", stop"));
            InterruptedOnce plan(kernel);
            ScopedFaults installed(plan);
            fs::OpenResult in = fs::OpenInput(Path("in"), fs::Sharing::Unlocked);
            fs::OpenResult out = fs::CreateOutput(Path("out"));
            const ProgressObserver observer = [&](std::int64_t, std::int64_t) { return goOn; };
            fs::CopyProgress progress{&observer, 0, 100000};
            const fs::CopyResult copy = fs::CopyBytes(in.file, out.file, 100000, &progress);
            EXPECT_EQ(copy.status, goOn ? fs::CopyStatus::Complete : fs::CopyStatus::Stopped);
            // The interruption hits the first transfer, before a byte has moved, so stopping there
            // leaves 0 copied and an empty output.
            EXPECT_EQ(copy.copied, goOn ? 100000 : 0);
            EXPECT_EQ(ReadFile(Path("out")), goOn ? Bytes(100000) : "");
        }
    }
}

TEST_F(FileLayerTest, AFullDeviceIsAWriteFailure)
{
    WriteFile(Path("in"), Bytes(1000));
    fs::OpenResult in = fs::OpenInput(Path("in"), fs::Sharing::Unlocked);
    // Linux fails writes to this device with ENOSPC, so here the error comes from the kernel and
    // no plan is installed.
    fs::File full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.IsOpen());
    const fs::CopyResult copy = fs::CopyBytes(in.file, full, 1000, nullptr);
    EXPECT_EQ(copy.status, fs::CopyStatus::WriteFailed);
    EXPECT_EQ(copy.error, ENOSPC);
    // Bytes that were read but could not be written do not count as copied.
    EXPECT_EQ(copy.copied, 0);
}

TEST_F(FileLayerTest, ExclusiveOpensRespectAnotherProgramsLock)
{
    WriteFile(Path("held"), "contents");
    ForeignLock lock(Path("held"));
    // The lock held elsewhere must be reported at once as EWOULDBLOCK, not waited for.
    EXPECT_EQ(fs::OpenInput(Path("held"), fs::Sharing::Exclusive).error, EWOULDBLOCK);
    EXPECT_EQ(fs::CreateOutput(Path("held")).error, EWOULDBLOCK);
    // The refused CreateOutput must not have emptied the file: it may truncate only once it has
    // the lock.
    EXPECT_EQ(ReadFile(Path("held")), "contents");
    EXPECT_EQ(fs::OpenInput(Path("held"), fs::Sharing::Unlocked).error, 0);
}

TEST_F(FileLayerTest, SameFileComparesIdentitiesNotSpellings)
{
    WriteFile(Path("a"), "x");
    // Same contents as "a", so the comparison below fails if SameFile looks at contents instead of
    // identity.
    WriteFile(Path("b"), "x");
    stdfs::create_symlink(Path("a"), Path("link"));
    EXPECT_TRUE(fs::SameFile(Path("a"), Path("link")));
    // The relative name is resolved against the working folder, so this holds only while that is
    // the test's own folder.
    EXPECT_TRUE(fs::SameFile(Path("a"), "./a"));
    EXPECT_FALSE(fs::SameFile(Path("a"), Path("b")));
    // A missing file has no identity to compare, and the answer is false.
    EXPECT_FALSE(fs::SameFile(Path("a"), Path("missing")));
}

} // namespace
} // namespace zintaro::testing
