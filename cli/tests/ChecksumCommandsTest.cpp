// split --checksums, verify and join --set as programs, held against
// coreutils sha256sum run beside them: the list must be what sha256sum
// writes, and verify must report what sha256sum -c reports.
#include "Support.h"
#include "Quoting.h"

#include "Checksums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace zintaro::cli::testing {
namespace {

// An absolute path, so the shell commands built from it do not depend on PATH.
const char* const kSha256sum = "/usr/bin/sha256sum";

// The tests split a file into parts with a list, damage or move some of them, and then run both
// programs on the same folder. Exit status and standard output must be equal. Of standard error
// only the lines that Warnings keeps are compared, because the programs word their other messages
// differently.
class ChecksumCommandsTest : public FolderTest {
protected:
    // Runs in folder_, so the relative names in the arguments and inside a list mean the files of
    // the test.
    ChildResult Sha256sum(const std::vector<std::string>& arguments)
    {
        return RunProgram(kSha256sum, arguments, folder_);
    }

    // Splits name into parts with a list; returns the part names.
    std::vector<std::string> SplitWithList(const std::string& name, const std::string& data, int parts)
    {
        // Writes the source anew each time, so a test can call this again to get a matching
        // source, parts and list back.
        WriteFile(Path(name), data);
        const ChildResult split = RunCli({"split", name, "--parts", std::to_string(parts), "--checksums"}, folder_);
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one. After a failure the names are still returned.
        EXPECT_EQ(split.status, 0) << split.err;
        // Both streams are added together, so one comparison shows that a successful split prints
        // nothing at all.
        EXPECT_EQ(split.out + split.err, "");
        std::vector<std::string> names;
        // The number goes in front of the last four characters: film.avi with k = 1 is "film" +
        // "1" + ".avi", film1.avi. The name needs at least four characters, since size() - 4 would
        // wrap around for a shorter one and substr would throw.
        for (int k = 1; k <= parts; ++k)
            names.push_back(name.substr(0, name.size() - 4) + std::to_string(k) + name.substr(name.size() - 4));
        return names;
    }

    // Changes the lowest bit of the byte a third of the way in. The size stays the same, so only
    // the checksum can tell. The file must not be empty, and a second call on the same file undoes
    // the first.
    void FlipAByteOf(const std::string& name)
    {
        std::string bytes = ReadFile(Path(name));
        bytes[bytes.size() / 3] ^= 1;
        WriteFile(Path(name), bytes);
    }

    // The warnings both programs print at the end, without the program's
    // name in front and the quotes sha256sum puts around a name with a space.
    static std::vector<std::string> Warnings(const std::string& err)
    {
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < err.size()) {
            // Without a line break find gives npos, and min turns that into the end of the text,
            // so a last line that is not ended counts too. For "ab\ncd" the lines end at 2 and 5,
            // after which at is 6 and the loop stops.
            const std::size_t end = std::min(err.find('\n', at), err.size());
            const std::string line = err.substr(at, end - at);
            // Picks the summary warnings and the line-by-line ones that --warn adds. Other
            // messages, such as one about a file that cannot be opened, are left out.
            if (line.find("WARNING") != std::string::npos || line.find("no file was verified") != std::string::npos
                || line.find("no properly formatted") != std::string::npos
                || line.find("improperly formatted SHA256 checksum line") != std::string::npos)
            {
                // Cuts at the first ": ", which ends the program's name. Later colons stay:
                // "zintaro-cli: WARNING: 1 line" becomes "WARNING: 1 line".
                std::string text = line.substr(line.find(": ") + 2);
                // remove only moves the kept characters to the front, and erase then cuts off what
                // is left behind them.
                text.erase(std::remove(text.begin(), text.end(), '\''), text.end());
                lines.push_back(text);
            }
            at = end + 1;
        }
        return lines;
    }

