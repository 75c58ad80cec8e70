// The checked join as the bytes in its output decide it: parts that change
// while it runs, a file that appears at the output's name, links in place of
// parts, the output's permissions and the order that makes it durable.
#include "CheckedJoin.h"
#include "PartSet.h"
#include "Quoting.h"
#include "TestFiles.h"

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace zintaro::testing {
namespace {

constexpr std::size_t kPartSize = 200000;

// Records the calls that decide what survives a power cut, in their order.
struct RecordedCalls : fs::FaultPlan {
    std::vector<std::string> log;
    // Called before each open of a path (an input's, the output's).
    std::function<void(const std::string&)> beforeOpen;

    static std::string NameOf(const char* path) { return stdfs::path(path).filename().string(); }
    int Open(const std::string& path, bool) override
    {
        if (beforeOpen)
            beforeOpen(path);
        return 0;
    }
    int SyncFile(int descriptor) override
    {
        log.push_back("fsync");
        return FaultPlan::SyncFile(descriptor);
    }
    int Rename(const char* from, const char* to) override
    {
        log.push_back("rename " + NameOf(from) + " " + NameOf(to));
        return FaultPlan::Rename(from, to);
    }
    int RenameNoReplace(const char* from, const char* to) override
    {
        log.push_back("rename keeping " + NameOf(from) + " " + NameOf(to));
        return FaultPlan::RenameNoReplace(from, to);
    }
    int Link(const char* from, const char* to) override
    {
        log.push_back("link " + NameOf(from) + " " + NameOf(to));
        return FaultPlan::Link(from, to);
    }
    int Unlink(const char* path) override
    {
        log.push_back("unlink " + NameOf(path));
        return FaultPlan::Unlink(path);
    }
};

class JoinCheckedTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        for (int k = 1; k <= 3; ++k) {
            const std::string bytes = Bytes(kPartSize, 40 + k);
            parts_.push_back(Path("p" + std::to_string(k) + ".bin"));
            sums_.push_back(Sha256Of(bytes));
            WriteFile(parts_.back(), bytes);
            data_ += bytes;
        }
    }
    CheckedJoinResult Join(const std::string& output, const std::vector<Digest>& sums, const Digest& outputSum,
                           const CheckedJoinOptions& options = {}, const ProgressObserver& observer = {})
    {
        return JoinChecked({parts_, output}, sums, outputSum, observer, options);
    }
    static CheckedJoinOptions Strict() { return {false, false}; }

    std::vector<std::string> parts_;
    std::vector<Digest> sums_;
    std::string data_;
};

