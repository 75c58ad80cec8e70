// The commands run in this process against the real engines: the files they
// leave beside what the engines write for the same request, every message
// and exit status, Ctrl+C and the progress line.
#include "Quoting.h"
#include "RunFixture.h"

#include "Cut.h"
#include "FaultPlan.h"
#include "Join.h"
#include "Split.h"
#include "WriteRestorer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zintaro::cli::testing {
namespace {


// Each row runs twice on equal copies of the source, the command in cli/ and the engine called
// directly in engine/. The two folders must then match in names and bytes, so the expected parts
// come from the engine and are not spelled out here.
TEST_F(RunTest, SplitWritesThePartsTheEngineWritesForTheSameRequest)
{
    // Pairs what is typed with the request it has to amount to. The path stays out of the request
    // because the two runs split different copies.
    struct Row {
        std::vector<std::string> options;
        SplitRequest request; // SourcePath filled in below
    };
    // Builds a request as the engine takes it, with the part size read from text and a unit. In
    // the size rows the count stays 2, while BySize selects the size.
    auto request = [](bool bySize, std::string size, SizeUnit unit, int count, std::string label) {
        SplitRequest r;
        r.BySize = bySize;
        ReadPartSize(r, size, unit);
        r.PartCount = count;
        r.LabelText = std::move(label);
        return r;
    };
    // The row without options pins the defaults: two parts and no label. "100000" and "100K"
    // differ on purpose: the suffix counts in 1024s, so the second means 102,400 bytes.
    const std::vector<Row> rows = {
        {{}, request(false, "", SizeUnit::Bytes, 2, "")},
        {{"--parts", "7"}, request(false, "", SizeUnit::Bytes, 7, "")},
        {{"--size", "100000"}, request(true, "100000", SizeUnit::Bytes, 2, "")},
        {{"--size", "100K"}, request(true, "100", SizeUnit::KiB, 2, "")},
        {{"--size", "1M"}, request(true, "1", SizeUnit::MiB, 2, "")},
        {{"--parts", "3", "--label", "часть№"}, request(false, "", SizeUnit::Bytes, 3, "часть№")},
    };
    // The length leaves uneven ends: parts of 100,000 bytes give 25 full ones and a last one of 17
    // bytes, and seven equal parts would leave 2 bytes over.
    const std::string data = Bytes(2'500'017, 1);
    for (const Row& row : rows) {
        // back() on an empty vector is undefined, so the row without options needs a name of its
        // own.
        SCOPED_TRACE(row.options.empty() ? "defaults" : row.options.back());
        stdfs::create_directories(Path("cli"));
        stdfs::create_directories(Path("engine"));
        WriteFile(Path("cli/film.avi"), data);
        WriteFile(Path("engine/film.avi"), data);

        std::vector<std::string> arguments = {"split", "cli/film.avi"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const Outcome outcome = RunIn(arguments);
        // The rows are const, so the path goes into a copy. It names the engine's own source,
        // which keeps the two runs from writing over each other.
        SplitRequest engineRequest = row.request;
        engineRequest.SourcePath = Path("engine/film.avi");
        // Ends the test if the engine fails, since its folder is the reference for all the checks
        // below.
        ASSERT_EQ(SplitFile(engineRequest).outcome, SplitOutcome::Done);

        EXPECT_EQ(outcome.status, kExitDone);
        // Joining the two streams checks in one comparison that a plain successful split prints
        // nothing on either.
        EXPECT_EQ(outcome.out + outcome.err, "");
        const auto names = FolderNames(Path("engine"));
        EXPECT_EQ(FolderNames(Path("cli")), names);
        // Guards against two folders that agree because neither run wrote anything: the source and
        // two parts already make three names.
        EXPECT_GT(names.size(), 2u);
        for (const std::string& name : names)
            EXPECT_EQ(ReadFile(folder_ / "cli" / name), ReadFile(folder_ / "engine" / name)) << name;
        // Without this, parts of a longer split would stay for the next row: film4.avi to
        // film7.avi from the seven-part row would still be listed after a split into fewer.
        stdfs::remove_all(Path("cli"));
        stdfs::remove_all(Path("engine"));
    }
}

// A split into a folder that holds an earlier split of the source: the
// earlier set's files at the new set's names go, each named; what is no
// regular file stays, named, and the status says so. The folder then holds
// what the same split into an empty folder leaves, and join --set takes it.
TEST_F(RunTest, ASecondSplitRemovesTheEarlierSetsFilesAndNamesThem)
{
    // The options of two splits into the same folder, then the status and the exact standard error
    // expected of the second.
    struct Row {
        std::vector<std::string> first, second;
        bool linkAtPartFive; // part 5 of the first split made a link to part 1
        int status;
        std::string err;
    };
    const std::string removed = "zintaro-cli: removed stale 'again/";
    // What is named is what the second split does not write again. Five parts then three leaves
    // film4 and film5 stale. Three recovery files then one leaves rec2 and rec3, while rec1 is
    // simply replaced. Equal options leave nothing over and print nothing. The messages go in a
    // fixed order: parts, then the checksum list, then recovery files.
    const std::vector<Row> rows = {
        {{"--parts", "5", "--checksums", "--recovery", "2"}, {"--parts", "3"}, false, kExitDone,
         removed + "film4.avi'\n" + removed + "film5.avi'\n" + removed + "film.avi.sha256'\n" + removed
             + "film.avi.rec1'\n" + removed + "film.avi.rec2'\n"},
        {{"--parts", "3", "--recovery", "3"}, {"--parts", "3", "--checksums", "--recovery", "1", "--delete-source"},
         false, kExitDone, removed + "film.avi.rec2'\n" + removed + "film.avi.rec3'\n"},
        {{"--parts", "4", "--checksums"}, {"--parts", "4", "--checksums"}, false, kExitDone, ""},
        {{"--parts", "5"}, {"--parts", "3", "--restorer"}, true, kExitFailed,
         removed + "film4.avi'\nzintaro-cli: warning: cannot delete 'again/film5.avi': it is a symbolic link; only "
                   "regular files are removed\n"},
    };
    // The two sources differ in length as well as content, so a part left from the first split
    // cannot pass for one of the second.
    const std::string earlier = Bytes(300'000, 3), now = Bytes(200'000, 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.second.back());
        stdfs::remove_all(Path("again"));
        stdfs::remove_all(Path("fresh"));
        stdfs::create_directory(Path("again"));
        stdfs::create_directory(Path("fresh"));
        // Runs one split with the source path put before the row's options; again/ and fresh/
        // share it so that they get identical requests.
        const auto split = [&](const std::string& source, const std::vector<std::string>& options) {
            std::vector<std::string> arguments = {"split", source};
            arguments.insert(arguments.end(), options.begin(), options.end());
            return RunIn(arguments);
        };
        WriteFile(Path("again/film.avi"), earlier);
        ASSERT_EQ(split("again/film.avi", row.first).status, kExitDone);
        // The part has to go first, since a symlink cannot be created over an existing name. The
        // target is relative to the link's own folder, so it leads to again/film1.avi.
        if (row.linkAtPartFive) {
            stdfs::remove(Path("again/film5.avi"));
            stdfs::create_symlink("film1.avi", Path("again/film5.avi"));
        }
        // Replaces the source between the splits, so the second one works on new content under the
        // same name and so reaches for the same part names.
        WriteFile(Path("again/film.avi"), now);
        const Outcome outcome = split("again/film.avi", row.second);
        // The reference: the same content and options in a folder with no earlier set. Its listing
        // also settles whether the source should remain, as in the row with --delete-source.
        WriteFile(Path("fresh/film.avi"), now);
        ASSERT_EQ(split("fresh/film.avi", row.second).status, kExitDone);

        EXPECT_EQ(outcome.status, row.status);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, row.err);
        std::vector<std::string> expected = FolderNames(Path("fresh"));
        // The link stays in again/ but has no counterpart in fresh/, so its name is added. Sorting
        // puts it back in place, because the vectors are compared element by element.
        if (row.linkAtPartFive) {
            expected.push_back("film5.avi");
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(FolderNames(Path("again")), expected);
        // Goes by the names in fresh/, so the surviving link is not read as if it were a part.
        for (const std::string& name : FolderNames(Path("fresh")))
            EXPECT_EQ(ReadFile(folder_ / "again" / name), ReadFile(folder_ / "fresh" / name)) << name;
        // Takes the set back to a whole file: joining from part 1 must give the 200,000 bytes of
        // the second source, with nothing of the first. The result is removed so that the next
        // row's join has to write its own.
        if (!row.linkAtPartFive) {
            const Outcome join = RunIn({"join", "--set", "again/film1.avi", "joined.avi"});
            EXPECT_EQ(join.status, kExitDone) << join.err;
            EXPECT_EQ(ReadFile(Path("joined.avi")), now);
            stdfs::remove(Path("joined.avi"));
        }
    }
}

TEST_F(RunTest, SplitDeletesTheSourceOnlyWhenAsked)
{
    // Ten bytes in five parts of two. The listing of the whole folder shows both that the source
    // is gone and that nothing but the parts is there.
    WriteFile(Path("a.dat"), "0123456789");
    EXPECT_EQ(RunIn({"split", "a.dat", "--parts", "5", "--delete-source"}).status, kExitDone);
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"a1.dat", "a2.dat", "a3.dat", "a4.dat", "a5.dat"}));
}

