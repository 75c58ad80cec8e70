/*
 * Joins small files in a temporary folder and checks both the outcome and the bytes on the disk
 * afterwards. The tests separate what is refused before the output is touched, such as a bad
 * output name, an output that is also an input or a missing input, from what fails during the copy
 * and leaves a partial file. Locks held by another program and fault plans produce the failures
 * that ordinary files cannot. Both are bound to a scope, so inner blocks end one condition before
 * the next begins.
 */
#include "Join.h"
#include "TestFiles.h"

#include <unistd.h>

namespace zintaro::testing {
namespace {

class JoinTest : public TempFolderTest {
protected:
    // Drops the failure details; the tests here look at the outcome and the files.
    JoinOutcome Join(std::vector<std::string> inputs, const std::string& output)
    {
        return JoinFiles({std::move(inputs), output}).outcome;
    }
};

TEST_F(JoinTest, WritesTheInputsEndToEndInListOrder)
{
    WriteFile(Path("a"), Bytes(3, 1));
    // An input of no bytes adds nothing and must not be taken for the end of the list.
    WriteFile(Path("empty"), "");
    WriteFile(Path("c"), Bytes(70000, 3));
    ASSERT_EQ(Join({Path("a"), Path("empty"), Path("c")}, Path("out.bin")), JoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("out.bin")), Bytes(3, 1) + Bytes(70000, 3));

    // A path listed twice is copied twice; the buffered copy gives the same bytes.
    fs::FaultPlan buffered;
    buffered.kernelCopy = false;
    // Stays installed to the end of the test, so the second join runs without the kernel copy.
    ScopedFaults installed(buffered);
    ASSERT_EQ(Join({Path("c"), Path("a"), Path("c")}, Path("out.bin")), JoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("out.bin")), Bytes(70000, 3) + Bytes(3, 1) + Bytes(70000, 3));
}

TEST_F(JoinTest, AnEmptyListEmptiesAnExistingOutput)
{
    WriteFile(Path("out.bin"), "old contents");
    // No inputs is a valid request that gives an empty file, not a failure.
    ASSERT_EQ(Join({}, Path("out.bin")), JoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("out.bin")), "");
}

TEST_F(JoinTest, CreatesMissingOutputFoldersOutermostFirst)
{
    WriteFile(Path("a"), "abc");
    // Three levels of folders are missing, and each needs its parent before it can be made.
    ASSERT_EQ(Join({Path("a")}, Path("new/deeper/still/out.bin")), JoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("new/deeper/still/out.bin")), "abc");
}

TEST_F(JoinTest, RefusedOutputNamesWriteNothingAndOpenNoInput)
{
    WriteFile(Path("a"), "abc");
    ForeignLock lock(Path("a")); // opening it would fail: proves it is not opened first
    // None of these is an absolute path to a file, unlike the outputs that the other tests pass.
    for (const char* output : {"out.bin", "*.*", "", "sub/out.bin"}) {
        EXPECT_EQ(Join({Path("a")}, output), JoinOutcome::Failed) << output;
    }
    // Shows that no "sub" folder was made either: the name is refused before missing folders are
    // created.
    EXPECT_EQ(Names(), std::vector<std::string>{"a"});
}

TEST_F(JoinTest, AnOutputThatIsOneOfTheInputsIsRefusedBeforeItIsEmptied)
{
    WriteFile(Path("a"), "first");
    WriteFile(Path("b"), "second");
    stdfs::create_symlink(Path("b"), Path("link"));
    stdfs::create_hard_link(Path("b"), Path("hard"));
    stdfs::create_directory(Path("sub"));
    // Five ways to reach the same file b, two of them through links and two through other
    // spellings, so comparing path strings would miss four. The folder "sub" has to exist for
    // "sub/../b" to resolve.
    for (const std::string& output : {Path("b"), Path("link"), Path("hard"), Path("sub/../b"), Path("./b")})
        EXPECT_EQ(Join({Path("a"), Path("b")}, output), JoinOutcome::Failed) << output;
    EXPECT_EQ(ReadFile(Path("a")), "first");
    EXPECT_EQ(ReadFile(Path("b")), "second");
}

TEST_F(JoinTest, AMissingInputEndsTheCopyAndTheSameRequestWorksOnceItIsBack)
{
    const std::vector<std::string> inputs{Path("1"), Path("2"), Path("3"), Path("4"), Path("5")};
    for (int i = 0; i < 5; ++i)
        WriteFile(inputs[static_cast<std::size_t>(i)], Bytes(100, static_cast<std::uint32_t>(i)));
    stdfs::remove(Path("3"));
    ASSERT_EQ(Join(inputs, Path("out.bin")), JoinOutcome::Failed);
    EXPECT_FALSE(stdfs::exists(Path("out.bin"))); // looked for before the output is made

    // The third name has index 2 and so was first filled with Bytes(100, 2); the same bytes go
    // back for the comparison below.
    WriteFile(Path("3"), Bytes(100, 2));
    ASSERT_EQ(Join(inputs, Path("out.bin")), JoinOutcome::Done);
    std::string all;
    for (int i = 0; i < 5; ++i)
        all += Bytes(100, static_cast<std::uint32_t>(i));
    EXPECT_EQ(ReadFile(Path("out.bin")), all);
}

