// The restorer executable driven on a pseudo-terminal: its dialog byte for
// byte, its keys, its copying and its failures.
#include "RestorerFixture.h"

#include "Errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace zintaro::testing {
namespace {

using namespace std::string_literals;

std::string Echo(const std::string& name)
{
    return name + "\r\n";
}

using RestorerTest = RestorerFixture;

// The keys cover the ways on: y after a, Y after b, Enter after c, and n to end. The parts include
// an empty file, one of 300,000 bytes and one joined twice.
TEST_F(RestorerTest, JoinsTheNamedFilesInOrderWithItsDialogByteForByte)
{
    WriteFile(Path("a"), "alpha");
    WriteFile(Path("b"), "");
    WriteFile(Path("c"), Bytes(300000, 3));
    WriteFile(Path("out"), "old contents that must go");

    const RunResult run = Run("out\ra\ryb\rYc\r\ra\rn");

    EXPECT_EQ(run.screen, kHeader + Echo("out") + InputPrompt(1) + Echo("a") + kQuestion
                              + InputPrompt(2) + Echo("b") + kQuestion + InputPrompt(3) + Echo("c")
                              + kQuestion + InputPrompt(4) + Echo("a") + kQuestion);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(Path("out")), "alpha" + Bytes(300000, 3) + "alpha");
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_TRUE(run.settingsRestored);
}

TEST_F(RestorerTest, AnswersOnlyTheKeysOfYesAndNoInEitherLayout)
{
    // More leads to the next name, Finish puts the output in place and ends, Again shows the
    // question once more under the same number.
    enum Effect { More, Finish, Again };
    struct Row {
        const char* what;
        std::string key;
        Effect effect;
    };
    // A lone Esc is a no, yet the sequences of cursor and function keys begin with the same byte.
    // They must be taken whole: cursor up read byte by byte would answer no at its first byte and
    // show no second question.
    const std::vector<Row> rows = {
        {"Enter", "\r", More},
        {"Enter as line feed", "\n", More},
        {"y", "y", More},
        {"Y", "Y", More},
        {"Esc", "\x1b", Finish},
        {"n", "n", Finish},
        {"N", "N", Finish},
        // The Russian layout's letters on the same keys.
        {"н, on the y key", "н", More},
        {"Н, on the y key", "Н", More},
        {"т, on the n key", "т", Finish},
        {"Т, on the n key", "Т", Finish},
        {"another letter", "x", Again},
        {"a Cyrillic letter that looks like y", "у", Again},
        {"a Cyrillic letter on another key", "ф", Again},
        {"space", " ", Again},
        {"Tab", "\t", Again},
        {"Backspace", "\x7f", Again},
        {"cursor up", "\x1b[A", Again},
        {"F1", "\x1bOP", Again},
        {"F5", "\x1b[15~", Again},
        {"F1 of the Linux console", "\x1b[[A", Again},
    };
    WriteFile(Path("in"), "data");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string start = "out\rin\r" + row.key;
        std::string screen = kHeader + Echo("out") + InputPrompt(1) + Echo("in") + kQuestion;
        RunResult run;
        switch (row.effect) {
        case More:
            run = Run(start + "in\rn");
            screen += InputPrompt(2) + Echo("in") + kQuestion;
            EXPECT_EQ(ReadFile(Path("out")), "datadata");
            break;
        case Finish:
            run = Run(start);
            EXPECT_EQ(ReadFile(Path("out")), "data");
            break;
        case Again:
            // The n that follows answers the repeated question. A sequence of several bytes must
            // cause one repeat, not one for each byte, so the screen gets the question just once
            // more.
            run = Run(start + "n");
            screen += kQuestion;
            EXPECT_EQ(ReadFile(Path("out")), "data");
            break;
        }
        EXPECT_EQ(run.screen, screen);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.settingsRestored);
    }
}

// Eleven rounds and a closing one take the prompt's number from 1 to 12, so it also grows from one
// digit to two. All keys are sent at once, long before the later ones are asked for.
TEST_F(RestorerTest, CountsEveryInputPromptAndTakesKeysTypedAhead)
{
    WriteFile(Path("a"), "a");
    std::string keys = "out\r";
    std::string screen = kHeader + Echo("out");
    for (int number = 1; number <= 11; ++number) {
        // An Enter right after the name answers the question; a wrong key
        // first asks again.
        keys += number % 2 ? "a\r\r" : "a\rxy";
        // An odd round shows the question once: a, Enter, and Enter for yes. An even round types x
        // and then y, so the question stands twice.
        screen += InputPrompt(number) + Echo("a") + kQuestion + (number % 2 ? "" : kQuestion);
    }
    keys += "a\rn";
    screen += InputPrompt(12) + Echo("a") + kQuestion;

    const RunResult run = Run(keys);

    EXPECT_EQ(run.screen, screen);
    EXPECT_EQ(ReadFile(Path("out")), std::string(12, 'a'));
    EXPECT_EQ(run.status, 0);
}

