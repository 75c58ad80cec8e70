// A split's parts found from the first one, and the join that checks them.
#include "Checksums.h"
#include "CheckedJoin.h"
#include "PartSet.h"
#include "Quoting.h"
#include "Split.h"
#include "TestFiles.h"

#include <cerrno>
#include <sys/stat.h>

namespace zintaro::testing {
namespace {

// Checks that the parts of a split can be recognised from the first part's name, gathered into a
// set and joined under the control of their digests. The first tests work on names alone, with the
// split's own naming as the yardstick. PartSetFolderTest then makes real parts and has FindPartSet
// search the folder after parts were removed, added or replaced by links. CheckedJoinTest builds
// on it: its SetUp splits a file, keeps the set that was found, and the tests join that set with
// JoinChecked or look for a list that covers chosen inputs.
TEST(PartSetTest, ThePartNamingIsReadBackFromPartOneAsTheSplitBuildsIt)
{
    struct Row {
        std::string source, label;
    };
    // Some literals are cut in two because a hex escape takes in all the hex digits after it:
    // "\x80cd" would be one escape, while "\x80" "cd" is a byte and two letters.
    const std::vector<Row> rows = {
        {"/v/film.avi", ""},      {"/v/film.avi", "#"},     {"/v/фильм.avi", "часть№"}, {"/v/archive", ""},
        {"/v/page.html", ""},     {"/v/a.b", ""},           {"/v/ab", ""},              {"/v/abc", "part"},
        {"/v/abcd", ""},          {"/v/1111.avi", ""},      {"/v/my film.avi", " "},    {"/v/x", ""},
        {"/v/film1.avi", ""},     {"/v/ёжик", ""},
        // Whatever bytes the name holds: each stray byte is a character.
        {"/v/\x80\x80\x80\x80\x80", ""}, {"/v/\x80\x80\x80\x80\x80", "\x80"}, {"/v/\x80\x80", ""},
        {"/v/a\x80", "\xc3"},       {"/v/ab\xc3\x80\x80" "cd", ""}, {"/v/\xe2\x82" "abcd", ""},
        {"/v/\xff\xfe.bin", ""},    {"/v/ab", "\xe2"},            {"/v/\xf0\x9f\x98\x80.avi", "\x9f"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source + " " + row.label);
        // The name comes from the function the split uses, so the reader is measured against the
        // real naming and not against names typed in here.
        const std::string first = PartFileName(row.source, row.label, 1);
        const std::vector<PartNaming> readings = ReadPartNamings(first);
        ASSERT_FALSE(readings.empty());
        const PartNaming* const naming = &readings.front(); // the likeliest
        EXPECT_EQ(naming->Folder, "/v/");
        // The numbers run from one digit to seven, so a naming that pads the number or allows a
        // fixed width for it would fail.
        for (const std::int64_t k : {1, 2, 9, 10, 12, 200, 1048576})
            EXPECT_EQ(naming->PartPath(k), PartFileName(row.source, row.label, k)) << k;
        // With a label the name alone cannot tell where the label ends: film#1.avi could come from
        // film#.avi. The source's name is therefore compared just for rows without one.
        if (row.label.empty()) {
            EXPECT_EQ("/v/" + naming->SourceName, row.source);
        }
        EXPECT_EQ(naming->NumberOf(naming->PartName(37)), 37);
        // The split writes numbers without leading zeros, so 07 must not be taken for part 7.
        EXPECT_FALSE(naming->NumberOf(naming->Before + "07" + naming->After));
        // With no digits between the two halves there is no number; without a label this is the
        // source's own name.
        EXPECT_FALSE(naming->NumberOf(naming->Before + naming->After));
    }
    // Not a part 1: no number at all, the number 2, no name after the folder, or nothing left
    // after the "1" for a source's name.
    for (const char* name : {"/v/film.avi", "/v/film2.avi", "/v/", "/v/ab", "/v/1"})
        EXPECT_TRUE(ReadPartNamings(name).empty()) << name;
}

// Each "1" that can be part 1's number is one reading, the likeliest first;
// the first reading is the one the split of the source without label gives.
TEST(PartSetTest, ANameThatReadsSeveralWaysGivesEachReading)
{
    struct Row {
        std::string name;
        std::vector<std::string> sources; // each reading's source name
    };
    // A "1" counts when one to four characters follow it; with four, what stands before it belongs
    // to the source's name. v11ab reads as v, 1, 1ab or as v1, 1, ab. In film11.avi the first "1"
    // has five characters after it, so just the second counts. In 111 the last has none after it,
    // which leaves the sources 11 and 1.
    const std::vector<Row> rows = {
        {"/v/film1.avi", {"film.avi"}},  {"/v/film11.avi", {"film1.avi"}}, {"/v/v11ab", {"1ab", "ab"}},
        {"/v/11abc", {"1abc", "abc"}},   {"/v/111", {"11", "1"}},          {"/v/1x1", {"x1"}},
        {"/v/a11.b1c", {"a1.b1c", "c"}}, {"/v/film.avi", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> sources;
        for (const PartNaming& naming : ReadPartNamings(row.name)) {
            // The readings differ in where they see the number, but each must build the very name
            // that was read.
            EXPECT_EQ(naming.Folder + naming.PartName(1), row.name);
            sources.push_back(naming.SourceName);
        }
        EXPECT_EQ(sources, row.sources);
    }
}

TEST(PartSetTest, OnlyAPlainFileNameNamesAFileInTheListsFolder)
{
    // Dots are refused just as the whole names "." and ".."; a backslash is an ordinary character
    // in a file name here.
    for (const std::string name : {"film1.avi", "a b", "...", ".hidden", "\\x", "-"})
        EXPECT_TRUE(IsPlainFileName(name)) << name;
    // The last name is built with its length, because a bare literal would end at the zero byte
    // and pass as the plain name "a".
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("../x"),
                                   std::string("/etc/x"), std::string("sub/x"), std::string("x/"),
                                   std::string("a\0b", 3)})
        EXPECT_FALSE(IsPlainFileName(name)) << name;
}

TEST(PartSetTest, NumberRunsShortenRuns)
{
    EXPECT_EQ(NumberRuns({{3, 3}}), "3");
    // Two numbers in a row are written out; the dash starts at three, as in 3-5 on the next line.
    EXPECT_EQ(NumberRuns({{3, 4}}), "3, 4");
    EXPECT_EQ(NumberRuns({{1, 1}, {3, 5}, {9, 9}}), "1, 3-5, 9");
    // A run is written from its two ends, so its length costs nothing.
    EXPECT_EQ(NumberRuns({{3, 999999999999999998}}), "3-999999999999999998");
}

class PartSetFolderTest : public TempFolderTest {
protected:
    // Splits name (data of size bytes) into parts, with a list when asked.
    std::string Split(const std::string& name, int parts, bool list, const std::string& label = "")
    {
        // The 7 extra bytes keep the size from dividing evenly by the part counts used here: 3
        // parts share 3007 bytes, so they cannot all be equally long.
        const std::string data = Bytes(static_cast<std::size_t>(parts) * 1000 + 7, 9);
        WriteFile(Path(name), data);
        SplitRequest request;
        request.SourcePath = Path(name);
        request.PartCount = parts;
        request.LabelText = label;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ((list ? SplitWithChecksums(request) : SplitFile(request)).outcome, SplitOutcome::Done);
        return data;
    }
};

TEST_F(PartSetFolderTest, FindsEveryPartAndRefusesAGap)
{
    // Twelve parts show that the order goes by number: sorted as text, film10.avi would come
    // before film2.avi, but Parts[9] must be part 10.
    Split("film.avi", 12, false);
    WriteFile(Path("film12.avi.bak"), "not a part");
    // A padded number is not one the split writes, so this file must not pass for a second part
    // 12.
    WriteFile(Path("film012.avi"), "not a part either");
    PartSet set;
    ASSERT_EQ(FindPartSet(Path("film1.avi"), set), SetSearch::Found);
    ASSERT_EQ(set.Parts.size(), 12u);
    EXPECT_EQ(set.Parts[9], Path("film10.avi"));
    EXPECT_EQ(set.SourceName, "film.avi");
    EXPECT_TRUE(set.ListPath.empty());
    EXPECT_TRUE(set.PartSums.empty());

    stdfs::remove(Path("film3.avi"));
    stdfs::remove(Path("film7.avi"));
    stdfs::remove(Path("film8.avi"));
    // The same set object is used again, so nothing of the earlier search may remain in it. Part
    // 12 is still there, which is what makes 3, 7 and 8 gaps; neighbours share one run.
    ASSERT_EQ(FindPartSet(Path("film1.avi"), set), SetSearch::Gap);
    EXPECT_EQ(set.Missing, (std::vector<NumberRun>{{3, 3}, {7, 8}}));

    // The last part missing is a gap only when a list names it.
    Split("clip.mp4", 4, true);
    stdfs::remove(Path("clip4.mp4"));
    ASSERT_EQ(FindPartSet(Path("clip1.mp4"), set), SetSearch::Gap);
    EXPECT_EQ(set.Missing, (std::vector<NumberRun>{{4, 4}}));
    // Without the list the highest number found is 3, and parts 1 to 3 look like a complete set.
    stdfs::remove(Path("clip.mp4.sha256"));
    EXPECT_EQ(FindPartSet(Path("clip1.mp4"), set), SetSearch::Found);
    EXPECT_EQ(set.Parts.size(), 3u);

    // No number can be read from clip.mp4, while none1.mp4 reads well as a part 1 but is not in
    // the folder.
    EXPECT_EQ(FindPartSet(Path("clip.mp4"), set), SetSearch::NotFirstPart);
    EXPECT_EQ(FindPartSet(Path("none1.mp4"), set), SetSearch::FirstMissing);
}

// What a split names its parts, the finder reads back as the same set,
// whatever bytes the source's name holds.
TEST_F(PartSetFolderTest, TheSetOfASplitIsFoundWhateverBytesItsNameHolds)
{
    for (const std::string name : {"\x80\x80\x80\x80\x80", "\x80\x80", "a\xc3\x80\x80" "bcd", "\xe2\x82" "abcd",
                                   "\xff\xfe.bin", "\xc3"}) {
        // Quoted for the trace, since these bytes are not valid UTF-8.
        SCOPED_TRACE(QuotedName(name));
        // The sets of the earlier names stay in the folder, so the finder must also keep similar
        // names apart.
        const std::string data = Split(name, 3, true);
        PartSet set;
        ASSERT_EQ(FindPartSet(PartFileName(Path(name), "", 1), set), SetSearch::Found);
        EXPECT_EQ(set.SourceName, name);
        EXPECT_EQ(set.ListPath, Path(name + ".sha256"));
        ASSERT_EQ(set.Parts.size(), 3u);
        std::string joined;
        for (std::int64_t k = 1; k <= 3; ++k) {
            EXPECT_EQ(set.Parts[static_cast<std::size_t>(k - 1)], PartFileName(Path(name), "", k));
            joined += ReadFile(set.Parts[static_cast<std::size_t>(k - 1)]);
        }
        // Joined in the order found, the parts must give the source's bytes, which a right set in
        // a wrong order would not.
        EXPECT_EQ(joined, data);
    }
}

// Numbers far above the set cost no more than the names that hold them.
TEST_F(PartSetFolderTest, StrayHugeNumbersAreGapsCountedInRuns)
{
    Split("film.avi", 2, false);
    WriteFile(Path("film20241225.avi"), "a photo of that day");
    WriteFile(Path("film999999999999999999.avi"), "stray");
    WriteFile(Path("film9999999999999999999.avi"), "nineteen digits: no part number at all");
    PartSet set;
    ASSERT_EQ(FindPartSet(Path("film1.avi"), set), SetSearch::Gap);
    // Parts 1 and 2 are there, then 20241225 and eighteen nines; the gaps are what lies between
    // them. The nineteen digits are no part number and add no third run. Listing the missing
    // numbers one by one would not end in any useful time.
    EXPECT_EQ(set.Missing, (std::vector<NumberRun>{{3, 20241224}, {20241226, 999999999999999998}}));
    EXPECT_TRUE(set.Parts.empty());

    // A list names the set: the strays are parts it does not cover.
    stdfs::remove(Path("film1.avi"));
    stdfs::remove(Path("film2.avi"));
    Split("film.avi", 2, true);
    // The list says that the set has two parts, so a higher number is no longer a sign of a gap
    // but a file the list does not know. The lower of the two strays is the one reported.
    ASSERT_EQ(FindPartSet(Path("film1.avi"), set), SetSearch::Uncovered);
    EXPECT_EQ(set.Concern, Path("film20241225.avi"));
    EXPECT_EQ(set.ListPath, Path("film.avi.sha256"));
}

TEST_F(PartSetFolderTest, TheFolderDecidesHowPartOnesNameReads)
{
    Split("ab", 3, false, "v1"); // v11ab v12ab v13ab
    PartSet set;
    // v12ab settles it: it is part 2 for source ab with label v1, while for source 1ab with label
    // v part 2 would be v21ab.
    ASSERT_EQ(FindPartSet(Path("v11ab"), set), SetSearch::Found);
    const std::vector<std::string> parts = {Path("v11ab"), Path("v12ab"), Path("v13ab")};
    EXPECT_EQ(set.Parts, parts);
    EXPECT_EQ(set.SourceName, "ab");

    // Part 2 of the other reading beside them: both fit, and neither is taken.
    WriteFile(Path("v21ab"), "part 2 of 1ab under the label v");
    ASSERT_EQ(FindPartSet(Path("v11ab"), set), SetSearch::Ambiguous);
    ASSERT_EQ(set.Readings.size(), 2u);
    // The readings keep the order of likelihood that the name alone gives, so a caller can offer
    // them as they come.
    EXPECT_EQ(set.Readings[0].SourceName, "1ab");
    EXPECT_EQ(set.Readings[1].SourceName, "ab");
    EXPECT_TRUE(set.Parts.empty());

    // Its list alone makes a reading fit as well.
    stdfs::remove(Path("v21ab"));
    // An empty file will do, as its being there under the reading's list name is what counts. The
    // other reading still has v12ab and v13ab, so both fit again.
    WriteFile(Path("1ab.sha256"), "");
    EXPECT_EQ(FindPartSet(Path("v11ab"), set), SetSearch::Ambiguous);

    // Nothing beside part 1 fits any reading: the likeliest is taken.
    for (const char* name : {"1ab.sha256", "v12ab", "v13ab"})
        stdfs::remove(Path(name));
    ASSERT_EQ(FindPartSet(Path("v11ab"), set), SetSearch::Found);
    EXPECT_EQ(set.SourceName, "1ab");
}

TEST_F(PartSetFolderTest, ALinkAtAPartsNameIsRefusedAndAFolderThereIsNoPart)
{
    Split("film.avi", 3, false);
    stdfs::create_directory(Path("elsewhere"));
    stdfs::rename(Path("film2.avi"), Path("elsewhere/film2.avi"));
    // A relative target is resolved from the folder of the link, so this leads to the real part 2.
    // It is refused even though the contents are right.
    stdfs::create_symlink("elsewhere/film2.avi", Path("film2.avi"));
    PartSet set;
    ASSERT_EQ(FindPartSet(Path("film1.avi"), set), SetSearch::LinkAtPart);
    EXPECT_EQ(set.Concern, Path("film2.avi"));

    // A link that leads nowhere is a link all the same, part 1 too.
    stdfs::remove(Path("film2.avi"));
    stdfs::create_symlink("none", Path("film2.avi"));
    EXPECT_EQ(FindPartSet(Path("film1.avi"), set), SetSearch::LinkAtPart);
    stdfs::remove(Path("film2.avi"));
    // Part 2 is put back first, so that the link at part 1 is the one thing wrong in the next
    // search.
    stdfs::rename(Path("elsewhere/film2.avi"), Path("film2.avi"));
    stdfs::rename(Path("film1.avi"), Path("elsewhere/film1.avi"));
    stdfs::create_symlink("elsewhere/film1.avi", Path("film1.avi"));
    ASSERT_EQ(FindPartSet(Path("film1.avi"), set), SetSearch::LinkAtPart);
    EXPECT_EQ(set.Concern, Path("film1.avi"));

    stdfs::remove(Path("film1.avi"));
    stdfs::rename(Path("elsewhere/film1.avi"), Path("film1.avi"));
    // A folder named like part 4 does not count as a part, so the set ends at 3 and has no gap.
    stdfs::create_directory(Path("film4.avi"));
    ASSERT_EQ(FindPartSet(Path("film1.avi"), set), SetSearch::Found);
    EXPECT_EQ(set.Parts.size(), 3u);
}

TEST_F(PartSetFolderTest, AListBesideThePartsGivesTheirDigestsAndTheSourcesName)
{
    const std::string data = Split("film.avi", 3, true, "#");
    PartSet set;
    ASSERT_EQ(FindPartSet(Path("film#1.avi"), set), SetSearch::Found);
    EXPECT_EQ(set.ListPath, Path("film.avi.sha256"));
    EXPECT_EQ(set.SourceName, "film.avi"); // not film#.avi: the list knows
    // The digest is worked out from the bytes the split was given, independently of the list.
    EXPECT_EQ(set.SourceSum, Sha256Of(data));
    ASSERT_EQ(set.PartSums.size(), 3u);
    // PartSums runs parallel to Parts and counts from 0, so index 1 belongs to part 2.
    EXPECT_EQ(set.PartSums[1], Sha256Of(ReadFile(Path("film#2.avi"))));
}

class CheckedJoinTest : public PartSetFolderTest {
protected:
    void SetUp() override
    {
        PartSetFolderTest::SetUp();
        data_ = Split("src.bin", 3, true);
        ASSERT_EQ(FindPartSet(Path("src1.bin"), set_), SetSearch::Found);
        // With the source gone its bytes can come from nowhere but the parts. They stay in data_
        // for comparison.
        stdfs::remove(Path("src.bin"));
    }
    CheckedJoinResult Join(const std::string& output, const Digest& outputSum)
    {
        // The output's digest is passed apart from the set so that a test can ask for one that
        // cannot match.
        return JoinChecked({set_.Parts, output}, set_.PartSums, outputSum);
    }
    void FlipAByteOf(const std::string& path)
    {
        std::string bytes = ReadFile(path);
        // XOR with a value other than zero changes the byte whatever it was, and the length stays
        // the same, so nothing but the digest can show the damage.
        bytes[bytes.size() / 2] ^= 0x20;
        WriteFile(path, bytes);
    }