TEST_F(JoinTest, InputsAndOutputsHeldByAnotherProgramFail)
{
    WriteFile(Path("a"), "abc");
    WriteFile(Path("b"), "def");
    {
        ForeignLock lock(Path("b"));
        ASSERT_EQ(Join({Path("a"), Path("b")}, Path("out.bin")), JoinOutcome::Failed);
        // The lock on b is met only when its turn comes, after a was copied, so its three bytes
        // stay. A missing input is found earlier and leaves no output at all.
        EXPECT_EQ(ReadFile(Path("out.bin")), "abc");
    }
    WriteFile(Path("held.bin"), "keep me");
    ForeignLock lock(Path("held.bin"));
    ASSERT_EQ(Join({Path("a")}, Path("held.bin")), JoinOutcome::Failed);
    EXPECT_EQ(ReadFile(Path("held.bin")), "keep me"); // never emptied
}

TEST_F(JoinTest, FailuresOfTheCopyKeepWhatWasWritten)
{
    WriteFile(Path("a"), Bytes(100, 1));
    WriteFile(Path("b"), Bytes(100, 2));
    stdfs::create_directory(Path("folder"));
    // The folder is second in the list, yet no output appears: the kinds of all inputs are looked
    // at before the first is copied.
    EXPECT_EQ(Join({Path("a"), Path("folder"), Path("b")}, Path("out.bin")), JoinOutcome::Failed);
    EXPECT_FALSE(stdfs::exists(Path("out.bin")));
    {
        fs::FaultPlan shortRead; // the second input yields fewer bytes than its size
        // The budget counts over all inputs: 100 bytes of a and then 50 of b.
        shortRead.readBudget = 150;
        ScopedFaults installed(shortRead);
        EXPECT_EQ(Join({Path("a"), Path("b")}, Path("out.bin")), JoinOutcome::Failed);
    }
    EXPECT_EQ(ReadFile(Path("out.bin")), Bytes(100, 1) + Bytes(100, 2).substr(0, 50));
    {
        fs::FaultPlan diskFull;
        // Room for the 100 bytes of a and 20 of b. The output still has 150 bytes from the join
        // before, so the exact comparison below also shows that it was emptied first.
        diskFull.writeBudget = 120;
        ScopedFaults installed(diskFull);
        EXPECT_EQ(Join({Path("a"), Path("b")}, Path("out.bin")), JoinOutcome::Failed);
    }
    EXPECT_EQ(ReadFile(Path("out.bin")), Bytes(100, 1) + Bytes(100, 2).substr(0, 20));
    {
        PathFaults readOnly;
        // The error is injected for this one path because permission bits would not stop a test
        // that runs as root.
        readOnly.openPath = Path("out.bin");
        readOnly.openError = EACCES;
        ScopedFaults installed(readOnly);
        EXPECT_EQ(Join({Path("a")}, Path("out.bin")), JoinOutcome::Failed);
    }
}

TEST_F(JoinTest, ReportsProgressOverAllInputsAndStopsWhenAsked)
{
    WriteFile(Path("a"), Bytes(300, 1));
    WriteFile(Path("b"), Bytes(200, 2));
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    const ProgressObserver watch = [&](std::int64_t done, std::int64_t total) {
        seen.emplace_back(done, total);
        return true;
    };
    ASSERT_EQ(JoinFiles({{Path("a"), Path("b")}, Path("out.bin")}, watch).outcome, JoinOutcome::Done);
    ASSERT_FALSE(seen.empty());
    // The total is 300 + 200 bytes, and progress runs on over both inputs. Only the last report is
    // compared, as the number and size of the steps before it are not fixed.
    EXPECT_EQ(seen.back(), (std::pair<std::int64_t, std::int64_t>{500, 500}));

    // Refuses at the first report. A stop removes the output, whereas the failures in the test
    // before keep theirs.
    const ProgressObserver stop = [](std::int64_t, std::int64_t) { return false; };
    EXPECT_EQ(JoinFiles({{Path("a"), Path("b")}, Path("out.bin")}, stop).outcome, JoinOutcome::Stopped);
    EXPECT_FALSE(stdfs::exists(Path("out.bin"))); // incomplete: removed
}

} // namespace
} // namespace zintaro::testing
