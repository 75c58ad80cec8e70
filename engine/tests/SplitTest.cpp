#include "Checksums.h"
#include "DesktopSeparators.h"
#include "Errors.h"
#include "Split.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <numeric>
#include <random>

namespace zintaro::testing {
namespace {

// Source() is only a path: a test has to write the file before it splits, and may rewrite it
// between splits. The request builders touch no file either, so a request can be built once and
// run again on new content.
class SplitTest : public TempFolderTest {
protected:
    // Splits a source of the given content and returns the part sizes found on disk.
    std::vector<std::size_t> PartSizes(std::int64_t parts)
    {
        // Only measures what an earlier SplitFile call left. The argument is the number of parts
        // to read, counted from 1, so a surplus part goes unnoticed here and needs a check of its
        // own.
        std::vector<std::size_t> sizes;
        for (std::int64_t k = 1; k <= parts; ++k)
            sizes.push_back(ReadFile(PartFileName(Source(), "", k)).size());
        return sizes;
    }
    std::string Source() const { return Path("source.bin"); }
    SplitRequest ByCount(std::int32_t parts) const
    {
        SplitRequest request;
        request.SourcePath = Source();
        request.PartCount = parts;
        return request;
    }
    SplitRequest BySize(const std::string& size, SizeUnit unit) const
    {
        SplitRequest request;
        request.SourcePath = Source();
        // Set before ReadPartSize, which may take it back: an empty text or "0" turns the request
        // into one by count. Set afterwards, it would undo that choice.
        request.BySize = true;
        ReadPartSize(request, size, unit);
        return request;
    }
    // Runs the split for real, parts and all. Every outcome other than Failed gives "(no error)",
    // so TooSmall, SourceMissing and Stopped have to be checked through the outcome itself.
    std::string ErrorOf(const SplitRequest& request)
    {
        const SplitResult result = SplitFile(request);
        return result.outcome == SplitOutcome::Failed ? result.Message() : "(no error)";
    }
};

// One row of the size table. The count goes into the request even when bySize is true, because an
// empty or zero size falls back on it; sizeText and unit play no role in a row by count.
struct SizeCase {
    std::size_t sourceSize;
    bool bySize;
    std::int32_t count;
    const char* sizeText;
    SizeUnit unit;
    std::vector<std::size_t> parts;
};

TEST_F(SplitTest, PartSizesFollowTheWorkedExamples)
{
    // By count, the part size is the source size divided by the count, rounded up: 10 bytes in 3
    // parts give 4, 4 and 2. In 6 parts the size is 2, five parts take everything and the sixth is
    // an empty file. In 7 parts, six parts of 2 would need 12 bytes, so the size drops to 1 and
    // the last part takes the remaining 4.
    const SizeCase cases[] = {
        {10, false, 3, "", SizeUnit::Bytes, {4, 4, 2}},
        {10, false, 5, "", SizeUnit::Bytes, {2, 2, 2, 2, 2}},
        {10, false, 6, "", SizeUnit::Bytes, {2, 2, 2, 2, 2, 0}},
        {10, false, 7, "", SizeUnit::Bytes, {1, 1, 1, 1, 1, 1, 4}}, // rounded down instead of failing
        {10, false, 10, "", SizeUnit::Bytes, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {12, false, 4, "", SizeUnit::Bytes, {3, 3, 3, 3}},
        {2500, true, 2, "1", SizeUnit::KiB, {1024, 1024, 452}},
        {2048, true, 2, "1", SizeUnit::KiB, {1024, 1024}},
        {100, true, 2, "500", SizeUnit::Bytes, {100}},
        {100, true, 2, "7", SizeUnit::Bytes, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 2}},
        {100, true, 4, "", SizeUnit::MiB, {25, 25, 25, 25}},                             // empty size: by count
        {100, true, 3, "0", SizeUnit::KiB, {34, 34, 32}},                                 // "0": by count
        {100, true, 2, "4096", SizeUnit::MiB, {100}},                                     // 4 GiB parts, no wrap
        {100, true, 2, "2048", SizeUnit::MiB, {100}},
        {3 << 20, true, 2, "1", SizeUnit::MiB, {1 << 20, 1 << 20, 1 << 20}},
        {0, true, 2, "5", SizeUnit::Bytes, {}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sourceSize << " bytes, " << (c.bySize ? "size " : "count ")
                                        << (c.bySize ? c.sizeText : std::to_string(c.count)) << " x " << static_cast<std::int64_t>(c.unit));
        const std::string content = Bytes(c.sourceSize, static_cast<std::uint32_t>(c.sourceSize));
        WriteFile(Source(), content);
        SplitRequest request = c.bySize ? BySize(c.sizeText, c.unit) : ByCount(c.count);
        // Overrides the builder's count for the rows by size. The row with 100 bytes, an empty
        // size and count 4 gets its four parts of 25 from here.
        request.PartCount = c.count;
        ASSERT_EQ(SplitFile(request).outcome, SplitOutcome::Done);
        EXPECT_EQ(PartSizes(static_cast<std::int64_t>(c.parts.size())), c.parts);
        // Looks one number past the expected parts, so a surplus part fails the row. For the empty
        // source split by size this asks for part 1, which must not exist.
        EXPECT_FALSE(stdfs::exists(PartFileName(Source(), "", static_cast<std::int64_t>(c.parts.size()) + 1)));
        // Right sizes could still hold wrong bytes; joining the parts in order shows that no byte
        // is lost, repeated or moved.
        std::string joined;
        for (std::size_t k = 1; k <= c.parts.size(); ++k)
            joined += ReadFile(PartFileName(Source(), "", static_cast<std::int64_t>(k)));
        EXPECT_EQ(joined, content);
        // The rows share one folder and one source name. Without this, the row with four parts
        // would find part 5 left over from the row with ten and fail the check above.
        for (std::size_t k = 1; k <= c.parts.size(); ++k)
            stdfs::remove(PartFileName(Source(), "", static_cast<std::int64_t>(k)));
    }
}

TEST_F(SplitTest, RoundTripOfRandomSplitsGivesTheSourceBack)
{
    // The fixed seed makes a failing round repeatable with the same standard library; the round
    // number in the message below tells which one it was.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 300000)(random);
        const std::string content = Bytes(size, static_cast<std::uint32_t>(round));
        WriteFile(Source(), content);
        const bool bySize = round % 2 == 1;
        // Never more parts than bytes, since such a request ends as TooSmall and not as Done. The
        // cap of 200 keeps the number of files in a round by count small.
        const auto count = static_cast<std::int32_t>(std::uniform_int_distribution<std::size_t>(1, std::min<std::size_t>(size, 200))(random));
        const std::size_t partSize = std::uniform_int_distribution<std::size_t>(1, size)(random);
        SplitRequest request = bySize ? BySize(std::to_string(partSize), SizeUnit::Bytes) : ByCount(count);
        request.LabelText = "#";
        // Half the rounds go through the buffered copy instead of the kernel's.
        fs::FaultPlan plain;
        plain.kernelCopy = false;
        std::optional<ScopedFaults> buffered;
        // Rounds 0 and 1 of each four are buffered, 2 and 3 are not, while odd rounds split by
        // size. Together the two tests cover all four pairings of copy and request kind.
        if (round % 4 < 2)
            buffered.emplace(plain);
        ASSERT_EQ(SplitFile(request).outcome, SplitOutcome::Done);
        // Rounds the quotient up in whole numbers: 10 bytes in parts of 4 give (10 + 3) / 4 = 3
        // parts.
        const std::int64_t parts = bySize ? static_cast<std::int64_t>((size + partSize - 1) / partSize) : count;
        std::string joined;
        for (std::int64_t k = 1; k <= parts; ++k) {
            const std::string name = PartFileName(Source(), "#", k);
            joined += ReadFile(name);
            stdfs::remove(name);
        }
        ASSERT_EQ(joined, content) << "round " << round;
        // The expected parts were removed as they were read, so anything besides the source is a
        // surplus part or a leftover of the split.
        EXPECT_EQ(Names(), std::vector<std::string>{"source.bin"});
    }
}

TEST(PartFileName, InsertsLabelAndNumberBeforeTheLastFourCharacters)
{
    struct Case {
        const char* source;
        const char* label;
        std::int64_t k;
        const char* expected;
    };
    // These paths use the separators handed to PartFileName. The name is counted from its end
    // after the last separator: "archive" has seven characters, so the number lands between "arc"
    // and "hive". With four characters or fewer nothing is left in front, and label and number
    // open the name.
    const Case desktop[] = {
        {"C:\\Видео\\film.avi", "", 1, "C:\\Видео\\film1.avi"},
        {"C:\\Видео\\film.avi", "", 12, "C:\\Видео\\film12.avi"},
        {"C:\\Видео\\film.avi", "#", 2, "C:\\Видео\\film#2.avi"},
        {"C:\\Видео\\film.avi", "часть№", 3, "C:\\Видео\\filmчасть№3.avi"},
        {"D:\\data\\archive", "", 1, "D:\\data\\arc1hive"}, // four characters, as in page.1html
        {"D:\\web\\page.html", "", 1, "D:\\web\\page.1html"},
        {"C:\\Видео\\файл", "", 1, "C:\\Видео\\1файл"},      // whole characters, never bytes
        {"C:\\Видео\\фильм", "", 2, "C:\\Видео\\ф2ильм"},
        {"C:\\u\\ab", "", 1, "C:\\u\\1ab"},                  // short names stay in their folder
        {"ab", "x", 1, "x1ab"},
    };
    for (const Case& c : desktop)
        EXPECT_EQ(PartFileName(c.source, c.label, c.k, kDesktopSeparators), c.expected) << c.source;

    // Without the separator argument the slash divides folders. A leading dot counts like any
    // other character: ".bashrc" splits into ".ba" and "shrc".
    const Case linux[] = {
        {"/home/u/film.avi", "", 1, "/home/u/film1.avi"},
        {"/home/u/ab", "", 1, "/home/u/1ab"},
        {"/home/u/abcd", "", 3, "/home/u/3abcd"},
        {"/home/u/.bashrc", "", 1, "/home/u/.ba1shrc"},
        {"/видео/кино.мкв", "", 1048576, "/видео/кино1048576.мкв"},
        {"rel/a.b", "", 1, "rel/1a.b"},
    };
    for (const Case& c : linux)
        EXPECT_EQ(PartFileName(c.source, c.label, c.k), c.expected) << c.source;
}

TEST_F(SplitTest, RefusalsTouchNothing)
{
    stdfs::create_directory(Path("folder"));
    SplitRequest folder = ByCount(2);
    folder.SourcePath = Path("folder");
    EXPECT_EQ(ErrorOf(folder), "Cannot open file " + Path("folder")); // a folder is no missing file
    SplitRequest missing = ByCount(2);
    missing.SourcePath = Path("nothing.bin");
    missing.DeleteSource = true;
    EXPECT_EQ(SplitFile(missing).outcome, SplitOutcome::SourceMissing);

    // Each pair has fewer bytes than parts, which is refused before anything is written. The limit
    // is the byte count itself: 10 bytes in 10 parts are accepted in the table above, 5 bytes in 6
    // parts are not.
    for (const auto& [size, parts] : {std::pair{1, 2}, std::pair{0, 2}, std::pair{5, 6}}) {
        WriteFile(Source(), Bytes(static_cast<std::size_t>(size)));
        SplitRequest request = ByCount(parts);
        // A refusal leaves no parts behind, so deleting the source here would lose its bytes for
        // good.
        request.DeleteSource = true;
        EXPECT_EQ(SplitFile(request).outcome, SplitOutcome::TooSmall);
        EXPECT_EQ(ReadFile(Source()), Bytes(static_cast<std::size_t>(size)));
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "source.bin"}));
}