    std::string data_;
    PartSet set_;
};

TEST_F(CheckedJoinTest, GoodPartsGiveTheSource)
{
    // The folder "out" does not exist yet; the join has to make it.
    const CheckedJoinResult result = Join(Path("out/src.bin"), set_.SourceSum);
    EXPECT_EQ(result.Outcome, CheckedJoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("out/src.bin")), data_);
    EXPECT_EQ(stdfs::directory_iterator(Path("out"))->path().filename(), "src.bin"); // nothing beside it
}

TEST_F(CheckedJoinTest, ABadPartIsNamedAndNothingIsCreated)
{
    const std::string good = ReadFile(Path("src2.bin"));
    FlipAByteOf(Path("src2.bin"));
    WriteFile(Path("out.bin"), "an older output");
    const CheckedJoinResult result = Join(Path("out.bin"), set_.SourceSum);
    // A part that can be read but differs is a mismatch; one that cannot be opened, as further
    // down, is unreadable and carries the system's error.
    EXPECT_EQ(result.Outcome, CheckedJoinOutcome::InputMismatch);
    EXPECT_EQ(result.File, Path("src2.bin"));
    EXPECT_EQ(ReadFile(Path("out.bin")), "an older output");

    // Part 2 is made good again, so that the missing part 3 is the one fault of the second join.
    WriteFile(Path("src2.bin"), good);
    stdfs::remove(Path("src3.bin"));
    const CheckedJoinResult missing = Join(Path("new.bin"), set_.SourceSum);
    EXPECT_EQ(missing.Outcome, CheckedJoinOutcome::InputUnreadable);
    EXPECT_EQ(missing.File, Path("src3.bin"));
    EXPECT_EQ(missing.Cause.error, ENOENT);
    EXPECT_FALSE(stdfs::exists(Path("new.bin")));
}

