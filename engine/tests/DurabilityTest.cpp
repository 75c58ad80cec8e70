// The only copy is never lost: what a split that deletes its source puts on
// the disk, and in which order, before and after the source goes; and that
// the source is kept when it is not the file that was split.
#include "Checksums.h"
#include "Cut.h"
#include "FaultPlan.h"
#include "FileLayer.h"
#include "Join.h"
#include "PartSet.h"
#include "Quoting.h"
#include "Recovery.h"
#include "Split.h"
#include "TestFiles.h"

#include <cerrno>
#include <functional>
#include <mutex>
#include <regex>
#include <unordered_map>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zintaro::testing {
namespace {

// Records, in their order, the calls that decide what a power cut leaves:
// "fsync NAME" (the file or folder the descriptor was opened for) and
// "unlink NAME", names relative to the test's folder, "@" for the folder
// itself. The hashing threads open files too: the descriptor map is shared.
class Recorder : public fs::FaultPlan {
public:
    explicit Recorder(std::string folder) : folder_(std::move(folder)) {}

    std::vector<std::string> events;
    // The folder's names at each fsync of the folder: what a rename before it put there.
    std::vector<std::vector<std::string>> namesAtFolderSync;
    int failingSync = 0; // the fsync, counted from 1, that fails with EIO; 0: none
    bool renames = false; // renames are events too
    bool fat = false;     // every file system says it is FAT (vfat, msdos)

    int OpenPath(const char* path, int flags, mode_t mode) override
    {
        const int descriptor = FaultPlan::OpenPath(path, flags, mode);
        if (descriptor >= 0) {
            const std::lock_guard lock(mutex_);
            opened_[descriptor] = Name(path);
        }
        return descriptor;
    }
    int OpenIn(int folder, const char* name, int flags, mode_t mode) override
    {
        const int descriptor = FaultPlan::OpenIn(folder, name, flags, mode);
        if (descriptor >= 0) {
            const std::string path = PathIn(folder, name);
            const std::lock_guard lock(mutex_);
            opened_[descriptor] = Name(path);
        }
        return descriptor;
    }
    int SyncFile(int descriptor) override
    {
        std::string name;
        {
            const std::lock_guard lock(mutex_);
            name = opened_[descriptor];
        }
        events.push_back("fsync " + name);
        if (name == "@")
            namesAtFolderSync.push_back(FolderNames(folder_));
        if (++syncs_ == failingSync) {
            errno = EIO;
            return -1;
        }
        return FaultPlan::SyncFile(descriptor);
    }
    int Unlink(const char* path) override
    {
        events.push_back("unlink " + Name(path));
        return FaultPlan::Unlink(path);
    }
    int Rename(const char* from, const char* to) override
    {
        if (renames)
            events.push_back("rename " + Name(from) + " " + Name(to));
        return FaultPlan::Rename(from, to);
    }
    int RenameNoReplace(const char* from, const char* to) override
    {
        if (renames)
            events.push_back("rename keeping " + Name(from) + " " + Name(to));
        return FaultPlan::RenameNoReplace(from, to);
    }
    int StatFileSystem(int descriptor, struct statfs* info) override
    {
        const int result = FaultPlan::StatFileSystem(descriptor, info);
        if (result == 0 && fat)
            info->f_type = MSDOS_SUPER_MAGIC;
        return result;
    }

private:
    std::string Name(const std::string& path) const
    {
        if (path == folder_ || path == ".") // the tests run in their folder
            return "@";
        return path.rfind(folder_ + "/", 0) == 0 ? path.substr(folder_.size() + 1) : path;
    }