TEST_F(SplitTest, SizeTextsThatAreNoValidSizeRaiseBeforeAnyPart)
{
    WriteFile(Source(), Bytes(100));
    // The typed number has to fit a signed 32-bit integer before the unit is applied, so
    // 2147483648 is one too many whatever the unit. "00" and "-0" do read as zero, but only the
    // exact text "0" means a split by count; these two stay sizes and fail as a division by zero.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "'abc' is not a valid integer value"},
        {"2147483648", "'2147483648' is not a valid integer value"},
        {"99999999999999999999", "'99999999999999999999' is not a valid integer value"},
        {"-5", "'-5' is not a valid integer value"}, // a negative size never deletes the source
        {"1 2", "'1 2' is not a valid integer value"},
        {"+", "'+' is not a valid integer value"},
        {"00", "Floating point division by zero"},
        {"-0", "Floating point division by zero"},
    };
    for (const auto& [text, message] : cases) {
        SplitRequest request = BySize(text, SizeUnit::MiB);
        request.DeleteSource = true;
        EXPECT_EQ(ErrorOf(request), message) << text;
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"source.bin"});
    EXPECT_EQ(ReadFile(Source()), Bytes(100));

    // With an empty source the same zero size divides zero by zero, which has a message of its
    // own. A count of zero on an empty source ends the same way.
    WriteFile(Source(), "");
    EXPECT_EQ(ErrorOf(BySize("00", SizeUnit::Bytes)), "Invalid floating point operation");
    EXPECT_EQ(ErrorOf(ByCount(0)), "Invalid floating point operation");
}