    // The same, with standard input from a file: "verify ... < input".
    void ExpectVerifyLikeSha256sum(const std::vector<std::string>& arguments, const std::string& input)
    {
        // The single quotes keep the shell from splitting or expanding an argument, so an argument
        // must not hold a single quote itself. The input name is added without quotes and must be
        // a plain word.
        std::string words;
        for (const std::string& argument : arguments)
            words += " '" + argument + "'";
        // Both programs get the same words and the same redirection. bash opens the input relative
        // to folder_ and passes on the exit status of the program.
        const auto run = [&](const std::string& command) {
            return RunProgram("/bin/bash", {"-c", command + words + " < " + input}, folder_);
        };
        // ZINTARO_CLI goes into a std::string first, because two character literals cannot be
        // joined with +.
        const ChildResult ours = run(std::string(ZINTARO_CLI) + " verify");
        const ChildResult theirs = run(std::string(kSha256sum) + " -c");
        EXPECT_EQ(ours.status, theirs.status) << ours.err << theirs.err;
        EXPECT_EQ(ours.out, theirs.out);
        EXPECT_EQ(Warnings(ours.err), Warnings(theirs.err)) << ours.err << theirs.err;
    }

    void ExpectVerifyLikeSha256sum(const std::vector<std::string>& arguments)
    {
        // The arguments follow "verify" and "-c" in the same order. Order is part of what is
        // tested, as in --quiet --warn against --warn --quiet.
        std::vector<std::string> verify = {"verify"};
        verify.insert(verify.end(), arguments.begin(), arguments.end());
        std::vector<std::string> check = {"-c"};
        check.insert(check.end(), arguments.begin(), arguments.end());
        const ChildResult ours = RunCli(verify, folder_);
        const ChildResult theirs = Sha256sum(check);
        EXPECT_EQ(ours.status, theirs.status) << ours.err << theirs.err;
        EXPECT_EQ(ours.out, theirs.out);
        EXPECT_EQ(Warnings(ours.err), Warnings(theirs.err)) << ours.err << theirs.err;
    }
};

