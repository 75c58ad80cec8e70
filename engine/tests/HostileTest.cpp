// The engines against hostile states of the file system: names that are
// links, inputs that are no regular files, outputs another program writes,
// sources that change during a split, read-only media. One table per
// operation; each row checks the result, the message and the disk after it.
#include "CheckedJoin.h"
#include "Checksums.h"
#include "Cut.h"
#include "Join.h"
#include "PartSet.h"
#include "Quoting.h"
#include "Split.h"
#include "TestFiles.h"

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zintaro::testing {
namespace {

// Puts splits, cuts and joins up against awkward states of a temporary folder and compares the
// outcome, the failure's text and the files left behind. The tables run their rows in one shared
// folder, so a row starts with Prepare, which clears what the last one left, writes f.bin and
// victim.bin afresh and then adds the row's own state. victim.bin is the file that links point at;
// its text must survive. The tests outside the tables start from the same two files, and a derived
// fixture adds a read-only view of a folder for reading from such media.
class HostileTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        // The base goes first, because Reset already works through Path and Names.
        TempFolderTest::SetUp();
        Reset();
    }
    // The same 300000 bytes must come back at each call: the tests write them once and build them
    // again for comparison. Split in two they give parts of 150000 bytes.
    static std::string Source() { return Bytes(300000, 21); }
    // Puts back what the rows expect at the start.
    void Reset()
    {
        // remove_all also takes folders with contents, and it removes a link itself, not what the
        // link leads to, so the order of the names does not matter.
        for (const std::string& name : Names())
            stdfs::remove_all(Path(name));
        // Both files are created anew after the clearing, so a hard link made by an earlier row no
        // longer shares their contents.
        WriteFile(Path("f.bin"), Source());
        WriteFile(Path("victim.bin"), "not to be touched");
    }
    // symlink_status looks at the name itself. A plain is_regular_file(path) would follow a link
    // and answer true for a link to a regular file.
    static bool IsRegularNotLink(const std::string& path) { return stdfs::is_regular_file(stdfs::symlink_status(path)); }
    // A failed ASSERT leaves just this helper; the row that called it goes on, with the failure
    // recorded.
    void MakeFifo(const std::string& name) { ASSERT_EQ(::mkfifo(Path(name).c_str(), 0644), 0); }
    // A row's file: f.bin when empty, an absolute path as it is, else a name
    // in the test's folder.
    std::string Resolve(const std::string& name) const
    {
        // The empty name is tested first because front() on an empty string is undefined. So ""
        // gives f.bin in the folder, "/dev/null" stays as it is and "p.bin" becomes a path in the
        // folder.
        return name.empty() ? Path("f.bin") : name.front() == '/' ? name : Path(name);
    }
    // A row's start: the folder as the rows expect it, then the row's own
    // state; the row's file, resolved.
    std::string Prepare(const std::function<void()>& setUp, const std::string& name)
    {
        // The reset must come before the row's set-up: a hard link needs its target to exist, and
        // a reset afterwards would wipe out the row's state.
        Reset();
        // Rows without a set-up hold an empty function, and calling one of those throws
        // std::bad_function_call.
        if (setUp)
            setUp();
        return Resolve(name);
    }
    // The split every row asks for: two parts, the source deleted after.
    static SplitRequest TwoPartsThenDelete(const std::string& sourcePath)
    {
        SplitRequest request;
        request.SourcePath = sourcePath;
        request.PartCount = 2;
        // Asking for the deletion is what makes the source's fate worth checking: a row can tell a
        // source deleted after success from one kept after a failure or a change.
        request.DeleteSource = true;
        return request;
    }
    // "@" in a message stands for the test's folder.
    std::string Expand(std::string text) const
    {
        // The text is a copy, so the row keeps its "@". '@/f2.bin' turns into the full path of
        // f2.bin, between the same quotes.
        for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, folder_.string());
        return text;
    }
};