// How a typed size becomes the request's fields: what PlanParts then does
// with them is the tests above.
TEST(ReadPartSizeTest, FillsTheRequestsSizeFields)
{
    struct Case {
        const char* text;
        SizeUnit unit;
        bool bySize;
        std::int64_t partSize;
        const char* unreadable;
    };
    // An unreadable text keeps bySize true and is stored for the message, so the split fails
    // instead of quietly falling back on the count. The two large sizes show that the
    // multiplication by the unit is done in 64 bits: 4096 MiB is 4294967296 bytes.
    const Case cases[] = {
        {"", SizeUnit::MiB, false, 0, ""},
        {"0", SizeUnit::KiB, false, 0, ""},
        {"00", SizeUnit::KiB, true, 0, ""},
        {"-0", SizeUnit::Bytes, true, 0, ""},
        {"+7", SizeUnit::Bytes, true, 7, ""},
        {"4096", SizeUnit::MiB, true, std::int64_t{4096} << 20, ""},
        {"2147483647", SizeUnit::KiB, true, std::int64_t{2147483647} * 1024, ""},
        {"2147483648", SizeUnit::Bytes, true, 0, "2147483648"},
        {"-5", SizeUnit::Bytes, true, 0, "-5"},
        {"12x", SizeUnit::MiB, true, 0, "12x"},
    };
    for (const Case& c : cases) {
        SplitRequest request;
        // Starts from stale values, so a field that ReadPartSize leaves alone shows up: 99 or
        // "old" would survive into a row that expects 0 or an empty text.
        request.BySize = true;
        request.PartSize = 99;
        request.UnreadablePartSize = "old";
        ReadPartSize(request, c.text, c.unit);
        EXPECT_EQ(request.BySize, c.bySize) << c.text;
        EXPECT_EQ(request.PartSize, c.partSize) << c.text;
        EXPECT_EQ(request.UnreadablePartSize, c.unreadable) << c.text;
    }
}

