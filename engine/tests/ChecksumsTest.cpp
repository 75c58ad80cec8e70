// SHA-256 lists: the line format both ways, the hashing threads, and the
// split that writes a list. (The format against sha256sum itself is tested
// with the command line, cli/tests/ChecksumCommandsTest.cpp.)
#include "Checksums.h"
#include "Quoting.h"
#include "Errors.h"
#include "TestFiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace zintaro::testing {
namespace {

const Digest kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const Digest kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ChecksumsTest, DigestsOfTheStandardsExamples)
{
    EXPECT_EQ(Sha256Of(""), kEmpty);
    EXPECT_EQ(Sha256Of("abc"), kAbc);
    EXPECT_EQ(Sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    Sha256 pieces; // fed in pieces, the same digest
    for (const char c : std::string("abc"))
        pieces.Add(&c, 1);
    EXPECT_EQ(pieces.Finish(), kAbc);
}

TEST(ChecksumsTest, LinesAreWrittenAndReadBackAsSha256sumHasThem)
{
    struct Row {
        std::string name;
        std::string line; // after the digest
    };
    const std::vector<Row> rows = {
        {"film1.avi", "  film1.avi\n"},
        {"my film.avi", "  my film.avi\n"},
        {"фильм№1.avi", "  фильм№1.avi\n"},
        {"a\\b", "  a\\\\b\n"},
        {"new\nline", "  new\\nline\n"},
        {"cr\rname", "  cr\\rname\n"},
        {" lead", "   lead\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const std::string line = ChecksumLine({row.name, kAbc});
        const bool escaped = row.line.find('\\') != std::string::npos;
        EXPECT_EQ(line, (escaped ? "\\" : "") + kAbc + row.line);
        const ChecksumList list = ParseChecksumList(line);
        ASSERT_EQ(list.Entries.size(), 1u);
        EXPECT_EQ(list.Entries[0].Name, row.name);
        EXPECT_EQ(list.Entries[0].Sum, kAbc);
        EXPECT_EQ(list.BadLines, 0u);
    }
    // sha256sum -c names a file in its report as it is, unless it holds a line break.
    EXPECT_EQ(CheckedName("a\\b"), "a\\b");
    EXPECT_EQ(CheckedName("new\nli\\ne"), "\\new\\nli\\\\ne");
}

TEST(ChecksumsTest, ReadingAcceptsWhatSha256sumAcceptsAndCountsTheRest)
{
    std::string upper = kAbc;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string text = "# a comment\n" + kAbc + "  plain\n" + kEmpty + " *binary\n" + upper + "  upper\n"
        + kAbc + " one-space\n" + kAbc.substr(1) + "  short\n" + "\\" + kAbc + "  bad\\escape\n" + kAbc + "  \n"
        + "\n" + kAbc + "  no line break at the end";
    const ChecksumList list = ParseChecksumList(text);
    ASSERT_EQ(list.Entries.size(), 4u);
    EXPECT_EQ(list.Entries[0].Name, "plain");
    EXPECT_EQ(list.Entries[1].Name, "binary");
    EXPECT_EQ(list.Entries[1].Sum, kEmpty);
    EXPECT_EQ(list.Entries[2].Sum, kAbc);
    EXPECT_EQ(list.Entries[3].Name, "no line break at the end");
    EXPECT_EQ(list.BadLines, 5u); // one space, short digest, bad escape, no name, empty line
}

class ChecksumFilesTest : public TempFolderTest {};

TEST_F(ChecksumFilesTest, HashFilesGivesEachFileItsDigestOrItsError)
{
    WriteFile(Path("abc"), "abc");
    WriteFile(Path("empty"), "");
    stdfs::create_directory(Path("folder"));
    std::vector<std::string> paths = {Path("abc"), Path("missing"), Path("empty"), Path("folder")};
    for (int i = 0; i < 40; ++i) // more files than threads
        paths.push_back(Path("abc"));
    std::int64_t lastDone = -1, lastTotal = -1;
    const auto results = HashFiles(paths, [&](std::int64_t done, std::int64_t total) {
        lastDone = done;
        lastTotal = total;
        return true;
    });
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), paths.size());
    EXPECT_EQ((*results)[0].sum, kAbc);
    EXPECT_EQ((*results)[1].failure.step, Step::Open);
    EXPECT_EQ((*results)[1].failure.error, ENOENT);
    EXPECT_EQ((*results)[1].failure.path, Path("missing"));
    EXPECT_EQ((*results)[2].sum, kEmpty);
    EXPECT_EQ((*results)[3].failure.step, Step::Inspect);
    for (std::size_t i = 4; i < paths.size(); ++i)
        EXPECT_EQ((*results)[i].sum, kAbc);
    if (lastTotal >= 0) {
        EXPECT_LE(lastDone, lastTotal);
    }

    // An observer that says stop ends it without results.
    WriteFile(Path("big"), Bytes(8 << 20, 3));
    EXPECT_FALSE(HashFiles({Path("big"), Path("big"), Path("big")}, [](std::int64_t, std::int64_t) { return false; }));
}

