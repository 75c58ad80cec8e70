// zintaro-cli as a program: the round trip with the restorer it writes, the
// progress line and Ctrl+C on a real terminal, and the streams off one.
#include "Run.h"
#include "Quoting.h"
#include "Support.h"

#include "WriteRestorer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace zintaro::cli::testing {
namespace {

using ProcessTest = FolderTest;

const std::string kInterrupted = "zintaro-cli: interrupted: the incomplete output removed";

TEST_F(ProcessTest, RoundTripSplitRestorerJoinAndCutGiveTheSourceBack)
{
    const std::string data = Bytes(1'000'003, 7);
    WriteFile(Path("src.bin"), data);

    const ChildResult split = RunCli({"split", "src.bin", "--parts", "3", "--restorer"}, folder_);
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.out + split.err, "");
    EXPECT_EQ(ReadFile(Path("Roveri.exe")),
              std::string(reinterpret_cast<const char*>(WindowsRestorerImage), WindowsRestorerImageSize));
    EXPECT_EQ(ReadFile(Path("roveri")), std::string(reinterpret_cast<const char*>(LinuxRestorerImage), LinuxRestorerImageSize));
    EXPECT_EQ(ReadFile(Path("src1.bin")) + ReadFile(Path("src2.bin")) + ReadFile(Path("src3.bin")), data);

    // The written restorer joins the parts on a terminal, as a user would.
    ASSERT_EQ(::access(Path("roveri").c_str(), X_OK), 0);
    ChildProgram restorer({.argv = {Path("roveri")}, .workingFolder = folder_.string()});
    ASSERT_TRUE(restorer.WaitFor("Имя создаваемого файла: ")) << restorer.Screen();
    restorer.Type("restored.bin\rsrc1.bin\rysrc2.bin\rysrc3.bin\rn");
    EXPECT_EQ(restorer.Finish(), 0) << restorer.Screen();
    EXPECT_EQ(ReadFile(Path("restored.bin")), data);

    const ChildResult join = RunCli({"join", "joined.bin", "src1.bin", "src2.bin", "src3.bin"}, folder_);
    EXPECT_EQ(join.status, 0) << join.err;
    EXPECT_EQ(join.out + join.err, "");
    EXPECT_EQ(ReadFile(Path("joined.bin")), data);

    const ChildResult cut = RunCli({"cut", "joined.bin", "1001", "1000003", "piece.bin"}, folder_);
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out + cut.err, "");
    EXPECT_EQ(ReadFile(Path("piece.bin")), data.substr(1000));

    // And with cmp, as a shell user checks.
    ChildProgram cmp({.argv = {"/usr/bin/cmp", "src.bin", "restored.bin"}, .workingFolder = folder_.string(), .onTerminal = false});
    EXPECT_EQ(cmp.Finish(), 0) << cmp.Out();
}