// A size set without reading text: one below zero fails as a count below
// zero does, before any part.
TEST_F(SplitTest, ANegativePartSizeIsRefusedLikeANegativeCount)
{
    WriteFile(Source(), Bytes(100));
    SplitRequest request = ByCount(2);
    request.BySize = true;
    request.PartSize = -5;
    EXPECT_EQ(ErrorOf(request), "'-5' is not a valid integer value");
    EXPECT_EQ(Names(), std::vector<std::string>{"source.bin"});
}

TEST_F(SplitTest, DeletesTheSourceOnlyAfterASuccessfulSplit)
{
    WriteFile(Source(), Bytes(1000));
    SplitRequest request = ByCount(3);
    request.DeleteSource = true;
    ASSERT_EQ(SplitFile(request).outcome, SplitOutcome::Done);
    EXPECT_FALSE(stdfs::exists(Source()));
    // 1000 bytes in 3 parts are 334, 334 and 332. With the source gone, the parts joined in order
    // are the only copy of its content.
    EXPECT_EQ(ReadFile(PartFileName(Source(), "", 1)) + ReadFile(PartFileName(Source(), "", 2))
                  + ReadFile(PartFileName(Source(), "", 3)),
              Bytes(1000));

    // An empty source split by size has no parts: nothing else holds it, so it stays.
    WriteFile(Source(), "");
    SplitRequest empty = BySize("5", SizeUnit::Bytes);
    empty.DeleteSource = true;
    const SplitResult noParts = SplitFile(empty);
    ASSERT_EQ(noParts.outcome, SplitOutcome::Done);
    EXPECT_EQ(noParts.source, SourceFate::NoParts);
    EXPECT_EQ(ReadFile(Source()), "");

    // A source that cannot be deleted stays, and the split still counts as done.
    WriteFile(Source(), Bytes(10));
    PathFaults faults;
    faults.deletePath = Source();
    faults.deleteError = EACCES;
    ScopedFaults installed(faults);
    // Reuses the request by count with DeleteSource still set; its parts of 4, 4 and 2 bytes
    // replace those of the first split. The outcome alone does not tell that the source is still
    // there: a caller has to look at the source field, and at failure for the reason.
    const SplitResult undeleted = SplitFile(request);
    ASSERT_EQ(undeleted.outcome, SplitOutcome::Done);
    EXPECT_EQ(undeleted.source, SourceFate::Undeleted);
    EXPECT_EQ(undeleted.failure.error, EACCES);
    EXPECT_EQ(ReadFile(Source()), Bytes(10));
}