// The moment a check before the copy would have passed, a part changes: the
// output's own bytes are what fails, the output goes, and an older file at
// its name is left as it was.
TEST_F(JoinCheckedTest, APartThatChangesWhileTheJoinRunsIsCaughtInTheOutput)
{
    struct Row {
        const char* name;
        int atTransfer;     // buffered: a read, then a write, of at most 50,000 bytes each
        int part;           // 0-based
        std::string bytes;  // the part's bytes from then on
        bool partSums;      // else only the whole output's digest
        CheckedJoinOutcome outcome;
        int namedPart;      // -1: the output is named
    };
    const std::string other = Bytes(kPartSize, 99);
    const std::string longer = Bytes(kPartSize, 41) + "tail";
    const std::vector<Row> rows = {
        {"part 2 rewritten while part 1 is copied", 1, 1, other, true, CheckedJoinOutcome::InputMismatch, 1},
        {"part 2 rewritten midway through its own copy", 11, 1, other, true, CheckedJoinOutcome::InputMismatch, 1},
        {"part 3 shortened before its copy", 1, 2, Bytes(1000, 43), true, CheckedJoinOutcome::InputMismatch, 2},
        {"part 2 rewritten, only the output's digest", 1, 1, other, false, CheckedJoinOutcome::OutputMismatch, -1},
        // Grown after its size was taken: what was copied is still the part.
        {"part 1 grown during its copy", 2, 0, longer, true, CheckedJoinOutcome::Done, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before = ReadFile(parts_[row.part]);
        WriteFile(Path("out.bin"), "an older output");
        const std::vector<std::string> names = Names();
        fs::FaultPlan plan;
        plan.kernelCopy = false;
        plan.transferLimit = 50000;
        int transfers = 0;
        plan.beforeTransfer = [&] {
            if (++transfers == row.atTransfer)
                WriteFile(parts_[row.part], row.bytes);
        };
        CheckedJoinResult result;
        {
            ScopedFaults installed(plan);
            result = Join(Path("out.bin"), row.partSums ? sums_ : std::vector<Digest>{}, Sha256Of(data_));
        }
        EXPECT_GT(transfers, row.atTransfer);
        EXPECT_EQ(result.Outcome, row.outcome);
        EXPECT_EQ(Names(), names); // nothing beside the output
        if (row.outcome == CheckedJoinOutcome::Done) {
            EXPECT_EQ(ReadFile(Path("out.bin")), data_);
        } else {
            EXPECT_EQ(result.File, row.namedPart < 0 ? Path("out.bin") : parts_[row.namedPart]);
            EXPECT_EQ(ReadFile(Path("out.bin")), "an older output");
        }
        WriteFile(parts_[row.part], before);
    }
}

TEST_F(JoinCheckedTest, AFailedReadBackRemovesTheOutput)
{
    fs::FaultPlan plan;
    plan.positionedRead = [] { return EIO; };
    CheckedJoinResult result;
    {
        ScopedFaults installed(plan);
        result = Join(Path("out.bin"), sums_, {});
    }
    EXPECT_EQ(result.Outcome, CheckedJoinOutcome::Failed);
    EXPECT_EQ(result.Cause.Describe(), "cannot read " + QuotedName(Path("out.bin")) + ": Input/output error");
    EXPECT_EQ(Names(), (std::vector<std::string>{"p1.bin", "p2.bin", "p3.bin"}));
}

// Without leave to replace, a file that appears at the output's name while
// the join runs is kept byte for byte, whichever way the file system lets
// the name be taken; with nothing there the join takes it the same way.
// The joined file is on the disk before its name, and the name after.
TEST_F(JoinCheckedTest, AFileThatAppearsAtTheOutputsNameIsKeptWithoutLeaveToReplace)
{
    struct Row {
        const char* name;
        int noReplaceError;
        int linkError;
        std::vector<std::string> taking; // the calls that put the joined file at its name
    };
    const std::vector<Row> rows = {
        {"renameat2", 0, 0, {"rename keeping out.bin.tmp1 out.bin"}},
        {"no RENAME_NOREPLACE: a link", EINVAL, 0,
         {"rename keeping out.bin.tmp1 out.bin", "link out.bin.tmp1 out.bin", "unlink out.bin.tmp1"}},
        {"an old kernel: a link", ENOSYS, 0,
         {"rename keeping out.bin.tmp1 out.bin", "link out.bin.tmp1 out.bin", "unlink out.bin.tmp1"}},
        {"no links (vfat): a look, then rename", EINVAL, EPERM,
         {"rename keeping out.bin.tmp1 out.bin", "link out.bin.tmp1 out.bin", "rename out.bin.tmp1 out.bin"}},
        {"no links (network): a look, then rename", ENOSYS, EOPNOTSUPP,
         {"rename keeping out.bin.tmp1 out.bin", "link out.bin.tmp1 out.bin", "rename out.bin.tmp1 out.bin"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool appears : {true, false}) {
            SCOPED_TRACE(appears ? "a file appears" : "nothing there");
            RecordedCalls plan;
            plan.noReplaceRenameError = row.noReplaceError;
            plan.linkError = row.linkError;
            plan.beforeTransfer = [&] {
                if (appears && !stdfs::exists(Path("out.bin")))
                    WriteFile(Path("out.bin"), "someone else's");
            };
            CheckedJoinResult result;
            {
                ScopedFaults installed(plan);
                result = Join(Path("out.bin"), sums_, Sha256Of(data_), Strict());
            }
            EXPECT_EQ(Names(), (std::vector<std::string>{"out.bin", "p1.bin", "p2.bin", "p3.bin"}));
            if (appears) {
                EXPECT_EQ(result.Outcome, CheckedJoinOutcome::Failed);
                EXPECT_EQ(result.File, Path("out.bin"));
                EXPECT_EQ(result.Cause.Describe(), "cannot create " + QuotedName(Path("out.bin")) + ": File exists");
                EXPECT_EQ(ReadFile(Path("out.bin")), "someone else's");
            } else {
                EXPECT_EQ(result.Outcome, CheckedJoinOutcome::Done) << result.Cause.Describe();
                EXPECT_EQ(ReadFile(Path("out.bin")), data_);
                std::vector<std::string> expected = {"fsync"};
                expected.insert(expected.end(), row.taking.begin(), row.taking.end());
                expected.push_back("fsync");
                EXPECT_EQ(plan.log, expected);
            }
            stdfs::remove(Path("out.bin"));
        }
    }

    // With leave, the file found there loses its name to the joined one.
    WriteFile(Path("out.bin"), "someone else's");
    EXPECT_EQ(Join(Path("out.bin"), sums_, Sha256Of(data_)).Outcome, CheckedJoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("out.bin")), data_);
}

// A part that is a symbolic link, from the start or swapped for one just
// before the copy opens it, is never read when links are refused.
TEST_F(JoinCheckedTest, ALinkInPlaceOfAPartIsRefusedWhenLinksAreNot)
{
    const std::string second = ReadFile(parts_[1]);
    WriteFile(Path("elsewhere"), second);
    const auto swap = [&] {
        stdfs::remove(parts_[1]);
        stdfs::create_symlink("elsewhere", parts_[1]);
    };
    struct Row {
        const char* name;
        bool swapAtCopy; // else a link from the start
        bool followLinks;
    };
    const std::vector<Row> rows = {
        {"a link from the start", false, false},
        {"swapped between the look and the copy's open", true, false},
        {"a link from the start, links followed", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(parts_[1], second);
        if (!row.swapAtCopy)
            swap();
        RecordedCalls plan;
        int opens = 0;
        plan.beforeOpen = [&](const std::string& path) {
            if (path == parts_[1] && ++opens == 2 && row.swapAtCopy)
                swap();
        };
        CheckedJoinResult result;
        {
            ScopedFaults installed(plan);
            result = Join(Path("out.bin"), sums_, Sha256Of(data_), {row.followLinks, false});
        }
        if (row.followLinks) {
            EXPECT_EQ(result.Outcome, CheckedJoinOutcome::Done);
            EXPECT_EQ(ReadFile(Path("out.bin")), data_);
            stdfs::remove(Path("out.bin"));
            continue;
        }
        EXPECT_EQ(result.Outcome, CheckedJoinOutcome::InputUnreadable);
        EXPECT_EQ(result.File, parts_[1]);
        EXPECT_EQ(result.Cause.Describe(), "cannot open " + QuotedName(parts_[1]) + ": Too many levels of symbolic links");
        EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "p1.bin", "p2.bin", "p3.bin"}));
        EXPECT_TRUE(stdfs::is_symlink(parts_[1]));
        EXPECT_EQ(ReadFile(Path("elsewhere")), second);
    }
}

