// A split into a folder that holds an earlier split of the same source: once
// the new set is on the disk, what the earlier one left at its names goes,
// so that the folder holds what a split into an empty folder leaves.
#include "Checksums.h"
#include "FaultPlan.h"
#include "Recovery.h"
#include "Split.h"
#include "TestFiles.h"

#include <unistd.h>

#include <map>

namespace zintaro::testing {
namespace {

// What a split is asked for.
struct Shape {
    std::int32_t parts = 3;
    bool list = false;
    std::uint32_t recovery = 0;
    const char* label = "";
    bool deleteSource = false;
};

// Every file of a folder by name, as its digest.
using Digests = std::map<std::string, Digest>;

class ResplitTest : public TempFolderTest {
protected:
    std::string Source(const stdfs::path& folder) const { return (folder / "film.avi").string(); }

    // Splits the folder's film.avi as shape says, through the engine calls a
    // front end makes for it.
    static SplitResult Split(const std::string& source, const Shape& shape)
    {
        SplitRequest request;
        request.SourcePath = source;
        request.PartCount = shape.parts;
        request.LabelText = shape.label;
        request.DeleteSource = shape.deleteSource;
        if (shape.list || shape.recovery > 0)
            return SplitWithChecksums(request, {}, {shape.recovery, shape.list});
        SplitResult result = SplitFile(request);
        RemoveStaleMembers(request, {0, false}, result);
        return result;
    }