// An erased letter is wiped by step back, space, step back. Letters count, not bytes: ф takes two
// bytes in UTF-8, yet xyфz is cleared with four such triples.
TEST_F(RestorerTest, EditsTheLineAsItIsTyped)
{
    struct Row {
        const char* what;
        std::string keys; // the input name as typed, Enter included
        std::string echo; // what the screen shows of it
        std::string contents; // of the file that it names
    };
    // The literals are split after \x7f and \x1b where a following a or c would be read as a
    // further hex digit. The s suffix keeps the zero byte in the last row, which drops Tab,
    // Ctrl+A, cursor left, F2 and that zero and leaves ac.
    const std::vector<Row> rows = {
        {"Backspace", "ab\x7f" "c\r", "ab\b \bc\r\n", "AC"},
        {"Ctrl+H", "ab\bc\r", "ab\b \bc\r\n", "AC"},
        {"Backspace removes a whole Cyrillic letter", "фы\x7f\r", "фы\b \b\r\n", "F"},
        {"Backspace on an empty line", "\x7f" "ac\r", "ac\r\n", "AC"},
        {"Esc clears the line", "xyфz\x1b" "ac\r", "xyфz\b \b\b \b\b \b\b \bac\r\n", "AC"},
        {"control characters", "\ta\x01\x1b[Dc\x1bOQ\0\r"s, "ac\r\n", "AC"},
    };
    WriteFile(Path("ac"), "AC");
    WriteFile(Path("ф"), "F");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RunResult run = Run("out\r" + row.keys + "n");
        EXPECT_EQ(run.screen, kHeader + Echo("out") + InputPrompt(1) + row.echo + kQuestion);
        EXPECT_EQ(ReadFile(Path("out")), row.contents);
        EXPECT_EQ(run.status, 0);
    }
}

// The waits give the checks their order: the first input prompt follows the making of
// out.roveri-1, and the question follows the copy of the part. Without them the folder would be
// looked at too early.
TEST_F(RestorerTest, LeavesTheFileAtTheOutputsNameUntilTheLastPartIsJoined)
{
    WriteFile(Path("out"), "old contents");
    WriteFile(Path("a"), "new");
    ChildProgram terminal(Options());
    ASSERT_TRUE(terminal.WaitFor(kHeader));
    terminal.Type("out\r");
    ASSERT_TRUE(terminal.WaitFor(InputPrompt(1)));

    // The output is written beside it.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "out", "out.roveri-1"}));
    EXPECT_EQ(ReadFile(Path("out")), "old contents");
    terminal.Type("a\r");
    ASSERT_TRUE(terminal.WaitFor(kQuestion));
    EXPECT_EQ(ReadFile(Path("out")), "old contents");
    EXPECT_EQ(ReadFile(Path("out.roveri-1")), "new");

    terminal.Type("n");
    EXPECT_EQ(terminal.Finish(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "out"}));
    EXPECT_EQ(ReadFile(Path("out")), "new");
}

// The kernel's view of the last step: the output on the disk, then renamed
// onto its name, then the folder on the disk. A failing step leaves the file
// at the name as it was.
TEST_F(RestorerTest, SyncsTheOutputBeforeTheRenameAndTheFolderAfter)
{
    struct Row {
        const char* what;
        std::vector<std::string> inject; // strace's fault injections
        std::vector<std::string> calls;
        int status;
        std::string report;
        std::string out;
    };
    // The failing rows stop at the call that fails and then remove the temporary file. After a
    // failed sync no rename is attempted, so the name does not come to stand for bytes that may
    // not be on the disk.
    const std::vector<Row> rows = {
        {"all goes well", {}, {"fsync out.roveri-1", "rename out.roveri-1 out", "fsync @"}, 0, "", "a"},
        {"the output's sync fails", {"-e", "inject=fsync:error=EIO"}, {"fsync out.roveri-1", "unlink out.roveri-1"},
         162, "Runtime error 162 at 0000:0237.\n", "old"},
        {"the rename fails", {"-e", "inject=rename:error=EACCES"},
         {"fsync out.roveri-1", "rename out.roveri-1 out", "unlink out.roveri-1"}, 5,
         "Runtime error 005 at 0000:0237.\n", "old"},
    };
    WriteFile(Path("a"), "a");
    // The trace lies beside the test's folder, not in it: Names must find a and out alone, and the
    // trace has to be removed by hand at the end.
    const std::string trace = (folder_.parent_path() / (folder_.filename().string() + ".strace")).string();
    const std::string folder = folder_.string();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(Path("out"), "old");
        ProgramOptions traced = Options();
        // With -y strace prints the path behind a descriptor, which is how the sync of the output
        // is told from that of the folder. Kindred calls are traced as well, so one used instead
        // shows up as a difference.
        traced.argv = {"/usr/bin/strace", "-y", "-o", trace, "-e",
                       "trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat"};
        traced.argv.insert(traced.argv.end(), row.inject.begin(), row.inject.end());
        traced.argv.push_back(program_);

        const RunResult run = Run("out\ra\rn", traced);

        // "fsync(4</folder/out.roveri-1>) = 0" -> "fsync out.roveri-1"; the folder is "@".
        std::vector<std::string> calls;
        std::istringstream lines(ReadFile(trace));
        for (std::string line; std::getline(lines, line);) {
            const auto open = line.find('(');
            if (open == std::string::npos || line.find("+++") == 0)
                continue;
            std::string entry = line.substr(0, open);
            const bool descriptor = entry == "fsync" || entry == "fdatasync";
            // The two sync calls name a descriptor, whose path stands in angle brackets; the other
            // calls have their paths in quotes. rename has two, so the loop goes on until no
            // opening mark is left.
            for (auto at = line.find(descriptor ? '<' : '"', open); at != std::string::npos;
                 at = line.find(descriptor ? '<' : '"', at + 1)) {
                const auto end = line.find(descriptor ? '>' : '"', at + 1);
                std::string path = line.substr(at + 1, end - at - 1);
                // The folder itself becomes @, a path below it loses the folder's part, and a name
                // given without the folder stays as it is, so the expected calls do not depend on
                // where the test ran.
                path = path == folder ? "@" : path.rfind(folder + "/", 0) == 0 ? path.substr(folder.size() + 1) : path;
                entry += " " + path;
                // The search goes on from the closing mark. Otherwise it would take a closing
                // quote for the start of the next path, and the comma between rename's two names
                // would be read as a name.
                at = end;
            }
            calls.push_back(entry);
        }
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.standardOutput, row.report);
        EXPECT_EQ(Names(), (std::vector<std::string>{"a", "out"}));
        EXPECT_EQ(ReadFile(Path("out")), row.out);
    }
    stdfs::remove(trace);
}