TEST_F(RunTest, JoinAndCutWriteWhatTheEnginesWrite)
{
    // The inputs include an empty file, and c is given twice below: neither may be skipped or
    // merged. The result is 70,001 + 0 + 100,000 + 70,001 = 240,002 bytes.
    WriteFile(Path("a"), Bytes(100'000, 2));
    WriteFile(Path("b"), "");
    WriteFile(Path("c"), Bytes(70'001, 3));
    WriteFile(Path("out"), "old contents, replaced");

    // The command takes the output first and the inputs after it. Their order is the order of the
    // bytes, so the engine's list below has to repeat it exactly.
    EXPECT_EQ(RunIn({"join", "out", "c", "b", "a", "c"}).status, kExitDone);
    JoinRequest join;
    join.InputPaths = {Path("c"), Path("b"), Path("a"), Path("c")};
    join.OutputPath = Path("engine-out");
    ASSERT_EQ(JoinFiles(join).outcome, JoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("out")), ReadFile(Path("engine-out")));

    struct Range {
        std::int64_t first, last;
    };
    // Positions count from 1 and both ends belong to the range: 1 to 1 is a single byte, and
    // 99,999 to 100,000 is the last two bytes of the source.
    for (const Range range : {Range{1, 1}, Range{1, 100'000}, Range{99'999, 100'000}, Range{12'345, 67'890}}) {
        SCOPED_TRACE(range.first);
        // The test itself never makes sub/, so the first cut also depends on the command creating
        // the output's folder. The later ranges replace the piece already there.
        const Outcome outcome =
            RunIn({"cut", "a", std::to_string(range.first), std::to_string(range.last), "sub/piece"});
        EXPECT_EQ(outcome.status, kExitDone);
        EXPECT_EQ(outcome.out + outcome.err, "");
        CutRequest cut;
        cut.SourcePath = Path("a");
        cut.FirstByte = range.first;
        cut.LastByte = range.last;
        // Both ends count, hence the + 1: 12,345 to 67,890 is 55,546 bytes.
        cut.ShownCount = range.last - range.first + 1;
        cut.OutputPath = Path("engine-piece");
        ASSERT_EQ(CutRange(cut).outcome, CutOutcome::Done);
        EXPECT_EQ(ReadFile(Path("sub/piece")), ReadFile(Path("engine-piece")));
        // Checks the length against the range itself, since comparing with the engine's file alone
        // would pass if both were off by the same byte.
        EXPECT_EQ(ReadFile(Path("sub/piece")).size(), static_cast<std::size_t>(range.last - range.first + 1));
    }
}

TEST_F(RunTest, ABareOutputNameIsInTheWorkingFolder)
{
    // The engine refuses a bare output name; the CLI means the working folder.
    WriteFile(Path("a"), "alpha");
    EXPECT_EQ(RunIn({"join", "out.bin", "a", "a"}).status, kExitDone);
    EXPECT_EQ(ReadFile(Path("out.bin")), "alphaalpha");
}

TEST_F(RunTest, RefusalsAndFailuresPrintTheCauseAndTheFileAndExit1)
{
    // One refused command: the message without the program's prefix and newline, and the names
    // that may remain in the folder once sub/ is gone.
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
        std::vector<std::string> namesAfter;
    };
    // Odd names must come out harmless and exact: control characters and bytes that are not UTF-8
    // appear as octal or letter escapes in $'...' pieces, so ESC prints as \033 and never reaches
    // the terminal. The label "x/" is put before the part number, which gives 'tenx/1.bin'. A cut
    // from 12 to 12 is a valid range of one byte, refused because the source has only 10.
    const std::vector<Row> rows = {
        {"split of a missing source", {"split", "none.bin"}, "cannot open 'none.bin': No such file or directory", {"one", "ten.bin"}},
        {"split of a folder", {"split", "sub"}, "cannot use 'sub': Is a directory", {"one", "ten.bin"}},
        {"split of a name that holds escape sequences", {"split", "a\x1b]0;t\x07\x1b[2J"},
         "cannot open 'a'$'\\033'']0;t'$'\\a\\033''[2J': No such file or directory", {"one", "ten.bin"}},
        {"join of an input whose name is not UTF-8", {"join", "out", "ten.bin", "\xff\xfe"},
         "cannot open ''$'\\377\\376': No such file or directory", {"one", "ten.bin"}},
        {"split of a file smaller than its part count",
         {"split", "one", "--parts", "2", "--delete-source", "--restorer"},
         "cannot split 'one': too small for 2 parts",
         {"one", "ten.bin"}},
        {"split label with a folder break", {"split", "ten.bin", "--label", "x/"},
         "cannot create 'tenx/1.bin': the label holds a folder separator (0 of 2 parts complete; the source kept)", {"one", "ten.bin"}},
        {"join of a missing input", {"join", "out", "ten.bin", "none"}, "cannot open 'none': No such file or directory", {"one", "ten.bin"}},
        {"join into one of its inputs", {"join", "ten.bin", "one", "ten.bin"}, "cannot create 'ten.bin': is one of the inputs ('ten.bin')",
         {"one", "ten.bin"}},
        {"join into a folder", {"join", "sub", "one"}, "cannot create 'sub': Is a directory", {"one", "ten.bin"}},
        {"cut of a backward range", {"cut", "ten.bin", "5", "4", "out"}, "cannot cut 'ten.bin': the range ends at byte 4, before it starts at byte 5", {"one", "ten.bin"}},
        {"cut of a missing source", {"cut", "none", "1", "2", "out"}, "cannot open 'none': No such file or directory", {"one", "ten.bin"}},
        {"cut starting beyond the end", {"cut", "ten.bin", "12", "12", "out"},
         "cannot read 'ten.bin': it has 10 bytes, the range ends at byte 12; nothing was written", {"one", "ten.bin"}},
        {"cut into its source", {"cut", "ten.bin", "1", "2", "ten.bin"}, "cannot create 'ten.bin': is the source file",
         {"one", "ten.bin"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Sets the same starting files for every row, so no row depends on what the one before it
        // did.
        stdfs::create_directories(Path("sub"));
        WriteFile(Path("one"), "1");
        WriteFile(Path("ten.bin"), "0123456789");

        const Outcome outcome = RunIn(row.arguments);
        EXPECT_EQ(outcome.status, kExitFailed);
        EXPECT_EQ(outcome.err, "zintaro-cli: " + row.message + "\n");
        EXPECT_EQ(outcome.out, "");

        // Removing a folder that is not empty throws here, so this also catches a file written
        // into sub/.
        stdfs::remove(Path("sub"));
        EXPECT_EQ(FolderNames(folder_), row.namesAfter);
        EXPECT_EQ(ReadFile(Path("ten.bin")), "0123456789");
        EXPECT_EQ(ReadFile(Path("one")), "1");
        // Clears whatever a failing row left behind, so that one failure does not show up again in
        // the rows after it.
        for (const std::string& name : FolderNames(folder_))
            if (name != "one" && name != "ten.bin")
                stdfs::remove(Path(name));
    }
}

// A folder on FAT holds no file over 4 GiB - 1 byte: a split whose parts
// would be larger is refused before anything is written, naming the size
// that fits. The source is all hole.
TEST_F(RunTest, ASplitIntoPartsLargerThanFatHoldsIsRefusedBeforeAnythingIsWritten)
{
    // 10 GiB, so that two equal parts are 5 GiB each, above the limit of 4,294,967,295 bytes.
    const std::int64_t size = std::int64_t{10} << 30;
    {
        // The temporary stream creates the file and closes it at the end of the statement.
        // Resizing then sets the length without writing data, so the test needs no 10 GiB of disk.
        std::ofstream(Path("big.bin"));
        stdfs::resize_file(Path("big.bin"), static_cast<std::uintmax_t>(size));
    }
    fs::FaultPlan fat;
    // Makes the file layer see the folder as FAT, so no such volume has to be mounted.
    fat.fileSystemType = 0x4d44;
    fs::SetFaultPlan(&fat);
    // The three ways to ask for a part that is too large: 4G and 4294967296 are the same size, one
    // byte over the limit, and --parts 2 gets there by division. The extra options must leave no
    // file and must not cost the source.
    const std::vector<std::string> splits[] = {
        {"split", "big.bin", "--size", "4G"},
        {"split", "big.bin", "--parts", "2", "--delete-source", "--restorer"},
        {"split", "big.bin", "--size", "4294967296", "--checksums", "--recovery", "1", "--delete-source"},
    };
    for (const std::vector<std::string>& arguments : splits) {
        // Index 3 is the value after --size or --parts in each row, which tells the rows apart.
        SCOPED_TRACE(arguments[3]);
        const Outcome outcome = RunIn(arguments);
        EXPECT_EQ(outcome.status, kExitFailed);
        EXPECT_EQ(outcome.err, "zintaro-cli: cannot split 'big.bin': the parts' folder is on a FAT file system, where"
                               " the largest part that fits is 4294967295 bytes (--size 4095M or less)\n");
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"big.bin"}));
        EXPECT_EQ(static_cast<std::int64_t>(stdfs::file_size(Path("big.bin"))), size);
    }

    // Standard input, of a length nobody knows: refused by the size asked,
    // before a byte is read; elsewhere the same split goes ahead.
    stdfs::create_directory(Path("stick"));
    WriteFile(Path("input"), "abc");
    const int input = ::open(Path("input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    // Keeps the process's real standard input, which is put back once both runs are over; later
    // tests in this process share it.
    const int standardInput = ::dup(0);
    ASSERT_EQ(::dup2(input, 0), 0);
    const std::vector<std::string> fromInput = {"split", "-", "--size", "4G", "--prefix", "stick/photos.tar"};
    const Outcome refused = RunIn(fromInput);
    // Descriptor 0 shares its offset with the opened file, so the position tells whether the
    // refused run read anything. It has to be taken before the next run, which reads to the end.
    const off_t read = ::lseek(0, 0, SEEK_CUR);
    // The installed plan is this object, not a copy, so changing the field is enough to end the
    // pretence for the next run.
    fat.fileSystemType = 0;
    const Outcome elsewhere = RunIn(fromInput);
    ::dup2(standardInput, 0);
    ::close(standardInput);
    ::close(input);
    EXPECT_EQ(refused.status, kExitFailed);
    EXPECT_EQ(refused.err, "zintaro-cli: cannot split standard input: the parts' folder is on a FAT file system, where"
                           " the largest part that fits is 4294967295 bytes (--size 4095M or less)\n");
    EXPECT_EQ(read, 0);
    EXPECT_EQ(elsewhere.status, kExitDone);
    // Three bytes fit in one part, and the number goes before the extension of the prefix:
    // photos.tar becomes photos1.tar.
    EXPECT_EQ(FolderNames(Path("stick")), std::vector<std::string>{"photos1.tar"});
    EXPECT_EQ(ReadFile(Path("stick/photos1.tar")), "abc");
}

// A range the source cannot give leaves an existing output as it was.
TEST_F(RunTest, ACutOfARangeTheSourceCannotGiveKeepsTheOutput)
{
    struct Row {
        const char* first;
        const char* last;
        std::string message; // after "zintaro-cli: "; "@" stands for the source
    };
    const std::string pastEnd = "cannot read '@': it has 10 bytes, the range ends at byte ";
    // The source has 10 bytes, so 11 is the first position past it. The rows start beyond the end,
    // start inside and run one byte over, and end at the largest 64-bit number, which must not
    // overflow on the way to the message. The backward range is refused for its order, so its text
    // has no "@".
    const Row rows[] = {
        {"11", "20", pastEnd + "20; nothing was written"},
        {"3", "11", pastEnd + "11; nothing was written"},
        {"11", "11", pastEnd + "11; nothing was written"},
        {"1", "9223372036854775807", pastEnd + "9223372036854775807; nothing was written"},
        {"7", "3", "cannot cut 'ten.bin': the range ends at byte 3, before it starts at byte 7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.first) + ".." + row.last);
        WriteFile(Path("ten.bin"), "0123456789");
        WriteFile(Path("out"), "an older output");
        const Outcome outcome = RunIn({"cut", "ten.bin", row.first, row.last, "out"});
        std::string message = row.message;
        // The backward row has no "@", and replace() at npos would throw.
        if (const auto at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, "ten.bin");
        EXPECT_EQ(outcome.status, kExitFailed);
        EXPECT_EQ(outcome.err, "zintaro-cli: " + message + "\n");
        EXPECT_EQ(ReadFile(Path("out")), "an older output");
        EXPECT_EQ(ReadFile(Path("ten.bin")), "0123456789");
        EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"out", "ten.bin"}));
    }
}

// A disk that fills up: the platform's message and the file, with what was
// written kept.
TEST_F(RunTest, AFullDiskFailsWithTheCause)
{
    WriteFile(Path("src.bin"), Bytes(200'000, 4));
    fs::FaultPlan full;
    // Each part is 100,000 bytes, so this budget completes the first and runs out 50,000 bytes
    // into the second. That is the "1 of 2 parts complete" of the message and the size checked
    // below.
    full.writeBudget = 150'000;
    fs::SetFaultPlan(&full);
    const Outcome split = RunIn({"split", "src.bin", "--parts", "2", "--delete-source"});
    EXPECT_EQ(split.status, kExitFailed);
    EXPECT_EQ(split.err, "zintaro-cli: cannot write " + QuotedName("src2.bin")
                             + ": No space left on device (1 of 2 parts complete; the source kept)\n");
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin"}));
    EXPECT_EQ(ReadFile(Path("src2.bin")).size(), 50'000u);

    // The split used up the budget. The plan is still installed, so the new figure applies to the
    // join, which gets 10 bytes out before it fails.
    full.writeBudget = 10;
    const Outcome join = RunIn({"join", "joined", "src.bin"});
    EXPECT_EQ(join.status, kExitFailed);
    EXPECT_EQ(join.err, "zintaro-cli: cannot write " + QuotedName("joined") + ": No space left on device\n");
    EXPECT_EQ(ReadFile(Path("joined")), ReadFile(Path("src.bin")).substr(0, 10));
}

TEST_F(RunTest, UsageErrorsExit2WithTheUsageLineAndTouchNothing)
{
    WriteFile(Path("a"), "alpha");
    // One is just below the accepted range of 2 to 200. The error line comes first, then the usage
    // of split alone, in both its forms.
    const Outcome outcome = RunIn({"split", "a", "--parts", "1"});
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_EQ(outcome.err,
              "zintaro-cli: --parts takes a whole number from 2 to 200, not '1'\n"
              "usage: zintaro-cli split SOURCE (--parts N | --size SIZE) [--label TEXT] [--delete-source] "
              "[--restorer] [--checksums] [--recovery M]\n"
              "   or: zintaro-cli split - --size SIZE [--prefix NAME] [--label TEXT] [--restorer]\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"a"});
}

TEST_F(RunTest, HelpAndVersionGoToStandardOutput)
{
    const Outcome version = RunIn({"--version"});
    EXPECT_EQ(version.status, kExitDone);
    EXPECT_EQ(version.out, "zintaro-cli 3.02\n");
    EXPECT_EQ(version.err, "");
    const Outcome help = RunIn({"--help"});
    EXPECT_EQ(help.status, kExitDone);
    // rfind with position 0 matches only at the start, so this asks whether the help begins with
    // that text and leaves the rest free to change.
    EXPECT_EQ(help.out.rfind("usage: zintaro-cli split SOURCE", 0), 0u);
    EXPECT_EQ(help.err, "");
}

// A disk that fails to read while verify hashes: each file is "FAILED open
// or read" with its cause, as sha256sum reports it, and the status is 1.
TEST_F(RunTest, VerifyReportsAFailingReadOfEachFile)
{
    WriteFile(Path("src.bin"), Bytes(10'000, 7));
    // Done before the fault plan is installed, since the split has to read its source.
    ASSERT_EQ(RunIn({"split", "src.bin", "--parts", "2", "--checksums"}).status, kExitDone);
    // The list itself first: it cannot be read.
    fs::FaultPlan failing;
    // The hook gives the error number for a read, and 0 lets it through; here every read fails.
    failing.positionedRead = [] { return EIO; };
    fs::SetFaultPlan(&failing);
    const Outcome list = RunIn({"verify", "src.bin.sha256"});
    EXPECT_EQ(list.status, kExitFailed);
    EXPECT_EQ(list.out, "");
    EXPECT_EQ(list.err, "zintaro-cli: cannot read " + QuotedName("src.bin.sha256") + ": Input/output error\n");

    // Then the files it names: the list's two reads (its bytes, its end) go through.
    std::atomic<int> reads{0};
    // Counts the reads across the run: the first two calls see 0 and 1 and pass, and all later
    // ones fail. The 2 is tied to how verify reads the list, so a change there, such as one more
    // read, means changing it here.
    failing.positionedRead = [&reads] { return reads++ < 2 ? 0 : EIO; };
    const Outcome outcome = RunIn({"verify", "src.bin.sha256"});
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(outcome.status, kExitFailed);
    // The list names the source after the parts, which makes three files. A failure does not stop
    // the run: each file gets its line on standard output and its cause on standard error.
    EXPECT_EQ(outcome.out, "src1.bin: FAILED open or read\nsrc2.bin: FAILED open or read\nsrc.bin: FAILED open or read\n");
    EXPECT_EQ(outcome.err, "zintaro-cli: cannot read 'src1.bin': Input/output error\n"
                           "zintaro-cli: cannot read 'src2.bin': Input/output error\n"
                           "zintaro-cli: cannot read 'src.bin': Input/output error\n"
                           "zintaro-cli: WARNING: 3 listed files could not be read\n");
}

// Creating the output takes longer than the half second after which the
// progress line shows; the copy then takes transfers of 61,440 bytes.
class SlowCreate : public fs::FaultPlan {
public:
    // The limit fixes the first figures shown: 61,440 of 300,000 bytes is 20.48%, printed as 20%,
    // and 61,440 / 1024 is 60.0 KiB.
    SlowCreate() { transferLimit = 61440; }
    int Open(const std::string&, bool forWriting) override
    {
        // Delays the output alone; opening the source goes at full speed. The 600 ms have to stay
        // above the half second, or the line might not show at all.
        if (forWriting)
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return 0;
    }
};

TEST_F(RunTest, ProgressShowsOnATerminalOnlyAndIsClearedAtTheEnd)
{
    const std::string data = Bytes(300'000, 6);
    WriteFile(Path("src.bin"), data);
    SlowCreate slow;
    fs::SetFaultPlan(&slow);

    // As slow as the terminal run below, so the silence comes from the output being no terminal
    // and not from a quick finish.
    const Outcome plain = RunIn({"cut", "src.bin", "1", "300000", "out"}, false);
    EXPECT_EQ(plain.status, kExitDone);
    EXPECT_EQ(plain.err, "");

    // The check on the text stops before the speed and the time left, which depend on the clock
    // and differ from run to run.
    const Outcome terminal = RunIn({"cut", "src.bin", "1", "300000", "out"}, true);
    EXPECT_EQ(terminal.status, kExitDone);
    EXPECT_EQ(ReadFile(Path("out")), data);
    // "\r ESC[K" + "cutting  20%  60.0 KiB of 293.0 KiB  98.1 KiB/s  0:03 left", redrawn in place,
    // then erased: the terminal is left as it was.
    EXPECT_EQ(terminal.err.rfind("\r\x1b[Kcutting  20%  60.0 KiB of 293.0 KiB  ", 0), 0u) << terminal.err;
    EXPECT_EQ(terminal.err.find('\n'), std::string::npos);
    // The erase sequence is four bytes: carriage return, ESC, "[" and "K".
    EXPECT_EQ(terminal.err.substr(terminal.err.size() - 4), "\r\x1b[K");

    // Forced either way.
    const Outcome forced = RunIn({"cut", "--progress", "src.bin", "1", "300000", "out"}, false);
    EXPECT_EQ(forced.status, kExitDone);
    EXPECT_EQ(forced.err.rfind("\r\x1b[Kcutting  20%  60.0 KiB of 293.0 KiB  ", 0), 0u) << forced.err;
    // The switch wins over a real terminal, and it is accepted after the positional arguments too.
    const Outcome never = RunIn({"cut", "src.bin", "1", "300000", "out", "--no-progress"}, true);
    EXPECT_EQ(never.status, kExitDone);
    EXPECT_EQ(never.err, "");
}

// --verbose names each output once it is complete, parts in their order.
TEST_F(RunTest, VerboseNamesEachOutputAsItIsCompleted)
{
    stdfs::create_directory(Path("sub"));
    WriteFile(Path("sub/src.bin"), Bytes(30'000, 9));
    struct Row {
        std::vector<std::string> arguments;
        std::string err;
    };
    // The rows build on each other and must keep their order: the joins read parts that the two
    // splits wrote. The label "#" gives the second split names of its own, so src1.bin and
    // src2.bin stay those of the first. Paths are printed as typed, hence './piece', and
    // --restorer accounts for two files, named after the checksum list.
    const std::vector<Row> rows = {
        {{"split", "-v", "sub/src.bin", "--parts", "3"},
         "zintaro-cli: wrote 'sub/src1.bin'\nzintaro-cli: wrote 'sub/src2.bin'\nzintaro-cli: wrote 'sub/src3.bin'\n"},
        {{"split", "--verbose", "sub/src.bin", "--parts", "2", "--checksums", "--restorer", "--label", "#"},
         "zintaro-cli: wrote 'sub/src#1.bin'\nzintaro-cli: wrote 'sub/src#2.bin'\n"
         "zintaro-cli: wrote 'sub/src.bin.sha256'\nzintaro-cli: wrote 'sub/Roveri.exe'\nzintaro-cli: wrote 'sub/roveri'\n"},
        {{"join", "-v", "joined", "sub/src1.bin", "sub/src2.bin"}, "zintaro-cli: wrote 'joined'\n"},
        {{"join", "-v", "--set", "sub/src#1.bin", "set out"}, "zintaro-cli: wrote 'set out'\n"},
        {{"cut", "-v", "sub/src.bin", "1", "5", "./piece"}, "zintaro-cli: wrote './piece'\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.front() + " " + row.arguments[1]);
        const Outcome outcome = RunIn(row.arguments);
        EXPECT_EQ(outcome.status, kExitDone);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, row.err);
    }
    // Three parts of 30,000 bytes are 10,000 each, so joining the first two gives the first 20,000
    // bytes of the source. The join by set found the second part by itself and gives the whole.
    EXPECT_EQ(ReadFile(Path("joined")), ReadFile(Path("sub/src.bin")).substr(0, 20'000));
    EXPECT_EQ(ReadFile(Path("set out")), ReadFile(Path("sub/src.bin")));
}

} // namespace
} // namespace zintaro::cli::testing
