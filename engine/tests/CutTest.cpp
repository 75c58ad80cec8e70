/*
 * Runs CutRange and ProbeSource against real files in a temporary folder and checks both what they
 * report and the bytes left on disk. The fixture writes a ten-byte source before a test starts,
 * and its helpers turn a byte range and an output path into a CutRequest. Results are judged by
 * outcome, by failure text and by reading files back, so a cut that reports an error but has
 * already damaged a file still fails its test. Trouble that is hard to stage, such as a full disk
 * or a refused open, comes from fault plans that last for the scope of a ScopedFaults object.
 */
#include "Cut.h"
#include "Quoting.h"
#include "Errors.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zintaro::testing {
namespace {

// Byte numbers count from 1 and the source holds the digits 0 to 9 in order, so byte n holds the
// digit n - 1. A wrong start or end therefore shows directly in the copied text.
class CutTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        WriteFile(Source(), "0123456789");
    }
    std::string Source() const { return Path("digits"); }
    // The shown count is not the length of the copy: with the default of 1, the range 1..10 still
    // yields ten bytes. A test passes it to check the refusal of zero and negative counts.
    CutRequest Request(std::int64_t first, std::int64_t last, const std::string& output, std::int64_t shown = 1) const
    {
        return {Source(), first, last, shown, output};
    }
    // The placeholder text makes an unexpected success appear as a readable mismatch in the
    // callers' comparisons.
    std::string ProbeError(const std::string& path)
    {
        const ProbeResult probe = ProbeSource(path);
        return probe.failure ? probe.failure.GeneralErrorText() : "(no error)";
    }
};

TEST_F(CutTest, CopiesTheRangeOfByteNumbers)
{
    struct Case {
        std::int64_t first, last;
        const char* expected;
    };
    // First byte 0 starts at the beginning of the file, yet the length is still last - first + 1:
    // 0..2 gives three bytes, "012".
    const Case cases[] = {{3, 5, "234"}, {1, 10, "0123456789"}, {7, 7, "6"}, {10, 10, "9"}, {0, 2, "012"}};
    for (const Case& c : cases) {
        ASSERT_EQ(CutRange(Request(c.first, c.last, Path("out.bin"))).outcome, CutOutcome::Done) << c.first << ".." << c.last;
        EXPECT_EQ(ReadFile(Path("out.bin")), c.expected) << c.first << ".." << c.last;
    }
    WriteFile(Path("big"), Bytes(300000, 9)); // beyond one buffer, both copy paths
    fs::FaultPlan buffered;
    buffered.kernelCopy = false;
    for (bool useBuffer : {false, true}) {
        // Left empty on the first pass, so that one runs without a plan. On the second it holds
        // the plan until the end of the loop body, after the output has been compared.
        std::optional<ScopedFaults> installed;
        if (useBuffer)
            installed.emplace(buffered);
        // 250000 - 1001 + 1 is 249000 bytes, starting at offset 1000, which is the substring
        // compared below.
        ASSERT_EQ(CutRange({Path("big"), 1001, 250000, 1, Path("out.bin")}).outcome, CutOutcome::Done);
        EXPECT_EQ(ReadFile(Path("out.bin")), Bytes(300000, 9).substr(1000, 249000));
    }
}

TEST_F(CutTest, RefusesWithoutASourceOrAPositiveCount)
{
    // The range 1..5 is good in all three requests, so the refusal comes from the empty source
    // name or the shown count.
    for (const CutRequest& request :
         {CutRequest{"", 1, 5, 5, Path("out.bin")}, Request(1, 5, Path("out.bin"), 0), Request(1, 5, Path("out.bin"), -3)})
        EXPECT_EQ(CutRange(request).outcome, CutOutcome::Refused);
    EXPECT_EQ(Names(), std::vector<std::string>{"digits"});
}