// Observers that change the source at the first transfer, as an editor that
// saves by rename or a program that appends would.
ProgressObserver OnFirstTransfer(std::function<void()> change)
{
    // The flag lives on the heap because a std::function may be copied; all copies share it, so
    // the change happens once however the observer is passed on.
    auto done = std::make_shared<bool>(false);
    return [change, done](std::int64_t, std::int64_t) {
        if (!*done)
            change();
        *done = true;
        // True tells the operation to go on; these rows want the split to finish in spite of the
        // change.
        return true;
    };
}

TEST_F(HostileTest, Split)
{
    // An empty change means that the split runs without an observer and that f.bin's contents can
    // be compared afterwards. partsJoinToSource refers to the bytes f.bin had before the split,
    // not to what a change made of it.
    struct Row {
        const char* what;
        std::function<void()> setUp;
        std::string source;       // "" for f.bin
        std::function<void()> change; // at the first transfer
        SplitOutcome outcome;
        SourceFate fate;
        std::string message;      // Describe() of the failure; "" when none
        std::vector<std::string> names; // the folder afterwards
        bool partsJoinToSource;
    };
    const auto link = [this](const char* target, const char* name) {
        // The two names are captured by value, since the closure outlives the call that makes it.
        // A symbolic link needs no existing target, which is how the dangling row gets its link to
        // "nowhere".
        return [=, this] { stdfs::create_symlink(Path(target), Path(name)); };
    };
    const auto hard = [this](const char* target, const char* name) {
        // Unlike a symbolic link, a hard link looks like a regular file in its own right; it is
        // the same file under a second name, so its type gives nothing away.
        return [=, this] { stdfs::create_hard_link(Path(target), Path(name)); };
    };
    // The folder after a successful split: f.bin is gone because its deletion was asked for. The
    // lists are in sorted order, with "f.bin" before "f1.bin".
    const std::vector<std::string> done{"f1.bin", "f2.bin", "victim.bin"};
    const std::vector<std::string> untouched{"f.bin", "victim.bin"};
    // A part's name that leads to some other file is replaced by a new regular file, while one
    // that leads to the source is refused. That refusal comes before any part is made: with part
    // 2's name a link to the source, no f1.bin appears. A folder at part 2's name is met later, so
    // there f1.bin stays behind.
    const Row rows[] = {
        {"part 2's name a link to part 1", link("f1.bin", "f2.bin"), "", {}, SplitOutcome::Done, SourceFate::Deleted,
         "", done, true},
        {"part 1's name a link to another file", link("victim.bin", "f1.bin"), "", {}, SplitOutcome::Done,
         SourceFate::Deleted, "", done, true},
        {"part 1's name a hard link of another file", hard("victim.bin", "f1.bin"), "", {}, SplitOutcome::Done,
         SourceFate::Deleted, "", done, true},
        {"part 1's name a dangling link", link("nowhere", "f1.bin"), "", {}, SplitOutcome::Done, SourceFate::Deleted,
         "", done, true},
        {"part 2's name a link to the source", link("f.bin", "f2.bin"), "", {}, SplitOutcome::Failed,
         SourceFate::Kept, "cannot create '@/f2.bin': leads to the file being split ('@/f.bin')",
         {"f.bin", "f2.bin", "victim.bin"}, false},
        {"part 1's name a hard link of the source", hard("f.bin", "f1.bin"), "", {}, SplitOutcome::Failed,
         SourceFate::Kept, "cannot create '@/f1.bin': leads to the file being split ('@/f.bin')",
         {"f.bin", "f1.bin", "victim.bin"}, false},
        {"part 1's name a FIFO", [this] { MakeFifo("f1.bin"); }, "", {}, SplitOutcome::Failed, SourceFate::Kept,
         "cannot create '@/f1.bin': is a FIFO, not a regular file", {"f.bin", "f1.bin", "victim.bin"}, false},
        {"part 2's name a folder", [this] { stdfs::create_directory(Path("f2.bin")); }, "", {}, SplitOutcome::Failed,
         SourceFate::Kept, "cannot create '@/f2.bin': Is a directory", {"f.bin", "f1.bin", "f2.bin", "victim.bin"},
         false},
        {"the source a FIFO", [this] { MakeFifo("p.bin"); }, "p.bin", {}, SplitOutcome::Failed, SourceFate::Kept,
         "cannot use '@/p.bin': is a FIFO, not a regular file", {"f.bin", "p.bin", "victim.bin"}, false},
        {"the source a folder", [this] { stdfs::create_directory(Path("d.bin")); }, "d.bin", {}, SplitOutcome::Failed,
         SourceFate::Kept, "cannot use '@/d.bin': Is a directory", {"d.bin", "f.bin", "victim.bin"}, false},
        {"the source a device", {}, "/dev/null", {}, SplitOutcome::Failed, SourceFate::Kept,
         "cannot use '/dev/null': is a device, not a regular file", untouched, false},
        {"the source a file of the kernel", {}, "/proc/self/status", {}, SplitOutcome::Failed, SourceFate::Kept,
         "cannot use '/proc/self/status': is a file of the kernel (/proc, /sys), not a regular file", untouched, false},
        {"bytes appended during the split", {}, "",
         [this] {
             // Appending keeps the same file and adds four bytes past offset 300000. The parts
             // still join to the old contents, but deleting the source would lose the new bytes,
             // hence Changed and not Deleted.
             const int descriptor = ::open(Path("f.bin").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             ASSERT_EQ(::write(descriptor, "more", 4), 4);
             ::close(descriptor);
         },
         SplitOutcome::Done, SourceFate::Changed, "", {"f.bin", "f1.bin", "f2.bin", "victim.bin"}, true},
        {"saved by rename during the split", {}, "",
         [this] {
             // The rename puts a different file under the name while the old one lives on for
             // whoever has it open. The parts are therefore whole, and f.bin must stay because it
             // is now the editor's file.
             WriteFile(Path("new.bin"), "the editor's new file");
             stdfs::rename(Path("new.bin"), Path("f.bin"));
         },
         SplitOutcome::Done, SourceFate::Changed, "", {"f.bin", "f1.bin", "f2.bin", "victim.bin"}, true},
        // Timestamps tick coarsely: a file written a moment before the split
        // could keep its time when rewritten; this one was written long ago.
        {"rewritten in place during the split",
         [this] {
             stdfs::last_write_time(Path("f.bin"), stdfs::file_time_type::clock::now() - std::chrono::hours(24));
         },
         "",
         [this] {
             // Opened without O_TRUNC, so the length stays 300000 and the file stays the same one;
             // its times are what gives the rewriting away. Offset 200000 lies in part 2, 50000
             // bytes in, and that part may hold old or new bytes, so the row does not compare the
             // joined parts.
             const int descriptor = ::open(Path("f.bin").c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_EQ(::pwrite(descriptor, "XY", 2, 200000), 2);
             ::close(descriptor);
         },
         SplitOutcome::Done, SourceFate::Changed, "", {"f.bin", "f1.bin", "f2.bin", "victim.bin"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string sourcePath = Prepare(row.setUp, row.source);
        const SplitRequest request = TwoPartsThenDelete(sourcePath);
        const SplitResult result = row.change ? SplitFile(request, OnFirstTransfer(row.change)) : SplitFile(request);

        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_EQ(result.source, row.fate);
        // Success must come with no failure set. An unexpected failure shows here as its text
        // against "", a missing one as "" against the row's message.
        EXPECT_EQ(result.failure ? result.failure.Describe() : "", Expand(row.message));
        // Comparing the whole folder also catches files that should not be there, such as a part
        // begun after a refusal or a temporary file left over.
        EXPECT_EQ(Names(), row.names);
        // Opening a part's name for writing through a link, symbolic or hard, would have changed
        // this file.
        EXPECT_EQ(ReadFile(Path("victim.bin")), "not to be touched");
        if (row.partsJoinToSource) {
            // Checked apart from the contents: reading through a link left at a part's name could
            // give the right bytes too.
            EXPECT_TRUE(IsRegularNotLink(Path("f1.bin")) && IsRegularNotLink(Path("f2.bin")));
            EXPECT_EQ(ReadFile(Path("f1.bin")) + ReadFile(Path("f2.bin")), Source());
        }
        // Rows with a change alter f.bin on purpose and are left out. In the others a source that
        // is kept must be kept whole, also when the row split another file.
        if (row.fate != SourceFate::Deleted && stdfs::is_regular_file(Path("f.bin")) && !row.change) {
            EXPECT_EQ(ReadFile(Path("f.bin")), Source());
        }
    }
}

TEST_F(HostileTest, SplitPartLockedByAnotherWriter)
{
    WriteFile(Path("f2.bin"), "another writer's");
    // The lock lasts until the end of the test, so the split meets it when it comes to part 2, and
    // the checks below run while it is still held.
    ForeignLock lock(Path("f2.bin"));
    const SplitResult result = SplitFile(TwoPartsThenDelete(Path("f.bin")));
    EXPECT_EQ(result.outcome, SplitOutcome::Failed);
    EXPECT_EQ(result.failure.Describe(), "cannot create " + QuotedName(Path("f2.bin")) + ": another program is writing it");
    // Part 1 was finished before part 2 was refused; it counts as completed and stays on the disk
    // with its 150000 bytes.
    EXPECT_EQ(result.partsCompleted, 1);
    EXPECT_EQ(ReadFile(Path("f2.bin")), "another writer's"); // never emptied
    EXPECT_EQ(ReadFile(Path("f1.bin")), Source().substr(0, 150000));
    EXPECT_EQ(ReadFile(Path("f.bin")), Source());
}

TEST_F(HostileTest, CutAndJoin)
{
    // One table serves both operations, since they treat an output's name alike. A join reads
    // f.bin first and the row's input second, so an empty input joins f.bin to itself.
    struct Row {
        const char* what;
        std::function<void()> setUp;
        const char* operation; // "cut" or "join"
        std::string input;     // the cut's source or the join's second input; "" for f.bin
        std::string output;
        bool done;
        std::string message;  // Describe() of the failure
        bool outputIsNew;     // a regular file holding the result; else out.bin is as before
    };
    const auto link = [this](const char* target, const char* name) {
        return [=, this] { stdfs::create_symlink(Path(target), Path(name)); };
    };
    // Rows with a bad input put an older output in place first, to show that the refusal comes
    // before the output is touched.
    const auto old = [this] { WriteFile(Path("out.bin"), "old output"); };
    // The outcomes follow the split's: a link to another file gives way to a new file, an output
    // that leads to an input is refused, and so is anything that is no regular file. The wording
    // differs, as a cut has one source and a join names the input concerned.
    const Row rows[] = {
        {"cut: output a link to another file", link("victim.bin", "out.bin"), "cut", "", "out.bin", true, "", true},
        {"join: output a link to another file", link("victim.bin", "out.bin"), "join", "", "out.bin", true, "", true},
        {"cut: output a hard link of another file",
         [this] { stdfs::create_hard_link(Path("victim.bin"), Path("out.bin")); }, "cut", "", "out.bin", true, "",
         true},
        {"cut: output a link to the source", link("f.bin", "out.bin"), "cut", "", "out.bin", false,
         "cannot create '@/out.bin': is the source file", false},
        {"join: output a link to an input", link("f.bin", "out.bin"), "join", "", "out.bin", false,
         "cannot create '@/out.bin': is one of the inputs ('@/f.bin')", false},
        {"cut: output a FIFO", [this] { MakeFifo("out.bin"); }, "cut", "", "out.bin", false,
         "cannot create '@/out.bin': is a FIFO, not a regular file", false},
        {"cut: source a FIFO", [this, old] { old(); MakeFifo("p.bin"); }, "cut", "p.bin", "out.bin", false,
         "cannot use '@/p.bin': is a FIFO, not a regular file", false},
        {"join: input a FIFO", [this, old] { old(); MakeFifo("p.bin"); }, "join", "p.bin", "out.bin", false,
         "cannot use '@/p.bin': is a FIFO, not a regular file", false},
        {"join: input a file of the kernel", old, "join", "/proc/self/status", "out.bin", false,
         "cannot use '/proc/self/status': is a file of the kernel (/proc, /sys), not a regular file", false},
        {"cut: source a device", old, "cut", "/dev/zero", "out.bin", false,
         "cannot use '/dev/zero': is a device, not a regular file", false},
        {"join: input a folder", [this, old] { old(); stdfs::create_directory(Path("d")); }, "join", "d", "out.bin", false,
         "cannot use '@/d': Is a directory", false},
        {"join: input missing", old, "join", "gone", "out.bin", false,
         "cannot open '@/gone': No such file or directory", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string input = Prepare(row.setUp, row.input);
        Failure failure;
        std::string expected;
        if (std::string(row.operation) == "cut") {
            // Positions count from 1 and include both ends: 1 to 300000 is 300000 bytes, the whole
            // file, so a cut that succeeds must equal Source().
            const CutResult result = CutRange({input, 1, 300000, 300000, Path(row.output)});
            EXPECT_EQ(result.outcome, row.done ? CutOutcome::Done : CutOutcome::Failed);
            failure = result.failure;
            expected = Source();
        } else {
            // The good input stands first, so a bad second one has to be found before anything
            // reaches the output.
            const JoinResult result = JoinFiles({{Path("f.bin"), input}, Path(row.output)});
            EXPECT_EQ(result.outcome, row.done ? JoinOutcome::Done : JoinOutcome::Failed);
            failure = result.failure;
            expected = Source() + Source();
        }
        EXPECT_EQ(failure ? failure.Describe() : "", Expand(row.message));
        EXPECT_EQ(ReadFile(Path("victim.bin")), "not to be touched");
        // This also covers the rows whose output is a link to f.bin: emptying the output would
        // have emptied the input.
        EXPECT_EQ(ReadFile(Path("f.bin")), Source());
        // After a refusal the contents are compared just where out.bin is itself a regular file. A
        // link left in place is covered by the check of f.bin, and reading a FIFO without a writer
        // would hang.
        if (row.outputIsNew) {
            EXPECT_TRUE(IsRegularNotLink(Path(row.output)));
            EXPECT_EQ(ReadFile(Path(row.output)), expected);
        } else if (IsRegularNotLink(Path(row.output))) {
            EXPECT_EQ(ReadFile(Path(row.output)), "old output");
        }
    }
}

TEST_F(HostileTest, AnOutputAnotherWriterHoldsIsNeverEmptied)
{
    WriteFile(Path("out.bin"), "another writer's");
    ForeignLock lock(Path("out.bin"));
    // Cut and join must refuse in the same words, so one text serves for both.
    const std::string refusal = "cannot create " + QuotedName(Path("out.bin")) + ": another program is writing it";
    const CutResult cut = CutRange({Path("f.bin"), 1, 10, 10, Path("out.bin")});
    EXPECT_EQ(cut.outcome, CutOutcome::Failed);
    EXPECT_EQ(cut.failure.Describe(), refusal);
    const JoinResult join = JoinFiles({{Path("f.bin")}, Path("out.bin")});
    EXPECT_EQ(join.outcome, JoinOutcome::Failed);
    EXPECT_EQ(join.failure.Describe(), refusal);
    EXPECT_EQ(ReadFile(Path("out.bin")), "another writer's");
}

TEST_F(HostileTest, ASizeLimitIsAWriteFailureThatKeepsTheSource)
{
    fs::FaultPlan limit; // as under ulimit -f with SIGXFSZ ignored
    // 100000 is less than part 1's 150000 bytes, so the writing fails in the middle of part 1 and
    // part 2 is not reached.
    limit.writeBudget = 100000;
    limit.writeError = EFBIG;
    ScopedFaults installed(limit);
    const SplitResult result = SplitFile(TwoPartsThenDelete(Path("f.bin")));
    EXPECT_EQ(result.outcome, SplitOutcome::Failed);
    EXPECT_EQ(result.failure.Describe(), "cannot write " + QuotedName(Path("f1.bin")) + ": File too large");
    // Message() is the short general wording; Describe() above names the file and the system's
    // reason.
    EXPECT_EQ(result.Message(), "Stream write error");
    EXPECT_EQ(ReadFile(Path("f1.bin")), Source().substr(0, 100000)); // as far as it was copied
    // The deletion was asked for, but a split that failed must leave the source whole.
    EXPECT_EQ(ReadFile(Path("f.bin")), Source());
}

// Parts kept on read-only media (a CD, a read-only mount): every file that is
// only read opens read only. Proved as root through a read-only bind mount.
class ReadOnlyMediaTest : public HostileTest {
protected:
    void SetUp() override
    {
        HostileTest::SetUp();
        // The skip returns from SetUp and the test's body does not run, but TearDown still does,
        // with no mount made.
        if (::geteuid() != 0)
            GTEST_SKIP() << "a read-only bind mount needs root; the tests run as root";
        stdfs::create_directory(Path("media"));
        // The file is written through the writable folder before the view exists; through the view
        // it could not be written.
        WriteFile(Path("media/f.bin"), Source());
        mount_ = TestMount::ReadOnlyView(Path("media"), Path("ro"));
        ASSERT_TRUE(mount_->Mounted());
    }
    void TearDown() override
    {
        // The mount goes before the base tears down, because it sits inside the test's folder.
        // After a skip the pointer is null and reset() does nothing.
        mount_.reset();
        HostileTest::TearDown();
    }
    std::unique_ptr<TestMount> mount_;
};

TEST_F(ReadOnlyMediaTest, ACutAndAJoinReadFromIt)
{
    const std::string source = Path("ro/f.bin");
    ASSERT_EQ(::access(source.c_str(), W_OK), -1); // the mount refuses writing, even to root
    const ProbeResult probe = ProbeSource(source);
    EXPECT_FALSE(probe.failure) << probe.failure.Describe();
    EXPECT_EQ(probe.size, 300000u);
    // Positions 11 to 20, both included, are 10 bytes and start at offset 10, hence substr(10,
    // 10).
    EXPECT_EQ(CutRange({source, 11, 20, 10, Path("piece.bin")}).outcome, CutOutcome::Done);
    EXPECT_EQ(ReadFile(Path("piece.bin")), Source().substr(10, 10));
    // One file may be given twice as an input; the result is its contents twice over, 600000
    // bytes.
    EXPECT_EQ(JoinFiles({{source, source}, Path("twice.bin")}).outcome, JoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("twice.bin")), Source() + Source());

    // A split there cannot put its parts beside the source, and says why.
    SplitRequest request;
    request.SourcePath = source;
    request.DeleteSource = true;
    const SplitResult split = SplitFile(request);
    EXPECT_EQ(split.outcome, SplitOutcome::Failed);
    EXPECT_EQ(split.failure.Describe(), "cannot create " + QuotedName(Path("ro/f1.bin")) + ": Read-only file system");
    EXPECT_EQ(ReadFile(source), Source());
}

// A set with its list, found, checked and joined from read-only media.
TEST_F(ReadOnlyMediaTest, ASetWithItsListIsCheckedAndJoinedFromIt)
{
    SplitRequest request;
    request.SourcePath = Path("media/f.bin");
    request.PartCount = 3;
    // The split writes the parts and the list through the writable folder; the same files then
    // appear in the read-only view.
    ASSERT_EQ(SplitWithChecksums(request).outcome, SplitOutcome::Done);
    PartSet set;
    ASSERT_EQ(FindPartSet(Path("ro/f1.bin"), set), SetSearch::Found);
    EXPECT_EQ(set.ListPath, Path("ro/f.bin.sha256"));
    // The output goes to the test's own folder, as the view could not take it.
    const CheckedJoinResult joined = JoinChecked({set.Parts, Path("f.bin")}, set.PartSums, set.SourceSum);
    EXPECT_EQ(joined.Outcome, CheckedJoinOutcome::Done) << joined.Cause.Describe();
    EXPECT_EQ(ReadFile(Path("f.bin")), Source());
    // Finding, checking and joining must leave nothing new beside the parts.
    EXPECT_EQ(FolderNames(Path("ro")),
              (std::vector<std::string>{"f.bin", "f.bin.sha256", "f1.bin", "f2.bin", "f3.bin"}));
}

} // namespace
} // namespace zintaro::testing