TEST_F(ChecksumFilesTest, AListIsRenamedIntoPlaceOrNotWrittenAtAll)
{
    WriteFile(Path("l.sha256"), "old list\n");
    ASSERT_FALSE(WriteChecksumList(Path("l.sha256"), {{"a", kAbc}, {"b c", kEmpty}}));
    EXPECT_EQ(ReadFile(Path("l.sha256")), kAbc + "  a\n" + kEmpty + "  b c\n");
    ChecksumList list;
    ASSERT_FALSE(ReadChecksumList(Path("l.sha256"), list));
    EXPECT_EQ(list.Entries.size(), 2u);

    // A full disk: the old list stays and no temporary file is left.
    WriteFile(Path("l.sha256"), "old list\n");
    fs::FaultPlan full;
    full.writeBudget = 10;
    {
        ScopedFaults installed(full);
        const Failure failure = WriteChecksumList(Path("l.sha256"), {{"a", kAbc}});
        EXPECT_EQ(failure.step, Step::Write);
        EXPECT_EQ(failure.error, ENOSPC);
        EXPECT_EQ(failure.path, Path("l.sha256"));
    }
    EXPECT_EQ(ReadFile(Path("l.sha256")), "old list\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"l.sha256"});
    EXPECT_EQ(ReadChecksumList(Path("none.sha256"), list).error, ENOENT);
}

// The list's name follows the rules of every output: a link loses only its
// name, a FIFO or a list another writer holds is refused and kept.
TEST_F(ChecksumFilesTest, AListTakesItsNameAsEveryOutputDoes)
{
    WriteFile(Path("victim"), "not a list");
    stdfs::create_symlink("victim", Path("link.sha256"));
    ASSERT_FALSE(WriteChecksumList(Path("link.sha256"), {{"a", kAbc}}));
    EXPECT_EQ(ReadFile(Path("victim")), "not a list");
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(Path("link.sha256"))));

    ASSERT_EQ(::mkfifo(Path("fifo.sha256").c_str(), 0644), 0);
    const Failure fifo = WriteChecksumList(Path("fifo.sha256"), {{"a", kAbc}});
    EXPECT_EQ(fifo.step, Step::Create);
    EXPECT_EQ(fifo.Describe(), "cannot create " + QuotedName(Path("fifo.sha256")) + ": is a FIFO, not a regular file");
    EXPECT_TRUE(stdfs::is_fifo(Path("fifo.sha256")));

    WriteFile(Path("held.sha256"), "another writer's\n");
    {
        ForeignLock held(Path("held.sha256"));
        const Failure locked = WriteChecksumList(Path("held.sha256"), {{"a", kAbc}});
        EXPECT_EQ(locked.step, Step::Create);
        EXPECT_EQ(locked.error, EWOULDBLOCK);
        EXPECT_EQ(locked.path, Path("held.sha256"));
    }
    EXPECT_EQ(ReadFile(Path("held.sha256")), "another writer's\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"fifo.sha256", "held.sha256", "link.sha256", "victim"}));
}