TEST_F(SplitTest, ReplacesExistingPartsAndGivesIdenticalPartsTwice)
{
    WriteFile(Source(), Bytes(5000));
    // The old part 1 is far longer than the 2500 bytes it is about to receive. Writing over it
    // without cutting it off first would leave the old tail behind the new content.
    WriteFile(PartFileName(Source(), "", 1), Bytes(99999, 3));
    ASSERT_EQ(SplitFile(ByCount(2)).outcome, SplitOutcome::Done);
    const std::string first = ReadFile(PartFileName(Source(), "", 1));
    ASSERT_EQ(SplitFile(ByCount(2)).outcome, SplitOutcome::Done);
    EXPECT_EQ(ReadFile(PartFileName(Source(), "", 1)), first);
    EXPECT_EQ(first, Bytes(5000).substr(0, 2500));
}

TEST_F(SplitTest, ASourceHeldByAnotherProgramCannotBeOpened)
{
    WriteFile(Source(), Bytes(100));
    // Holds the lock until the test ends, so it covers the split. The source is opened before any
    // part is created, which is why the folder still lists nothing else.
    ForeignLock lock(Source());
    SplitRequest request = ByCount(2);
    request.DeleteSource = true;
    EXPECT_EQ(ErrorOf(request), "Cannot open file " + Source());
    EXPECT_EQ(Names(), std::vector<std::string>{"source.bin"});
}

TEST_F(SplitTest, APartThatCannotBeCreatedStopsTheSplit)
{
    WriteFile(Source(), Bytes(100));
    PathFaults faults;
    faults.openPath = PartFileName(Source(), "", 2);
    faults.openError = EACCES; // a read-only file of that name
    ScopedFaults installed(faults);
    SplitRequest request = ByCount(3);
    request.DeleteSource = true;
    EXPECT_EQ(ErrorOf(request), "Cannot create file " + PartFileName(Source(), "", 2));
    // 100 bytes in 3 parts are 34, 34 and 32. The failure at part 2 leaves the finished part 1 in
    // place, starts no part 3 and keeps the source despite the request to delete it.
    EXPECT_EQ(ReadFile(PartFileName(Source(), "", 1)), Bytes(100).substr(0, 34));
    EXPECT_FALSE(stdfs::exists(PartFileName(Source(), "", 3)));
    EXPECT_EQ(ReadFile(Source()), Bytes(100));
}