// The new output must take the place of the name, not be written through it: if the link to p1
// were followed, the part would be overwritten by the join that reads it.
TEST_F(RestorerTest, GivesAnOutputNameThatIsALinkAFileOfItsOwn)
{
    struct Row {
        const char* what;
        std::function<void()> make; // makes "out"
        std::string untouched; // the file "out" pointed to, as it must stay
    };
    const std::vector<Row> rows = {
        {"a symbolic link to a part", [&] { stdfs::create_symlink("p1", Path("out")); }, "p1"},
        // Joining the very file at the name is refused (the table of both
        // restorers): here it is a file of the folder that is not joined.
        {"a hard link to another file", [&] { stdfs::create_hard_link(Path("p0"), Path("out")); }, "p0"},
        {"a symbolic link to a file elsewhere", [&] { stdfs::create_symlink("far/file", Path("out")); }, "far/file"},
        {"a symbolic link to a device", [&] { stdfs::create_symlink("/dev/full", Path("out")); }, ""},
        {"a symbolic link to nothing", [&] { stdfs::create_symlink("nowhere", Path("out")); }, ""},
    };
    stdfs::create_directory(Path("far"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(Path("p0"), "zero");
        WriteFile(Path("p1"), "one ");
        WriteFile(Path("p2"), "two");
        WriteFile(Path("far/file"), "elsewhere");
        stdfs::remove(Path("out"));
        row.make();
        const std::string before = row.untouched.empty() ? "" : ReadFile(Path(row.untouched));

        const RunResult run = Run("out\rp1\ryp2\rn");

        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, "");
        // symlink_status looks at the name itself; status would follow a link and take its target
        // for a regular file.
        EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(Path("out"))));
        // One link means that the output shares its bytes with no other name. Written in place,
        // the hard link to p0 would still count two.
        EXPECT_EQ(stdfs::hard_link_count(Path("out")), 1u);
        EXPECT_EQ(ReadFile(Path("out")), "one two");
        if (!row.untouched.empty()) {
            EXPECT_EQ(ReadFile(Path(row.untouched)), before);
        }
        EXPECT_FALSE(stdfs::exists(Path("nowhere")));
    }
    // A plain file is replaced by the new one, which takes its mode.
    WriteFile(Path("plain"), "old contents");
    stdfs::permissions(Path("plain"), stdfs::perms(0600));
    struct stat before {};
    ASSERT_EQ(stat(Path("plain").c_str(), &before), 0);
    EXPECT_EQ(Run("plain\rp2\rn").status, 0);
    struct stat after {};
    ASSERT_EQ(stat(Path("plain").c_str(), &after), 0);
    // The old file keeps its inode until the rename, so a new file beside it cannot have the same
    // number. An equal number would mean that the old one was written in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(Path("plain")), "two");
}

TEST_F(RestorerTest, UsesNamesOfTheFullPathLength)
{
    // 20 folders of 199 bytes and a name of 95: 4,095 bytes in all.
    const std::string folder(199, 'd');
    std::string name;
    for (int level = 0; level < 20; ++level)
        name += folder + "/";
    // Twenty folder names with their slashes make 20 * 200 = 4,000 bytes, and the last name adds
    // 95. With its end zero the path fills Linux's PATH_MAX of 4,096 exactly.
    name += std::string(95, 'f');
    ASSERT_EQ(name.size(), 4095u);
    // Too long to be named from outside the working folder.
    stdfs::create_directories(stdfs::path(name).parent_path());
    WriteFile(name, "deep");

    // A key beyond the line's room is not taken.
    const RunResult run = Run("out\r" + name + "x\rn");

    // The x typed after the full name is neither shown nor kept: an echo would stand in the
    // screen, and a kept x would name another file.
    EXPECT_EQ(run.screen, kHeader + Echo("out") + InputPrompt(1) + Echo(name) + kQuestion);
    EXPECT_EQ(ReadFile(Path("out")), "deep");
    EXPECT_EQ(run.status, 0);
}