// The durable order as the kernel sees it: every part, the list and the
// restorer on the disk, and their names, before the source is unlinked.
TEST_F(ProcessTest, ASplitThatDeletesItsSourceSyncsEverythingBeforeTheUnlink)
{
    const std::string data = Bytes(300'001, 8);
    WriteFile(Path("src.bin"), data);
    const std::string trace = (folder_.parent_path() / (folder_.filename().string() + ".strace")).string();
    const ChildResult split = RunProgram(
        "/usr/bin/strace",
        // LeakSanitizer cannot work under ptrace: off in a sanitizer build, no matter elsewhere.
        {"-f", "-y", "-o", trace, "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,linkat",
         ZINTARO_CLI, "split", "src.bin", "--parts", "3", "--delete-source", "--restorer", "--checksums"},
        folder_);
    ASSERT_EQ(split.status, 0) << split.err;

    // "PID fsync(4</folder/src1.bin>) = 0" -> "fsync src1.bin"; the folder is
    // "@". Names given relative ("rename ./a ./b") count from the folder too.
    const std::string folder = folder_.string();
    const auto name = [&](std::string path) {
        if (path == folder)
            return std::string("@");
        if (path.rfind("./", 0) == 0)
            return path.substr(2);
        return path.rfind(folder + "/", 0) == 0 ? path.substr(folder.size() + 1) : path;
    };
    std::vector<std::string> calls;
    // Two threads in a call at once split a line in strace's output:
    // "PID fsync(4</f/src1.bin> <unfinished ...>", later "PID <... fsync resumed>) = 0".
    std::map<std::string, std::size_t> unfinished; // PID -> its entry in calls
    std::istringstream lines(ReadFile(trace));
    stdfs::remove(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::string pid = line.substr(0, line.find(' '));
        if (line.find("<... ") != std::string::npos) {
            const auto entry = unfinished.find(pid);
            if (entry != unfinished.end() && line.find("= -1") != std::string::npos)
                calls[entry->second].clear();
            unfinished.erase(pid);
            continue;
        }
        const std::string cut = " <unfinished ...>";
        const bool split = line.size() > cut.size() && line.compare(line.size() - cut.size(), cut.size(), cut) == 0;
        if (split)
            line.resize(line.size() - cut.size());
        const auto call = line.find_first_not_of("0123456789 ");
        const auto open = line.find('(', call);
        if (call == std::string::npos || open == std::string::npos || line.find("= -1") != std::string::npos)
            continue;
        // ThreadSanitizer's runtime unlinks a file of its own as the program starts.
        if (line.find("/tsan.rodata.") != std::string::npos)
            continue;
        const std::string what = line.substr(call, open - call);
        std::vector<std::string> paths; // in <...> after a descriptor, or "..."
        const char close = what == "fsync" || what == "fdatasync" ? '>' : '"';
        for (auto at = line.find(close == '>' ? '<' : '"', open); at != std::string::npos;
             at = line.find(close == '>' ? '<' : '"', at + 1)) {
            const auto end = line.find(close, at + 1);
            paths.push_back(name(line.substr(at + 1, end - at - 1)));
            at = end;
        }
        std::string entry = what;
        for (const std::string& path : paths)
            entry += " " + path;
        if (split)
            unfinished[pid] = calls.size();
        calls.push_back(entry);
    }
    std::erase(calls, std::string());
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync src1.bin", "fsync src2.bin", "fsync src3.bin", "fsync @",
                                               "fsync src.bin.sha256.tmp1",
                                               "rename src.bin.sha256.tmp1 src.bin.sha256", "fsync @",
                                               "fsync Roveri.exe", "fsync roveri", "fsync @", "unlink src.bin", "fsync @"}));
    EXPECT_EQ(FolderNames(folder_),
              (std::vector<std::string>{"Roveri.exe", "roveri", "src.bin.sha256", "src1.bin", "src2.bin", "src3.bin"}));
    EXPECT_EQ(ReadFile(Path("src1.bin")) + ReadFile(Path("src2.bin")) + ReadFile(Path("src3.bin")), data);
}