TEST_F(SplitTest, ALabelNeverMovesPartsIntoAnotherFolder)
{
    WriteFile(Source(), Bytes(100));
    stdfs::create_directory(Path("source.bin.d"));
    // The label goes in front of ".bin", so "/" asks for source/1.bin and "a/b" for
    // sourcea/b1.bin: a separator in the label would turn the start of the name into a folder.
    for (const char* label : {"/", "a/b", "../x"}) {
        SplitRequest request = ByCount(2);
        request.LabelText = label;
        request.DeleteSource = true;
        EXPECT_EQ(ErrorOf(request), "Cannot create file " + PartFileName(Source(), label, 1)) << label;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"source.bin", "source.bin.d"}));
    EXPECT_TRUE(stdfs::is_empty(Path("source.bin.d")));
}

TEST_F(SplitTest, APartNameLinkedToTheSourceNeverEmptiesIt)
{
    WriteFile(Source(), Bytes(100));
    // Opening part 1 for writing would follow the link, and truncating it would empty the source
    // before its first byte is read. The split has to refuse the name instead.
    stdfs::create_symlink(Source(), PartFileName(Source(), "", 1));
    EXPECT_EQ(ErrorOf(ByCount(2)), "Cannot create file " + PartFileName(Source(), "", 1));
    EXPECT_EQ(ReadFile(Source()), Bytes(100));
}

TEST_F(SplitTest, ReadAndWriteFailuresKeepWhatWasWritten)
{
    WriteFile(Source(), Bytes(100));
    {
        fs::FaultPlan faults; // the source yields only 60 bytes
        // With parts of 25 bytes the budget ends inside part 3: 25, 25 and then 10. A source that
        // ends earlier than its size promised is an error, not a short last part.
        faults.readBudget = 60;
        ScopedFaults installed(faults);
        SplitRequest request = ByCount(4);
        request.DeleteSource = true;
        EXPECT_EQ(ErrorOf(request), "Stream read error");
        EXPECT_EQ(PartSizes(3), (std::vector<std::size_t>{25, 25, 10}));
        EXPECT_FALSE(stdfs::exists(PartFileName(Source(), "", 4)));
        // Clears the parts for the next block, which expects that no part 3 exists.
        for (std::int64_t k = 1; k <= 3; ++k)
            stdfs::remove(PartFileName(Source(), "", k));
    }
    {
        fs::FaultPlan faults; // the disk fills after 30 bytes
        // Part 1 takes 25 of the 30 bytes and part 2 the last 5. The partial part stays on disk,
        // and the source is kept.
        faults.writeBudget = 30;
        ScopedFaults installed(faults);
        SplitRequest request = ByCount(4);
        request.DeleteSource = true;
        EXPECT_EQ(ErrorOf(request), "Stream write error");
        EXPECT_EQ(PartSizes(2), (std::vector<std::size_t>{25, 5}));
        EXPECT_FALSE(stdfs::exists(PartFileName(Source(), "", 3)));
    }
    EXPECT_EQ(ReadFile(Source()), Bytes(100));
}