TEST_F(RestorerTest, EndsAtTheFirstFailureWithItsNumberAndLeavesTheOutputsNameAlone)
{
    struct Row {
        const char* what;
        std::string before; // keys before the failing name
        std::string name;
        std::string report; // the report line; the line naming the file follows
    };
    // The first part is already joined when the failure comes, so an incomplete output exists and
    // has to be removed. Rows with no keys before fail at the output's own name.
    const std::string oneCopied = "out\ra\ry";
    const std::vector<Row> rows = {
        {"a missing input", oneCopied, "missing", "Runtime error 002 at 0000:0149.\n"},
        {"a missing folder of an input", oneCopied, "none/a", "Runtime error 003 at 0000:0149.\n"},
        {"a file taken for a folder", oneCopied, "a/b", "Runtime error 003 at 0000:0149.\n"},
        {"an input that is a folder", oneCopied, "dir", "Runtime error 005 at 0000:0149.\n"},
        // The file at the output's name is to be replaced, by whatever name
        // it is given; the output itself would grow as it is copied.
        {"the file at the output's name", oneCopied, "out", "Runtime error 005 at 0000:0149.\n"},
        {"that file by another spelling", oneCopied, "./dir/../out", "Runtime error 005 at 0000:0149.\n"},
        {"that file through a link", oneCopied, "link", "Runtime error 005 at 0000:0149.\n"},
        {"the output being written", oneCopied, "out.roveri-1", "Runtime error 005 at 0000:0149.\n"},
        // Only files of stored bytes are joined: nothing else is opened, so
        // nothing waits for a writer and no device acts.
        {"an input that is a FIFO", oneCopied, "fifo", "Runtime error 005 at 0000:0149.\n"},
        {"an input that links to a FIFO", oneCopied, "fifolink", "Runtime error 005 at 0000:0149.\n"},
        {"an input that is a device", oneCopied, "/dev/zero", "Runtime error 005 at 0000:0149.\n"},
        {"an input of /proc", oneCopied, "/proc/self/status", "Runtime error 005 at 0000:0149.\n"},
        {"an output in a missing folder", "", "none/out", "Runtime error 003 at 0000:0107.\n"},
        {"an output that is a folder", "", "dir", "Runtime error 005 at 0000:0107.\n"},
        {"an output that is a FIFO", "", "fifo", "Runtime error 005 at 0000:0107.\n"},
        {"an output that is a device", "", "/dev/full", "Runtime error 005 at 0000:0107.\n"},
        {"an output of /proc", "", "/proc/self/comm", "Runtime error 005 at 0000:0107.\n"},
    };
    WriteFile(Path("a"), "A");
    stdfs::create_directory(Path("dir"));
    stdfs::create_symlink("out", Path("link"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    stdfs::create_symlink("fifo", Path("fifolink"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(Path("out"), "old");

        const RunResult run = Run(row.before + row.name + "\r");

        // The screen ends with the failing name: no second chance.
        EXPECT_TRUE(run.screen.ends_with("\n" + Echo(row.name))) << run.screen;
        // No keys before means that the first name, the output's, has failed, so the line says
        // that the file cannot be created; after one part it is an input that cannot be opened.
        EXPECT_EQ(run.standardOutput,
                  row.report + (row.before.empty() ? CannotCreate(row.name) : CannotOpen(row.name)));
        // The words before the number take 14 characters with their spaces, so the three digits
        // begin at index 14: 003 gives status 3.
        EXPECT_EQ(run.status, std::stoi(row.report.substr(14, 3)));
        // Nothing is left of the output, and the file at its name is as it was.
        EXPECT_EQ(Names(), (std::vector<std::string>{"a", "dir", "fifo", "fifolink", "link", "out"}));
        EXPECT_EQ(ReadFile(Path("out")), "old");
        EXPECT_TRUE(run.settingsRestored);
    }
    EXPECT_TRUE(stdfs::is_fifo(Path("fifo")));
    EXPECT_EQ(ReadFile(Path("a")), "A");
}

// One fault, one number: the restorer reports each fault with the number the
// engines give to the errno that the same call meets.
TEST_F(RestorerTest, NumbersEachFaultAsTheEnginesDo)
{
    struct Row {
        const char* what;
        std::string keys;
        std::string path; // the name as the failing call sees it
        int flags;        // of that call
        const char* location;
    };
    const std::vector<Row> rows = {
        {"a missing input", "out\rmissing\r", "missing", O_RDONLY, "0000:0149"},
        {"an input in a missing folder", "out\rnone/a\r", "none/a", O_RDONLY, "0000:0149"},
        {"an output in a missing folder", "none/out\r", "none/out", O_WRONLY | O_CREAT, "0000:0107"},
        {"an output that is a folder", "dir\r", "dir", O_WRONLY | O_CREAT, "0000:0107"},
        {"an output on read-only media", "ro/out\r", "ro/out", O_WRONLY | O_CREAT, "0000:0107"},
    };
    stdfs::create_directory(Path("dir"));
    stdfs::create_directory(Path("media"));
    const auto view = TestMount::ReadOnlyView(Path("media"), Path("ro"));
    ASSERT_TRUE(view->Mounted()) << "a read-only bind mount needs root";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The test makes the failing call itself, in the same working folder as the program, and
        // so takes errno from the kernel instead of writing the numbers down. The open has to
        // fail, else errno would say nothing.
        const int descriptor = ::open(row.path.c_str(), row.flags | O_CLOEXEC, 0666);
        ASSERT_LT(descriptor, 0);
        const int number = fs::IoErrorNumber(errno, row.path);

        const RunResult run = Run(row.keys);

        char report[64];
        std::snprintf(report, sizeof report, "Runtime error %03d at %s.\n", number, row.location);
        // The s suffix compares the text; without it two pointers would be compared. An input
        // fails at 0149 and the output at 0107, which picks the second line of the report.
        const bool input = row.location == "0000:0149"s;
        EXPECT_EQ(run.standardOutput, report + (input ? CannotOpen(row.path) : CannotCreate(row.path)));
        EXPECT_EQ(run.status, number);
    }
    // No room for more: a full disk and a file size limit read alike.
    EXPECT_EQ(fs::IoErrorNumber(EFBIG, ""), fs::IoErrorNumber(ENOSPC, ""));
    EXPECT_EQ(IoErrorMessage(fs::IoErrorNumber(EROFS, "")), "File access denied");
}

TEST_F(RestorerTest, LeavesAnOutputThatAJoinIsWritingAlone)
{
    WriteFile(Path("out"), "a join's output");
    // The lock object lives to the end of the test, so it spans the whole run and the checks after
    // it.
    const ForeignLock join(Path("out"));

    const RunResult run = Run("out\r");

    // EWOULDBLOCK is what a lock request that does not wait gets when another holds the lock. The
    // expected report is the output's, with the number for that errno.
    const int number = fs::IoErrorNumber(EWOULDBLOCK, Path("out"));
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03d at 0000:0107.\n", number);
    EXPECT_EQ(run.standardOutput, report + CannotCreate("out"));
    EXPECT_EQ(run.status, number);
    EXPECT_EQ(Names(), std::vector<std::string>{"out"});
    EXPECT_EQ(ReadFile(Path("out")), "a join's output");
}

// Where the file system keeps no locks, the restorer joins as the engines
// do: unlocked, and it says so.
TEST_F(RestorerTest, JoinsUnlockedWhereTheFileSystemKeepsNoLocks)
{
    WriteFile(Path("a"), "alpha");
    WriteFile(Path("b"), Bytes(70000, 5));
    WriteFile(Path("out"), "old contents that must go");
    ProgramOptions options = Options();
    options.argv = {ZINTARO_WITHOUT_LOCKS, program_};

    const RunResult run = Run("out\ra\ryb\rn", options);

    EXPECT_EQ(run.screen, kHeader + Echo("out")
                              + "Внимание: файл не заблокирован (файловая система без блокировок)\r\n"
                              + InputPrompt(1) + Echo("a") + kQuestion + InputPrompt(2) + Echo("b") + kQuestion);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(ReadFile(Path("out")), "alpha" + Bytes(70000, 5));
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"a", "b", "out"}));
}