    static Digests DigestsOf(const stdfs::path& folder)
    {
        Digests digests;
        for (const std::string& name : FolderNames(folder))
            digests[name] = Sha256Of(ReadFile(folder / name));
        return digests;
    }
};

TEST_F(ResplitTest, ASecondSplitLeavesWhatASplitIntoAnEmptyFolderLeaves)
{
    struct Row {
        const char* name;
        Shape first;
        std::vector<std::string> goneBetween; // removed by hand between the two splits
        Shape second;
        std::vector<std::string> removed;     // SplitResult::staleRemoved, as file names
        std::vector<std::string> stay;        // the first split's files that are no member of the second
    };
    const Row rows[] = {
        {"fewer parts, no list, no recovery", {5, true, 2}, {}, {3},
         {"film4.avi", "film5.avi", "film.avi.sha256", "film.avi.rec1", "film.avi.rec2"}, {}},
        {"fewer parts with a list", {5, true, 2}, {}, {3, true},
         {"film4.avi", "film5.avi", "film.avi.rec1", "film.avi.rec2"}, {}},
        {"fewer recovery parts", {3, true, 3}, {}, {3, true, 1}, {"film.avi.rec2", "film.avi.rec3"}, {}},
        {"more parts, recovery without a list", {3, true, 2}, {}, {5, false, 1}, {"film.avi.sha256", "film.avi.rec2"},
         {}},
        {"the source deleted", {5}, {}, {3, true, 1, "", true}, {"film4.avi", "film5.avi"}, {}},
        {"the same shape", {4, true, 1}, {}, {4, true, 1}, {}, {}},
        {"another label's parts are another set's", {5, true, 0, "#"}, {}, {3},
         {"film.avi.sha256"}, {"film#1.avi", "film#2.avi", "film#3.avi", "film#4.avi", "film#5.avi"}},
        {"parts after a gap are no run of this set", {7}, {"film5.avi"}, {3}, {"film4.avi"}, {"film6.avi", "film7.avi"}},
        {"a recovery part after a gap is this set's", {4, false, 3}, {"film.avi.rec2"}, {4}, {"film.avi.rec1", "film.avi.rec3"},
         {}},
    };
    const std::string earlier = Bytes(300'000, 1), now = Bytes(200'000, 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const stdfs::path again = folder_ / "again", fresh = folder_ / "fresh";
        stdfs::remove_all(again);
        stdfs::remove_all(fresh);
        stdfs::create_directory(again);
        stdfs::create_directory(fresh);

        WriteFile(Source(again), earlier);
        ASSERT_EQ(Split(Source(again), row.first).outcome, SplitOutcome::Done);
        for (const std::string& name : row.goneBetween)
            stdfs::remove(again / name);
        const Digests first = DigestsOf(again);
        WriteFile(Source(again), now);
        const SplitResult result = Split(Source(again), row.second);
        WriteFile(Source(fresh), now);
        ASSERT_EQ(Split(Source(fresh), row.second).outcome, SplitOutcome::Done);

        EXPECT_EQ(result.outcome, SplitOutcome::Done);
        std::vector<std::string> removed;
        for (const std::string& path : result.staleRemoved)
            removed.push_back(FileNamePart(path));
        EXPECT_EQ(removed, row.removed);
        EXPECT_TRUE(result.staleLeft.empty()) << result.staleLeft.front().Describe();
        Digests expected = DigestsOf(fresh);
        for (const std::string& name : row.stay)
            expected[name] = first.at(name);
        EXPECT_EQ(DigestsOf(again), expected);
    }
}

// Only regular files go, and never the file that was split: a link, a
// folder or another name of the source at a stale name stays, and the split
// says why. What a link leads to is untouched.
TEST_F(ResplitTest, WhatIsNoRegularFileOrIsTheSourceStaysAndIsNamed)
{
    const std::string earlier = Bytes(50'000, 3), now = Bytes(40'000, 4);
    WriteFile(Path("film.avi"), earlier);
    ASSERT_EQ(Split(Path("film.avi"), {6, true, 1}).outcome, SplitOutcome::Done);
    const std::string oldPart2 = ReadFile(Path("film2.avi"));
    // Part 4 a link to a file outside the set, part 5 a folder, part 6
    // another name of the source, the list a link to part 2.
    stdfs::rename(Path("film4.avi"), Path("kept.bin"));
    stdfs::create_symlink("kept.bin", Path("film4.avi"));
    stdfs::remove(Path("film5.avi"));
    stdfs::create_directory(Path("film5.avi"));
    stdfs::remove(Path("film6.avi"));
    WriteFile(Path("film.avi"), now);
    ASSERT_EQ(::link(Path("film.avi").c_str(), Path("film6.avi").c_str()), 0);
    stdfs::remove(Path("film.avi.sha256"));
    stdfs::create_symlink("film2.avi", Path("film.avi.sha256"));
    const std::string kept = ReadFile(Path("kept.bin"));

    const SplitResult result = Split(Path("film.avi"), {3});
    EXPECT_EQ(result.outcome, SplitOutcome::Done);
    EXPECT_EQ(result.staleRemoved, std::vector<std::string>{Path("film.avi.rec1")});
    std::vector<std::string> left;
    for (const Failure& failure : result.staleLeft)
        left.push_back(failure.Describe());
    EXPECT_EQ(left, (std::vector<std::string>{
                        "cannot delete '" + Path("film4.avi") + "': it is a symbolic link; only regular files are removed",
                        "cannot delete '" + Path("film5.avi") + "': it is no regular file; only regular files are removed",
                        "cannot delete '" + Path("film6.avi") + "': it is the file that was split",
                        "cannot delete '" + Path("film.avi.sha256")
                            + "': it is a symbolic link; only regular files are removed",
                    }));
    EXPECT_EQ(Names(), (std::vector<std::string>{"film.avi", "film.avi.sha256", "film1.avi", "film2.avi", "film3.avi",
                                                 "film4.avi", "film5.avi", "film6.avi", "kept.bin"}));
    EXPECT_EQ(ReadFile(Path("kept.bin")), kept);
    EXPECT_EQ(ReadFile(Path("film6.avi")), now);
    EXPECT_EQ(ReadFile(Path("film1.avi")) + ReadFile(Path("film2.avi")) + ReadFile(Path("film3.avi")), now);
    EXPECT_NE(ReadFile(Path("film2.avi")), oldPart2);
}

// A stale part that is another name of the source stays when the split
// deletes the source too: it holds the only name of those bytes left.
TEST_F(ResplitTest, AnotherNameOfADeletedSourceStays)
{
    WriteFile(Path("film.avi"), Bytes(5000, 8));
    ASSERT_EQ(Split(Path("film.avi"), {4}).outcome, SplitOutcome::Done);
    const std::string now = Bytes(3000, 9);
    WriteFile(Path("film.avi"), now);
    stdfs::remove(Path("film4.avi"));
    ASSERT_EQ(::link(Path("film.avi").c_str(), Path("film4.avi").c_str()), 0);

    const SplitResult result = Split(Path("film.avi"), {3, false, 0, "", true});
    EXPECT_EQ(result.source, SourceFate::Deleted);
    EXPECT_TRUE(result.staleRemoved.empty());
    ASSERT_EQ(result.staleLeft.size(), 1u);
    EXPECT_EQ(result.staleLeft[0].Describe(), "cannot delete '" + Path("film4.avi") + "': it is the file that was split");
    EXPECT_EQ(Names(), (std::vector<std::string>{"film1.avi", "film2.avi", "film3.avi", "film4.avi"}));
    EXPECT_EQ(ReadFile(Path("film4.avi")), now);
}

// A split that wrote no part (an empty source by size) has no set to read
// as: an earlier set's files stay.
TEST_F(ResplitTest, ASplitOfNoPartRemovesNothing)
{
    WriteFile(Path("film.avi"), Bytes(1000, 5));
    ASSERT_EQ(Split(Path("film.avi"), {2, true, 1}).outcome, SplitOutcome::Done);
    const std::vector<std::string> before = Names();
    WriteFile(Path("film.avi"), "");
    SplitRequest request;
    request.SourcePath = Path("film.avi");
    request.BySize = true;
    request.PartSize = 100;
    SplitResult result = SplitFile(request);
    RemoveStaleMembers(request, {0, false}, result);
    EXPECT_EQ(result.outcome, SplitOutcome::Done);
    EXPECT_TRUE(result.staleRemoved.empty());
    EXPECT_EQ(Names(), before);
}

// A part that cannot be synced: the set just made is not on the disk, so
// nothing of the earlier one goes, and the split says so.
TEST_F(ResplitTest, AStaleSetStaysWhenTheNewOneCannotBeSynced)
{
    WriteFile(Path("film.avi"), Bytes(1000, 6));
    ASSERT_EQ(Split(Path("film.avi"), {4}).outcome, SplitOutcome::Done);
    WriteFile(Path("film.avi"), Bytes(900, 7));
    struct FailsPartTwosSync : fs::FaultPlan {
        std::string part;
        int Fails(fs::Call call, const std::string& path) override
        {
            return call == fs::Call::Sync && path == part ? EIO : 0;
        }
    } plan;
    plan.part = Path("film2.avi");
    SplitResult result;
    {
        const ScopedFaults faults(plan);
        result = Split(Path("film.avi"), {3});
    }
    EXPECT_EQ(result.outcome, SplitOutcome::Done);
    EXPECT_TRUE(result.staleRemoved.empty());
    std::vector<std::string> left;
    for (const Failure& failure : result.staleLeft)
        left.push_back(failure.Describe());
    EXPECT_EQ(left, (std::vector<std::string>{"cannot write '" + Path("film2.avi") + "': Input/output error",
                                              "cannot delete '" + Path("film4.avi")
                                                  + "': kept: the set just made is not on the disk"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"film.avi", "film1.avi", "film2.avi", "film3.avi", "film4.avi"}));
}

} // namespace
} // namespace zintaro::testing