TEST_F(SplitTest, AStopRequestEndsTheSplitAndKeepsTheSource)
{
    WriteFile(Source(), Bytes(1000));
    SplitRequest request = ByCount(4);
    request.DeleteSource = true;
    std::vector<std::int64_t> seen;
    // Returning false asks for the stop. The first call sees 250 bytes and goes on, the second
    // sees 500 and stops; the counts run over the whole source, not over one part.
    const ProgressObserver stopAfterTwo = [&](std::int64_t done, std::int64_t total) {
        EXPECT_EQ(total, 1000);
        seen.push_back(done);
        return seen.size() < 2;
    };
    const SplitResult stopped = SplitFile(request, stopAfterTwo);
    EXPECT_EQ(stopped.outcome, SplitOutcome::Stopped);
    EXPECT_EQ(stopped.partsCompleted, 2); // the stop came with part 2's last byte
    EXPECT_EQ(stopped.partsPlanned, 4);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{250, 500}));
    EXPECT_FALSE(stdfs::exists(PartFileName(Source(), "", 3)));
    EXPECT_EQ(ReadFile(Source()), Bytes(1000));

    // A stop with the last byte of the last part: every part complete, and
    // still the source stays.
    const ProgressObserver stopAtTheEnd = [](std::int64_t done, std::int64_t) { return done < 1000; };
    // Runs over the parts left by the stop above. The calls at 250, 500 and 750 let it go on, and
    // only the one at 1000 stops it.
    const SplitResult atTheEnd = SplitFile(request, stopAtTheEnd);
    EXPECT_EQ(atTheEnd.outcome, SplitOutcome::Stopped);
    EXPECT_EQ(atTheEnd.partsCompleted, 4);
    EXPECT_EQ(atTheEnd.source, SourceFate::Kept);
    EXPECT_EQ(ReadFile(PartFileName(Source(), "", 4)), Bytes(1000).substr(750));
}

TEST_F(SplitTest, SourcesOfTwoGibibytesAndMoreAreSplitLikeAnyOther)
{
    // A source of 3 GiB, all hole: it costs no disk, and neither do its parts.
    const std::int64_t size = std::int64_t{3} << 30;
    {
        // Extending a new file with ftruncate writes no data, so the 3 GiB exist only as a size.
        // The descriptor is closed again before the split opens the source.
        const int descriptor = ::open(Source().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::ftruncate(descriptor, size), 0);
        ::close(descriptor);
    }
    std::int64_t total = 0;
    // Stops at the first call, so the test need not wait for gigabytes to be copied. The total it
    // records, 3221225472, does not fit a signed 32-bit integer and would come out wrong if it
    // were narrowed on the way.
    const ProgressObserver stop = [&](std::int64_t, std::int64_t all) {
        total = all;
        return false;
    };
    EXPECT_EQ(SplitFile(ByCount(2), stop).outcome, SplitOutcome::Stopped);
    EXPECT_EQ(total, size);
    // Stopped in or after the first part: no second part, unless a stream of
    // its own had it whole by then. (The first stays where the file system
    // keeps holes: it came whole in one transfer.)
    std::int64_t second = 0;
    if (fs::SizeAt(PartFileName(Source(), "", 2), second) == 0) {
        EXPECT_EQ(second, size / 2);
    }
    // 2048 MiB is 2147483648 bytes, one more than a signed 32-bit integer holds. Reaching the
    // observer, and so Stopped instead of Failed, shows that the size was accepted.
    EXPECT_EQ(SplitFile(BySize("2048", SizeUnit::MiB), stop).outcome, SplitOutcome::Stopped);
}