TEST_F(CheckedJoinTest, AnOutputThatFailsItsCheckIsRemovedAndAnOlderOneKept)
{
    Digest wrong = set_.SourceSum;
    // Swapping the first character for another makes the digest differ from the right one whatever
    // it began with.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const std::vector<std::string> before = Names();
    const CheckedJoinResult result = Join(Path("fresh.bin"), wrong);
    EXPECT_EQ(result.Outcome, CheckedJoinOutcome::OutputMismatch);
    EXPECT_EQ(result.File, Path("fresh.bin"));
    // The same names as before mean that both the failed output and any temporary file are gone.
    EXPECT_EQ(Names(), before);

    WriteFile(Path("old.bin"), "kept");
    EXPECT_EQ(Join(Path("old.bin"), wrong).Outcome, CheckedJoinOutcome::OutputMismatch);
    // An older output survives because the new file takes its name just after passing the check.
    EXPECT_EQ(ReadFile(Path("old.bin")), "kept");

    // Stopped once the copy is done: the same, and nothing left beside it.
    int calls = 0;
    const CheckedJoinResult stopped = JoinChecked({set_.Parts, Path("old.bin")}, set_.PartSums, set_.SourceSum,
                                                  [&](std::int64_t done, std::int64_t total) {
                                                      ++calls;
                                                      // False stops the join. Multiplying before dividing
                                                      // keeps the limit exact: for a total of 900 it goes
                                                      // on at 599 and stops at 600.
                                                      return done < total * 2 / 3;
                                                  });
    EXPECT_EQ(stopped.Outcome, CheckedJoinOutcome::Stopped);
    EXPECT_EQ(ReadFile(Path("old.bin")), "kept");
    // The one extra name is old.bin, written after the first listing; a leftover would make it
    // two.
    EXPECT_EQ(Names().size(), before.size() + 1);
    // Shows that the observer was really asked, so the stop came from it.
    EXPECT_GT(calls, 0);
}

