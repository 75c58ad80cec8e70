// Recovery parts: a set split with them loses parts in every way the table
// below has, and comes back byte for byte, by repair in place and by a join.
#include "CheckedJoin.h"
#include "Checksums.h"
#include "ChildProgram.h"
#include "FaultPlan.h"
#include "PartSet.h"
#include "Recovery.h"
#include "Split.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

namespace zintaro {
namespace {

using namespace zintaro::testing;

// One row of damage to try. SplitSet takes the size and the two counts, Lose reads just the two
// name lists, so a test that has already split its set can pass zeros for the numbers.
struct Losses {
    const char* what;
    std::size_t size;
    int parts;
    std::uint32_t recovery;
    std::vector<std::string> deleted;
    std::vector<std::string> damaged; // a byte flipped in the middle
};

// Tests call SplitSet first, then Lose, then the code under test; ExpectAsSplit compares the
// folder with the snapshot that SplitSet took. The helpers with ASSERT macros return void because
// such a macro leaves its function with a plain return.
class RecoveryTest : public TempFolderTest {
protected:
    // Splits film.avi with recovery parts; keeps every file's bytes.
    void SplitSet(std::size_t size, int parts, std::uint32_t recovery, bool list = true)
    {
        // The table test splits again and again in one folder. Files left from the row before
        // would end up in the snapshot below and be expected after the repair.
        for (const std::string& name : Names())
            stdfs::remove_all(Path(name));
        // The size is also the second argument, so sets of different sizes do not share one seed,
        // while a row gives the same bytes on each run.
        source_ = Bytes(size, static_cast<std::uint32_t>(size));
        WriteFile(Path("film.avi"), source_);
        SplitRequest request;
        request.SourcePath = Path("film.avi");
        request.PartCount = parts;
        const SplitResult result = SplitWithChecksums(request, {}, {recovery, list});
        ASSERT_EQ(result.outcome, SplitOutcome::Done) << result.failure.Describe();
        // Taken after the split, so the snapshot holds the source, the parts, the recovery parts
        // and the list if one was asked for.
        original_.clear();
        for (const std::string& name : Names())
            original_[name] = ReadFile(Path(name));
    }

    void Lose(const Losses& row)
    {
        for (const std::string& name : row.deleted)
            ASSERT_TRUE(stdfs::remove(Path(name))) << name;
        for (const std::string& name : row.damaged) {
            std::string bytes = ReadFile(Path(name));
            // An empty file has no middle byte to change, so a row may name a 0-byte part as
            // deleted but not as damaged.
            ASSERT_FALSE(bytes.empty()) << name;
            // Flipping one bit keeps the file's size, so the damage shows in the content alone and
            // a comparison of sizes would miss it.
            bytes[bytes.size() / 2] ^= 0x20;
            WriteFile(Path(name), bytes);
        }
    }

    // Every file as the split left it, nothing beside.
    void ExpectAsSplit()
    {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : original_) {
            names.push_back(name);
            EXPECT_EQ(ReadFile(Path(name)), bytes) << name;
        }
        // Compares whole vectors, so it relies on Names() giving the map's byte order, where
        // film10.avi comes before film2.avi. A leftover temporary file or joined.avi makes it
        // fail.
        EXPECT_EQ(Names(), names);
    }

    // coreutils' own check of the list (the source kept beside the parts),
    // as a program of its own.
    int Sha256sumCheck()
    {
        // The list names its files without a folder, so the program has to run inside the
        // temporary folder. A missing file counts as a failure just as a wrong sum does.
        ChildProgram check({.argv = {"/usr/bin/sha256sum", "-c", "--quiet", "film.avi.sha256"},
                            .workingFolder = folder_.string(),
                            .onTerminal = false});
        return check.Finish();
    }