TEST_F(ProcessTest, StatusAndStreamsOffATerminal)
{
    struct Row {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Row> rows = {
        {{"--version"}, 0, "zintaro-cli 3.02\n", ""},
        {{}, 2, "", "zintaro-cli: no command given\nusage: zintaro-cli {split|join|verify|repair|cut|restorer} ... (see zintaro-cli --help)\n"},
        {{"cut", "a", "1"}, 2, "", "zintaro-cli: cut takes four arguments, not 2\nusage: zintaro-cli cut SOURCE FIRST LAST OUTPUT\n"},
        {{"split", "none"}, 1, "", "zintaro-cli: cannot open 'none': No such file or directory\n"},
        {{"restorer"}, 0, "", ""},
    };
    for (const Row& row : rows) {
        const ChildResult result = RunCli(row.arguments, folder_);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
    }
    EXPECT_EQ(ReadFile(Path("Roveri.exe")).size(), WindowsRestorerImageSize);
    EXPECT_EQ(ReadFile(Path("roveri")).size(), LinuxRestorerImageSize);
}

// A join of 1 TiB: one file of 16 MiB of data (no hole, which the copy would
// pass over at once) listed 65,536 times. It runs far longer than anyone
// waits, so the break always finds it at work.
std::vector<std::string> HugeJoin(const stdfs::path& folder)
{
    WriteFile(folder / "part", std::string(std::size_t{16} << 20, 'z'));
    std::vector<std::string> command = {ZINTARO_CLI, "join", "out"};
    command.insert(command.end(), std::size_t{1} << 16, "part");
    return command;
}

// How much of path is written; 0 while it does not exist (file_size alone
// says (uintmax_t)-1 then, which would pass for a join far under way).
std::uintmax_t WrittenSize(const stdfs::path& path)
{
    std::error_code missing;
    const std::uintmax_t size = stdfs::file_size(path, missing);
    return missing ? 0 : size;
}

TEST_F(ProcessTest, OnATerminalAProgressLineShowsAndCtrlCStopsWith130)
{
    ChildProgram join({.argv = HugeJoin(folder_), .workingFolder = folder_.string()});
    ASSERT_TRUE(join.WaitFor(" of 1.0 TiB  ")) << join.Screen();
    join.Send(SIGINT);
    EXPECT_EQ(join.Finish(), kExitStopped);

    const std::string& screen = join.Screen();
    EXPECT_EQ(screen.rfind("\r\x1b[Kjoining  0%  ", 0), 0u) << screen;
    // The line is erased before the message; the terminal adds the CR to LF.
    const std::string end = "\r\x1b[K" + kInterrupted + "\r\n";
    ASSERT_GE(screen.size(), end.size());
    EXPECT_EQ(screen.substr(screen.size() - end.size()), end);
    EXPECT_EQ(join.Out(), "");
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"part"}); // the incomplete output removed
}

TEST_F(ProcessTest, OffATerminalALongRunShowsNoProgressAndCtrlCStillStopsIt)
{
    ChildProgram join({.argv = HugeJoin(folder_), .workingFolder = folder_.string(), .onTerminal = false});
    // Past the half second after which a terminal would show progress, and
    // well into the copy: the output exists only once the join runs.
    // A guard against a CLI that never starts copying, not a measure of speed.
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::steady_clock::now() - start; };
    while (since() < std::chrono::seconds(60)
           && (since() < std::chrono::milliseconds(700) || WrittenSize(Path("out")) < (std::uintmax_t{64} << 20)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    join.Send(SIGINT);
    EXPECT_EQ(join.Finish(), kExitStopped);
    EXPECT_EQ(join.Screen(), kInterrupted + "\n");
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"part"});
}

// The progress lines drawn on a screen: step, percent, bytes done, total.
struct DrawnLine {
    std::string step;
    int percent = 0;
    std::string done, total;
};

std::vector<DrawnLine> DrawnLines(const std::string& screen)
{
    static const std::regex line(
        R"((?:([a-z]+)  )?(\d+)%  (\d+(?:\.\d)? [KMGT]?i?B) of (\d+(?:\.\d)? [KMGT]?i?B)(  \S+ \S+/s(  \d+:\d\d left)?)?)");
    std::vector<DrawnLine> lines;
    for (std::size_t at = 0; (at = screen.find("\r\x1b[K", at)) != std::string::npos;) {
        at += 4;
        const std::string text = screen.substr(at, screen.find_first_of("\r\n", at) - at);
        std::smatch match;
        if (text.empty() || text.rfind("zintaro-cli: ", 0) == 0)
            continue;
        EXPECT_TRUE(std::regex_match(text, match, line)) << text;
        if (!match.empty())
            lines.push_back({match[1], std::stoi(match[2]), match[3], match[4]});
    }
    return lines;
}