TEST_F(CheckedJoinTest, AnOutputThatIsAnInputIsRefused)
{
    const CheckedJoinResult result = Join(Path("src2.bin"), set_.SourceSum);
    EXPECT_EQ(result.Outcome, CheckedJoinOutcome::Failed);
    // If the join had opened its output before comparing it with the inputs, part 2 would be lost
    // here.
    EXPECT_EQ(ReadFile(Path("src1.bin")) + ReadFile(Path("src2.bin")) + ReadFile(Path("src3.bin")), data_);
}

// The joined file takes the output's name as every output does: through no
// link, over no FIFO, and not from another writer; nothing is left beside it.
TEST_F(CheckedJoinTest, TheOutputsNameIsTakenAsEveryOutputTakesIt)
{
    WriteFile(Path("victim"), "kept");
    stdfs::create_symlink("victim", Path("link.bin"));
    EXPECT_EQ(Join(Path("link.bin"), set_.SourceSum).Outcome, CheckedJoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("victim")), "kept");
    // The link itself has been replaced by the joined file, and the file it led to keeps its text.
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(Path("link.bin"))));
    EXPECT_EQ(ReadFile(Path("link.bin")), data_);

    ASSERT_EQ(::mkfifo(Path("fifo.bin").c_str(), 0644), 0);
    const CheckedJoinResult fifo = Join(Path("fifo.bin"), set_.SourceSum);
    EXPECT_EQ(fifo.Outcome, CheckedJoinOutcome::Failed);
    EXPECT_EQ(fifo.Cause.Describe(), "cannot create " + QuotedName(Path("fifo.bin")) + ": is a FIFO, not a regular file");
    // Refused also means left in place: the FIFO is neither replaced nor removed.
    EXPECT_TRUE(stdfs::is_fifo(Path("fifo.bin")));

    WriteFile(Path("held.bin"), "another writer's");
    const std::vector<std::string> before = Names();
    {
        // The lock is held in a block of its own, so it is gone before the file is read again
        // below.
        ForeignLock held(Path("held.bin"));
        const CheckedJoinResult locked = Join(Path("held.bin"), set_.SourceSum);
        EXPECT_EQ(locked.Outcome, CheckedJoinOutcome::Failed);
        EXPECT_EQ(locked.File, Path("held.bin"));
        // The lock is asked for without waiting; EWOULDBLOCK is the system's answer when another
        // holder has it.
        EXPECT_EQ(locked.Cause.error, EWOULDBLOCK);
    }
    EXPECT_EQ(ReadFile(Path("held.bin")), "another writer's");
    EXPECT_EQ(Names(), before);
}

