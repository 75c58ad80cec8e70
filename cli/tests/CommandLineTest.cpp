// The command line as a coreutils user meets it, through the real program:
// sizes with their suffixes, each command's own help, standard input and
// output on pipes, names quoted as typed.
#include "Support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zintaro::cli::testing {
namespace {

// Starts the built program as a child process in the test's folder and compares its exit status,
// standard output, standard error and the files it leaves behind. Tests that need only arguments
// go through RunCli; those that need pipes, redirections or PIPESTATUS hand a script to Shell. In
// the tables, status 1 stands for work that failed and 2 for a command line that was refused. The
// rows of a table share one folder, so tests whose rows write files clear them away between rows,
// and the comparison of folder names shows both missing and unexpected files.
class CommandLineTest : public FolderTest {
protected:
    // Runs script in bash in the test's folder; "$0" is the program under test.
    ChildResult Shell(const std::string& script)
    {
        return RunProgram("/bin/bash", {"-c", script, ZINTARO_CLI}, folder_);
    }
};

// Each size is judged by the parts it cuts from the same 2,100,000 bytes. "1MB" counts in
// thousands and gives 1,000,000 + 1,000,000 + 100,000; "1M" and "1MiB" count in 1024s and give
// 1,048,576 + 1,048,576 + 2,848.
TEST_F(CommandLineTest, EverySizeTextSplitsByItsBytesOrExits2NamingIt)
{
    // A little more than 2 MiB (2,097,152), so the decimal and the binary million both leave a
    // short third part, and the two readings cannot be mistaken for each other.
    const std::string data = Bytes(2'100'000, 4);
    struct Row {
        const char* size;
        std::vector<std::size_t> parts; // empty: refused with exit 2
    };
    // The limit is the largest signed 64-bit number: 7E is 7 times 2^60 and fits, while 8E is 2^63
    // and is refused, as is the same number written out. A size larger than the file is no error;
    // it gives one part that holds everything. "1024k" equals "1024K", but "1m" is refused.
    const std::vector<Row> rows = {
        {"1000000", {1'000'000, 1'000'000, 100'000}},
        {"1MB", {1'000'000, 1'000'000, 100'000}},
        {"1000kB", {1'000'000, 1'000'000, 100'000}},
        {"1000KB", {1'000'000, 1'000'000, 100'000}},
        {"1M", {1'048'576, 1'048'576, 2'848}},
        {"1MiB", {1'048'576, 1'048'576, 2'848}},
        {"1024K", {1'048'576, 1'048'576, 2'848}},
        {"1024k", {1'048'576, 1'048'576, 2'848}},
        {"1024KiB", {1'048'576, 1'048'576, 2'848}},
        {"1050001", {1'050'001, 1'049'999}},
        {"3G", {2'100'000}},
        {"1GiB", {2'100'000}},
        {"1GB", {2'100'000}},
        {"1T", {2'100'000}},
        {"3000000000", {2'100'000}},
        {"7E", {2'100'000}},
        {"9223372036854775807", {2'100'000}},
        {"0", {}},
        {"-5", {}},
        {"1.5M", {}},
        {"", {}},
        {"1b", {}},
        {"1m", {}},
        {"2MiBs", {}},
        {"8E", {}},
        {"9223372036854775808", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        // Parts left by the row before would otherwise show up in this row's comparison of folder
        // names.
        for (const std::string& name : FolderNames(folder_))
            stdfs::remove(Path(name));
        WriteFile(Path("src.bin"), data);
        const ChildResult result = RunCli({"split", "src.bin", "--size", row.size}, folder_);
        std::vector<std::string> names = {"src.bin"};
        if (row.parts.empty()) {
            EXPECT_EQ(result.status, 2);
            // rfind with position 0 can match only at the start, so this is a prefix test; the
            // wording after "--size takes" stays free to change.
            EXPECT_EQ(result.err.rfind("zintaro-cli: invalid size '" + std::string(row.size) + "': --size takes", 0), 0u)
                << result.err;
        } else {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            std::string joined;
            for (std::size_t k = 1; k <= row.parts.size(); ++k) {
                const std::string part = "src" + std::to_string(k) + ".bin";
                names.push_back(part);
                EXPECT_EQ(ReadFile(Path(part)).size(), row.parts[k - 1]) << part;
                // Right sizes alone would not show bytes that were swapped or repeated between
                // parts; the parts joined in order must give the source again.
                joined += ReadFile(Path(part));
            }
            EXPECT_EQ(joined, data);
        }
        std::sort(names.begin(), names.end());
        // In a refused row the list holds only src.bin, which shows that no part was begun before
        // the size was rejected.
        EXPECT_EQ(FolderNames(folder_), names);
    }
}

// Sizes past 32 bits: a 7 GiB file (a hole, which the copy passes over) in
// parts of 3 GiB.
TEST_F(CommandLineTest, ASizePast32BitsSplitsAFileLargerThanThat)
{
    // The shifted 1 is a wide type so that 7 * gib below is computed in wide arithmetic; in a
    // 32-bit int the product would overflow.
    const std::uintmax_t gib = std::uintmax_t{1} << 30;
    WriteFile(Path("big.img"), "");
    // Growing an empty file fills it with zeros that take no disk blocks where the file system
    // supports holes, so 7 GiB need not be written.
    stdfs::resize_file(Path("big.img"), 7 * gib);
    const ChildResult result = RunCli({"split", "big.img", "--size", "3G"}, folder_);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"big.img", "big1.img", "big2.img", "big3.img"}));
    // The parts start at 0, 3 GiB and 6 GiB, the last of them beyond 2^32. A file length cut to 32
    // bits would read as 3 GiB and give one part instead of three.
    EXPECT_EQ(stdfs::file_size(Path("big1.img")), 3 * gib);
    EXPECT_EQ(stdfs::file_size(Path("big2.img")), 3 * gib);
    EXPECT_EQ(stdfs::file_size(Path("big3.img")), gib);
}

TEST_F(CommandLineTest, EachCommandHasItsOwnHelp)
{
    // The usage must open the output; the options may stand anywhere in it and are looked up as
    // plain substrings, so words such as "kB" or "refused" can be listed too.
    struct Row {
        std::vector<std::string> words;
        std::string usage;
        std::vector<std::string> options;
    };
    const std::vector<Row> rows = {
        {{"split", "--help"}, "usage: zintaro-cli split SOURCE",
         {"--parts N", "--size SIZE", "--prefix NAME", "--label TEXT", "--delete-source", "--restorer", "--checksums",
          "--recovery M", "--progress", "--no-progress", "-v, --verbose", "KiB", "kB", "no b for 512"}},
        {{"join", "-h"}, "usage: zintaro-cli join OUTPUT INPUT...", {"--set FIRST", "--force", "--verbose"}},
        {{"verify", "x", "--help"}, "usage: zintaro-cli verify",
         {"--ignore-missing", "--quiet", "--status", "--strict", "-w, --warn"}},
        {{"repair", "--help"}, "usage: zintaro-cli repair LIST", {"recovery parts", "--progress", "refused"}},
        {{"cut", "--help"}, "usage: zintaro-cli cut SOURCE FIRST LAST OUTPUT", {"--progress", "OUTPUT -"}},
        {{"restorer", "--help"}, "usage: zintaro-cli restorer [FOLDER]", {"Roveri.exe", "--help"}},
    };
    const ChildResult general = RunCli({"--help"}, folder_);
    ASSERT_EQ(general.status, 0);
    // Starting with the general help means that a command which merely prints that text fails the
    // insert check below, just as two commands with the same text do.
    std::set<std::string> seen = {general.out};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words.front());
        const ChildResult result = RunCli(row.words, folder_);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.rfind(row.usage, 0), 0u) << result.out;
        // The line break before "Example:" ties the heading to the start of a line, and the first
        // example must call the very command whose help was asked for.
        EXPECT_NE(result.out.find("\nExample:\n  zintaro-cli " + row.words.front()), std::string::npos) << result.out;
        for (const std::string& option : row.options)
            EXPECT_NE(result.out.find(option), std::string::npos) << option;
        // insert reports false in second when the text was already in the set.
        EXPECT_TRUE(seen.insert(result.out).second) << "the same text as another command's";
    }
    // --help before "--" asks for the command's help wherever it stands, also
    // where an option's value would go; after "--" it is a name.
    const std::vector<std::pair<std::vector<std::string>, std::string>> anywhere = {
        {{"join", "--set", "--help"}, "join"},
        {{"join", "out", "--set", "a1", "-h"}, "join"},
        {{"split", "a", "--parts", "--help"}, "split"},
        {{"cut", "--help", "s", "x"}, "cut"},
        {{"repair", "--bogus", "--help"}, "repair"},
    };
    for (const auto& [words, command] : anywhere) {
        SCOPED_TRACE(words.back());
        const ChildResult result = RunCli(words, folder_);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // The command's plain help is the reference, so these rows need no copy of the text and
        // stay right when it changes.
        EXPECT_EQ(result.out, RunCli({command, "--help"}, folder_).out);
    }
    // Here --help is an input of join, so the run gets as far as opening it and ends with 1, not
    // with help and 0 or a usage error and 2.
    const ChildResult named = RunCli({"join", "out", "--", "--help"}, folder_);
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "zintaro-cli: cannot open '--help': No such file or directory\n");
    // Neither the help runs nor the failed join may leave a file; "out" in particular must not
    // have been created.
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{});
}

// join --set FIRST - sends the set to standard output, each part checked
// first where the set can tell its bytes; after "--" a name that starts with
// "-" is the set's first part; an empty name is no name.
TEST_F(CommandLineTest, JoinSetToStandardOutputAndNamesAfterTheEndOfOptions)
{
    // 300,007 does not divide by 3, so the three parts cannot all have the same length.
    const std::string data = Bytes(300'007, 12);
    struct Row {
        const char* what;
        std::string source;
        std::vector<std::string> split; // options of the split that made the set
        std::string lost;               // removed, or damaged when it starts with "~"
        std::vector<std::string> words;
        int status;
        bool dataOut; // standard output holds the source, else nothing
        std::string err;
        std::vector<std::string> added; // files that the run adds, each holding the source
    };
    // Rows with status 1 stop at the state of the set, and their message ends in "nothing was
    // joined"; rows with status 2 stop at the command line, and the usage follows the message.
    // With recovery parts a lost part could be rebuilt, yet a join to standard output still
    // refuses it.
    const std::vector<Row> rows = {
        {"a set with its list", "film.avi", {"--checksums"}, "", {"join", "--set", "film1.avi", "-"}, 0, true, "", {}},
        {"a set without a list", "film.avi", {}, "", {"join", "--set", "film1.avi", "-"}, 0, true, "", {}},
        {"a damaged part is caught before a byte goes out", "film.avi", {"--checksums"}, "~film2.avi",
         {"join", "--set", "film1.avi", "-"}, 1, false,
         "zintaro-cli: 'film2.avi' does not match its checksum in 'film.avi.sha256'; nothing was joined\n", {}},
        {"a set with recovery parts, all there", "film.avi", {"--checksums", "--recovery", "1"}, "",
         {"join", "--set", "film1.avi", "-"}, 0, true, "", {}},
        {"a lost part is rebuilt into a file only", "film.avi", {"--checksums", "--recovery", "1"}, "film2.avi",
         {"join", "--set", "film1.avi", "-"}, 1, false,
         "zintaro-cli: 'film2.avi' is lost or damaged: a rebuilt part is joined into a file, not standard output; "
         "nothing was joined\n",
         {}},
        {"a damaged part with recovery parts", "film.avi", {"--checksums", "--recovery", "1"}, "~film3.avi",
         {"join", "--set", "film.avi.sha256", "-"}, 1, false,
         "zintaro-cli: 'film3.avi' is lost or damaged: a rebuilt part is joined into a file, not standard output; "
         "nothing was joined\n",
         {}},
        {"-- ends the options: the name after it is --set's", "-x.bin", {"--checksums"}, "",
         {"join", "--set", "--", "-x1.bin", "OUT"}, 0, false, "", {"OUT"}},
        {"-- then the output too", "-x.bin", {}, "", {"join", "--set", "--", "-x1.bin", "-"}, 0, true, "", {}},
        {"-- with nothing after it", "film.avi", {}, "", {"join", "--set", "--"}, 2, false,
         "zintaro-cli: option --set needs a value\nusage: zintaro-cli join OUTPUT INPUT...\n"
         "   or: zintaro-cli join --set FIRST [OUTPUT] [--force]\n",
         {}},
        {"an empty list name", "film.avi", {"--checksums", "--recovery", "1"}, "film2.avi", {"repair", ""}, 2, false,
         "zintaro-cli: '' is not a file name\nusage: zintaro-cli repair LIST\n", {}},
        {"an empty first part", "film.avi", {}, "", {"join", "--set", ""}, 2, false,
         "zintaro-cli: '' is not a file name\nusage: zintaro-cli join OUTPUT INPUT...\n"
         "   or: zintaro-cli join --set FIRST [OUTPUT] [--force]\n",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : FolderNames(folder_))
            stdfs::remove(Path(name));
        WriteFile(Path(row.source), data);
        std::vector<std::string> split = {"split", "--parts", "3"};
        split.insert(split.end(), row.split.begin(), row.split.end());
        // The "--" is needed for the source "-x.bin", which split would otherwise take for an
        // option.
        split.insert(split.end(), {"--", row.source});
        ASSERT_EQ(RunCli(split, folder_).status, 0);
        // With the source gone, its bytes can come only from the parts, and its name is free in
        // the folder.
        stdfs::remove(Path(row.source));
        // An empty string has no first character to match, so rfind returns npos and an undamaged
        // row passes both branches untouched.
        if (row.lost.rfind('~', 0) == 0) {
            std::string bytes = ReadFile(Path(row.lost.substr(1)));
            // One flipped bit in the middle byte keeps the part's length, so only its checksum can
            // tell the damage.
            bytes[bytes.size() / 2] ^= 1;
            WriteFile(Path(row.lost.substr(1)), bytes);
        } else if (!row.lost.empty()) {
            stdfs::remove(Path(row.lost));
        }
        // Taken after the set was split and damaged, so that it is exactly what the run under test
        // finds.
        std::map<std::string, std::string> before;
        for (const std::string& name : FolderNames(folder_))
            before[name] = ReadFile(Path(name));

        const ChildResult result = RunCli(row.words, folder_);
        EXPECT_EQ(result.status, row.status);
        // Compared inside EXPECT_TRUE, a mismatch prints the number of bytes instead of 300,007
        // bytes of binary data.
        EXPECT_TRUE(result.out == (row.dataOut ? data : std::string())) << result.out.size() << " bytes out";
        EXPECT_EQ(result.err, row.err);
        std::map<std::string, std::string> after;
        for (const std::string& name : FolderNames(folder_))
            after[name] = ReadFile(Path(name));
        for (const std::string& name : row.added) {
            // For a file that was not made, the map lookup yields an empty string, which differs
            // from the data and fails here. Erasing the name afterwards leaves only the files that
            // must be as they were.
            EXPECT_TRUE(after[name] == data) << name;
            after.erase(name);
        }
        // Names and contents are both compared, so a part that was changed in place is noticed as
        // well as one added or removed.
        EXPECT_TRUE(after == before) << "the folder changed";
    }
}

// The completion in a bash that has none of the bash-completion package's
// functions (a system without that package): what each Tab offers.
TEST_F(CommandLineTest, TheBashCompletionNeedsNothingButBash)
{
    // One folder name has a space, which shows whether the completion keeps such a name as one
    // reply.
    stdfs::create_directories(Path("parts"));
    stdfs::create_directories(Path("my dir"));
    for (const char* name : {"film.avi", "film.avi.sha256", "a.sha256", "my dir/x.sha256"})
        WriteFile(Path(name), "x");
    // The words typed, the last one being completed; each reply in brackets,
    // sorted as bash shows them (files come in the folder's order).
    const std::string script = R"(source ")" ZINTARO_CLI_COMPLETION R"("
declare -F _init_completion _filedir && exit 3
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
_zintaro_cli
for reply in "${COMPREPLY[@]}"; do printf '%s\n' "$reply"; done | LC_ALL=C sort | while IFS= read -r reply; do
    printf '[%s]' "$reply"
done)";
    struct Row {
        std::vector<std::string> words;
        std::string replies;
    };
    // The replies depend on what the word can be: restorer is offered folders only, repair also
    // lists, cut any file. Bash splits a typed "--size=7" at the "=", hence the rows with "=" as a
    // word of its own. Sorting in the C locale puts capitals first, so "4kB" comes after "4TiB".
    const std::vector<Row> rows = {
        {{""}, "[cut][join][repair][restorer][split][verify]"},
        {{"sp"}, "[split]"},
        {{"-"}, "[--help][--version][-h]"},
        {{"restorer", ""}, "[my dir][parts]"},
        {{"restorer", "p"}, "[parts]"},
        {{"repair", ""}, "[a.sha256][film.avi.sha256][my dir][parts]"},
        {{"verify", "--quiet", "my"}, "[my dir]"},
        {{"verify", "--st"}, "[--status][--strict]"},
        {{"split", "film.avi", "--size", "4"},
         "[4E][4EB][4EiB][4G][4GB][4GiB][4K][4KB][4KiB][4M][4MB][4MiB][4P][4PB][4PiB][4T][4TB][4TiB][4kB]"},
        {{"split", "film.avi", "--size", "=", "7G"}, ""},
        {{"split", "--size", "=", "7"},
         "[7E][7EB][7EiB][7G][7GB][7GiB][7K][7KB][7KiB][7M][7MB][7MiB][7P][7PB][7PiB][7T][7TB][7TiB][7kB]"},
        {{"split", "--parts", ""}, ""},
        {{"split", "--re"}, "[--recovery][--restorer]"},
        {{"join", "out", "--set", "fi"}, "[film.avi][film.avi.sha256]"},
        {{"join", "--", "-"}, ""}, // after "--" no option: names, and none starts so
        {{"cut", ""}, "[a.sha256][film.avi][film.avi.sha256][my dir][parts]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words.back());
        // env -i drops the caller's variables and exported functions, and the two bash options
        // keep start-up files out, so the result does not depend on the machine's set-up. After
        // the script, "bash" becomes $0 and "zintaro-cli" $1, which makes it the first entry of
        // COMP_WORDS.
        std::vector<std::string> arguments = {"-i", "PATH=/usr/bin:/bin", "/bin/bash", "--norc", "--noprofile", "-c",
                                              script, "bash", "zintaro-cli"};
        arguments.insert(arguments.end(), row.words.begin(), row.words.end());
        const ChildResult result = RunProgram("/usr/bin/env", arguments, folder_);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, row.replies);
    }
}

TEST_F(CommandLineTest, MistypedCommandsAndOptionsNameTheOneMeant)
{
    // A name that looks like an option, with contents whose bytes 1 to 3 read "odd": cut counts
    // from 1 and includes the last byte.
    WriteFile(Path("-odd"), "odd bytes");
    struct Row {
        std::vector<std::string> words;
        int status;
        std::string errStart;
    };
    // For "-odd" the expected text has its line break right behind the name, which pins down that
    // no suggestion is made.
    const std::vector<Row> rows = {
        {{"splt", "a"}, 2, "zintaro-cli: unknown command 'splt'; did you mean 'split'?\nusage: zintaro-cli {split"},
        {{"vrify", "a"}, 2, "zintaro-cli: unknown command 'vrify'; did you mean 'verify'?\n"},
        {{"split", "a", "--szie", "3"}, 2, "zintaro-cli: unknown option '--szie'; did you mean '--size'?\n"},
        // A unique start is no abbreviation: refused, with the whole name.
        {{"split", "a", "--lab", "x"}, 2, "zintaro-cli: unknown option '--lab'; did you mean '--label'?\n"},
        {{"cut", "-odd", "1", "3", "-"}, 2, "zintaro-cli: unknown option '-odd'\n"},
        {{"cut", "--", "-odd", "1", "3", "-"}, 0, ""},
    };
    for (const Row& row : rows) {
        // Reads the second word without a check, so a row needs at least two words.
        SCOPED_TRACE(row.words.front() + " " + row.words[1]);
        const ChildResult result = RunCli(row.words, folder_);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err.rfind(row.errStart, 0), 0u) << result.err;
        EXPECT_EQ(result.out, row.status == 0 ? "odd" : "");
        EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"-odd"});
    }
}

// A pipeline's status is that of its last command. Rows where the program writes into a pipe
// therefore print PIPESTATUS[0], and "0\n1\n" reads as no bytes counted by wc, then exit status 1
// from the program.
TEST_F(CommandLineTest, StandardInputAndOutputOnPipes)
{
    WriteFile(Path("a"), "alpha ");
    // Much larger than a pipe's buffer, so the program has to go on writing while the reader
    // empties it.
    WriteFile(Path("b"), Bytes(3'000'001, 5));
    WriteFile(Path("expected"), "alpha " + Bytes(3'000'001, 5) + "alpha ");
    struct Row {
        const char* what;
        std::string script;
        int status;
        std::string out;
        std::string err;
        std::vector<std::pair<std::string, std::string>> madeFiles; // name, bytes
    };
    // Parts are numbered within the prefix: p.bin gives p1.bin, while the short names x and x.y
    // take the number in front, as 1x and 1x.y. Ten bytes in sizes of 4 make parts of 4, 4 and 2.
    // A cut of bytes 5 to 9 from a 6-byte file writes nothing, not even the two bytes that exist.
    const std::vector<Row> rows = {
        {"join to a pipe", R"("$0" join - a b a | cmp - expected && echo same)", 0, "same\n", "", {}},
        {"cut to a pipe", R"("$0" cut a 2 4 - | od -c | head -1)", 0, "0000000   l   p   h\n", "", {}},
        {"join of a missing input writes nothing", R"("$0" join - a none | wc -c; echo "${PIPESTATUS[0]}")", 0,
         "0\n1\n", "zintaro-cli: cannot open 'none': No such file or directory\n", {}},
        {"cut past the end writes nothing", R"("$0" cut a 5 9 - | wc -c; echo "${PIPESTATUS[0]}")", 0, "0\n1\n",
         "zintaro-cli: cannot read 'a': it has 6 bytes, the range ends at byte 9; nothing was written\n", {}},
        {"standard input into parts named after the prefix",
         R"(printf 'abcdefghij' | "$0" split - --size 4 --prefix p.bin -v)", 0, "",
         "zintaro-cli: wrote 'p1.bin'\nzintaro-cli: wrote 'p2.bin'\nzintaro-cli: wrote 'p3.bin'\n",
         {{"p1.bin", "abcd"}, {"p2.bin", "efgh"}, {"p3.bin", "ij"}}},
        {"the default prefix, a name too short for the number behind it", R"(printf 'abc' | "$0" split - --size 2)", 0,
         "", "", {{"1x", "ab"}, {"2x", "c"}}},
        {"a part that cannot be created", R"(printf 'abcd' | "$0" split - --size 2 --prefix sub/x.y)", 1, "",
         "zintaro-cli: cannot create 'sub/1x.y': No such file or directory (0 parts complete)\n", {}},
        {"an empty input makes no part", R"("$0" split - --size 2 < /dev/null)", 0, "", "", {}},
        // What the command left unread, cat prints: every byte.
        {"split - --parts is refused before reading", R"({ "$0" split - --parts 3; cat; } < a)", 0, "alpha ",
         "zintaro-cli: split - reads standard input, whose size is unknown: give --size, not --parts\n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ChildResult result = Shell(row.script);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out, row.out);
        // The word "refused" in the row's title selects the looser prefix check, so rewording that
        // title also changes what is tested.
        if (row.status == 0 && std::string(row.what).find("refused") != std::string::npos)
            EXPECT_EQ(result.err.rfind(row.err, 0), 0u) << result.err; // and the usage line
        else
            EXPECT_EQ(result.err, row.err);
        std::vector<std::string> names = {"a", "b", "expected"};
        for (const auto& [name, bytes] : row.madeFiles) {
            names.push_back(name);
            EXPECT_EQ(ReadFile(Path(name)), bytes) << name;
        }
        // Made names may sort before the fixed three, as "1x" does before "a".
        std::sort(names.begin(), names.end());
        EXPECT_EQ(FolderNames(folder_), names);
        // Brings the folder back to its three inputs, which the next row's comparison counts on.
        for (const auto& made : row.madeFiles)
            stdfs::remove(Path(made.first));
    }
}

TEST_F(CommandLineTest, AReaderThatGoesAwayEndsTheWorkQuietlyWith141)
{
    // 8,000,000 bytes do not fit in a pipe, so the program is still writing when head leaves after
    // 10 bytes.
    WriteFile(Path("big"), Bytes(8'000'000, 6));
    // SIGPIPE's default ends the program as the shell reports it (141); when
    // it comes ignored, the write's EPIPE ends it the same, without a word.
    for (const char* trap : {"trap - PIPE", "trap '' PIPE"}) {
        SCOPED_TRACE(trap);
        for (const char* command : {R"("$0" join - big big)", R"("$0" cut big 1 8000000 -)"}) {
            // The status is printed from PIPESTATUS because the script itself ends with echo's
            // status. 141 is 128 plus 13, the number of SIGPIPE.
            const ChildResult result =
                Shell(std::string(trap) + "; " + command + " | head -c 10 > /dev/null; echo \"${PIPESTATUS[0]}\"");
            EXPECT_EQ(result.out, "141\n") << command;
            EXPECT_EQ(result.err, "") << command;
        }
    }
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"big"});
}

TEST_F(CommandLineTest, NamesAreQuotedAsTypedInEveryMessage)
{
    stdfs::create_directory(Path("sub"));
    struct Row {
        std::string name;
        std::string quoted;
    };
    // The quoted form is one that bash reads back as the same name. Control bytes and bytes that
    // are not valid text go into $'...' escapes, such as \033 for the escape byte, so they do not
    // reach the terminal raw; readable letters beyond ASCII stay as they are.
    const std::vector<Row> rows = {
        {"a b", "'a b'"},
        {"it's", "\"it's\""},
        {"sub/x y", "'sub/x y'"},
        {"./plain", "'./plain'"},
        {"../none", "'../none'"},
        {"tab\there", "'tab'$'\\t''here'"},
        {"line\nbreak", "'line'$'\\n''break'"},
        {"esc\x1b[2J", "'esc'$'\\033''[2J'"},
        {"\xff\xfe", "''$'\\377\\376'"},
        {"фильм", "'фильм'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.quoted);
        // Four commands that open a file by name must report the same missing name in the same
        // words, whichever position it has among their arguments.
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"cut", "--", row.name, "1", "2", "out"},
              std::vector<std::string>{"split", "--", row.name}, std::vector<std::string>{"join", "out", row.name},
              std::vector<std::string>{"verify", row.name}}) {
            const ChildResult result = RunCli(words, folder_);
            EXPECT_EQ(result.status, 1) << words.front();
            EXPECT_EQ(result.err, "zintaro-cli: cannot open " + row.quoted + ": No such file or directory\n")
                << words.front();
            EXPECT_EQ(result.out, "");
        }
    }
    // The failed cut and join both named "out" as their output, and it must not exist after any
    // row.
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"sub"});
}

} // namespace
} // namespace zintaro::cli::testing