TEST_F(ChecksumCommandsTest, TheListIsWhatSha256sumWritesAndARoundTripPassesItsCheck)
{
    // A space, a backslash, a line break and letters outside ASCII. sha256sum escapes a backslash
    // or line break in a name and marks such a line with a leading backslash, so the list must do
    // the same to be equal.
    for (const std::string name : {"film.avi", "my film.avi", "back\\slash.bin", "new\nline.bin", "фильм.mkv"}) {
        SCOPED_TRACE(name);
        // 300'007 divided by 4 leaves 3, so the four parts cannot all have the same size.
        const std::string data = Bytes(300'007, static_cast<unsigned>(name.size()));
        const std::vector<std::string> parts = SplitWithList(name, data, 4);

        // sha256sum writes its lines in the order of its arguments. The list holds the parts first
        // and the source last, and the arguments must follow that order for the two texts to be
        // equal.
        std::vector<std::string> listed = parts;
        listed.push_back(name);
        const ChildResult written = Sha256sum(listed);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(ReadFile(Path(name + ".sha256")), written.out);

        const ChildResult checked = Sha256sum({"-c", name + ".sha256"});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
        ExpectVerifyLikeSha256sum({name + ".sha256"});

        // Joined from its first part into the source's name, it passes again.
        stdfs::remove(Path(name));
        // The source has to be gone by now: without --force, join --set refuses to write over a
        // file that has the source's name.
        const ChildResult join = RunCli({"join", "--set", parts[0]}, folder_);
        EXPECT_EQ(join.status, 0) << join.err;
        EXPECT_EQ(join.out + join.err, "");
        EXPECT_EQ(ReadFile(Path(name)), data);
        EXPECT_EQ(Sha256sum({"-c", name + ".sha256"}).status, 0);
        // All names share one folder, so it is emptied before the next one. The names are
        // collected before the first file is removed.
        for (const std::string& file : FolderNames(folder_))
            stdfs::remove(Path(file));
    }
}

// One set goes through four states: intact, damaged, gone, and gone with a faulty line in its
// list. Each step builds on the files the one before left behind.
TEST_F(ChecksumCommandsTest, VerifyReportsWhatSha256sumCReports)
{
    const std::vector<std::string> parts = SplitWithList("my film.avi", Bytes(200'000, 3), 4);
    const std::string list = "my film.avi.sha256";
    ExpectVerifyLikeSha256sum({list});
    ExpectVerifyLikeSha256sum({"--ignore-missing", list});

    // One list now shows three results: parts 1 and 4 are intact, part 2 and the source are
    // altered, and part 3 is missing.
    FlipAByteOf(parts[1]);
    stdfs::remove(Path(parts[2]));
    FlipAByteOf("my film.avi");
    ExpectVerifyLikeSha256sum({list});
    ExpectVerifyLikeSha256sum({"--ignore-missing", list});
    // The comparison only shows that both programs agree. This run also fixes the exact lines and
    // their order, with the source last.
    const ChildResult ours = RunCli({"verify", list}, folder_);
    EXPECT_EQ(ours.status, 1);
    EXPECT_EQ(ours.out, "my film1.avi: OK\nmy film2.avi: FAILED\nmy film3.avi: FAILED open or read\n"
                        "my film4.avi: OK\nmy film.avi: FAILED\n");

    // Nothing left to check, and lines that are no checksum lines.
    for (const std::string& part : parts)
        stdfs::remove(Path(part));
    stdfs::remove(Path("my film.avi"));
    // No listed file exists any more, so --ignore-missing skips every line and nothing is
    // verified, which has a warning of its own.
    ExpectVerifyLikeSha256sum({"--ignore-missing", list});
    WriteFile(Path(list), ReadFile(Path(list)) + "not a line\n");
    ExpectVerifyLikeSha256sum({list});
    // A list without a single readable line is a different case from one with some bad lines.
    WriteFile(Path("junk.sha256"), "junk\n");
    ExpectVerifyLikeSha256sum({"junk.sha256"});
}

// sha256sum -c's options, several lists and standard input, row by row
// beside sha256sum itself: the same lines, warnings and exit status.
TEST_F(ChecksumCommandsTest, VerifyOptionsListsAndStandardInputAsSha256sumC)
{
    WriteFile(Path("good"), "good bytes");
    WriteFile(Path("bad"), "bad bytes");
    // 64 digits are the length of a SHA-256 digest in hexadecimal, so these lines are read as
    // checksum lines and not counted as badly formatted.
    const std::string zeros(64, '0');
    // One line for each outcome: a match, a line that cannot be read, a digest that does not fit,
    // and a file that is missing.
    WriteFile(Path("mixed.sha256"), Sha256Of("good bytes") + "  good\n" + "junk line\n" + zeros + "  bad\n" + zeros
                                        + "  missing\n");
    WriteFile(Path("clean.sha256"), Sha256Of("good bytes") + "  good\n");
    WriteFile(Path("onlymissing.sha256"), zeros + "  missing\n");
    WriteFile(Path("junk.sha256"), "junk\n");
    // Both orders of --quiet and --warn are tried, and --status is paired with --quiet and with
    // --ignore-missing. nolist is never created and comes first, so the row shows whether the list
    // after it is still checked. The last row runs through three lists with different outcomes.
    const std::vector<std::vector<std::string>> rows = {
        {"mixed.sha256"},
        {"--quiet", "mixed.sha256"},
        {"--status", "mixed.sha256"},
        {"--strict", "mixed.sha256"},
        {"--strict", "clean.sha256"},
        {"--warn", "mixed.sha256"},
        {"-w", "mixed.sha256"},
        {"--ignore-missing", "mixed.sha256"},
        {"--quiet", "--warn", "mixed.sha256"},
        {"--warn", "--quiet", "mixed.sha256"},
        {"--status", "--quiet", "clean.sha256"},
        {"--ignore-missing", "onlymissing.sha256"},
        {"--ignore-missing", "--status", "onlymissing.sha256"},
        {"--status", "junk.sha256"},
        {"clean.sha256", "mixed.sha256"},
        {"clean.sha256", "clean.sha256"},
        {"nolist", "clean.sha256"},
        {"--quiet", "clean.sha256", "junk.sha256", "onlymissing.sha256"},
    };
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE(row.back() + " after " + row.front());
        ExpectVerifyLikeSha256sum(row);
    }
    // Standard input, its names counted from the working folder.
    for (const std::vector<std::string>& row : {std::vector<std::string>{"-"}, {"--warn", "-"}, {"--quiet", "-"},
                                                {"clean.sha256", "-"}, {"--ignore-missing", "-"}}) {
        SCOPED_TRACE(row.front());
        ExpectVerifyLikeSha256sum(row, "mixed.sha256");
        // Empty input holds no checksum line at all. In the row that also names clean.sha256, that
        // list is still checked.
        ExpectVerifyLikeSha256sum(row, "/dev/null");
    }
}

// Lists as other programs and other systems write them: verify checks what
// sha256sum -c checks and warns of the lines it cannot read.
TEST_F(ChecksumCommandsTest, VerifyReadsEveryFormOfListThatSha256sumCReads)
{
    SplitWithList("my film.avi", Bytes(90'000, 10), 3);
    const std::string written = ReadFile(Path("my film.avi.sha256"));
    struct Line {
        std::string sum, name;
    };
    std::vector<Line> lines;
    // A line is 64 digits, two characters and the name from position 66. For "my film1.avi" the
    // line break is at 78, and 78 - 0 - 66 gives the 12 characters of the name. The text must end
    // in a line break: otherwise find gives npos, npos + 1 is 0, and the loop starts over without
    // end.
    for (std::size_t at = 0; at < written.size(); at = written.find('\n', at) + 1)
        lines.push_back({written.substr(at, 64), written.substr(at + 66, written.find('\n', at) - at - 66)});
    // Three parts and the source. The rows below index up to lines[2], so a shorter list has to
    // stop the test here.
    ASSERT_EQ(lines.size(), 4u);
    // Writes every entry in the form the given function chooses and joins the results to one list.
    const auto each = [&](const std::function<std::string(const Line&)>& line) {
        std::string text;
        for (const Line& entry : lines)
            text += line(entry);
        return text;
    };
    std::string upper = lines[1].sum;
    // The cast to unsigned char is needed because toupper is undefined for a negative char.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // One digit is replaced by another valid one, so the line is still read and then fails its
    // check.
    std::string wrong = lines[2].sum;
    wrong[5] = wrong[5] == '0' ? '1' : '0';

    struct Row {
        const char* what;
        std::string list;
    };
    // In the binary row " *" is as long as the two blanks, so that text has the length of written,
    // and one character less drops just the last line break. The byte-order mark stands directly
    // in front of the first digest, so it touches that line only. Lines with one blank are tried
    // alone and after lines with two characters, as the form seen earlier in a list can affect how
    // later lines are read.
    const std::vector<Row> rows = {
        {"CRLF line ends", each([](const Line& l) { return l.sum + "  " + l.name + "\r\n"; })},
        {"tagged", each([](const Line& l) { return "SHA256 (" + l.name + ") = " + l.sum + "\n"; })},
        {"tagged, CRLF, blanks in front", each([](const Line& l) { return "  SHA256 (" + l.name + ")= " + l.sum + "\r\n"; })},
        {"one blank", each([](const Line& l) { return l.sum + " " + l.name + "\n"; })},
        {"binary mode, no line break at the end",
         each([](const Line& l) { return l.sum + " *" + l.name + "\n"; }).substr(0, written.size() - 1)},
        {"comments, empty lines, uppercase, a duplicate",
         "# made elsewhere\n\n" + lines[0].sum + "  " + lines[0].name + "\n\t" + upper + "  " + lines[1].name + "\n"
             + lines[0].sum + "  " + lines[0].name + "\n"},
        {"a byte-order mark and junk", "\xEF\xBB\xBF" + written + "junk\n"},
        {"a one-blank line after two-character ones", written + lines[0].sum + " " + lines[0].name + "\n"},
        {"a digest that does not match", "SHA256 (" + lines[2].name + ") = " + wrong + "\r\n" + written},
        {"nothing readable", "\xEF\xBB\xBF" + lines[0].sum + "  " + lines[0].name + "\n \n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row overwrites the same list. The parts and the source stay intact throughout, so
        // differences come from the list alone.
        WriteFile(Path("other.sha256"), row.list);
        ExpectVerifyLikeSha256sum({"other.sha256"});
    }

    // A name that sha256sum would check up to a NUL byte is a line verify
    // cannot read.
    WriteFile(Path("other.sha256"), lines[0].sum + "  " + lines[0].name + std::string(1, '\0') + "x\n"
                                        + lines[1].sum + "  " + lines[1].name + "\n");
    // Here the expected text is written out, as the two programs differ. The line with the NUL
    // byte gives no result, only a warning, and without --strict the status stays 0.
    // std::string(1, '\0') puts the byte in, where a plain literal would end at it.
    const ChildResult cut = RunCli({"verify", "other.sha256"}, folder_);
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.out, "my film2.avi: OK\n");
    EXPECT_EQ(cut.err, "zintaro-cli: WARNING: 1 line is improperly formatted\n");
}

// A list that cannot be one is refused before it is read: nothing is
// checked and nothing written.
TEST_F(ChecksumCommandsTest, VerifyRefusesAListThatIsNoFileOrTooLarge)
{
    SplitWithList("film.avi", Bytes(20'000, 11), 2);
    // Nothing ever writes to this FIFO, so a verify that simply opened it and waited for data
    // would hang instead of failing.
    ASSERT_EQ(::mkfifo(Path("fifo.sha256").c_str(), 0644), 0);
    WriteFile(Path("large.sha256"), ReadFile(Path("film.avi.sha256")));
    // 65 MiB is 68157440 bytes, just above the limit of 64 MiB = 67108864. The file still begins
    // with a valid list, so its size is the only reason to refuse it.
    stdfs::resize_file(Path("large.sha256"), std::uintmax_t{65} << 20);
    // Taken after the FIFO and the large file exist, so a later difference can only come from
    // verify.
    const std::vector<std::string> before = FolderNames(folder_);
    for (const auto& [list, why] : std::vector<std::pair<std::string, std::string>>{
             {"fifo.sha256", "is a FIFO, not a regular file"},
             {"large.sha256", "is larger than any checksum list (64 MiB)"}}) {
        SCOPED_TRACE(list);
        const ChildResult result = RunCli({"verify", list}, folder_);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "zintaro-cli: cannot use " + QuotedName(list) + ": " + why + "\n");
    }
    EXPECT_EQ(FolderNames(folder_), before);
    EXPECT_EQ(stdfs::file_size(Path("large.sha256")), std::uintmax_t{65} << 20);
}

TEST_F(ChecksumCommandsTest, VerifyFindsTheFilesBesideTheListFromAnyWorkingFolder)
{
    stdfs::create_directory(Path("sub"));
    // The list lies in sub and its lines carry names without the folder, as the expected output
    // below shows. Run from folder_, verify can only find the files by looking beside the list.
    // Names from standard input count from the working folder instead.
    SplitWithList("sub/film.avi", Bytes(50'000, 4), 2);
    const ChildResult result = RunCli({"verify", "sub/film.avi.sha256"}, folder_);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "film1.avi: OK\nfilm2.avi: OK\nfilm.avi: OK\n");

    const ChildResult missing = RunCli({"verify", "none.sha256"}, folder_);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "zintaro-cli: cannot open " + QuotedName("none.sha256") + ": No such file or directory\n");
}

TEST_F(ChecksumCommandsTest, JoinSetRefusesBeforeCreatingAnything)
{
    const std::string data = Bytes(400'000, 5);
    const std::vector<std::string> parts = SplitWithList("film.avi", data, 5);
    // The forced join at the end gets its first part through Path, where the rows give a bare
    // name.
    const std::string first = Path("film1.avi");
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
    };
    // Runs one refusal and compares the folder's names before and after, so an output or helper
    // file left behind fails the row. The rows share one folder, and each change made for a row is
    // undone before it could affect a later one.
    const auto expect = [&](const Row& row) {
        SCOPED_TRACE(row.what);
        const std::vector<std::string> before = FolderNames(folder_);
        const ChildResult result = RunCli(row.arguments, folder_);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "zintaro-cli: " + row.message + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(FolderNames(folder_), before);
    };

    expect({"the source's name is taken", {"join", "--set", "film1.avi"}, "'film.avi' exists; --force replaces it"});
    EXPECT_EQ(ReadFile(Path("film.avi")), data);
    // The character in front of ".avi" is m, not 1.
    expect({"not a first part", {"join", "--set", "film.avi", "out"},
            "'film.avi' is not part 1 of a split: its name has no 1 in front of its last four characters; nothing was joined"});
    // The name has a 9 where a 1 is needed, but the expected message is that the file cannot be
    // opened.
    expect({"a missing first part", {"join", "--set", "film9.avi", "out"},
            "cannot open 'film9.avi': No such file or directory; nothing was joined"});

    // Keeps the intact bytes, which are written back after the row with the flipped byte.
    const std::string third = ReadFile(Path("film3.avi"));
    FlipAByteOf("film3.avi");
    // This fault shows only while the parts are read, so an output has been started. It must be
    // gone again when the program ends.
    expect({"a flipped byte", {"join", "--set", "film1.avi", "out.avi"},
            "'film3.avi' does not match its checksum in 'film.avi.sha256'; the joined file was removed"});
    WriteFile(Path("film3.avi"), third);

    stdfs::rename(Path("film3.avi"), Path("held"));
    // Parts 4 and 5 are still there, so the gap shows from the numbers alone.
    expect({"a missing middle part", {"join", "--set", "film1.avi", "out.avi"},
            "the set of 'film1.avi' lacks part 3; nothing was joined"});
    stdfs::rename(Path("film5.avi"), Path("held5"));
    // The highest part left is 4, so only the list can tell that there was a part 5. Both gaps are
    // named in one message.
    expect({"a missing last part named in the list", {"join", "--set", "film1.avi", "out.avi"},
            "the set of 'film1.avi' lacks parts 3, 5; nothing was joined"});
    stdfs::rename(Path("held"), Path("film3.avi"));
    stdfs::rename(Path("held5"), Path("film5.avi"));

    // With --force the source's name is replaced by the checked join.
    const ChildResult forced = RunCli({"join", "--set", first, "--force"}, folder_);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFile(Path("film.avi")), data);
}

TEST_F(ChecksumCommandsTest, AStaleListFailsTheJoinAndAFailedOutputIsRemoved)
{
    const std::string data = Bytes(100'000, 6);
    SplitWithList("film.avi", data, 2);

    // The source changed and was split again without a list, and the old
    // list (which that split removed) put back: it no longer fits the parts.
    const std::string oldList = ReadFile(Path("film.avi.sha256"));
    WriteFile(Path("film.avi"), Bytes(100'000, 7));
    // No --parts means two parts, so the new ones replace film1.avi and film2.avi. If this split
    // failed, the old parts would still fit the old list and the check below would prove nothing.
    ASSERT_EQ(RunCli({"split", "film.avi"}, folder_).status, 0);
    WriteFile(Path("film.avi.sha256"), oldList);
    const ChildResult stale = RunCli({"join", "--set", "film1.avi", "out.avi"}, folder_);
    EXPECT_EQ(stale.status, 1);
    // The first part is already different, so the message names film1.avi.
    EXPECT_EQ(stale.err, "zintaro-cli: " + QuotedName("film1.avi") + " does not match its checksum in "
                             + QuotedName("film.avi.sha256") + "; the joined file was removed\n");
    EXPECT_FALSE(stdfs::exists(Path("out.avi")));

    // Parts that match, but a source line that does not: the joined file is
    // made, fails its check and is removed.
    SplitWithList("film.avi", data, 2);
    std::string list = ReadFile(Path("film.avi.sha256"));
    // Finds the start of the last line, the source's. The text ends in a line break, so the search
    // starts one character before it: in "ab\ncd\n" the size is 6, rfind from 4 gives 2, and the
    // last line starts at 3.
    const auto last = list.rfind('\n', list.size() - 2) + 1;
    // The new digit is still valid hexadecimal, so the line is read and only its value is wrong.
    list[last] = list[last] == '0' ? '1' : '0';
    WriteFile(Path("film.avi.sha256"), list);
    const ChildResult bad = RunCli({"join", "--set", "film1.avi", "out.avi"}, folder_);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "zintaro-cli: the joined file does not match the checksum of 'film.avi' in "
                           + QuotedName("film.avi.sha256") + "; it was removed: " + QuotedName("out.avi")
                           + "\n");
    // The names are expected in byte order: "." sorts before "1", which puts film.avi.sha256 ahead
    // of film1.avi. out.avi must not be among them.
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"film.avi", "film.avi.sha256", "film1.avi", "film2.avi"}));
}

TEST_F(ChecksumCommandsTest, ARefusedSplitWritesNoListAndASetWithoutListStillJoins)
{
    // One byte cannot fill two parts.
    WriteFile(Path("one"), "1");
    const ChildResult refused = RunCli({"split", "one", "--parts", "2", "--checksums"}, folder_);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zintaro-cli: cannot split 'one': too small for 2 parts\n");
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"one"});

    const std::string data = Bytes(30'000, 8);
    WriteFile(Path("clip#.mp4"), data);
    // Eleven parts reach numbers of two digits. Sorted as text, part 10 would come before part 2
    // and the joined bytes would differ from data.
    ASSERT_EQ(RunCli({"split", "clip#.mp4", "--parts", "11"}, folder_).status, 0);
    // Moves the source away so that its name is free and the join needs no --force.
    stdfs::rename(Path("clip#.mp4"), Path("original"));
    const ChildResult join = RunCli({"join", "--set", "clip#1.mp4"}, folder_);
    EXPECT_EQ(join.status, 0) << join.err;
    EXPECT_EQ(ReadFile(Path("clip#.mp4")), data);
}

// A file that cannot be read (tests run as root, so as the nobody user) is
// "FAILED open or read" for both programs.
TEST_F(ChecksumCommandsTest, AnUnreadableFileIsReportedAsSha256sumReportsIt)
{
    SplitWithList("film.avi", Bytes(20'000, 9), 2);
    // The folder is opened to everyone, because the other user has to be able to enter it to reach
    // the files at all.
    stdfs::permissions(folder_, stdfs::perms::all);
    for (const auto& entry : stdfs::directory_iterator(folder_))
        stdfs::permissions(entry.path(), stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::others_read);
    // Takes the read permission for others away again from this one file, after the loop gave it
    // to all.
    stdfs::permissions(Path("film2.avi"), stdfs::perms::owner_read | stdfs::perms::owner_write);
    std::vector<std::string> asNobody;
    // Root may read a file whatever its permissions say, so both programs are run under another
    // user id. --clear-groups also drops the extra groups of root.
    if (::geteuid() == 0)
        asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    // setpriv takes its own options first, then the program and its arguments, so words is built
    // in that order. With no options to apply the program is run directly.
    const auto run = [&](const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> words = asNobody;
        words.push_back(program);
        words.insert(words.end(), arguments.begin(), arguments.end());
        return asNobody.empty() ? RunProgram(program, arguments, folder_)
                                : RunProgram("/usr/bin/setpriv", words, folder_);
    };
    const ChildResult ours = run(ZINTARO_CLI, {"verify", "film.avi.sha256"});
    const ChildResult theirs = run(kSha256sum, {"-c", "film.avi.sha256"});
    EXPECT_EQ(ours.status, 1) << ours.err;
    EXPECT_EQ(ours.status, theirs.status);
    // The file that cannot be read does not end the run: the source after it is still checked.
    EXPECT_EQ(ours.out, "film1.avi: OK\nfilm2.avi: FAILED open or read\nfilm.avi: OK\n");
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(Warnings(ours.err), Warnings(theirs.err));
    // Searched for and not compared whole, because standard error holds the closing warning as
    // well.
    EXPECT_NE(ours.err.find("zintaro-cli: cannot open 'film2.avi': Permission denied\n"), std::string::npos) << ours.err;
}

} // namespace
} // namespace zintaro::cli::testing