TEST_F(RestorerTest, ReportsAFullDiskAndLeavesTheOutputsNameAlone)
{
    // 100,000 bytes cannot fit on a disk of 16,384, nor under the limit of 1,000 in the other row,
    // so the copy breaks off inside the first part and no answer key is needed.
    const std::string big = Bytes(100000, 7);
    WriteFile(Path("big"), big);
    const auto disk = TestMount::SmallDisk(Path("disk"), 16384);
    ASSERT_TRUE(disk->Mounted()) << "a small disk (tmpfs) needs root";
    stdfs::create_directory(Path("sub"));
    struct Row {
        const char* what;
        std::string output;
        rlim_t fileSizeLimit;
    };
    const std::vector<Row> rows = {
        // The size limit's signal is ignored: its EFBIG is a write failure.
        {"a file size limit", "sub/out", 1000},
        {"a full disk", "disk/out", RLIM_INFINITY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(Path(row.output), "old");
        ProgramOptions options = Options();
        options.fileSizeLimit = row.fileSizeLimit;

        const RunResult run = Run(row.output + "\rbig\r", options);

        EXPECT_EQ(run.standardOutput, "Runtime error 101 at 0000:01C9.\n");
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(FolderNames(stdfs::path(Path(row.output)).parent_path()), std::vector<std::string>{"out"});
        EXPECT_EQ(ReadFile(Path(row.output)), "old");
        EXPECT_EQ(ReadFile(Path("big")), big);
    }
}

// Both sizes are whole numbers of 4,096-byte blocks, 16 and 256, so holes still begin and end at a
// block's edge when the parts are joined.
constexpr long kData = 64 * 1024;
constexpr long kHole = 1024 * 1024;

// Writes a file of data pieces (positive sizes) and holes (negative sizes)
// and returns its bytes.
std::string WriteSparseFile(const std::string& path, const std::vector<long>& pieces, std::uint32_t seed)
{
    // The bytes gathered so far also give the offset of the next piece: for data, hole, data the
    // second write goes to 65,536 + 1,048,576 = 1,114,112.
    std::string bytes;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0) << path;
    for (const long piece : pieces) {
        // A data piece takes a new seed, so that pieces that change places are noticed. A hole
        // adds zeros to the expected bytes and writes nothing to the file.
        const std::string data = piece > 0 ? Bytes(static_cast<std::size_t>(piece), seed++) : std::string(-piece, '\0');
        if (piece > 0) {
            EXPECT_EQ(::pwrite(file, data.data(), data.size(), static_cast<off_t>(bytes.size())), piece);
        }
        bytes += data;
    }
    // A hole at the end has no write after it, so the length is set here; without this the file
    // would stop after its last data, or be empty for holes alone.
    EXPECT_EQ(::ftruncate(file, static_cast<off_t>(bytes.size())), 0);
    ::close(file);
    return bytes;
}

long AllocatedBytes(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // st_blocks counts units of 512 bytes, whatever the block size of the file system is.
    return static_cast<long>(info.st_blocks) * 512;
}

// Where the file system keeps no holes, only the bytes can be compared.
bool KeepsHoles(const std::string& folder)
{
    const std::string probe = folder + "/.holes";
    // A file of one hole gives the answer: where holes are kept it takes no blocks. The probe is
    // removed at once, as it lies in the folder that the test works in.
    WriteSparseFile(probe, {-kHole}, 0);
    const bool keeps = AllocatedBytes(probe) == 0;
    stdfs::remove(probe);
    return keeps;
}

TEST_F(RestorerTest, KeepsTheHolesOfSparseParts)
{
    struct Row {
        const char* what;
        std::vector<std::vector<long>> parts;
    };
    const std::vector<Row> rows = {
        {"a hole at the start", {{-kHole, kData}}},
        {"a hole in the middle", {{kData, -kHole, kData}}},
        {"a hole at the end", {{kData, -kHole}}},
        {"a part that is all hole", {{kData}, {-kHole}, {kData}}},
        {"a hole across a part boundary", {{kData, -kHole}, {-kHole, kData}}},
        {"holes only", {{-kHole}, {-kHole}}},
    };
    const bool keepsHoles = KeepsHoles(folder_.string());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string expected;
        std::string keys = "out\r";
        long data = 0;
        for (std::size_t part = 0; part < row.parts.size(); ++part) {
            const std::string name = "p" + std::to_string(part + 1);
            expected += WriteSparseFile(Path(name), row.parts[part], static_cast<std::uint32_t>(part));
            keys += name + (part + 1 < row.parts.size() ? "\ry" : "\rn");
            for (const long piece : row.parts[part])
                data += piece > 0 ? piece : 0;
        }

        const RunResult run = Run(keys);

        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(stdfs::file_size(Path("out")), expected.size());
        EXPECT_TRUE(ReadFile(Path("out")) == expected);
        if (keepsHoles) {
            // One block beyond the data is allowed. For the hole across a part boundary that is
            // 131,072 + 4,096 bytes at most, though the file is 2,228,224 long.
            EXPECT_LE(AllocatedBytes(Path("out")), data + 4096);
        }
    }
}