    std::string source_;
    std::map<std::string, std::string> original_;
};

// Each row needs at least one name in deleted or damaged, since the test builds its trace from the
// first one. No row loses more files than it has recovery parts, so all of them can be repaired.
std::vector<Losses> TableOfLosses()
{
    std::vector<Losses> rows;
    // Tries the single loss at each position. The fifth part has 19999 bytes against 20001 for the
    // others, so k = 5 also covers a rebuilt part that must be cut shorter than the shard.
    for (int k = 1; k <= 5; ++k)
        rows.push_back({"one part lost", 100003, 5, 1, {"film" + std::to_string(k) + ".avi"}, {}});
    rows.push_back({"one part damaged", 100003, 5, 1, {}, {"film3.avi"}});
    rows.push_back({"two lost and damaged", 100003, 5, 2, {"film2.avi"}, {"film5.avi"}});
    rows.push_back({"parts 1 and 2 lost", 100003, 5, 2, {"film1.avi", "film2.avi"}, {}});
    rows.push_back({"the short last part lost", 9995, 10, 1, {"film10.avi"}, {}});
    rows.push_back({"a part and a recovery part", 100003, 5, 2, {"film.avi.rec1", "film4.avi"}, {}});
    // No part of the film itself is lost here: the join can use the parts as they are, and the
    // repair has to make both recovery parts anew.
    rows.push_back({"every recovery part", 100003, 5, 2, {"film.avi.rec1"}, {"film.avi.rec2"}});
    // 9 bytes in 4 parts: 3, 3, 3 and a part of 0 bytes.
    rows.push_back({"the 0-byte part and another", 9, 4, 2, {"film4.avi", "film1.avi"}, {}});
    // The lost part is twice as long as the others, so a rebuild that took its length from the
    // first part would come out 2 bytes short.
    rows.push_back({"a part larger than the others", 10, 4, 1, {"film4.avi"}, {}}); // 2, 2, 2, 4
    // Parts of several MiB: many rounds, encoded on several threads.
    rows.push_back({"parts of many rounds", 15'000'007, 3, 2, {"film3.avi"}, {"film1.avi"}});
    return rows;
}

TEST_F(RecoveryTest, RebuildsEveryLossOfTheTableByJoinAndByRepair)
{
    for (const Losses& row : TableOfLosses()) {
        // Names the row by its first lost file, for example "one part lost film2.avi"; the damaged
        // list serves when nothing was deleted.
        SCOPED_TRACE(row.what + (" " + (row.deleted.empty() ? row.damaged : row.deleted).front()));
        SplitSet(row.size, row.parts, row.recovery);
        Lose(row);
        // Shows that the loss is real to an independent program before the repair is asked to undo
        // it.
        ASSERT_NE(Sha256sumCheck(), 0);

        RecoverySet set;
        std::string message;
        ASSERT_EQ(FindRecoverySet(Path("film.avi.sha256"), set, message), RecoverySearch::Found) << message;
        const std::optional<SetDamage> damage = AssessSet(set);
        ASSERT_TRUE(damage);
        // Each deleted or damaged file must be counted once, either as a part or as a recovery
        // part.
        EXPECT_EQ(damage->LostParts.size() + damage->LostRecovery.size(), row.deleted.size() + row.damaged.size());
        EXPECT_TRUE(damage->Repairable());
        // The join comes before the repair, while the parts are still missing, so it has to
        // compute their bytes itself.
        const CheckedJoinResult joined = JoinRecovering(set, *damage, Path("joined.avi"), {}, {});
        ASSERT_EQ(joined.Outcome, CheckedJoinOutcome::Done) << joined.Cause.Describe();
        EXPECT_EQ(ReadFile(Path("joined.avi")), source_);
        // ExpectAsSplit accepts no extra file, so the joined copy has to go before the repair is
        // checked.
        stdfs::remove(Path("joined.avi"));

        const RepairResult repaired = RepairSet(Path("film.avi.sha256"));
        ASSERT_EQ(repaired.Outcome, RepairOutcome::Repaired) << repaired.Message << repaired.Cause.Describe();
        ExpectAsSplit();
        EXPECT_EQ(Sha256sumCheck(), 0);
        // A second repair finds nothing lost, which also shows that the first one left files its
        // own check accepts.
        EXPECT_EQ(RepairSet(Path("film.avi.sha256")).Outcome, RepairOutcome::Intact);
    }
}

TEST_F(RecoveryTest, MoreLostThanRecoveryPartsIsRefusedWithNothingWritten)
{
    SplitSet(100003, 5, 2);
    // Two parts and one of the two recovery parts are lost. One usable recovery part can stand in
    // for one part, so 2 lost against 1 usable cannot be repaired.
    Lose({"three", 0, 0, 0, {"film1.avi", "film.avi.rec2"}, {"film3.avi"}});
    const auto before = Names();
    const RepairResult repaired = RepairSet(Path("film.avi.sha256"));
    EXPECT_EQ(repaired.Outcome, RepairOutcome::TooManyLost);
    // Indexes count from 0, so film1.avi and film3.avi are 0 and 2; LostPartNames turns them back
    // into names.
    EXPECT_EQ(repaired.Damage.LostParts, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(repaired.Damage.UsableRecovery(), 1u);
    EXPECT_EQ(LostPartNames(repaired.Set, repaired.Damage.LostParts), "'film1.avi' and 'film3.avi'");
    EXPECT_EQ(Names(), before);
}

TEST_F(RecoveryTest, ARecoveryPartOfAnotherSetIsRefusedByItsHeader)
{
    SplitSet(100003, 5, 1);
    const std::string own = ReadFile(Path("film.avi.rec1"));
    // Another film.avi of the same size, split the same way elsewhere.
    stdfs::create_directory(Path("other"));
    // The seed 7 gives other bytes at the same size, so name, size and part count all agree with
    // the first set and only the content tells the two apart.
    WriteFile(Path("other/film.avi"), Bytes(100003, 7));
    SplitRequest request;
    request.SourcePath = Path("other/film.avi");
    request.PartCount = 5;
    ASSERT_EQ(SplitWithChecksums(request, {}, {1, true}).outcome, SplitOutcome::Done);
    stdfs::copy_file(Path("other/film.avi.rec1"), Path("film.avi.rec1"), stdfs::copy_options::overwrite_existing);
    stdfs::remove(Path("film2.avi"));

    RecoverySet set;
    std::string message;
    ASSERT_EQ(FindRecoverySet(Path("film1.avi"), set, message), RecoverySearch::Found) << message;
    // The stray file is reported by its full path and left out of the count: one part is lost and
    // no recovery part is usable, which is why the repair below answers TooManyLost.
    EXPECT_EQ(set.Foreign, std::vector<std::string>{Path("film.avi.rec1")});
    const auto damage = AssessSet(set);
    ASSERT_TRUE(damage);
    EXPECT_EQ(damage->LostParts, std::vector<std::size_t>{1});
    EXPECT_FALSE(damage->Repairable());
    EXPECT_EQ(RepairSet(Path("film.avi.sha256")).Outcome, RepairOutcome::TooManyLost);
    EXPECT_FALSE(stdfs::exists(Path("film2.avi")));

    // Its own recovery part back: the set is whole again.
    WriteFile(Path("film.avi.rec1"), own);
    EXPECT_EQ(RepairSet(Path("film.avi.sha256")).Outcome, RepairOutcome::Repaired);
    EXPECT_EQ(Sha256sumCheck(), 0);
}

TEST_F(RecoveryTest, WithoutAListTheRecoveryPartsFindTheSetAndRebuildMissingParts)
{
    // With no list, the sums to check the parts against can come only from the headers of the
    // recovery parts.
    SplitSet(100003, 5, 2, false);
    ASSERT_FALSE(stdfs::exists(Path("film.avi.sha256")));
    Lose({"two", 0, 0, 0, {"film1.avi", "film3.avi"}, {}});

    RecoverySet set;
    std::string message;
    ASSERT_EQ(FindRecoverySet(Path("film.avi.rec2"), set, message), RecoverySearch::Found) << message;
    EXPECT_EQ(set.ListPath, "");
    ASSERT_EQ(set.Header.Parts.size(), 5u);
    // film1.avi is gone from the disk at this point, so its name has to come from the header.
    EXPECT_EQ(set.Header.Parts[0].Name, "film1.avi");
    const auto damage = AssessSet(set);
    ASSERT_TRUE(damage);
    EXPECT_EQ(damage->LostParts, (std::vector<std::size_t>{0, 2}));
    ASSERT_EQ(JoinRecovering(set, *damage, Path("joined.avi"), {}, {}).Outcome, CheckedJoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("joined.avi")), source_);
    stdfs::remove(Path("joined.avi"));
    // Starts from the other recovery part than the search above, so either one is enough to find
    // the set.
    EXPECT_EQ(RepairSet(Path("film.avi.rec1")).Outcome, RepairOutcome::Repaired);
    ExpectAsSplit();
}

TEST_F(RecoveryTest, TheHeaderTellsTheSetAndADamagedOneDoesNotRead)
{
    SplitSet(100003, 5, 2);
    std::size_t headerSize = 0;
    const auto header = ReadRecoveryHeader(Path("film.avi.rec2"), headerSize);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Index, 2u);
    EXPECT_EQ(header->Count, 2u);
    EXPECT_EQ(header->SourceName, "film.avi");
    EXPECT_EQ(header->SourceSize, 100003);
    // The shard is as long as the longest part: four parts of 20001 bytes and a last one of 19999
    // make 100003.
    EXPECT_EQ(header->ShardSize, 20001);
    ASSERT_EQ(header->Parts.size(), 5u);
    EXPECT_EQ(header->Parts[4].Name, "film5.avi");
    EXPECT_EQ(header->Parts[4].Size, 19999);
    EXPECT_EQ(header->Parts[4].Sum, Sha256Of(original_["film5.avi"]));
    // The data sum covers just the bytes after the header, and the file is exactly the header plus
    // one shard.
    EXPECT_EQ(header->DataSum, Sha256Of(original_["film.avi.rec2"].substr(headerSize)));
    EXPECT_EQ(original_["film.avi.rec2"].size(), headerSize + 20001);
    // Writing the parsed header out again must give the same bytes, so no field is lost or changed
    // in reading.
    EXPECT_EQ(HeaderBytes(*header), original_["film.avi.rec2"].substr(0, headerSize));