// Every job counts the bytes of the file the user knows: a split its
// source's, a join its output's, each step of a job with several steps (the
// check, the rebuild, the join, the check of the output) the file's size
// again, from 0 and never backwards, never above 100%. The system calls that
// move the bytes are slowed (strace delays them) so that each job runs for
// seconds and draws.
TEST_F(ProcessTest, EachStepOfTheProgressLineCountsTheFilesBytes)
{
    const std::string data = Bytes(std::size_t{24} << 20, 41);
    WriteFile(Path("film.avi"), data);
    const std::string fileSize = "24.0 MiB";
    struct Row {
        std::vector<std::string> arguments;
        std::vector<std::string> removed; // before the run
        std::vector<std::string> steps;   // in the order they may be drawn
    };
    const std::vector<Row> rows = {
        {{"split", "film.avi", "--parts", "4", "--checksums", "--recovery", "2"}, {}, {"splitting"}},
        {{"join", "--set", "film1.avi"}, {"film.avi", "film2.avi"}, {"checking", "rebuilding", "joining", "checking"}},
        {{"repair", "film.avi.sha256"}, {"film.avi", "film3.avi"}, {"checking", "rebuilding"}},
        {{"join", "--set", "film1.avi", "out.avi"}, {}, {"checking", "joining", "checking"}},
        {{"join", "--set", "film1.avi", "-"}, {}, {"checking", "joining"}},
        {{"join", "out2.avi", "film1.avi", "film2.avi", "film3.avi", "film4.avi"}, {}, {"joining"}},
    };
    for (const Row& row : rows) {
        std::string typed;
        for (const std::string& word : row.arguments)
            typed += " " + word;
        SCOPED_TRACE(typed);
        for (const std::string& name : row.removed)
            ASSERT_TRUE(stdfs::remove(Path(name))) << name;
        // LeakSanitizer cannot work under ptrace: off in a sanitizer build, no matter elsewhere.
        std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                         "-e", "trace=pread64,read,write,copy_file_range",
                                         "-e", "inject=pread64,read,write:delay_enter=10000",
                                         "-e", "inject=copy_file_range:delay_enter=300000", ZINTARO_CLI};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        ChildProgram run({.argv = argv, .workingFolder = folder_.string()});
        EXPECT_EQ(run.Finish(), kExitDone) << run.Screen();
        EXPECT_TRUE(run.Out() == (row.arguments.back() == "-" ? data : std::string()));
        const std::vector<DrawnLine> lines = DrawnLines(run.Screen());
        // Slowed, each job runs well past the half second after which it draws.
        EXPECT_FALSE(lines.empty()) << run.Screen();
        std::size_t step = 0;
        int percent = 0;
        for (const DrawnLine& line : lines) {
            SCOPED_TRACE(line.step + " " + std::to_string(line.percent) + "% " + line.done);
            EXPECT_EQ(line.total, fileSize);
            EXPECT_LE(line.percent, 100);
            // Within a step the count only grows; a later step starts again.
            if (line.step != row.steps[step] || line.percent < percent) {
                const auto next = std::find(row.steps.begin() + step + 1, row.steps.end(), line.step);
                ASSERT_NE(next, row.steps.end()) << "a step out of order, or a count that fell";
                step = static_cast<std::size_t>(next - row.steps.begin());
            }
            percent = line.percent;
        }
    }
    for (const char* joined : {"out.avi", "out2.avi"})
        EXPECT_TRUE(ReadFile(Path(joined)) == data) << joined;
}

// The issue's commands, each as a user types them: the state on disk, the
// exit status and the message afterwards.
TEST_F(ProcessTest, PartNamesThatAreLinksAreReplacedNotWrittenThrough)
{
    const std::string data = Bytes(300'000, 8);
    WriteFile(Path("f.bin"), data);
    stdfs::create_symlink("f1.bin", Path("f2.bin"));
    const ChildResult split = RunCli({"split", "f.bin", "--parts", "2", "--delete-source"}, folder_);
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"f1.bin", "f2.bin"}));
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(Path("f2.bin"))));
    EXPECT_EQ(ReadFile(Path("f1.bin")) + ReadFile(Path("f2.bin")), data);

    WriteFile(Path("src.bin"), data);
    stdfs::create_symlink("src.bin", Path("Roveri.exe"));
    stdfs::create_symlink("src.bin", Path("roveri"));
    const ChildResult restorer = RunCli({"split", "src.bin", "--parts", "2", "--restorer"}, folder_);
    EXPECT_EQ(restorer.status, 0) << restorer.err;
    EXPECT_EQ(ReadFile(Path("src.bin")), data);
    EXPECT_EQ(ReadFile(Path("Roveri.exe")), std::string(reinterpret_cast<const char*>(WindowsRestorerImage), WindowsRestorerImageSize));
    EXPECT_EQ(ReadFile(Path("roveri")), std::string(reinterpret_cast<const char*>(LinuxRestorerImage), LinuxRestorerImageSize));
}