// As cp: the first input's permission bits, less the umask.
TEST_F(JoinCheckedTest, TheOutputTakesTheFirstInputsPermissions)
{
    struct Row {
        mode_t first, umask, expected;
    };
    const std::vector<Row> rows = {{0600, 022, 0600}, {0644, 022, 0644}, {0666, 022, 0644}, {0755, 077, 0700}};
    ASSERT_EQ(::chmod(parts_[1].c_str(), 0644), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first);
        ASSERT_EQ(::chmod(parts_[0].c_str(), row.first), 0);
        const mode_t previous = ::umask(row.umask);
        const CheckedJoinResult result = Join(Path("out.bin"), sums_, Sha256Of(data_));
        ::umask(previous);
        EXPECT_EQ(result.Outcome, CheckedJoinOutcome::Done);
        struct stat info {};
        ASSERT_EQ(::stat(Path("out.bin").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, row.expected);
        stdfs::remove(Path("out.bin"));
    }
}

// Progress runs over the bytes copied and then hashed back; a stop at any
// point of either leaves no output and nothing beside it.
TEST_F(JoinCheckedTest, ProgressCountsCopyAndCheckAndAStopLeavesNothing)
{
    const std::int64_t size = static_cast<std::int64_t>(data_.size());
    struct Row {
        const char* name;
        bool partSums, outputSum;
        std::int64_t total;
    };
    const std::vector<Row> rows = {
        {"parts and output", true, true, 3 * size},
        {"parts only", true, false, 2 * size},
        {"output only", false, true, 2 * size},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::int64_t last = -1;
        std::int64_t seenTotal = 0;
        const CheckedJoinResult done
            = Join(Path("out.bin"), row.partSums ? sums_ : std::vector<Digest>{}, row.outputSum ? Sha256Of(data_) : "",
                   {}, [&](std::int64_t at, std::int64_t total) {
                       EXPECT_GE(at, last);
                       last = at;
                       seenTotal = total;
                       return true;
                   });
        EXPECT_EQ(done.Outcome, CheckedJoinOutcome::Done);
        EXPECT_EQ(seenTotal, row.total);
        EXPECT_EQ(last, row.total);
        stdfs::remove(Path("out.bin"));

        for (const std::int64_t stopAt : {std::int64_t{0}, size / 2, size + 1}) {
            SCOPED_TRACE(stopAt);
            WriteFile(Path("out.bin"), "kept");
            const CheckedJoinResult stopped
                = Join(Path("out.bin"), row.partSums ? sums_ : std::vector<Digest>{},
                       row.outputSum ? Sha256Of(data_) : "", {},
                       [&](std::int64_t at, std::int64_t) { return at < stopAt; });
            EXPECT_EQ(stopped.Outcome, CheckedJoinOutcome::Stopped);
            EXPECT_EQ(ReadFile(Path("out.bin")), "kept");
            EXPECT_EQ(Names(), (std::vector<std::string>{"out.bin", "p1.bin", "p2.bin", "p3.bin"}));
        }
        stdfs::remove(Path("out.bin"));
    }
}