TEST_F(CheckedJoinTest, AFifoInPlaceOfAPartIsRefusedWithoutWaitingOnIt)
{
    stdfs::remove(Path("src2.bin"));
    // Opening a FIFO to read normally waits for a writer, and none comes here. A join that opened
    // it that way would hang instead of failing.
    ASSERT_EQ(::mkfifo(Path("src2.bin").c_str(), 0644), 0);
    const std::vector<std::string> before = Names();
    const CheckedJoinResult result = Join(Path("out.bin"), set_.SourceSum);
    EXPECT_EQ(result.Outcome, CheckedJoinOutcome::InputUnreadable);
    EXPECT_EQ(result.File, Path("src2.bin"));
    EXPECT_EQ(result.Cause.Describe(), "cannot use " + QuotedName(Path("src2.bin")) + ": is a FIFO, not a regular file");
    EXPECT_EQ(Names(), before);
}

// The window's list names every input; the output's line is used when it
// names the output, and the list's order is told when the inputs are its
// files in another order.
TEST_F(CheckedJoinTest, TheWindowsListMustNameEveryInput)
{
    const std::string list = Path("src.bin.sha256");
    // parts holds positions in the set, counted from 0, in the order of the inputs; listOrder
    // stays empty when there is no other order to tell.
    struct Row {
        const char* what;
        std::vector<std::string> inputs;
        std::string output;
        bool found;
        std::vector<std::size_t> parts; // the parts whose digests the inputs get
        bool outputSum;
        std::vector<std::string> listOrder;
    };
    const std::vector<std::string> parts = {Path("src1.bin"), Path("src2.bin"), Path("src3.bin")};
    // The output is matched by file name alone, so src.bin in another folder still gets its
    // digest. The order is told when the inputs are exactly the list's files: two of three do not
    // qualify, nor do three inputs with src2.bin twice and src3.bin absent, though their number
    // fits.
    const std::vector<Row> rows = {
        {"the set, its source named", parts, "/elsewhere/src.bin", true, {0, 1, 2}, true, {}},
        {"the set, the output named otherwise", parts, Path("other.bin"), true, {0, 1, 2}, false, {}},
        {"the set in another order", {parts[1], parts[0], parts[2]}, Path("src.bin"), true, {1, 0, 2}, true,
         {"src1.bin", "src2.bin", "src3.bin"}},
        {"the set in another order, named otherwise", {parts[2], parts[1], parts[0]}, Path("other.bin"), true,
         {2, 1, 0}, false, {"src1.bin", "src2.bin", "src3.bin"}},
        {"some parts in another order", {parts[2], parts[0]}, Path("other.bin"), true, {2, 0}, false, {}},
        {"a part twice", {parts[1], parts[0], parts[1]}, Path("src.bin"), true, {1, 0, 1}, true, {}},
        {"an input the list does not name", {parts[0], Path("extra")}, Path("src.bin"), false, {}, false, {}},
        {"no input", {}, Path("src.bin"), false, {}, false, {}},
    };
    // The file exists, so its row fails because the list does not name it and not because it is
    // missing.
    WriteFile(Path("extra"), "x");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<CoveringList> covering = FindCoveringList(row.inputs, row.output);
        ASSERT_EQ(covering.has_value(), row.found);
        if (!covering)
            continue;
        EXPECT_EQ(covering->ListPath, list);
        std::vector<Digest> sums;
        // The digests are expected in the order of the inputs, not of the list: for {2, 0} part
        // 3's comes first.
        for (const std::size_t part : row.parts)
            sums.push_back(set_.PartSums[part]);
        EXPECT_EQ(covering->InputSums, sums);
        // A default Digest stands for an output the list does not name.
        EXPECT_EQ(covering->OutputSum, row.outputSum ? set_.SourceSum : Digest());
        EXPECT_EQ(covering->ListOrder, row.listOrder);
    }
}

} // namespace
} // namespace zintaro::testing