    // Flips one bit at a time in a fresh copy, from near the start to the header's last byte; each
    // flip alone must make the parse fail.
    for (const std::size_t at : {std::size_t{3}, std::size_t{20}, std::size_t{60}, headerSize - 1}) {
        std::string bytes = original_["film.avi.rec2"];
        bytes[at] ^= 1;
        std::size_t size = 0;
        EXPECT_FALSE(ParseRecoveryHeader(bytes, size)) << at;
    }
    std::size_t size = 0;
    EXPECT_FALSE(ParseRecoveryHeader(original_["film.avi.rec2"].substr(0, headerSize - 1), size));
}

TEST_F(RecoveryTest, ACountTheSetCannotHaveIsRefusedBeforeAnyPart)
{
    // Both rows are one past a limit: 5 recovery parts for 4 parts, and 250 + 6 = 256 where 255 is
    // the most.
    const struct {
        int parts;
        std::uint32_t recovery;
        const char* message;
    } rows[] = {
        {4, 5, "--recovery takes 1 to the number of parts (4)"},
        {250, 6, "a set with recovery parts holds at most 255 parts and recovery parts together (asked: 250 + 6)"},
    };
    for (const auto& row : rows) {
        WriteFile(Path("film.avi"), Bytes(1000));
        SplitRequest request;
        request.SourcePath = Path("film.avi");
        request.PartCount = row.parts;
        const SplitResult result = SplitWithChecksums(request, {}, {row.recovery, true});
        EXPECT_EQ(result.outcome, SplitOutcome::Failed);
        // Zero planned parts and a folder with just the source show that the refusal came before
        // any writing.
        EXPECT_EQ(result.partsPlanned, 0);
        EXPECT_EQ(result.failure.detail, row.message);
        EXPECT_EQ(Names(), std::vector<std::string>{"film.avi"});
    }
}