TEST_F(RestorerTest, LeavesZeroBlocksOutOfARegularOutput)
{
    // From a pipe: the blocks of zeros arrive as data.
    const std::string piped = Bytes(kData, 1) + std::string(kHole, '\0') + Bytes(kData, 2) + std::string(100, '\0');
    int pipeEnds[2];
    // Close-on-exec keeps the write end out of the program: if it held one itself, its read would
    // never reach the end of the pipe.
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    // A pipe holds far less than these bytes by default, so a thread of their own writes them
    // while Run waits for the program; written before Run they would block the test.
    std::thread writer([&] {
        for (std::size_t at = 0; at < piped.size();) {
            const ssize_t put = write(pipeEnds[1], piped.data() + at, piped.size() - at);
            if (put <= 0)
                break;
            at += static_cast<std::size_t>(put);
        }
        close(pipeEnds[1]);
    });
    ProgramOptions fromPipe = Options();
    fromPipe.standardInput = pipeEnds[0];

    const RunResult run = Run("out\r\rn", fromPipe);
    writer.join();
    close(pipeEnds[0]);

    EXPECT_EQ(run.status, 0);
    // The last 100 zeros are less than a block, and the file must still have its full length with
    // them.
    EXPECT_TRUE(ReadFile(Path("out")) == piped);
    if (KeepsHoles(folder_.string())) {
        EXPECT_LE(AllocatedBytes(Path("out")), 2 * kData + 4096);
    }
}

TEST_F(RestorerTest, WritesTheZerosWhereTheOutputCannotKeepHoles)
{
    // The part is 2,228,224 bytes long and the old file 3,145,728, so in the row that writes over
    // it the last 917,504 old bytes must remain.
    const std::string part = WriteSparseFile(Path("p"), {kData, -kHole, kData, -kHole}, 3);
    // Filled with 0xff, the old bytes show where zeros were skipped instead of written: a seek
    // over a hole would leave them standing. When appending, a seek does not move the next write,
    // so the zeros would be missing.
    const std::string old(3 * kHole, '\xff');
    struct Row {
        const char* what;
        int flags; // of standard output, a file that holds old
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"appending", O_WRONLY | O_APPEND, old + part},
        {"over bytes already there", O_WRONLY, part + old.substr(part.size())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(Path("stdout"), old);
        ProgramOptions toFile = Options();
        toFile.standardOutput = open(Path("stdout").c_str(), row.flags | O_CLOEXEC);

        const RunResult run = Run("\rp\rn", toFile);
        close(toFile.standardOutput);

        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(ReadFile(Path("stdout")) == row.expected);
    }
}

TEST_F(RestorerTest, WithoutATerminalReportsTheConsoleFailure)
{
    ProgramOptions detached = Options();
    // Run then waits for no header and types nothing. The dialogue has nowhere to go, so the
    // screen stays empty, and the report goes to standard output with 152 as the exit status too.
    detached.controllingTerminal = false;

    const RunResult run = Run("", detached);

    EXPECT_EQ(run.screen, "");
    EXPECT_EQ(run.standardOutput, "Runtime error 152 at 0001:0152.\n");
    EXPECT_EQ(run.status, 152);
}