    std::string folder_;
    std::mutex mutex_;
    std::unordered_map<int, std::string> opened_;
    int syncs_ = 0;
};

class DurabilityTest : public TempFolderTest {
protected:
    void TearDown() override
    {
        fs::SetFaultPlan(nullptr);
        TempFolderTest::TearDown();
    }
    std::string Source() const { return Path("source.bin"); }
    SplitRequest Split(std::int32_t parts, bool deleteSource) const
    {
        SplitRequest request;
        request.SourcePath = Source();
        request.PartCount = parts;
        request.DeleteSource = deleteSource;
        return request;
    }
};

TEST_F(DurabilityTest, EverythingIsOnTheDiskBeforeTheSourceGoesAndNothingIsSyncedOtherwise)
{
    struct Row {
        const char* what;
        std::function<void()> run;
        std::vector<std::string> events;
        std::vector<std::string> namesAfter;
    };
    const std::vector<std::string> parts = {"source1.bin", "source2.bin", "source3.bin"};
    const auto with = [](std::vector<std::string> names, std::initializer_list<std::string> more) {
        names.insert(names.end(), more);
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<Row> rows = {
        {"a plain split",
         [this] { EXPECT_EQ(SplitFile(Split(3, false)).source, SourceFate::Kept); },
         {},
         with(parts, {"source.bin"})},
        {"a split that deletes its source",
         [this] { EXPECT_EQ(SplitFile(Split(3, true)).source, SourceFate::Deleted); },
         {"fsync source1.bin", "fsync source2.bin", "fsync source3.bin", "fsync @", "unlink source.bin", "fsync @"},
         parts},
        {"a split with checksums that keeps its source",
         [this] { EXPECT_EQ(SplitWithChecksums(Split(3, false)).source, SourceFate::Kept); },
         {"fsync source.bin.sha256.tmp1", "fsync @"},
         with(parts, {"source.bin", "source.bin.sha256"})},
        {"a split with checksums that deletes its source",
         [this] { EXPECT_EQ(SplitWithChecksums(Split(3, true)).source, SourceFate::Deleted); },
         {"fsync source1.bin", "fsync source2.bin", "fsync source3.bin", "fsync @", "fsync source.bin.sha256.tmp1",
          "fsync @", "unlink source.bin", "fsync @"},
         with(parts, {"source.bin.sha256"})},
        {"a split with recovery parts that keeps its source",
         [this] { EXPECT_EQ(SplitWithChecksums(Split(3, false), {}, {1, true}).source, SourceFate::Kept); },
         {"fsync source.bin.sha256.tmp1", "fsync @"},
         with(parts, {"source.bin", "source.bin.rec1", "source.bin.sha256"})},
        {"a split with recovery parts that deletes its source",
         [this] { EXPECT_EQ(SplitWithChecksums(Split(3, true), {}, {2, true}).source, SourceFate::Deleted); },
         {"fsync source1.bin", "fsync source2.bin", "fsync source3.bin", "fsync @", "fsync source.bin.rec1",
          "fsync source.bin.rec2", "fsync source.bin.sha256.tmp1", "fsync @", "unlink source.bin", "fsync @"},
         with(parts, {"source.bin.rec1", "source.bin.rec2", "source.bin.sha256"})},
        {"recovery parts without a list, the source deleted",
         [this] { EXPECT_EQ(SplitWithChecksums(Split(3, true), {}, {1, false}).source, SourceFate::Deleted); },
         {"fsync source1.bin", "fsync source2.bin", "fsync source3.bin", "fsync @", "fsync source.bin.rec1",
          "fsync @", "unlink source.bin", "fsync @"},
         with(parts, {"source.bin.rec1"})},
        {"a last step runs once the parts are durable, before the source goes",
         [this] {
             SplitRequest request = Split(3, true);
             request.LastStep = [this] {
                 EXPECT_EQ(fs::StateAt(Source()).Error(), 0); // still there
                 (void)fs::DeleteFile(Path("marker"));
                 return true;
             };
             EXPECT_EQ(SplitFile(request).source, SourceFate::Deleted);
         },
         {"fsync source1.bin", "fsync source2.bin", "fsync source3.bin", "fsync @", "unlink marker",
          "unlink source.bin", "fsync @"},
         parts},
        {"a plain join",
         [this] { EXPECT_EQ(JoinFiles({{Source(), Source()}, Path("out")}).outcome, JoinOutcome::Done); },
         {},
         {"out", "source.bin"}},
        {"a cut",
         [this] {
             CutRequest request;
             request.SourcePath = Source();
             request.FirstByte = 2;
             request.LastByte = 20;
             request.ShownCount = 19;
             request.OutputPath = Path("out");
             EXPECT_EQ(CutRange(request).outcome, CutOutcome::Done);
         },
         {},
         {"out", "source.bin"}},
    };
    const std::string data = Bytes(30'000, 3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : Names())
            (void)::unlink(Path(name).c_str());
        WriteFile(Source(), data);
        Recorder recorder(folder_.string());
        fs::SetFaultPlan(&recorder);
        row.run();
        fs::SetFaultPlan(nullptr);
        EXPECT_EQ(recorder.events, row.events);
        EXPECT_EQ(Names(), row.namesAfter);
        if (Names() == parts || Names() == with(parts, {"source.bin.sha256"})) {
            EXPECT_EQ(ReadFile(Path(parts[0])) + ReadFile(Path(parts[1])) + ReadFile(Path(parts[2])), data);
        }
        // The list was renamed into place before its folder was synced.
        for (const auto& names : recorder.namesAtFolderSync)
            EXPECT_EQ(std::count(names.begin(), names.end(), "source.bin.sha256.tmp1"), 0);
    }
}

// An earlier split's files at the set's names go only once the set just made
// is on the disk: a split that keeps its source syncs its parts, its
// recovery parts and their folder first (and only then); one that deleted
// its source has them there already.
TEST_F(DurabilityTest, AStaleSetGoesOnlyOnceTheNewOneIsOnTheDisk)
{
    struct Row {
        const char* what;
        ChecksumSplitOptions first;
        bool checked; // the second split through SplitWithChecksums
        ChecksumSplitOptions second;
        bool deleteSource;
        std::vector<std::string> events;
    };
    const std::vector<Row> rows = {
        {"a plain split", {0, false}, false, {0, false}, false,
         {"fsync source1.bin", "fsync source2.bin", "fsync source3.bin", "fsync @", "unlink source4.bin",
          "unlink source5.bin"}},
        {"with a recovery part", {2, true}, true, {1, true}, false,
         {"fsync source.bin.sha256.tmp1", "fsync @", "fsync source1.bin", "fsync source2.bin", "fsync source3.bin",
          "fsync source.bin.rec1", "fsync @", "unlink source4.bin", "unlink source5.bin", "unlink source.bin.rec2"}},
        {"the source deleted", {1, true}, false, {0, false}, true,
         {"fsync source1.bin", "fsync source2.bin", "fsync source3.bin", "fsync @", "unlink source.bin", "fsync @",
          "unlink source4.bin", "unlink source5.bin", "unlink source.bin.sha256", "unlink source.bin.rec1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : Names())
            (void)::unlink(Path(name).c_str());
        WriteFile(Source(), Bytes(30'000, 4));
        ASSERT_EQ(SplitWithChecksums(Split(5, false), {}, row.first).outcome, SplitOutcome::Done);
        WriteFile(Source(), Bytes(20'000, 5));
        Recorder recorder(folder_.string());
        fs::SetFaultPlan(&recorder);
        const SplitRequest request = Split(3, row.deleteSource);
        SplitResult result;
        if (row.checked) {
            result = SplitWithChecksums(request, {}, row.second);
        } else {
            result = SplitFile(request);
            RemoveStaleMembers(request, row.second, result);
        }
        fs::SetFaultPlan(nullptr);
        EXPECT_EQ(result.outcome, SplitOutcome::Done);
        EXPECT_EQ(recorder.events, row.events);
    }
}

// A sync that fails (EIO from a dying disk) before the source would go: the
// split fails and the source stays, with every byte; what was written stays
// as a failed split leaves it.
TEST_F(DurabilityTest, ASyncThatFailsKeepsTheSource)
{
    struct Row {
        const char* what;
        bool checksums;
        int failingSync;
        std::string failedPath; // relative to the folder
        std::int64_t partsCompleted;
        std::vector<std::string> namesAfter;
    };
    const std::vector<Row> rows = {
        // Parts are synced while the next ones are copied: the failure is
        // found once part 3 is written too.
        {"part 2's fsync", false, 2, "source2.bin", 3, {"source.bin", "source1.bin", "source2.bin", "source3.bin"}},
        {"the parts' folder", false, 4, "source3.bin", 3, {"source.bin", "source1.bin", "source2.bin", "source3.bin"}},
        {"the list's fsync", true, 5, "source.bin.sha256", 3,
         {"source.bin", "source1.bin", "source2.bin", "source3.bin"}},
        {"the list's folder", true, 6, "source.bin.sha256", 3,
         {"source.bin", "source.bin.sha256", "source1.bin", "source2.bin", "source3.bin"}},
    };
    const std::string data = Bytes(30'000, 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : Names())
            (void)::unlink(Path(name).c_str());
        WriteFile(Source(), data);
        Recorder recorder(folder_.string());
        recorder.failingSync = row.failingSync;
        fs::SetFaultPlan(&recorder);
        const SplitResult result = row.checksums ? SplitWithChecksums(Split(3, true)) : SplitFile(Split(3, true));
        fs::SetFaultPlan(nullptr);

        EXPECT_EQ(result.outcome, SplitOutcome::Failed);
        EXPECT_EQ(result.source, SourceFate::Kept);
        EXPECT_EQ(result.partsCompleted, row.partsCompleted);
        EXPECT_EQ(result.failure.step, Step::Write);
        EXPECT_EQ(result.failure.error, EIO);
        EXPECT_EQ(result.failure.path, Path(row.failedPath));
        EXPECT_EQ(result.Message(), "Stream write error");
        EXPECT_EQ(Names(), row.namesAfter);
        EXPECT_EQ(ReadFile(Source()), data);
        EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "unlink source.bin"), 0);
    }
}

// A source rewritten in place while it is split, its modification time then
// set back (an editor that keeps it, a tool like rsync -t): device, inode,
// size and modification time all match, the change time does not. The parts
// hold a mix, so the source must stay.
TEST_F(DurabilityTest, ASourceRewrittenInPlaceWithItsOldModificationTimeIsKept)
{
    for (const bool checksums : {false, true}) {
        SCOPED_TRACE(checksums ? "with checksums" : "plain");
        for (const std::string& name : Names())
            (void)::unlink(Path(name).c_str());
        const std::string data = Bytes(3000, 5);
        WriteFile(Source(), data);
        struct stat before {};
        ASSERT_EQ(::stat(Source().c_str(), &before), 0);

        fs::FaultPlan plan;
        plan.kernelCopy = false;
        plan.transferLimit = 500; // several transfers per part
        int transfers = 0;
        bool rewritten = false;
        plan.beforeTransfer = [&] {
            if (++transfers != 3)
                return;
            const int descriptor = ::open(Source().c_str(), O_WRONLY);
            ASSERT_GE(descriptor, 0);
            ASSERT_EQ(::pwrite(descriptor, "REWRITTEN", 9, 2500), 9);
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::futimens(descriptor, times), 0);
            ::close(descriptor);
            rewritten = true;
        };
        fs::SetFaultPlan(&plan);
        const SplitResult result = checksums ? SplitWithChecksums(Split(3, true)) : SplitFile(Split(3, true));
        fs::SetFaultPlan(nullptr);

        ASSERT_TRUE(rewritten);
        struct stat after {};
        ASSERT_EQ(::stat(Source().c_str(), &after), 0);
        // The case itself: only the change time tells.
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_TRUE(after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec);

        if (checksums) {
            EXPECT_EQ(result.outcome, SplitOutcome::Failed);
            EXPECT_EQ(result.failure.Describe(), "cannot read " + QuotedName(Source()) + ": it changed while it was split");
            EXPECT_EQ(Names(), (std::vector<std::string>{"source.bin", "source1.bin", "source2.bin", "source3.bin"}));
        } else {
            EXPECT_EQ(result.outcome, SplitOutcome::Done);
            EXPECT_EQ(result.source, SourceFate::Changed);
            EXPECT_EQ(Names(), (std::vector<std::string>{"source.bin", "source1.bin", "source2.bin", "source3.bin"}));
        }
        std::string expected = data;
        expected.replace(2500, 9, "REWRITTEN");
        EXPECT_EQ(ReadFile(Source()), expected);
    }
}

// An empty source split by size makes no part: nothing else holds its
// (lack of) bytes, and its name may matter, so it stays and the result says why.
TEST_F(DurabilityTest, ASplitThatWroteNoPartKeepsItsSource)
{
    for (const bool checksums : {false, true}) {
        SCOPED_TRACE(checksums ? "with checksums" : "plain");
        for (const std::string& name : Names())
            (void)::unlink(Path(name).c_str());
        WriteFile(Source(), "");
        SplitRequest request;
        request.SourcePath = Source();
        request.BySize = true;
        request.PartSize = 10;
        request.DeleteSource = true;
        bool lastStepRan = false;
        request.LastStep = [&] { return lastStepRan = true; };
        Recorder recorder(folder_.string());
        fs::SetFaultPlan(&recorder);
        const SplitResult result = checksums ? SplitWithChecksums(request) : SplitFile(request);
        fs::SetFaultPlan(nullptr);

        EXPECT_EQ(result.outcome, SplitOutcome::Done);
        EXPECT_EQ(result.partsPlanned, 0);
        EXPECT_EQ(result.source, SourceFate::NoParts);
        EXPECT_TRUE(lastStepRan);
        EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "unlink source.bin"), 0);
        EXPECT_EQ(Names(), checksums ? (std::vector<std::string>{"source.bin", "source.bin.sha256"})
                                     : (std::vector<std::string>{"source.bin"}));
        EXPECT_EQ(ReadFile(Source()), "");
    }
}

// The front end's last step (the restorer) that fails keeps the source: the
// parts stay, complete.
TEST_F(DurabilityTest, ALastStepThatFailsKeepsTheSource)
{
    const std::string data = Bytes(30'000, 6);
    for (const bool checksums : {false, true}) {
        SCOPED_TRACE(checksums ? "with checksums" : "plain");
        for (const std::string& name : Names())
            (void)::unlink(Path(name).c_str());
        WriteFile(Source(), data);
        SplitRequest request = Split(2, true);
        request.LastStep = [] { return false; };
        const SplitResult result = checksums ? SplitWithChecksums(request) : SplitFile(request);
        EXPECT_EQ(result.outcome, SplitOutcome::Done);
        EXPECT_EQ(result.source, SourceFate::Kept);
        EXPECT_EQ(ReadFile(Source()), data);
        EXPECT_EQ(ReadFile(Path("source1.bin")) + ReadFile(Path("source2.bin")), data);
    }
}

// A repair puts a rebuilt part in place of a name: the part is on the disk
// before the rename, and the rename before the repair says it is done.
TEST_F(DurabilityTest, ARepairedPartIsSyncedBeforeItTakesItsName)
{
    WriteFile(Source(), Bytes(30'000, 3));
    ASSERT_EQ(SplitWithChecksums(Split(3, false), {}, {1, true}).outcome, SplitOutcome::Done);
    const std::string part2 = ReadFile(Path("source2.bin"));
    (void)::unlink(Path("source2.bin").c_str());
    Recorder recorder(folder_.string());
    recorder.renames = true;
    fs::SetFaultPlan(&recorder);
    const RepairResult repaired = RepairSet(Path("source.bin.sha256"));
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(repaired.Outcome, RepairOutcome::Repaired);
    ASSERT_EQ(recorder.events.size(), 3u);
    const std::string made = recorder.events[0].substr(std::string("fsync ").size());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"fsync " + made, "rename " + made + " source2.bin", "fsync @"}));
    EXPECT_EQ(ReadFile(Path("source2.bin")), part2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"source.bin", "source.bin.rec1", "source.bin.sha256", "source1.bin",
                                                 "source2.bin", "source3.bin"}));
}

// On FAT a rename writes the file's folder entry anew, and its size and first
// cluster get there only when the file itself is written back: a file put in
// place by a rename is synced again at its name, before its folder and before
// anything relies on it (the source's unlink, the join's or the repair's
// success). A failure of that sync fails the job, the source kept.
TEST_F(DurabilityTest, OnFatAFilePutInPlaceIsSyncedAgainAtItsNameBeforeItsFolder)
{
    struct Row {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> run;
        std::vector<std::string> events; // "T": the file made beside the target, whatever its name
        std::vector<std::string> namesAfter;
    };
    const std::string data = Bytes(30'000, 7);
    const std::vector<std::string> parts = {"source1.bin", "source2.bin", "source3.bin"};
    const auto split = [this](bool deleteSource, std::uint32_t recovery) {
        return SplitWithChecksums(Split(3, deleteSource), {}, {recovery, true});
    };
    const auto join = [&](bool replace) {
        const std::vector<Digest> sums = {Sha256Of(data.substr(0, 10'000)), Sha256Of(data.substr(10'000, 10'000)),
                                          Sha256Of(data.substr(20'000))};
        std::vector<std::string> inputs;
        for (const std::string& part : parts)
            inputs.push_back(Path(part));
        CheckedJoinOptions options;
        options.ReplaceOutput = replace;
        EXPECT_EQ(JoinChecked({inputs, Path("out.bin")}, sums, Sha256Of(data), {}, options).Outcome,
                  CheckedJoinOutcome::Done);
    };
    const std::vector<Row> rows = {
        {"the list of a split that deletes its source",
         [] {},
         [&] { EXPECT_EQ(split(true, 0).source, SourceFate::Deleted); },
         {"fsync source1.bin", "fsync source2.bin", "fsync source3.bin", "fsync @", "fsync source.bin.sha256.tmp1",
          "rename source.bin.sha256.tmp1 source.bin.sha256", "fsync source.bin.sha256", "fsync @",
          "unlink source.bin", "fsync @"},
         {"source.bin.sha256", "source1.bin", "source2.bin", "source3.bin"}},
        {"a checked join",
         [&] { ASSERT_EQ(split(false, 0).outcome, SplitOutcome::Done); },
         [&] { join(true); },
         {"fsync T", "rename T out.bin", "fsync out.bin", "fsync @"},
         {"out.bin", "source.bin", "source.bin.sha256", "source1.bin", "source2.bin", "source3.bin"}},
        {"a checked join that keeps a file found at the output's name",
         [&] { ASSERT_EQ(split(false, 0).outcome, SplitOutcome::Done); },
         [&] { join(false); },
         {"fsync T", "rename keeping T out.bin", "fsync out.bin", "fsync @"},
         {"out.bin", "source.bin", "source.bin.sha256", "source1.bin", "source2.bin", "source3.bin"}},
        {"a repair of two parts",
         [&] {
             ASSERT_EQ(split(false, 2).outcome, SplitOutcome::Done);
             ASSERT_EQ(::unlink(Path("source1.bin").c_str()), 0);
             ASSERT_EQ(::unlink(Path("source3.bin").c_str()), 0);
         },
         [&] { EXPECT_EQ(RepairSet(Path("source.bin.sha256")).Outcome, RepairOutcome::Repaired); },
         {"fsync T", "fsync T", "rename T source1.bin", "fsync source1.bin", "rename T source3.bin",
          "fsync source3.bin", "fsync @"},
         {"source.bin", "source.bin.rec1", "source.bin.rec2", "source.bin.sha256", "source1.bin", "source2.bin",
          "source3.bin"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : Names())
            (void)::unlink(Path(name).c_str());
        WriteFile(Source(), data);
        row.prepare();
        Recorder recorder(folder_.string());
        recorder.renames = true;
        recorder.fat = true;
        fs::SetFaultPlan(&recorder);
        row.run();
        fs::SetFaultPlan(nullptr);
        std::vector<std::string> events;
        for (const std::string& event : recorder.events)
            events.push_back(std::regex_replace(event, std::regex("(out|source[13])\\.bin\\.tmp[0-9]+"), "T"));
        EXPECT_EQ(events, row.events);
        EXPECT_EQ(Names(), row.namesAfter);
        for (const std::string& part : parts)
            EXPECT_EQ(ReadFile(Path(part)), data.substr(part == "source3.bin" ? 20'000 : part == "source2.bin" ? 10'000 : 0, 10'000));
    }

    // The list's sync at its name fails (EIO): the split fails, its source kept.
    for (const std::string& name : Names())
        (void)::unlink(Path(name).c_str());
    WriteFile(Source(), data);
    Recorder recorder(folder_.string());
    recorder.fat = true;
    recorder.failingSync = 6;
    fs::SetFaultPlan(&recorder);
    const SplitResult result = split(true, 0);
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"fsync source1.bin", "fsync source2.bin", "fsync source3.bin",
                                                         "fsync @", "fsync source.bin.sha256.tmp1",
                                                         "fsync source.bin.sha256",
                                                         "unlink source.bin.sha256.tmp1"})); // gone: a no-op
    EXPECT_EQ(result.outcome, SplitOutcome::Failed);
    EXPECT_EQ(result.source, SourceFate::Kept);
    EXPECT_EQ(result.failure.step, Step::Write);
    EXPECT_EQ(result.failure.error, EIO);
    EXPECT_EQ(result.failure.path, Path("source.bin.sha256"));
    EXPECT_EQ(result.Message(), "Stream write error");
    EXPECT_EQ(ReadFile(Source()), data);
    EXPECT_EQ(Names(), (std::vector<std::string>{"source.bin", "source.bin.sha256", "source1.bin", "source2.bin",
                                                 "source3.bin"}));
}

} // namespace
} // namespace zintaro::testing