class ChecksummedSplitTest : public TempFolderTest {
protected:
    SplitRequest ByCount(const std::string& name, int parts, bool deleteSource = false)
    {
        SplitRequest request;
        request.SourcePath = Path(name);
        request.PartCount = parts;
        request.DeleteSource = deleteSource;
        return request;
    }
};

TEST_F(ChecksummedSplitTest, TheListNamesThePartsInOrderThenTheSource)
{
    const std::string data = Bytes(1'000'001, 5);
    WriteFile(Path("film.avi"), data);
    const SplitRequest request = ByCount("film.avi", 12, true);
    const SplitResult result = SplitWithChecksums(request);
    ASSERT_EQ(result.outcome, SplitOutcome::Done);
    EXPECT_EQ(result.source, SourceFate::Deleted);

    ChecksumList list;
    ASSERT_FALSE(ReadChecksumList(Path("film.avi.sha256"), list));
    ASSERT_EQ(list.Entries.size(), 13u);
    std::string joined;
    for (int k = 1; k <= 12; ++k) {
        const std::string part = ReadFile(Path("film" + std::to_string(k) + ".avi"));
        EXPECT_EQ(list.Entries[k - 1].Name, "film" + std::to_string(k) + ".avi");
        EXPECT_EQ(list.Entries[k - 1].Sum, Sha256Of(part));
        joined += part;
    }
    EXPECT_EQ(joined, data);
    EXPECT_EQ(list.Entries[12].Name, "film.avi");
    EXPECT_EQ(list.Entries[12].Sum, Sha256Of(data));
    EXPECT_FALSE(stdfs::exists(Path("film.avi"))); // deleted, after the list was written

    // An empty source split by size has no part: the list holds the source.
    WriteFile(Path("empty.bin"), "");
    SplitRequest empty;
    empty.SourcePath = Path("empty.bin");
    empty.BySize = true;
    empty.PartSizeText = "5";
    ASSERT_EQ(SplitWithChecksums(empty).outcome, SplitOutcome::Done);
    EXPECT_EQ(ReadFile(Path("empty.bin.sha256")), kEmpty + "  empty.bin\n");
}