// A range the source cannot give is refused before the output is created:
// an existing output keeps its bytes, a missing one is not made.
TEST_F(CutTest, ARangeTheSourceCannotGiveLeavesTheOutputAsItWas)
{
    struct Case {
        std::int64_t first, last;
        CutOutcome outcome;
        const char* message; // Describe() after Source(), or empty
    };
    // The rows cover ranges that start past the end, start inside and run over it, or miss by one
    // byte. 0..10 asks for 11 bytes from the start, hence "ends at byte 11". 6..5 and 10..1 have
    // lengths 0 and -8 and are refused without a failure to describe.
    const Case cases[] = {
        {12, 20, CutOutcome::Failed, ": it has 10 bytes, the range ends at byte 20; nothing was written"},
        {11, 11, CutOutcome::Failed, ": it has 10 bytes, the range ends at byte 11; nothing was written"},
        {8, 20, CutOutcome::Failed, ": it has 10 bytes, the range ends at byte 20; nothing was written"},
        {1, 11, CutOutcome::Failed, ": it has 10 bytes, the range ends at byte 11; nothing was written"},
        {0, 10, CutOutcome::Failed, ": it has 10 bytes, the range ends at byte 11; nothing was written"},
        {6, 5, CutOutcome::Refused, ""},
        {10, 1, CutOutcome::Refused, ""},
    };
    for (const Case& c : cases) {
        for (const bool existing : {true, false}) {
            const std::string output = Path("sub/out.bin");
            // Clears what the previous pass left. In the pass without an existing output the
            // folder is missing too, so a folder created too early is also caught.
            stdfs::remove_all(Path("sub"));
            if (existing) {
                stdfs::create_directory(Path("sub"));
                WriteFile(output, "kept output");
            }
            const CutResult result = CutRange(Request(c.first, c.last, output));
            const std::string row = std::to_string(c.first) + ".." + std::to_string(c.last);
            EXPECT_EQ(result.outcome, c.outcome) << row;
            const std::string expected = c.message[0] ? "cannot read " + QuotedName(Source()) + c.message : "";
            EXPECT_EQ(result.failure ? result.failure.Describe() : "", expected) << row;
            EXPECT_FALSE(result.failure.OutputNotCreated()) << row; // the window's box for a read
            if (existing)
                EXPECT_EQ(ReadFile(output), "kept output") << row;
            else
                EXPECT_FALSE(stdfs::exists(Path("sub"))) << row;
            EXPECT_EQ(ReadFile(Source()), "0123456789") << row;
        }
    }
    // The window's probe saw 10 bytes; the source has 4 when the cut starts.
    EXPECT_EQ(ProbeSource(Source()).size, 10u);
    // The size that counts is the one found when the cut runs: the message must say 4 bytes, not
    // the 10 probed above.
    WriteFile(Source(), "0123");
    WriteFile(Path("out.bin"), "kept output");
    const CutResult shrunk = CutRange(Request(2, 10, Path("out.bin")));
    EXPECT_EQ(shrunk.outcome, CutOutcome::Failed);
    EXPECT_EQ(shrunk.failure.Describe(), "cannot read " + QuotedName(Source()) + ": it has 4 bytes, the range ends at byte 10; nothing was written");
    EXPECT_EQ(ReadFile(Path("out.bin")), "kept output");
    // The whole of it is still a range it can give.
    ASSERT_EQ(CutRange(Request(1, 4, Path("out.bin"))).outcome, CutOutcome::Done);
    EXPECT_EQ(ReadFile(Path("out.bin")), "0123");
}

TEST_F(CutTest, CreatesMissingFoldersAndReplacesAnExistingOutput)
{
    ASSERT_EQ(CutRange(Request(1, 3, Path("a1/b2/c3/out.bin"))).outcome, CutOutcome::Done);
    EXPECT_EQ(ReadFile(Path("a1/b2/c3/out.bin")), "012");
    // The old text has 22 bytes and the cut 2, so any tail left from the old file would show.
    WriteFile(Path("out.bin"), "a much longer old file");
    ASSERT_EQ(CutRange(Request(2, 3, Path("out.bin"))).outcome, CutOutcome::Done);
    EXPECT_EQ(ReadFile(Path("out.bin")), "12");
}