TEST_F(ProcessTest, AFifoOrAKernelFileIsRefusedAtOnceAndKept)
{
    ASSERT_EQ(::mkfifo(Path("p.bin").c_str(), 0644), 0);
    const ChildResult split = RunCli({"split", "p.bin", "--parts", "2", "--delete-source"}, folder_);
    EXPECT_EQ(split.status, 1);
    EXPECT_EQ(split.err, "zintaro-cli: cannot use " + QuotedName("p.bin") + ": is a FIFO, not a regular file\n");
    WriteFile(Path("a"), "alpha");
    const ChildResult join = RunCli({"join", "out", "a", "/proc/self/status", "p.bin"}, folder_);
    EXPECT_EQ(join.status, 1);
    EXPECT_EQ(join.err, "zintaro-cli: cannot use '/proc/self/status': is a file of the kernel (/proc, /sys), not a "
                        "regular file\n");
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"a", "p.bin"}));
    EXPECT_TRUE(stdfs::is_fifo(Path("p.bin")));
}

TEST_F(ProcessTest, ACutIntoTheOutputOfARunningJoinIsRefused)
{
    WriteFile(Path("small"), "0123456789");
    ChildProgram join({.argv = HugeJoin(folder_), .workingFolder = folder_.string(), .onTerminal = false});
    // A guard against a join that never starts, not a measure of speed.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)
           && WrittenSize(Path("out")) < (std::uintmax_t{1} << 20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const ChildResult cut = RunCli({"cut", "small", "1", "5", "out"}, folder_);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "zintaro-cli: cannot create " + QuotedName("out") + ": another program is writing it\n");
    EXPECT_GE(stdfs::file_size(Path("out")), std::uintmax_t{1} << 20); // not emptied

    // kill's default signal stops it as Ctrl+C does, with the shell's status.
    join.Send(SIGTERM);
    EXPECT_EQ(join.Finish(), 128 + SIGTERM);
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"part", "small"}));
}

// Through the shell, as a user sets a limit or sends the output to a full
// device.
int RunShell(const std::string& command, const stdfs::path& folder, std::string& err)
{
    ChildProgram shell({.argv = {"/bin/sh", "-c", command}, .workingFolder = folder.string(), .onTerminal = false});
    const int status = shell.Finish();
    err = shell.Screen();
    return status;
}