TEST_F(ChecksummedSplitTest, ASplitThatFailsStopsOrIsRefusedWritesNoList)
{
    const std::string data = Bytes(300'000, 6);
    const auto fresh = [&] {
        for (const std::string& name : Names())
            stdfs::remove(Path(name));
        WriteFile(Path("src.bin"), data);
    };

    fresh();
    fs::FaultPlan full;
    full.writeBudget = 200'000;
    {
        ScopedFaults installed(full);
        const SplitRequest request = ByCount("src.bin", 3, true);
        const SplitResult result = SplitWithChecksums(request);
        EXPECT_EQ(result.outcome, SplitOutcome::Failed);
        EXPECT_EQ(result.failure.step, Step::Write);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin", "src3.bin"}));

    fresh();
    EXPECT_EQ(SplitWithChecksums(ByCount("src.bin", 3), [](std::int64_t, std::int64_t) { return false; }).outcome,
              SplitOutcome::Stopped);
    EXPECT_FALSE(stdfs::exists(Path("src.bin.sha256")));

    fresh();
    WriteFile(Path("one"), "1");
    EXPECT_EQ(SplitWithChecksums(ByCount("one", 2)).outcome, SplitOutcome::TooSmall);
    EXPECT_EQ(SplitWithChecksums(ByCount("none", 2)).outcome, SplitOutcome::SourceMissing);
    EXPECT_EQ(Names(), (std::vector<std::string>{"one", "src.bin"}));

    // A part or the source that cannot be read back: no list, the source kept.
    fresh();
    fs::FaultPlan unreadable;
    unreadable.positionedRead = [] { return EIO; };
    {
        ScopedFaults installed(unreadable);
        const SplitRequest request = ByCount("src.bin", 3, true);
        const SplitResult result = SplitWithChecksums(request);
        EXPECT_EQ(result.outcome, SplitOutcome::Failed);
        EXPECT_EQ(result.failure.step, Step::Read);
        EXPECT_EQ(result.failure.error, EIO);
        EXPECT_EQ(result.failure.path, Path("src1.bin")); // the first one the list would name
        EXPECT_EQ(result.source, SourceFate::Kept);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin", "src3.bin"}));

    // A list that cannot be created fails the split and keeps the source.
    fresh();
    PathFaults refused;
    refused.openPath = Path("src.bin.sha256.tmp1");
    refused.openError = EACCES;
    {
        ScopedFaults installed(refused);
        const SplitRequest request = ByCount("src.bin", 2, true);
        const SplitResult result = SplitWithChecksums(request);
        EXPECT_EQ(result.outcome, SplitOutcome::Failed);
        EXPECT_EQ(result.failure.step, Step::Create);
        EXPECT_EQ(result.failure.path, Path("src.bin.sha256"));
        EXPECT_EQ(result.partsCompleted, 2);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin"}));
    EXPECT_EQ(ReadFile(Path("src.bin")), data);
}

// A stop once every part is on disk, while the split waits for the hashes
// (held until then): every part stays complete, no list is written and the
// source is kept although its deletion was asked.
TEST_F(ChecksummedSplitTest, AStopWhileThePartsAreHashedKeepsEveryPartAndWritesNoList)
{
    const std::string data = Bytes(300'000, 8);
    WriteFile(Path("src.bin"), data);
    std::atomic<bool> partsOnDisk{false};
    fs::FaultPlan held;
    held.positionedRead = [&] {
        // A guard against a split that never ends, not a measure of speed.
        for (int turn = 0; turn < 10'000 && !partsOnDisk; ++turn) {
            partsOnDisk = Names().size() == 3 && ReadFile(Path("src2.bin")).size() == data.size() / 2;
            if (!partsOnDisk)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    };
    SplitResult result;
    {
        ScopedFaults installed(held);
        const SplitRequest request = ByCount("src.bin", 2, true);
        result = SplitWithChecksums(request, [&](std::int64_t, std::int64_t) { return !partsOnDisk; });
    }
    EXPECT_EQ(result.outcome, SplitOutcome::Stopped);
    EXPECT_EQ(result.partsCompleted, 2);
    EXPECT_EQ(result.partsPlanned, 2);
    EXPECT_EQ(result.source, SourceFate::Kept);
    EXPECT_EQ(Names(), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin"}));
    EXPECT_EQ(ReadFile(Path("src1.bin")) + ReadFile(Path("src2.bin")), data);
    EXPECT_EQ(ReadFile(Path("src.bin")), data);
}

// Another program writes to the source while it is split: the parts and a
// list made of the source's bytes would disagree, so no list, and the source
// stays although its deletion was asked.
TEST_F(ChecksummedSplitTest, ASourceChangedDuringTheSplitGetsNoListAndStays)
{
    WriteFile(Path("src.bin"), Bytes(300'000, 7));
    fs::FaultPlan appending;
    appending.transferLimit = 50'000;
    bool appended = false;
    appending.beforeTransfer = [&] {
        if (!appended) {
            std::ofstream(Path("src.bin"), std::ios::binary | std::ios::app) << "more";
            appended = true;
        }
    };
    SplitResult result;
    {
        ScopedFaults installed(appending);
        const SplitRequest request = ByCount("src.bin", 3, true);
        result = SplitWithChecksums(request);
    }
    EXPECT_EQ(result.outcome, SplitOutcome::Failed);
    EXPECT_EQ(result.failure.step, Step::Read);
    EXPECT_EQ(result.failure.path, Path("src.bin"));
    EXPECT_EQ(result.failure.Describe(), "cannot read " + QuotedName(Path("src.bin")) + ": it changed while it was split");
    EXPECT_EQ(Names(), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin", "src3.bin"}));
}

} // namespace
} // namespace zintaro::testing