TEST_F(RestorerTest, JoinsPartsKeptOnReadOnlyMedia)
{
    // Root may write anything: the read-only file is read by an ordinary
    // user, the read-only medium is a read-only mount.
    stdfs::permissions(folder_, stdfs::perms(0777));
    stdfs::create_directory(Path("media"));
    WriteFile(Path("media/p1"), "first ");
    WriteFile(Path("media/p2"), "second");
    stdfs::permissions(Path("media/p1"), stdfs::perms(0444));
    stdfs::permissions(Path("media/p2"), stdfs::perms(0444));
    const auto view = TestMount::ReadOnlyView(Path("media"), Path("cd"));
    ASSERT_TRUE(view->Mounted()) << "a read-only bind mount needs root";
    struct Row {
        const char* what;
        std::string folder;
        int user;
    };
    const std::vector<Row> rows = {
        {"read-only files", "media", 65534},
        {"a read-only medium", "cd", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        stdfs::remove(Path("out"));
        ProgramOptions options = Options();
        // The user of the first row has to create out in the folder, which is why it was opened to
        // all above. The mount refuses writes from root as well.
        options.user = row.user;

        const RunResult run = Run("out\r" + row.folder + "/p1\ry" + row.folder + "/p2\rn", options);

        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(ReadFile(Path("out")), "first second");
    }
}

// Ctrl+C, Ctrl+\ and Ctrl+Z end the program alike: typed on the terminal or
// sent as SIGINT, SIGQUIT and SIGTSTP.
struct BreakKey {
    const char* what;
    std::string typed;
    int signalNumber;
};
const BreakKey kBreakKeys[] = {
    {"Ctrl+C", "\x03", SIGINT},
    {"Ctrl+\\", "\x1c", SIGQUIT},
    {"Ctrl+Z", "\x1a", SIGTSTP},
};

TEST_F(RestorerTest, BreakKeyEndsTheProgramAtAPromptAndLeavesTheOutputsNameAlone)
{
    struct Row {
        const char* what;
        std::string keys;
        std::string screenBeforeBreak;
    };
    const std::vector<Row> rows = {
        {"at the output prompt", "", kHeader},
        {"in the middle of a name", "out\rab", kHeader + Echo("out") + InputPrompt(1) + "ab"},
        {"at the question", "out\ra\r", kHeader + Echo("out") + InputPrompt(1) + Echo("a") + kQuestion},
        {"after two files", "out\ra\rya\r", kHeader + Echo("out") + InputPrompt(1) + Echo("a") + kQuestion
                                                 + InputPrompt(2) + Echo("a") + kQuestion},
    };
    WriteFile(Path("a"), "A");
    for (const BreakKey& key : kBreakKeys) {
        for (const Row& row : rows) {
            for (const bool typed : {true, false}) {
                SCOPED_TRACE(std::string(key.what) + (typed ? " typed " : " sent ") + row.what);
                WriteFile(Path("out"), "an old file of that name");
                ChildProgram terminal(Options());
                ASSERT_TRUE(terminal.WaitFor(kHeader));
                terminal.Type(row.keys);
                // The break must come when the program has taken the keys and stands at the
                // prompt; sent earlier, it would leave a shorter screen than the row expects.
                ASSERT_TRUE(terminal.WaitFor(row.screenBeforeBreak));
                if (typed)
                    terminal.Type(key.typed);
                else
                    terminal.Send(key.signalNumber);

                // 255 is the program's own exit status. Had the signal killed it, Finish would
                // give 1000 plus the signal's number, as the test of SIGTERM and SIGHUP expects.
                EXPECT_EQ(terminal.Finish(), 255);
                // The screen shows ^C for the three keys alike, right where the break came: in the
                // middle of a name the line reads ab^C.
                EXPECT_EQ(terminal.Screen(), row.screenBeforeBreak + "^C\r\n");
                EXPECT_TRUE(SameSettings(terminal.Settings(), terminal.SettingsAtStart()));
                // The incomplete output is gone; the old file is as it was.
                EXPECT_EQ(Names(), (std::vector<std::string>{"a", "out"}));
                EXPECT_EQ(ReadFile(Path("out")), "an old file of that name");
                EXPECT_EQ(ReadFile(Path("a")), "A");
            }
        }
    }
}

TEST_F(RestorerTest, BreakKeyEndsAReadOrWriteThatWaits)
{
    // 1 MiB is more than a pipe holds by default on Linux (64 KiB), so the copy to an unread pipe
    // has to stop in a write.
    WriteFile(Path("big"), Bytes(1 << 20, 5));
    const std::string piped = Bytes(1000, 6);
    struct Row {
        const char* what;
        bool inputWaits; // else the output waits
    };
    for (const BreakKey& key : kBreakKeys) {
        for (const Row row : {Row{"standard input: a pipe nobody writes to", true},
                 Row{"standard output: a pipe nobody reads", false}}) {
            SCOPED_TRACE(std::string(key.what) + ", " + row.what);
            int pipeEnds[2];
            ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
            const int theirs = row.inputWaits ? pipeEnds[0] : pipeEnds[1];
            const int ours = row.inputWaits ? pipeEnds[1] : pipeEnds[0];
            ProgramOptions options = Options();
            (row.inputWaits ? options.standardInput : options.standardOutput) = theirs;
            ChildProgram terminal(options);
            close(theirs);
            ASSERT_TRUE(terminal.WaitFor(kHeader));
            // An empty name is the standard stream.
            const std::string keys = row.inputWaits ? "out\r\r" : "\rbig\r";
            terminal.Type(keys);
            if (row.inputWaits) {
                // 1,000 bytes fit in the empty pipe at once, so this write does not wait. The
                // test's end stays open, so the program's next read meets no end of file.
                ASSERT_EQ(write(ours, piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
                // Copied, and then the read waits for more.
                const std::string output = Path("out.roveri-1");
                // The output's growth to 1,000 bytes is the sign that the piped bytes are through.
                // With a pause of a millisecond a turn, the test gives up after 20,000 turns, 20
                // seconds or more.
                for (int turn = 0; !stdfs::exists(output) || stdfs::file_size(output) < piped.size(); ++turn) {
                    ASSERT_LT(turn, 20000) << "the piped bytes were not copied";
                    usleep(1000);
                }
            } else {
                // The pipe holds what fits, and the write waits for a reader.
                pollfd ready{ours, POLLIN, 0};
                // A readable pipe proves that writing has begun; nothing is read from it, so it
                // fills up and stays full.
                ASSERT_EQ(poll(&ready, 1, 20000), 1);
            }
            terminal.Send(key.signalNumber);

            EXPECT_EQ(terminal.Finish(), 255);
            EXPECT_TRUE(terminal.Screen().ends_with("\r\n^C\r\n")) << terminal.Screen();
            EXPECT_TRUE(SameSettings(terminal.Settings(), terminal.SettingsAtStart()));
            // The incomplete output is removed; the input stays.
            EXPECT_EQ(Names(), std::vector<std::string>{"big"});
            EXPECT_EQ(ReadFile(Path("big")), Bytes(1 << 20, 5));
            // Closed only after the program's end: earlier, the waiting read would get an end of
            // file or the waiting write an error, and the signal would not be what ended the
            // program.
            close(ours);
        }
    }
}

TEST_F(RestorerTest, ALineBreakTypedAfterTheAnswerBelongsToIt)
{
    struct Row {
        const char* what;
        std::string answer; // typed in one piece with the next name
    };
    const std::vector<Row> rows = {
        {"y and Enter", "y\r"},
        {"Y and Enter", "Y\r"},
        {"y and Enter as CR LF", "y\r\n"},
        {"y and Ctrl+J", "y\n"},
        {"Enter as CR LF", "\r\n"},
    };
    WriteFile(Path("a"), "A");
    WriteFile(Path("b"), "B");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A CR or LF left over from the answer would be taken as an empty name, which is standard
        // input. After y, CR and LF the second name must still be b and the result AB.
        const RunResult run = Run("out\ra\r" + row.answer + "b\rn");

        EXPECT_EQ(run.screen, kHeader + Echo("out") + InputPrompt(1) + Echo("a") + kQuestion + InputPrompt(2)
                                  + Echo("b") + kQuestion);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(ReadFile(Path("out")), "AB");
    }
}

TEST_F(RestorerTest, AnEnterAtTheNamePromptStillNamesStandardInput)
{
    WriteFile(Path("a"), "A");
    WriteFile(Path("in.txt"), "IN");
    ProgramOptions options = Options();
    options.standardInput = open(Path("in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ChildProgram terminal(options);
    close(options.standardInput);
    ASSERT_TRUE(terminal.WaitFor(kHeader));
    terminal.Type("out\ra\ry");
    // Waiting for the prompt is what sets this case apart: the Enter comes when the answer y is
    // already settled, so it is an empty name and not the answer's line break.
    ASSERT_TRUE(terminal.WaitFor(InputPrompt(2)));
    terminal.Type("\r");
    ASSERT_TRUE(terminal.WaitFor(InputPrompt(2) + "\r\n" + kQuestion));
    terminal.Type("n");

    EXPECT_EQ(terminal.Finish(), 0);
    EXPECT_EQ(terminal.Screen(), kHeader + Echo("out") + InputPrompt(1) + Echo("a") + kQuestion + InputPrompt(2)
                                     + "\r\n" + kQuestion);
    EXPECT_EQ(ReadFile(Path("out")), "AIN");
}

TEST_F(RestorerTest, GivesTheTerminalItsSettingsBackAndRemovesTheOutputWhenTerminated)
{
    WriteFile(Path("out"), "old");
    for (const int signalNumber : {SIGTERM, SIGHUP}) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::to_string(signalNumber) + (named ? " after the output was named" : " at the start"));
            ChildProgram terminal(Options());
            ASSERT_TRUE(terminal.WaitFor(kHeader));
            if (named) {
                terminal.Type("out\r");
                ASSERT_TRUE(terminal.WaitFor(InputPrompt(1)));
            }
            terminal.Send(signalNumber);
            // 1000 plus the signal's number tells a death by that signal, so the program must
            // clean up and still die of it: SIGTERM, number 15, gives 1015. The break keys end
            // with 255 instead.
            EXPECT_EQ(terminal.Finish(), 1000 + signalNumber);
            EXPECT_TRUE(SameSettings(terminal.Settings(), terminal.SettingsAtStart()));
            EXPECT_EQ(Names(), std::vector<std::string>{"out"});
            EXPECT_EQ(ReadFile(Path("out")), "old");
        }
    }
}

TEST_F(RestorerTest, KeepsTheDialogOnTheTerminalWhateverTheStandardStreams)
{
    WriteFile(Path("a"), "A");
    WriteFile(Path("in.txt"), "from stdin");
    WriteFile(Path("stdout.txt"), "before ");
    ProgramOptions redirected = Options();
    redirected.standardInput = open(Path("in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    // The program shares the file position of the descriptor it is given: 5 bytes on, past the
    // first word and its space, only the word stdin is left to copy.
    ASSERT_EQ(lseek(redirected.standardInput, 5, SEEK_SET), 5);
    redirected.standardOutput = open(Path("stdout.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);

    // Empty names: standard output is the output, standard input an input,
    // copied from where it stands.
    const RunResult run = Run("\ra\r\r\rn", redirected);
    close(redirected.standardInput);
    close(redirected.standardOutput);

    // The keys were Enter for the output, a with Enter, Enter for yes, Enter for an empty input
    // name, and n. They come from the terminal though standard input is a file.
    EXPECT_EQ(run.screen, kHeader + "\r\n" + InputPrompt(1) + Echo("a") + kQuestion + InputPrompt(2) + "\r\n" + kQuestion);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(Path("stdout.txt")), "before Astdin");
}

TEST_F(RestorerTest, CopiesATerminalAsStandardInputUpToItsEndOfFile)
{
    ProgramOptions fromTerminal = Options();
    fromTerminal.standardInputIsTerminal = true;
    ChildProgram terminal(fromTerminal);
    ASSERT_TRUE(terminal.WaitFor(kHeader));
    terminal.Type("out\r\r");
    ASSERT_TRUE(terminal.WaitFor(InputPrompt(1) + "\r\n"));
    // The terminal's own line editing comes back for the text; wait for it.
    for (int turn = 0; (terminal.Settings().c_lflag & ICANON) == 0; ++turn) {
        ASSERT_LT(turn, 20000) << "the terminal was not handed back";
        usleep(1000);
    }
    // The terminal edits lines again, so Ctrl+D on an empty line is the end of file; the line
    // break before it has handed the text over. In single-key mode it would be a byte like others.
    terminal.Type("typed line\n\x04");
    ASSERT_TRUE(terminal.WaitFor(kQuestion));
    terminal.Type("n");

    EXPECT_EQ(terminal.Finish(), 0);
    EXPECT_EQ(terminal.Screen(), kHeader + Echo("out") + InputPrompt(1) + "\r\ntyped line\r\n" + kQuestion);
    EXPECT_EQ(ReadFile(Path("out")), "typed line\n");
    EXPECT_TRUE(SameSettings(terminal.Settings(), terminal.SettingsAtStart()));
}

} // namespace
} // namespace zintaro::testing