// Told in phases, each counts its own bytes: the inputs' while joining, the
// joined file's while checking, however many readings the check makes of it.
// A stop while checking leaves nothing.
TEST_F(JoinCheckedTest, InPhasesProgressCountsEachPhasesOwnBytes)
{
    const std::int64_t size = static_cast<std::int64_t>(data_.size());
    struct Row {
        const char* name;
        bool partSums, outputSum;
    };
    for (const Row& row : {Row{"parts and output", true, true}, Row{"parts only", true, false},
                           Row{"output only", false, true}}) {
        SCOPED_TRACE(row.name);
        struct Seen {
            std::int64_t last = -1, total = 0;
        };
        // The phases told, and each one's count; stopping: asks to stop once
        // the check has begun.
        struct PhasesSeen final : CheckedJoinSink {
            std::vector<CheckedJoinPhase> phases;
            std::vector<Seen> seen;
            bool stopping = false;
            void PhaseBegins(CheckedJoinPhase phase) override
            {
                phases.push_back(phase);
                seen.emplace_back();
            }
            bool Progress(std::int64_t at, std::int64_t total) override
            {
                if (stopping)
                    return phases.size() < 2;
                EXPECT_FALSE(seen.empty());
                if (seen.empty())
                    return true;
                EXPECT_GE(at, seen.back().last);
                seen.back().last = at;
                seen.back().total = total;
                return true;
            }
        };
        const std::vector<Digest> sums = row.partSums ? sums_ : std::vector<Digest>{};
        const Digest outputSum = row.outputSum ? Sha256Of(data_) : "";
        PhasesSeen told;
        EXPECT_EQ(JoinChecked({parts_, Path("out.bin")}, sums, outputSum, told).Outcome, CheckedJoinOutcome::Done);
        EXPECT_EQ(told.phases, (std::vector<CheckedJoinPhase>{CheckedJoinPhase::Joining, CheckedJoinPhase::Checking}));
        for (const Seen& phase : told.seen) {
            EXPECT_EQ(phase.total, size);
            EXPECT_EQ(phase.last, size);
        }
        EXPECT_EQ(ReadFile(Path("out.bin")), data_);
        stdfs::remove(Path("out.bin"));

        PhasesSeen stopper;
        stopper.stopping = true;
        const CheckedJoinResult stopped = JoinChecked({parts_, Path("out.bin")}, sums, outputSum, stopper);
        EXPECT_EQ(stopped.Outcome, CheckedJoinOutcome::Stopped);
        EXPECT_EQ(Names(), (std::vector<std::string>{"p1.bin", "p2.bin", "p3.bin"}));
    }
}

} // namespace
} // namespace zintaro::testing