TEST_F(ProcessTest, UnderAFileSizeLimitTheWriteFailsAndTheSourceStays)
{
    const std::string data = Bytes(300'000, 9);
    WriteFile(Path("src.bin"), data);
    std::string err;
    const int status = RunShell(std::string("ulimit -f 100 && exec ") + ZINTARO_CLI
                                    + " split src.bin --parts 2 --delete-source",
                                folder_, err);
    EXPECT_EQ(status, 1); // not killed by SIGXFSZ
    EXPECT_EQ(err, "zintaro-cli: cannot write " + QuotedName("src1.bin")
                       + ": File too large (0 of 2 parts complete; the source kept)\n");
    EXPECT_EQ(ReadFile(Path("src.bin")), data);
    const std::string part = ReadFile(Path("src1.bin"));
    EXPECT_EQ(part, data.substr(0, part.size()));
}

// zintaro-cli with arguments in folder under an address-space limit of kib
// KiB (ulimit -v): its exit status, and its standard error in err.
int UnderLimit(std::int64_t kib, const std::string& arguments, const stdfs::path& folder, std::string& err)
{
    return RunShell("ulimit -v " + std::to_string(kib) + " && exec " + std::string(ZINTARO_CLI) + " " + arguments,
                    folder, err);
}

// The least limit in 256 KiB steps at which the program starts at all.
std::int64_t LeastLimitToStart(const stdfs::path& folder)
{
    std::int64_t low = 1024, high = 1024 * 1024;
    while (high - low > 256) {
        const std::int64_t middle = (low + high) / 2;
        std::string err;
        (UnderLimit(middle, "--version", folder, err) == 0 ? high : low) = middle;
    }
    return high;
}

// Under an address-space limit (ulimit -v) every run ends in success or in
// exit 1 with a message, never in a signal: from the least memory the
// program starts with up to well past what a checksummed job takes, in
// steps, so that the limit falls at every stage of the work somewhere.
TEST_F(ProcessTest, UnderAMemoryLimitEveryRunSucceedsOrFailsCleanly)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    const std::int64_t high = LeastLimitToStart(folder_);

    const std::string data = Bytes(3'000'000, 5);
    const std::vector<std::string> parts = {data.substr(0, 1'000'000), data.substr(1'000'000, 1'000'000),
                                            data.substr(2'000'000)};
    const stdfs::path run = folder_ / "run";
    const auto expectCleanFailure = [](const std::string& err, const std::string& where) {
        EXPECT_TRUE(err == "zintaro-cli: Out of memory\n"
                    || err == "zintaro-cli: out of memory: could not start a thread\n"
                    || (err.starts_with("zintaro-cli: ") && err.find("Cannot allocate memory") != std::string::npos
                        && err.ends_with("\n")))
            << where << ": " << err;
    };
    int failed = 0, done = 0;
    for (std::int64_t kib = high; kib <= high + 48 * 1024; kib += 512) {
        const std::string where = std::to_string(kib) + " KiB";
        stdfs::remove_all(run);
        stdfs::create_directory(run);
        WriteFile((run / "src.bin").string(), data);
        std::string err;
        const int split = UnderLimit(kib, "split src.bin --parts 3 --checksums --delete-source", run, err);
        ASSERT_TRUE(split == 0 || split == 1) << where << ": " << split << " " << err;
        if (split == 1) {
            ++failed;
            expectCleanFailure(err, where);
            // The source kept, no list, and only whole parts beside it.
            EXPECT_EQ(ReadFile((run / "src.bin").string()), data) << where;
            EXPECT_FALSE(stdfs::exists(run / "src.bin.sha256")) << where;
            for (std::size_t k = 1; k <= 3; ++k) {
                if (const stdfs::path part = run / ("src" + std::to_string(k) + ".bin"); stdfs::exists(part)) {
                    EXPECT_EQ(ReadFile(part.string()), parts[k - 1]) << where << " part " << k;
                }
            }
            continue;
        }
        ++done;
        EXPECT_EQ(err, "") << where;
        EXPECT_EQ(FolderNames(run), (std::vector<std::string>{"src.bin.sha256", "src1.bin", "src2.bin", "src3.bin"}))
            << where;

        // The checks of the set made: a failure names no file as bad, and
        // join --set leaves no output behind.
        const int verify = UnderLimit(kib, "verify --ignore-missing src.bin.sha256", run, err);
        ASSERT_TRUE(verify == 0 || verify == 1) << where << ": " << verify << " " << err;
        if (verify == 1)
            expectCleanFailure(err, where + ", verify");
        EXPECT_EQ(err.find("FAILED\n"), std::string::npos) << where;
        const int join = UnderLimit(kib, "join --set src1.bin", run, err);
        ASSERT_TRUE(join == 0 || join == 1) << where << ": " << join << " " << err;
        if (join == 1) {
            expectCleanFailure(err, where + ", join --set");
            EXPECT_FALSE(stdfs::exists(run / "src.bin")) << where;
        } else {
            EXPECT_EQ(ReadFile((run / "src.bin").string()), data) << where;
        }
    }
    // The steps met both outcomes: the limit did bite.
    EXPECT_GT(failed, 0);
    EXPECT_GT(done, 0);
}