TEST_F(CutTest, RefusedOutputNamesWriteNothing)
{
    // The same names under Path() are accepted in other tests; here they come without that prefix.
    for (const char* output : {"*.*", "out.bin", "", "sub/out.bin"})
        EXPECT_EQ(CutRange(Request(1, 3, output)).outcome, CutOutcome::Failed) << output;
    EXPECT_EQ(Names(), std::vector<std::string>{"digits"});
    // 40,000 levels: no folder made, the output cannot be created.
    std::string deep = Path("");
    // 120,000 characters, far beyond the system's path limit. A cut that made folders one by one
    // before failing would leave "ab" in the listing.
    for (int level = 0; level < 40000; ++level)
        deep += "ab/";
    const CutResult tooDeep = CutRange(Request(1, 3, deep + "out.bin"));
    EXPECT_EQ(tooDeep.outcome, CutOutcome::Failed);
    EXPECT_EQ(tooDeep.failure.step, Step::Create);
    EXPECT_EQ(tooDeep.failure.error, ENAMETOOLONG);
    EXPECT_EQ(Names(), std::vector<std::string>{"digits"});
}

TEST_F(CutTest, AnOutputThatIsTheSourceLeavesItIntact)
{
    stdfs::create_symlink(Source(), Path("link"));
    // Three spellings of one file, so comparing path strings would not be enough. Emptying the
    // output before noticing would destroy the source.
    for (const std::string& output : {Source(), Path("link"), Path("./digits")})
        EXPECT_EQ(CutRange(Request(1, 3, output)).outcome, CutOutcome::Failed) << output;
    EXPECT_EQ(ReadFile(Source()), "0123456789");
}

TEST_F(CutTest, FailuresLeaveWhatAByteByByteCopyWould)
{
    {
        // The source shrinks after the range was checked: every byte up to
        // its end.
        fs::FaultPlan shrinks;
        // The cut starts at offset 2 and gets four bytes, "2345", before reads run out. The
        // message names the requested end, byte 9, and the partial output stays.
        shrinks.readBudget = 4;
        ScopedFaults installed(shrinks);
        const CutResult result = CutRange(Request(3, 9, Path("out.bin")));
        EXPECT_EQ(result.outcome, CutOutcome::Failed);
        EXPECT_EQ(result.failure.Describe(), "cannot read " + QuotedName(Source()) + ": it ends before byte 9");
        EXPECT_EQ(ReadFile(Path("out.bin")), "2345");
    }
    // A source that cannot be opened is refused before the output is made.
    EXPECT_EQ(CutRange({Path("gone"), 1, 3, 3, Path("out2.bin")}).outcome, CutOutcome::Failed);
    EXPECT_FALSE(stdfs::exists(Path("out2.bin")));
    {
        PathFaults readOnlySource;
        readOnlySource.openPath = Source();
        readOnlySource.openError = EACCES;
        ScopedFaults installed(readOnlySource);
        // Replaces the partial output of the first block, so a source that fails to open can be
        // seen to leave existing bytes alone.
        WriteFile(Path("out.bin"), "old");
        EXPECT_EQ(CutRange(Request(1, 3, Path("out.bin"))).outcome, CutOutcome::Failed);
        EXPECT_EQ(ReadFile(Path("out.bin")), "old");
    }
    {
        PathFaults readOnlyOutput;
        readOnlyOutput.openPath = Path("out.bin");
        readOnlyOutput.openError = EACCES;
        ScopedFaults installed(readOnlyOutput);
        WriteFile(Path("out.bin"), "old");
        EXPECT_EQ(CutRange(Request(1, 3, Path("out.bin"))).outcome, CutOutcome::Failed);
        EXPECT_EQ(ReadFile(Path("out.bin")), "old");
    }
    {
        fs::FaultPlan diskFull;
        // Four of the ten bytes fit, and the output keeps them instead of being removed.
        diskFull.writeBudget = 4;
        ScopedFaults installed(diskFull);
        EXPECT_EQ(CutRange(Request(1, 10, Path("out.bin"))).outcome, CutOutcome::Failed);
        EXPECT_EQ(ReadFile(Path("out.bin")), "0123");
    }
}