// The count runs over the source copied, its parts hashed (and the source
// itself, with a list), then the recovery parts read back for the list: a
// front end shows it as a share of the file, so it must end at its total.
TEST_F(RecoveryTest, TheCheckedSplitCountsUpToItsTotalAndNeverPastIt)
{
    // First row: 1,000,003 bytes are copied, hashed as parts and hashed as source, then two
    // recovery parts of 333,335 bytes are read back, 3,666,679 in all. Without a list the last two
    // steps fall away, leaving 2,000,006.
    const struct {
        std::size_t size;
        int parts;
        std::uint32_t recovery;
        bool list;
        std::int64_t total;
    } rows[] = {
        {1'000'003, 3, 2, true, 3 * 1'000'003 + 2 * 333'335},
        {1'000'003, 3, 2, false, 2 * 1'000'003},
        {1'000'003, 2, 2, true, 3 * 1'000'003 + 2 * 500'002},
        {4'000'000, 4, 0, true, 3 * 4'000'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.parts * 1000 + row.recovery);
        for (const std::string& name : Names())
            stdfs::remove(Path(name));
        WriteFile(Path("film.avi"), Bytes(row.size, 9));
        SplitRequest request;
        request.SourcePath = Path("film.avi");
        request.PartCount = row.parts;
        std::vector<std::pair<std::int64_t, std::int64_t>> told;
        const ProgressObserver observer = [&](std::int64_t done, std::int64_t total) {
            told.emplace_back(done, total);
            return true;
        };
        ASSERT_EQ(SplitWithChecksums(request, observer, {row.recovery, row.list}).outcome, SplitOutcome::Done);
        // With no reports the loop below would pass without checking anything.
        ASSERT_FALSE(told.empty());
        for (std::size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].second, row.total) << i;
            EXPECT_LE(told[i].first, row.total) << i;
            if (i > 0) {
                // Equal neighbours are allowed; the count may stand still but not go back.
                EXPECT_GE(told[i].first, told[i - 1].first) << i;
            }
        }
    }
}