// FAT holds files of at most 4 GiB - 1 byte: a split whose parts would be
// larger in a folder there is refused before anything is written, also the
// recovery parts and the list of a checked split; other file systems go
// ahead (a stop at the first byte shows it). The sources are all hole.
TEST_F(SplitTest, PartsLargerThanFatHoldsAreRefusedBeforeAnythingIsWritten)
{
    constexpr unsigned long kFat = 0x4d44, kExFat = 0x2011bab0;
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    struct FileSystemFaults : fs::FaultPlan {
        bool unaskable = false; // the parts' folder cannot be asked its file system
        std::mutex mutex;
        std::vector<std::string> written; // the files opened for writing
        int Fails(fs::Call call, const std::string& path) override
        {
            return unaskable && call == fs::Call::StatFileSystem && path.ends_with('/') ? EIO : 0;
        }
        int Open(const std::string& path, bool forWriting) override
        {
            const std::lock_guard lock(mutex);
            if (forWriting)
                written.push_back(path);
            return 0;
        }
    };
    struct Row {
        const char* what;
        unsigned long fileSystem; // 0: the real one
        bool unaskable;
        std::int64_t sourceSize;
        std::int64_t partSize; // 0: by count
        std::int32_t count;
        SplitOutcome outcome;
    };
    const Row rows[] = {
        {"parts of 4 GiB on FAT", kFat, false, 5 * kGiB, 4 * kGiB, 0, SplitOutcome::PartsTooLarge},
        {"parts of 4 GiB - 1 on FAT", kFat, false, 5 * kGiB, 4 * kGiB - 1, 0, SplitOutcome::Stopped},
        {"2 parts of 4 GiB on FAT", kFat, false, 8 * kGiB, 0, 2, SplitOutcome::PartsTooLarge},
        {"2 parts of 4 GiB - 1 on FAT", kFat, false, 8 * kGiB - 2, 0, 2, SplitOutcome::Stopped},
        {"2 parts of 8 GiB - 1 on FAT, the first of 4 GiB", kFat, false, 8 * kGiB - 1, 0, 2, SplitOutcome::PartsTooLarge},
        {"one part of 4 GiB on FAT, asked for 5", kFat, false, 4 * kGiB, 5 * kGiB, 0, SplitOutcome::PartsTooLarge},
        {"one part smaller than asked on FAT", kFat, false, 100, 5 * kGiB, 0, SplitOutcome::Done},
        {"FAT that cannot be asked", kFat, true, 5 * kGiB, 4 * kGiB, 0, SplitOutcome::Stopped},
        {"parts of 4 GiB on exFAT", kExFat, false, 5 * kGiB, 4 * kGiB, 0, SplitOutcome::Stopped},
        {"parts of 4 GiB on this disk", 0, false, 5 * kGiB, 4 * kGiB, 0, SplitOutcome::Stopped},
    };
    const ProgressObserver stop = [](std::int64_t, std::int64_t) { return false; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : Names())
            stdfs::remove(Path(name));
        {
            const int descriptor = ::open(Source().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(descriptor, 0);
            ASSERT_EQ(::ftruncate(descriptor, row.sourceSize), 0);
            ::close(descriptor);
        }
        SplitRequest request = ByCount(row.count);
        request.BySize = row.partSize > 0;
        request.PartSize = row.partSize;
        request.DeleteSource = true;
        FileSystemFaults plan;
        plan.fileSystemType = row.fileSystem;
        plan.unaskable = row.unaskable;
        const ScopedFaults faults(plan);

        const SplitResult result = SplitFile(request, row.outcome == SplitOutcome::Done ? ProgressObserver{} : stop);
        ASSERT_EQ(result.outcome, row.outcome);
        if (row.outcome == SplitOutcome::Done) {
            EXPECT_EQ(Names(), (std::vector<std::string>{"source1.bin"}));
            EXPECT_EQ(ReadFile(PartFileName(Source(), "", 1)), std::string(100, '\0'));
            continue;
        }
        if (row.outcome != SplitOutcome::PartsTooLarge)
            continue;
        EXPECT_EQ(result.largestFitting, 4294967295);
        EXPECT_EQ(result.source, SourceFate::Kept);
        // A checked split makes its recovery parts before the parts: refused as early.
        const SplitResult checked = SplitWithChecksums(request, stop, {1, true});
        EXPECT_EQ(checked.outcome, SplitOutcome::PartsTooLarge);
        EXPECT_EQ(checked.largestFitting, 4294967295);
        EXPECT_EQ(plan.written, std::vector<std::string>{}); // not even made and removed again
        EXPECT_EQ(Names(), (std::vector<std::string>{"source.bin"}));
        std::int64_t size = 0;
        ASSERT_EQ(fs::SizeAt(Source(), size), 0);
        EXPECT_EQ(size, row.sourceSize);
    }
}

} // namespace
} // namespace zintaro::testing