TEST_F(CutTest, AFileAnotherZintaroWritesIsRefusedAsSourceAndAsOutput)
{
    WriteFile(Path("out.bin"), "another writer's");
    {
        ForeignLock source(Source());
        // The lock stops the cut but not the probe, which still reports the size.
        EXPECT_EQ(ProbeSource(Source()).size, 10u);
        const CutResult refused = CutRange(Request(2, 4, Path("free.bin")));
        EXPECT_EQ(refused.outcome, CutOutcome::Failed);
        EXPECT_EQ(refused.failure.Describe(), "cannot open " + QuotedName(Source()) + ": another program holds it locked");
        EXPECT_FALSE(stdfs::exists(Path("free.bin")));
    }
    // Another cut reading it does not stop this one.
    const int reader = ::open(Source().c_str(), O_RDONLY | O_CLOEXEC);
    // Shared locks can be held side by side, so this stands for a second reader. LOCK_NB makes a
    // conflict fail at once instead of hanging the test.
    ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(CutRange(Request(2, 4, Path("free.bin"))).outcome, CutOutcome::Done);
    ::close(reader);
    EXPECT_EQ(ReadFile(Path("free.bin")), "123");

    ForeignLock output(Path("out.bin"));
    const CutResult refused = CutRange(Request(2, 4, Path("out.bin")));
    EXPECT_EQ(refused.outcome, CutOutcome::Failed);
    EXPECT_EQ(refused.failure.Describe(), "cannot create " + QuotedName(Path("out.bin")) + ": another program is writing it");
    // Intact bytes show that the lock is checked before the output is emptied.
    EXPECT_EQ(ReadFile(Path("out.bin")), "another writer's");
}

TEST_F(CutTest, ProbeSourceReportsTheSizeOrTheNumberedError)
{
    EXPECT_EQ(ProbeSource(Source()).size, 10u);
    EXPECT_EQ(ProbeError(Path("missing")), "File not found");
    // A missing folder gives a different text from a missing file in a folder that exists.
    EXPECT_EQ(ProbeError(Path("no-folder/missing")), "Invalid filename");
    stdfs::create_directory(Path("folder"));
    EXPECT_EQ(ProbeError(Path("folder")), "File access denied");

    PathFaults readOnly;
    readOnly.openPath = Source();
    readOnly.openError = EACCES;
    {
        ScopedFaults installed(readOnly);
        EXPECT_EQ(ProbeError(Source()), "File access denied");
    }
    readOnly.openError = EMFILE;
    {
        ScopedFaults installed(readOnly);
        EXPECT_EQ(ProbeError(Source()), "Too many open files");
    }
    readOnly.openError = EIO;
    {
        ScopedFaults installed(readOnly);
        // EIO maps to a number that is not its errno value, while EBUSY below is reported under
        // its own errno.
        EXPECT_EQ(ProbeError(Source()), "I/O error 162");
    }
    readOnly.openError = EBUSY;
    {
        ScopedFaults installed(readOnly);
        EXPECT_EQ(ProbeError(Source()), "I/O error " + std::to_string(EBUSY));
    }

    // The true size of a file of 2 GiB and more.
    const int descriptor = ::open(Path("sparse").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    // Extending by ftruncate sets the size without writing the data. Cut to 32 bits, 5 GiB + 3
    // would read as 1 GiB + 3, so a narrowed size is caught.
    ASSERT_EQ(::ftruncate(descriptor, (std::int64_t{5} << 30) + 3), 0);
    ::close(descriptor);
    EXPECT_EQ(ProbeSource(Path("sparse")).size, (std::uint64_t{5} << 30) + 3);
}

TEST_F(CutTest, AReadOnlySourceIsCutForAnUnprivilegedUser)
{
    // Without the seam, as a user whom permissions stop (root is not stopped).
    ::chmod(folder_.c_str(), 0777);
    ::chmod(Source().c_str(), 0444);
    // Giving up root cannot be undone, so a child process does it and the test process keeps its
    // rights.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group changes first, because after setuid the process may no longer change it. A run
        // that is not root skips both calls.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        // The exit code tells the parent which step failed: 3 for the change of user, 1 for the
        // probe, 2 for the cut. _exit ends the child without running the exit handlers it
        // inherited from the test program.
        const ProbeResult probe = ProbeSource(Source());
        if (probe.failure || probe.size != 10)
            ::_exit(1);
        ::_exit(CutRange(Request(3, 5, Path("out.bin"))).outcome == CutOutcome::Done ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(Path("out.bin")), "234");
}

} // namespace
} // namespace zintaro::testing
