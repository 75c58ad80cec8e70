// SHA-256 lists: the line format both ways (each line read held against
// what sha256sum -c makes of it), the bounds of a list file, the hashing
// threads, and the split that writes a list. (verify against sha256sum -c is
// tested with the command line, cli/tests/ChecksumCommandsTest.cpp.)
#include "Checksums.h"
#include "Quoting.h"
#include "Errors.h"
#include "ChildProgram.h"
#include "TestFiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>

namespace zintaro::testing {
namespace {

using namespace std::string_literals;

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

class ChecksumFilesTest : public TempFolderTest {
protected:
    void RemoveEveryFile()
    {
        for (const std::string& name : Names())
            stdfs::remove(Path(name));
    }
};

// Reads at most a few bytes a call, so that every line, CR and escape of a
// list falls across the pieces the reader is fed somewhere.
struct ShortReads : fs::FaultPlan {
    std::size_t next = 0;
    ssize_t ReadAt(int descriptor, void* buffer, std::size_t size, off_t offset) override
    {
        return FaultPlan::ReadAt(descriptor, buffer, std::min<std::size_t>(size, next++ % 7 + 1), offset);
    }
};

// Counts what is opened and read, to show what a refused list costs.
struct CountedReads : fs::FaultPlan {
    std::vector<std::string> opened;
    std::int64_t bytes = 0;
    std::function<void()> afterFirstRead;
    int Open(const std::string& path, bool) override
    {
        opened.push_back(path);
        return 0;
    }
    ssize_t ReadAt(int descriptor, void* buffer, std::size_t size, off_t offset) override
    {
        const ssize_t got = FaultPlan::ReadAt(descriptor, buffer, size, offset);
        if (got > 0 && bytes == 0 && afterFirstRead)
            afterFirstRead();
        bytes += got > 0 ? got : 0;
        return got;
    }
};

struct Listed {
    std::size_t line;
    std::string name;
    Digest sum = kAbc;
};

// "@" in a list's text stands for kAbc's digits, "^" for them in uppercase.
std::string ListText(std::string text)
{
    std::string upper = kAbc;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (auto at = text.find_first_of("@^"); at != std::string::npos; at = text.find_first_of("@^", at + 64))
        text.replace(at, 1, text[at] == '@' ? kAbc : upper);
    return text;
}

// What sha256sum -c -w makes of a list in the current folder: its report on
// standard output, and the numbers of the lines it calls improperly
// formatted.
std::pair<std::string, std::vector<std::size_t>> Sha256sumChecks(const std::string& list)
{
    ProgramOptions options;
    options.argv = {"/usr/bin/sha256sum", "-c", "-w", list};
    options.onTerminal = false;
    ChildProgram child(options);
    child.Finish();
    std::vector<std::size_t> bad;
    const std::string mark = list + ": ";
    for (auto at = child.Screen().find(mark); at != std::string::npos; at = child.Screen().find(mark, at + 1)) {
        const std::string rest = child.Screen().substr(at + mark.size());
        if (rest.find(": improperly formatted SHA256 checksum line") < rest.find('\n'))
            bad.push_back(std::stoul(rest));
    }
    return {child.Out(), bad};
}

TEST_F(ChecksumFilesTest, ListsAreReadLineByLineAsSha256sumCReadsThem)
{
    const std::string zs(64, 'z');
    const std::string longest = "@  " + std::string(kLongestChecksumLine - 66, 'x');
    struct Row {
        const char* what;
        std::string text; // see ListText
        std::vector<Listed> entries;
        std::vector<std::size_t> bad;
        bool asSha256sum = true; // false: a deliberate difference, see the row
    };
    const std::vector<Row> rows = {
        {"two blanks", "@  a b\n", {{1, "a b"}}, {}},
        {"binary mode", "@ *a\n", {{1, "a"}}, {}},
        {"uppercase digits", "^  a\n", {{1, "a"}}, {}},
        {"CRLF line ends", "@  a\r\n@  b\r\n", {{1, "a"}, {2, "b"}}, {}},
        {"only one CR is a line end", "@  a\r\r\n", {{1, "a\r"}}, {}},
        {"a CR ends the last line", "@  a\r", {{1, "a"}}, {}},
        {"a CR inside a name", "@  a\rb\n", {{1, "a\rb"}}, {}},
        {"no line break at the end", "@  a\n@  b", {{1, "a"}, {2, "b"}}, {}},
        {"blanks in front and trailing ones kept", " \t @  a \t\n", {{1, "a \t"}}, {}},
        {"a tab between digest and mode", "@\t a\n", {{1, "a"}}, {}},
        {"the one-blank form", "@ a\n@  b\n@ *c\n@\td\n", {{1, "a"}, {2, " b"}, {3, "*c"}, {4, "d"}}, {}},
        {"after two characters one blank is bad", "@  a\n@ b\n@ *c\n", {{1, "a"}, {3, "c"}}, {2}},
        {"a name of one byte takes the one-blank form", "@  \n@ *\n", {{1, " "}, {2, "*"}}, {}},
        {"a bad line decides no form", zs + " a\n@  b\n@ c\n", {{2, "b"}}, {1, 3}},
        {"tagged", "SHA256 (a b) = @\n", {{1, "a b"}}, {}},
        {"tagged, blanks optional or tabs", "SHA256(a)=@\nSHA256 (b)\t=\t^\r\n  SHA256 (c) = @\n",
         {{1, "a"}, {2, "b"}, {3, "c"}}, {}},
        {"tagged names end at the last parenthesis", "SHA256 (a) (b)) = @\nSHA256 ((c) = @\n",
         {{1, "a) (b)"}, {2, "(c"}}, {}},
        {"tagged decides no form", "SHA256 (a) = @\n@ b\n@  c\n", {{1, "a"}, {2, "b"}, {3, " c"}}, {}},
        {"tagged, not quite", "SHA256 (a) = @ \nSHA256 (a) =\nSHA256 a) = @\nSHA256\t(a) = @\nsha256 (a) = @\n"
                              "SHA256  (a) = @\nSHA1 (a) = @\nSHA256 (a) = @0\nSHA256 (a) = " + kAbc.substr(1) + "\n",
         {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"escaped names", "\\@  a\\\\b\\nc\\rd\n  \\@ *e\n\\SHA256 (f\\ng) = @\n",
         {{1, "a\\b\nc\rd"}, {2, "e"}, {3, "f\ng"}}, {}},
        {"a backslash without the mark is a byte of the name", "@  a\\nb\n", {{1, "a\\nb"}}, {}},
        {"bad escapes", "\\@  a\\tb\n\\@  a\\\n\\\\@  a\n\\ @  a\n\\SHA256 (a\\) = @\n", {}, {1, 2, 3, 4, 5}},
        {"comments and empty lines count", "# c\n\n\r\n@  a\n#\n# x\0y\n@  b\n"s, {{4, "a"}, {7, "b"}}, {}},
        {"a comment starts the line", " # c\n", {}, {1}},
        {"blank lines are bad", " \n\t\n", {}, {1, 2}},
        {"a byte-order mark", "\xEF\xBB\xBF@  a\n\xEF\xBB\xBFSHA256 (b) = @\n", {}, {1, 2}},
        {"junk", "junk\n@\n@ \n@0  a\n@*a\n\v@  a\n\r@  a\n" + kAbc.substr(1) + "  a\n", {}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"the digest of another file", ListText("@  a\n") + kEmpty + "  empty\n", {{1, "a"}, {2, "empty", kEmpty}}, {}},
        {"a line as long as a line may be", longest + "\n@  b\n", {{1, longest.substr(3)}, {2, "b"}}, {}},
        {"a comment longer than a line may be", "#" + std::string(3 * kLongestChecksumLine, '#') + "\n@  b\n",
         {{2, "b"}}, {}},
        // sha256sum would check files by names cut short at the NUL, or by a
        // name too long for any file system.
        {"NUL bytes", "@  a\0b\n@  c\n@  d\0\n\0\n"s, {{2, "c"}}, {1, 3, 4}, false},
        {"a line longer than a line may be", longest + "x\n@  b\n" + longest + "\r\n", {{2, "b"}}, {1, 3}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string text = ListText(row.text);
        const ChecksumList parsed = ParseChecksumList(text);
        ASSERT_EQ(parsed.Entries.size(), row.entries.size());
        for (std::size_t i = 0; i < row.entries.size(); ++i) {
            EXPECT_EQ(parsed.Entries[i].Line, row.entries[i].line);
            EXPECT_EQ(parsed.Entries[i].Name, row.entries[i].name);
            EXPECT_EQ(parsed.Entries[i].Sum, row.entries[i].sum);
        }
        EXPECT_EQ(parsed.BadLineNumbers, row.bad);
        EXPECT_EQ(parsed.BadLines, row.bad.size());
        EXPECT_EQ(parsed.DuplicateLineNumbers, std::vector<std::size_t>{});

        // The file, fed to the reader a few bytes at a time, reads the same.
        RemoveEveryFile();
        WriteFile(Path("list"), text);
        ChecksumList read;
        {
            ShortReads pieces;
            ScopedFaults installed(pieces);
            ASSERT_FALSE(ReadChecksumList(Path("list"), read));
        }
        ASSERT_EQ(read.Entries.size(), parsed.Entries.size());
        for (std::size_t i = 0; i < read.Entries.size(); ++i) {
            EXPECT_EQ(read.Entries[i].Line, parsed.Entries[i].Line);
            EXPECT_EQ(read.Entries[i].Name, parsed.Entries[i].Name);
            EXPECT_EQ(read.Entries[i].Sum, parsed.Entries[i].Sum);
        }
        EXPECT_EQ(read.BadLineNumbers, parsed.BadLineNumbers);

        // sha256sum -c finds the same lines bad and checks the same files:
        // each one present with the listed digest is OK.
        if (!row.asSha256sum)
            continue;
        std::string report;
        for (const Listed& entry : row.entries) {
            const bool present = !entry.name.empty() && entry.name.size() < 256;
            if (present)
                WriteFile(Path(entry.name), entry.sum == kAbc ? "abc" : "");
            report += CheckedName(entry.name) + (present ? ": OK\n" : ": FAILED open or read\n");
        }
        const auto [out, bad] = Sha256sumChecks("list");
        EXPECT_EQ(out, report);
        EXPECT_EQ(bad, row.bad);
    }
}

TEST(ChecksumsTest, DuplicatedNamesAreKeptAndTold)
{
    const ChecksumList list = ParseChecksumList(ListText("@  a\n@  b\n^  a\n#\n" + kEmpty + " *b\n@  a\n@  a \n"));
    ASSERT_EQ(list.Entries.size(), 6u);
    EXPECT_EQ(list.Entries[4].Name, "a");
    EXPECT_EQ(list.Entries[3].Sum, kEmpty);
    EXPECT_EQ(list.DuplicateLineNumbers, (std::vector<std::size_t>{3, 5, 6}));
}

TEST(ChecksumsTest, AListOfJunkCountsEveryBadLineAndKeepsTheFirstNumbers)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += i == 1500 ? ListText("@  a\n") : " \n";
    const ChecksumList list = ParseChecksumList(text);
    ASSERT_EQ(list.Entries.size(), 1u);
    EXPECT_EQ(list.Entries[0].Line, 1501u);
    EXPECT_EQ(list.BadLines, 2999u);
    ASSERT_EQ(list.BadLineNumbers.size(), kMostBadLineNumbers);
    EXPECT_EQ(list.BadLineNumbers.front(), 1u);
    EXPECT_EQ(list.BadLineNumbers.back(), kMostBadLineNumbers);
}


// A list from elsewhere costs no more than a real list could: what is no
// regular file is never opened, a file too large is refused by its size,
// and one that grows while it is read is given up as it passes the bound.
TEST_F(ChecksumFilesTest, AListThatCannotBeOneIsRefusedWithoutBeingRead)
{
    ASSERT_EQ(::mkfifo(Path("fifo.sha256").c_str(), 0644), 0);
    stdfs::create_directory(Path("folder.sha256"));
    const auto sparse = [&](const std::string& name, std::int64_t size) {
        WriteFile(Path(name), "");
        stdfs::resize_file(Path(name), static_cast<std::uintmax_t>(size));
    };
    sparse("large.sha256", kLargestChecksumList + (1 << 20));
    sparse("largest.sha256", kLargestChecksumList + 1);
    struct Row {
        std::string path;
        std::string message;
        bool opened; // opened, to see whether it is a kernel file
    };
    const std::vector<Row> rows = {
        {Path("fifo.sha256"), "cannot use " + QuotedName(Path("fifo.sha256")) + ": is a FIFO, not a regular file", false},
        {"/dev/zero", "cannot use '/dev/zero': is a device, not a regular file", false},
        {Path("folder.sha256"), "cannot use " + QuotedName(Path("folder.sha256")) + ": Is a directory", false},
        {Path("large.sha256"), "cannot use " + QuotedName(Path("large.sha256")) + ": is larger than any checksum list (64 MiB)",
         true},
        {Path("largest.sha256"),
         "cannot use " + QuotedName(Path("largest.sha256")) + ": is larger than any checksum list (64 MiB)", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        CountedReads counted;
        ChecksumList list;
        list.BadLines = 7; // a refusal leaves what was there
        Failure failure;
        {
            ScopedFaults installed(counted);
            failure = ReadChecksumList(row.path, list);
        }
        EXPECT_EQ(failure.step, Step::Inspect);
        EXPECT_EQ(failure.Describe(), row.message);
        EXPECT_EQ(counted.opened.size(), row.opened ? 1u : 0u);
        EXPECT_EQ(counted.bytes, 0);
        EXPECT_EQ(list.BadLines, 7u);
    }
    EXPECT_EQ(stdfs::file_size(Path("large.sha256")), kLargestChecksumList + (1 << 20));
    EXPECT_EQ(Names(), (std::vector<std::string>{"fifo.sha256", "folder.sha256", "large.sha256", "largest.sha256"}));

    // As large as a list may be: read to its end, one bad line of NULs.
    sparse("list.sha256", kLargestChecksumList);
    CountedReads whole;
    ChecksumList list;
    {
        ScopedFaults installed(whole);
        ASSERT_FALSE(ReadChecksumList(Path("list.sha256"), list));
    }
    EXPECT_EQ(whole.bytes, kLargestChecksumList);
    EXPECT_EQ(list.BadLineNumbers, std::vector<std::size_t>{1});

    // Growing once its reading began, it is read no further than the bound.
    CountedReads growing;
    growing.afterFirstRead = [&] { stdfs::resize_file(Path("list.sha256"), std::uintmax_t{1} << 40); };
    {
        ScopedFaults installed(growing);
        const Failure failure = ReadChecksumList(Path("list.sha256"), list);
        EXPECT_EQ(failure.step, Step::Inspect);
        EXPECT_EQ(failure.Describe(),
                  "cannot use " + QuotedName(Path("list.sha256")) + ": is larger than any checksum list (64 MiB)");
    }
    EXPECT_EQ(growing.bytes, kLargestChecksumList + 1);
}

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
    empty.PartSize = 5;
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

// Long parts of a split with recovery parts are hashed while they are
// copied: with one stream (told only
// when complete), with a stream per part (following each transfer), and in
// slices of several streams (told only when complete); the last part ends
// in a hole of the source, which is in the part only once it is complete.
TEST_F(ChecksummedSplitTest, LongPartsHashedWhileCopiedGetTheirOwnDigests)
{
    constexpr std::int64_t kMiB = 1 << 20;
    const std::string data = Bytes(40 * kMiB, 12);
    struct Row {
        unsigned streams;
        std::int64_t slice;
    };
    for (const Row row : {Row{1, 0}, Row{3, 0}, Row{2, 4 * kMiB}}) {
        SCOPED_TRACE(row.streams);
        for (const std::string& name : Names())
            stdfs::remove(Path(name));
        WriteFile(Path("src.bin"), data);
        stdfs::resize_file(Path("src.bin"), 51 * kMiB);
        SplitRequest request = ByCount("src.bin", 3);
        request.Streams = {row.streams, row.slice};
        ChecksumSplitOptions options;
        options.RecoveryParts = 1;
        ASSERT_EQ(SplitWithChecksums(request, {}, options).outcome, SplitOutcome::Done);
        ChecksumList list;
        ASSERT_FALSE(ReadChecksumList(Path("src.bin.sha256"), list));
        ASSERT_EQ(list.Entries.size(), 5u);
        std::string joined;
        for (int k = 1; k <= 3; ++k) {
            const std::string part = ReadFile(Path("src" + std::to_string(k) + ".bin"));
            EXPECT_EQ(part.size(), static_cast<std::size_t>(17 * kMiB)) << k;
            EXPECT_EQ(list.Entries[k - 1].Sum, Sha256Of(part)) << k;
            joined += part;
        }
        EXPECT_EQ(joined, data + std::string(11 * kMiB, '\0'));
    }
}

// A file hashed as it grows: no further than its writer told, the rest once
// it is complete (a hole at its end read only then), and no digest at all
// of one that never completes.
TEST_F(ChecksummedSplitTest, AGrowingFileIsHashedAsFarAsItLandedAndOnlyCompleteHasADigest)
{
    constexpr std::int64_t kHalf = 1 << 20;
    const std::string first = Bytes(kHalf, 3);
    const std::string later = Bytes(kHalf, 4);
    const auto hashedUpTo = [](const HashPool& pool, std::int64_t bytes) {
        // A guard against a hasher that never gets there, not a measure of speed.
        for (int turn = 0; turn < 10'000 && pool.BytesHashed() < bytes; ++turn)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pool.BytesHashed();
    };
    {
        // Bytes beyond what landed are not yet the file's: they change.
        WriteFile(Path("part"), first + Bytes(kHalf, 9));
        HashPool pool(2);
        HashPool::Growing& part = pool.AddGrowing(Path("part"), 2 * kHalf);
        part.Copied(kHalf);
        ASSERT_EQ(hashedUpTo(pool, kHalf), kHalf);
        WriteFile(Path("part"), first + later);
        part.Copied(kHalf);
        part.Complete();
        ASSERT_TRUE(pool.Wait());
        EXPECT_FALSE(pool.ResultOf(part.Job()).failure);
        EXPECT_EQ(pool.ResultOf(part.Job()).sum, Sha256Of(first + later));
        EXPECT_EQ(pool.ResultOf(part.Job()).bytes, 2 * kHalf);
    }
    {
        // A hole told of that the file does not hold yet: read once complete.
        WriteFile(Path("part"), first);
        HashPool pool(2);
        HashPool::Growing& part = pool.AddGrowing(Path("part"), 2 * kHalf);
        part.Copied(2 * kHalf);
        ASSERT_EQ(hashedUpTo(pool, kHalf), kHalf);
        stdfs::resize_file(Path("part"), 2 * kHalf);
        part.Complete();
        ASSERT_TRUE(pool.Wait());
        EXPECT_EQ(pool.ResultOf(part.Job()).sum, Sha256Of(first + std::string(kHalf, '\0')));
    }
    {
        // Complete, and shorter than it was to be.
        WriteFile(Path("part"), first);
        HashPool pool(2);
        HashPool::Growing& part = pool.AddGrowing(Path("part"), 2 * kHalf);
        part.Complete();
        ASSERT_TRUE(pool.Wait());
        EXPECT_EQ(pool.ResultOf(part.Job()).failure.Describe(), "cannot read '" + Path("part") + "': it ended early");
    }
    {
        // Every byte landed but never complete: stopped, no digest.
        WriteFile(Path("part"), first + later);
        HashPool pool(2);
        HashPool::Growing& part = pool.AddGrowing(Path("part"), 2 * kHalf);
        part.Copied(2 * kHalf);
        ASSERT_EQ(hashedUpTo(pool, 2 * kHalf), 2 * kHalf);
        pool.Stop();
        EXPECT_FALSE(pool.Wait()); // until the job ended
        const HashPool::Result& result = pool.ResultOf(part.Job());
        EXPECT_EQ(result.failure.error, ECANCELED);
        EXPECT_EQ(result.failure.path, Path("part"));
        EXPECT_TRUE(result.sum.empty());
    }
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

// Memory that runs short: the buffers a copy or a hash needs are refused
// after the first `allowed` of them.
struct ShortMemory : fs::FaultPlan {
    explicit ShortMemory(int allowed) : allowed(allowed) {}
    char* NewBuffer(std::size_t size) override
    {
        if (allowed-- <= 0)
            return nullptr;
        return FaultPlan::NewBuffer(size);
    }
    std::atomic<int> allowed;
};

class HashPoolMemoryTest : public ChecksummedSplitTest {};

TEST_F(HashPoolMemoryTest, APoolWithoutAThreadFailsEveryFileAtOnce)
{
    WriteFile(Path("abc"), "abc");
    ShortMemory none(0);
    ScopedFaults installed(none);
    HashPool pool(4);
    EXPECT_EQ(pool.StartFailure().Describe(), "Out of memory");
    EXPECT_EQ(pool.StartFailure().error, ENOMEM);
    const std::size_t file = pool.Add(Path("abc"));
    EXPECT_TRUE(pool.Wait());
    EXPECT_EQ(pool.ResultOf(file).failure.Describe(), "Out of memory");
}

TEST_F(HashPoolMemoryTest, APoolWithFewerBuffersThanThreadsHashesEveryFile)
{
    WriteFile(Path("abc"), "abc");
    WriteFile(Path("big"), Bytes(1 << 20, 7));
    ShortMemory one(2); // what the pool keeps back for its job, and one thread's buffer
    ScopedFaults installed(one);
    HashPool pool(4);
    EXPECT_FALSE(pool.StartFailure());
    std::vector<std::size_t> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(pool.Add(Path(i % 2 ? "abc" : "big")));
    ASSERT_TRUE(pool.Wait());
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(pool.ResultOf(files[i]).failure) << i;
        EXPECT_EQ(pool.ResultOf(files[i]).sum, i % 2 ? kAbc : Sha256Of(Bytes(1 << 20, 7))) << i;
    }
}

// The source's digest, read ahead of the hash through a ring of buffers:
// the same digest at the sizes where a read ends a buffer or turns the ring,
// with the whole ring, with two buffers and with one (the hash reading for
// itself).
TEST_F(HashPoolMemoryTest, AStreamHasherGivesTheDigestWithWhateverBuffersItGets)
{
    constexpr std::int64_t kBuffer = 256 * 1024;
    const std::int64_t sizes[] = {0, 1, kBuffer - 1, kBuffer, kBuffer + 1, 9 * kBuffer + 5};
    for (const int buffers : {4, 2, 1}) {
        for (const std::int64_t size : sizes) {
            const std::string data = Bytes(static_cast<std::size_t>(size), static_cast<int>(size % 251));
            WriteFile(Path("src"), data);
            ShortMemory few(buffers);
            ScopedFaults installed(few);
            StreamHasher hasher(Path("src"));
            const std::string rowText = std::to_string(buffers) + " buffers, " + std::to_string(size) + " bytes";
            ASSERT_FALSE(hasher.StartFailure()) << rowText;
            ASSERT_TRUE(hasher.Wait()) << rowText;
            EXPECT_FALSE(hasher.Result().failure) << rowText;
            EXPECT_EQ(hasher.Result().sum, Sha256Of(data)) << rowText;
            EXPECT_EQ(hasher.Result().bytes, size) << rowText;
            EXPECT_EQ(hasher.BytesHashed(), size) << rowText;
        }
    }
}

TEST_F(HashPoolMemoryTest, AStreamHasherWithoutADigestSaysWhy)
{
    WriteFile(Path("src"), Bytes(3 << 20, 4));
    stdfs::create_directory(Path("folder"));
    {
        ShortMemory none(0);
        ScopedFaults installed(none);
        StreamHasher hasher(Path("src"));
        EXPECT_EQ(hasher.StartFailure().Describe(), "Out of memory");
        EXPECT_EQ(hasher.StartFailure().error, ENOMEM);
        EXPECT_TRUE(hasher.Wait());
        EXPECT_EQ(hasher.Result().failure.Describe(), "Out of memory");
        EXPECT_EQ(hasher.BytesHashed(), 0);
    }
    {
        StreamHasher missing(Path("missing")), folder(Path("folder"));
        ASSERT_TRUE(missing.Wait());
        EXPECT_EQ(missing.Result().failure.step, Step::Open);
        EXPECT_EQ(missing.Result().failure.error, ENOENT);
        EXPECT_EQ(missing.Result().failure.path, Path("missing"));
        ASSERT_TRUE(folder.Wait());
        EXPECT_EQ(folder.Result().failure.step, Step::Inspect);
    }
    // A read that fails after a few good ones, with the reader and without.
    for (const int buffers : {4, 1}) {
        std::atomic<int> reads{0};
        ShortMemory few(buffers);
        few.positionedRead = [&] { return ++reads > 3 ? EIO : 0; };
        ScopedFaults installed(few);
        StreamHasher hasher(Path("src"));
        ASSERT_TRUE(hasher.Wait());
        const Failure& failure = hasher.Result().failure;
        EXPECT_EQ(failure.step, Step::Read) << buffers;
        EXPECT_EQ(failure.error, EIO) << buffers;
        EXPECT_EQ(failure.path, Path("src")) << buffers;
        EXPECT_TRUE(hasher.Result().sum.empty()) << buffers;
        EXPECT_LE(hasher.BytesHashed(), 3 * 256 * 1024) << buffers;
    }
}

// A stop while the reader is held in a read: the digest is never finished.
TEST_F(HashPoolMemoryTest, AStoppedStreamHasherEndsCancelled)
{
    WriteFile(Path("src"), Bytes(3 << 20, 5));
    std::atomic<bool> entered{false}, released{false};
    fs::FaultPlan held;
    held.positionedRead = [&] {
        entered = true;
        // A guard against a test that never ends, not a measure of speed.
        for (int turn = 0; turn < 10'000 && !released; ++turn)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    };
    ScopedFaults installed(held);
    StreamHasher hasher(Path("src"));
    for (int turn = 0; turn < 10'000 && !entered; ++turn)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered);
    hasher.Stop();
    released = true;
    EXPECT_FALSE(hasher.Wait());
    EXPECT_EQ(hasher.Result().failure.step, Step::Read);
    EXPECT_EQ(hasher.Result().failure.error, ECANCELED);
    EXPECT_EQ(hasher.Result().failure.path, Path("src"));
    EXPECT_TRUE(hasher.Result().sum.empty());
    EXPECT_EQ(hasher.BytesHashed(), 0);
}

// A checksummed split that can have no hashing thread fails before it makes
// a part: the source stays, with nothing beside it.
TEST_F(HashPoolMemoryTest, ASplitWithoutMemoryToHashMakesNothingAndKeepsItsSource)
{
    const std::string data = Bytes(300'000, 2);
    WriteFile(Path("src.bin"), data);
    ShortMemory none(0);
    ScopedFaults installed(none);
    const SplitResult result = SplitWithChecksums(ByCount("src.bin", 3, true));
    EXPECT_EQ(result.outcome, SplitOutcome::Failed);
    EXPECT_EQ(result.failure.Describe(), "Out of memory");
    EXPECT_EQ(result.Message(), "Out of memory"); // the window's box
    EXPECT_EQ(result.partsPlanned, 0);
    EXPECT_EQ(result.source, SourceFate::Kept);
    EXPECT_EQ(Names(), std::vector<std::string>{"src.bin"});
    EXPECT_EQ(ReadFile(Path("src.bin")), data);
}

// The copy's buffer (the path without the kernel's copy) refused: a read
// that fails, leaving the part being written as any failed read leaves it.
TEST_F(HashPoolMemoryTest, ACopyWithoutItsBufferFailsAsARead)
{
    WriteFile(Path("src.bin"), "0123456789");
    ShortMemory none(0);
    none.kernelCopy = false;
    ScopedFaults installed(none);
    const SplitResult result = SplitFile(ByCount("src.bin", 2, true));
    EXPECT_EQ(result.outcome, SplitOutcome::Failed);
    EXPECT_EQ(result.failure.step, Step::Read);
    EXPECT_EQ(result.failure.error, ENOMEM);
    EXPECT_EQ(result.source, SourceFate::Kept);
    EXPECT_EQ(ReadFile(Path("src.bin")), "0123456789");
    EXPECT_EQ(Names(), (std::vector<std::string>{"src.bin", "src1.bin"}));
    EXPECT_EQ(ReadFile(Path("src1.bin")), "");
}

} // namespace
} // namespace zintaro::testing