TEST_F(RecoveryTest, TheListHoldsTheRecoveryPartsBetweenThePartsAndTheSourceAndFindPartSetTakesIt)
{
    SplitSet(1003, 3, 2);
    ChecksumList list;
    ASSERT_FALSE(ReadChecksumList(Path("film.avi.sha256"), list));
    std::vector<std::string> names;
    for (const ChecksumEntry& entry : list.Entries)
        names.push_back(entry.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"film1.avi", "film2.avi", "film3.avi", "film.avi.rec1",
                                               "film.avi.rec2", "film.avi"}));
    PartSet set;
    ASSERT_EQ(FindPartSet(Path("film1.avi"), set), SetSearch::Found);
    // The list has five files besides the source, yet the set has three parts: recovery parts must
    // not be taken for parts to join.
    EXPECT_EQ(set.Parts.size(), 3u);
    EXPECT_EQ(set.SourceName, "film.avi");
    // The window's join of the parts out of their order is told the list's.
    const auto covering = FindCoveringList({Path("film2.avi"), Path("film1.avi"), Path("film3.avi")}, Path("film.avi"));
    ASSERT_TRUE(covering);
    EXPECT_EQ(covering->ListOrder, (std::vector<std::string>{"film1.avi", "film2.avi", "film3.avi"}));
}

// No recovery part outlives a split that wrote no list: they belong to it.
TEST_F(RecoveryTest, ASplitThatFailsLeavesNoRecoveryPart)
{
    // Sorted as Names() gives them. The parts themselves stay after the failure; just the recovery
    // parts go.
    const std::vector<std::string> parts = {"film.avi", "film1.avi", "film2.avi", "film3.avi"};
    WriteFile(Path("film.avi"), Bytes(3000));
    SplitRequest request;
    request.SourcePath = Path("film.avi");
    request.PartCount = 3;
    {
        // The list is written last, so failing to open its temporary file strikes when the
        // recovery parts already exist. The inner block ends the fault before the second split.
        PathFaults faults;
        faults.openPath = Path("film.avi.sha256.tmp1");
        faults.openError = ENOSPC;
        const ScopedFaults scoped(faults);
        const SplitResult result = SplitWithChecksums(request, {}, {2, true});
        EXPECT_EQ(result.outcome, SplitOutcome::Failed);
        EXPECT_EQ(result.failure.error, ENOSPC);
    }
    EXPECT_EQ(Names(), parts);

    // A folder in the place of the second recovery part makes its writing fail after the first was
    // made. The first must be gone afterwards, and the folder, which the split did not make, must
    // stay.
    stdfs::create_directory(Path("film.avi.rec2"));
    const SplitResult result = SplitWithChecksums(request, {}, {2, true});
    EXPECT_EQ(result.outcome, SplitOutcome::Failed);
    EXPECT_EQ(result.failure.path, Path("film.avi.rec2"));
    EXPECT_EQ(result.source, SourceFate::Kept);
    EXPECT_EQ(Names(), (std::vector<std::string>{"film.avi", "film.avi.rec2", "film1.avi", "film2.avi", "film3.avi"}));
}

// A repair that fails after some files are in place names them, and the
// failure names the user's file, never the new one that held it.
TEST_F(RecoveryTest, ARepairThatFailsMidwayNamesWhatItRebuilt)
{
    SplitSet(40000, 4, 2);
    Lose({"two parts", 0, 0, 0, {"film2.avi", "film3.avi"}, {}});
    struct RenameFails : fs::FaultPlan {
        std::string path;
        // Gives the error number for the call to fail with, or 0 to let it go ahead. Only a rename
        // that names film3.avi fails, so film2.avi is put in place first.
        int Fails(fs::Call call, const std::string& at) override { return call == fs::Call::Rename && at == path ? EIO : 0; }
    } plan;
    plan.path = Path("film3.avi");
    fs::SetFaultPlan(&plan);
    const RepairResult result = RepairSet(Path("film.avi.sha256"));
    // The plan is a local object, so it is taken out before the test ends; the checks below also
    // run without it.
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(result.Outcome, RepairOutcome::Failed);
    EXPECT_EQ(result.Rebuilt, std::vector<std::string>{Path("film2.avi")});
    EXPECT_EQ(result.Cause.path, Path("film3.avi"));
    EXPECT_EQ(ReadFile(Path("film2.avi")), original_.at("film2.avi"));
    // Everything but film3.avi, so the list also proves that the new file which was to become
    // film3.avi has been removed.
    std::vector<std::string> left;
    for (const auto& [name, bytes] : original_)
        if (name != "film3.avi")
            left.push_back(name);
    EXPECT_EQ(Names(), left);
}

} // namespace
} // namespace zintaro