// A split with recovery parts under an address-space limit: every thread
// and buffer of its pools and of the recovery code is had before the first
// part is made, so a run short of them fails with a message that says what
// was short, and leaves the source alone beside nothing at all. Memory that
// runs short later (a digest's, whose need depends on the threads' timing)
// fails the split too, with its parts whole, and leaves no recovery part and
// no list.
TEST_F(ProcessTest, UnderAMemoryLimitASplitWithRecoveryPartsFailsBeforeAnyPart)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    const std::int64_t least = LeastLimitToStart(folder_);
    // Parts of 3 MB: the recovery code takes them in rounds on threads of its own.
    const std::string data = Bytes(9'000'000, 6);
    const stdfs::path run = folder_ / "run";
    const std::string kNoThread = "zintaro-cli: out of memory: could not start a thread\n";
    struct Row {
        const char* options;
        std::vector<std::string> made; // the folder after a split that succeeded
    };
    const Row rows[] = {
        {"--recovery 2 --delete-source", {"src.bin.rec1", "src.bin.rec2", "src1.bin", "src2.bin", "src3.bin"}},
        {"--recovery 1 --checksums", {"src.bin", "src.bin.rec1", "src.bin.sha256", "src1.bin", "src2.bin", "src3.bin"}},
    };
    for (const Row& row : rows) {
        std::map<std::string, int> failures; // by message
        int done = 0;
        for (std::int64_t kib = least; kib <= least + 96 * 1024; kib += 1024) {
            const std::string where = std::string(row.options) + ", " + std::to_string(kib) + " KiB";
            stdfs::remove_all(run);
            stdfs::create_directory(run);
            WriteFile((run / "src.bin").string(), data);
            std::string err;
            const int split = UnderLimit(kib, std::string("split src.bin --parts 3 ") + row.options, run, err);
            ASSERT_TRUE(split == 0 || split == 1) << where << ": " << split << " " << err;
            if (split == 0) {
                ++done;
                EXPECT_EQ(err, "") << where;
                EXPECT_EQ(FolderNames(run), row.made) << where;
                EXPECT_EQ(ReadFile((run / "src1.bin").string()) + ReadFile((run / "src2.bin").string())
                              + ReadFile((run / "src3.bin").string()),
                          data)
                    << where;
                continue;
            }
            ++failures[err];
            EXPECT_EQ(ReadFile((run / "src.bin").string()), data) << where;
            if (err == kNoThread || err == "zintaro-cli: Out of memory\n") {
                EXPECT_EQ(FolderNames(run), std::vector<std::string>{"src.bin"}) << where;
                continue;
            }
            EXPECT_TRUE(err.starts_with("zintaro-cli: ")
                        && err.ends_with(": Cannot allocate memory (3 of 3 parts complete; the source kept)\n"))
                << where << ": " << err;
            EXPECT_EQ(FolderNames(run), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin", "src3.bin"}))
                << where;
            for (std::size_t k = 1; k <= 3; ++k) {
                EXPECT_EQ(ReadFile((run / ("src" + std::to_string(k) + ".bin")).string()),
                          data.substr((k - 1) * 3'000'000, 3'000'000))
                    << where << " part " << k;
            }
        }
        // The limit fell on a thread's stack somewhere, and the split got through at the top.
        EXPECT_GT(failures[kNoThread], 0) << row.options;
        EXPECT_GT(done, 0) << row.options;
    }
}

TEST_F(ProcessTest, HelpAndVersionIntoAFullDeviceFail)
{
    for (const char* option : {"--help", "--version"}) {
        std::string err;
        EXPECT_EQ(RunShell(std::string("exec ") + ZINTARO_CLI + " " + option + " >/dev/full", folder_, err), 1)
            << option;
        EXPECT_EQ(err, "zintaro-cli: cannot write the standard output\n") << option;
    }
    // verify's lines too: a check nobody can read is no check.
    WriteFile(Path("src.bin"), "0123456789");
    ASSERT_EQ(RunCli({"split", "src.bin", "--parts", "2", "--checksums"}, folder_).status, 0);
    std::string err;
    EXPECT_EQ(RunShell(std::string("exec ") + ZINTARO_CLI + " verify src.bin.sha256 >/dev/full", folder_, err), 1);
    EXPECT_EQ(err, "zintaro-cli: cannot write the standard output\n");
}

} // namespace
} // namespace zintaro::cli::testing
