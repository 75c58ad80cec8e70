// The two restorers that are written beside the parts, driven through one
// table of dialogues: roveri on a pseudo-terminal, Roveri.exe under wine on
// one (as if started from a console window, through wine's cmd). Wine
// redraws the screen with cursor escapes and drops a line's trailing spaces,
// so both screens are compared as a person reads them.
#include "RestorerFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

namespace zintaro::testing {
namespace {

using namespace std::string_literals;

enum class System { Linux, Windows };

// The screen as it shows: cursor-forward escapes are spaces, other escapes
// and carriage returns go, and no line ends in spaces.
std::string AsShown(const std::string& screen)
{
    std::string text;
    for (std::size_t at = 0; at < screen.size(); ++at) {
        if (screen[at] == '\x1b' && at + 1 < screen.size() && screen[at + 1] == '[') {
            std::size_t end = at + 2;
            while (end < screen.size() && static_cast<unsigned char>(screen[end]) < 0x40)
                ++end;
            if (end < screen.size() && screen[end] == 'C')
                text.append(static_cast<std::size_t>(std::max(1, std::atoi(screen.c_str() + at + 2))), ' ');
            at = end;
        } else if (screen[at] != '\r') {
            text += screen[at];
        }
    }
    return std::regex_replace(text, std::regex(" +(\n|$)"), "$1");
}

std::string Echo(const std::string& name)
{
    return name + "\r\n";
}

constexpr const char* kPause = "Нажмите любую клавишу, чтобы закрыть окно.";

// Wine with the prefix the test run prepared, quiet, in a UTF-8 locale (in
// the C locale every Cyrillic letter shows as "?"). Where wine is missing
// the test says so and fails.
void UseWine()
{
    ASSERT_EQ(::access(ZINTARO_WINE, X_OK), 0) << "wine64 is not installed (" ZINTARO_WINE
                                                  "; Debian: apt-get install wine64): the Windows restorer cannot run";
    setenv("WINEPREFIX", ZINTARO_WINEPREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
}

// Waits for the output prompt and for the terminal in single-key mode:
// keys typed before that would be echoed by the terminal itself (under wine
// twice, and Enter as ^J).
bool WaitForKeys(ChildProgram& terminal)
{
    if (!terminal.WaitFor("Имя создаваемого файла:"))
        return false;
    for (int tries = 0; tries < 1000; ++tries) {
        if ((terminal.Settings().c_lflag & ICANON) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class BothRestorersTest : public RestorerFixture, public ::testing::WithParamInterface<System> {
protected:
    void SetUp() override
    {
        RestorerFixture::SetUp();
        if (GetParam() == System::Windows)
            UseWine();
    }

    // fromConsole: started from a console window; otherwise alone on its
    // console, as Explorer starts it.
    ProgramOptions Started(bool fromConsole = true) const
    {
        ProgramOptions options = Options();
        if (GetParam() == System::Linux)
            options.argv = {ZINTARO_RESTORER};
        else if (fromConsole)
            options.argv = {ZINTARO_WINE, "cmd", "/c", ZINTARO_WINDOWS_RESTORER};
        else
            options.argv = {ZINTARO_WINE, ZINTARO_WINDOWS_RESTORER};
        // Wine's console reads the keyboard from a terminal on standard input.
        options.standardInputIsTerminal = GetParam() == System::Windows;
        return options;
    }

    RunResult Dialogue(const std::string& keys)
    {
        RunResult result;
        ChildProgram terminal(Started());
        EXPECT_TRUE(WaitForKeys(terminal)) << terminal.Screen();
        terminal.Type(keys);
        result.status = terminal.Finish();
        result.screen = AsShown(terminal.Screen());
        result.standardOutput = terminal.Out();
        return result;
    }
};

std::string LongFolder()
{
    std::string folder;
    for (int level = 0; level < 5; ++level)
        folder += (level ? "/" : "") + std::string(60, static_cast<char>('a' + level));
    return folder;
}

// The folder's regular files, by their paths in it, and whether anything
// but files and folders (a link, a FIFO) is there.
std::map<std::string, std::string> FilesIn(const stdfs::path& folder, bool& others)
{
    std::map<std::string, std::string> files;
    others = false;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink() || (!entry.is_regular_file() && !entry.is_directory()))
            others = true;
        else if (entry.is_regular_file())
            files[stdfs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
    }
    return files;
}

TEST_P(BothRestorersTest, GoThroughTheTableOfDialogues)
{
    struct Row {
        const char* what;
        std::function<void()> setUp;
        std::string keys;
        std::string screen; // after the header; "" when not compared
        int status;
        std::string report; // on standard output
        std::map<std::string, std::string> files; // every file afterwards, by its path
        std::optional<System> only = {}; // a row for one of them
    };
    const std::string big = Bytes(300000, 5); // over the copy buffer of 128 KiB
    const std::string longFolder = LongFolder();
    std::unique_ptr<TestMount> disk;
    const auto none = [] {};
    const std::vector<Row> rows = {
        {"two parts with Cyrillic names and spaces, one over the buffer size",
         [&] { WriteFile(Path("часть 1"), "alpha"); WriteFile(Path("часть 2"), big); },
         "итог\rчасть 1\ryчасть 2\rn",
         Echo("итог") + InputPrompt(1) + Echo("часть 1") + kQuestion + InputPrompt(2) + Echo("часть 2") + kQuestion, 0,
         "", {{"итог", "alpha" + big}, {"часть 1", "alpha"}, {"часть 2", big}}},
        {"the answers Y, Enter, a wrong key, then N", [&] { WriteFile(Path("a"), "a"); }, "out\ra\rYa\r\ra\rxN",
         Echo("out") + InputPrompt(1) + Echo("a") + kQuestion + InputPrompt(2) + Echo("a") + kQuestion + InputPrompt(3)
             + Echo("a") + kQuestion + kQuestion,
         0, "", {{"out", "aaa"}, {"a", "a"}}},
        {"the Russian layout: н and Н on the y key, т on the n key", [&] { WriteFile(Path("a"), "a"); },
         "out\ra\rнa\rНa\rт",
         Echo("out") + InputPrompt(1) + Echo("a") + kQuestion + InputPrompt(2) + Echo("a") + kQuestion + InputPrompt(3)
             + Echo("a") + kQuestion,
         0, "", {{"out", "aaa"}, {"a", "a"}}},
        {"the Russian layout: Т on the n key, other letters ask again", [&] { WriteFile(Path("a"), "a"); },
         "out\ra\rуфТ", Echo("out") + InputPrompt(1) + Echo("a") + kQuestion + kQuestion + kQuestion, 0, "",
         {{"out", "a"}, {"a", "a"}}},
        {"a line break typed after the answer belongs to it", [&] { WriteFile(Path("a"), "a"); },
         "out\ra\ry\ra\rn",
         Echo("out") + InputPrompt(1) + Echo("a") + kQuestion + InputPrompt(2) + Echo("a") + kQuestion, 0, "",
         {{"out", "aa"}, {"a", "a"}}},
        // Wine reading a terminal waits for the rest of an escape sequence
        // after a lone Esc; a Windows console has an Esc key of its own.
        {"Esc answers no", [&] { WriteFile(Path("a"), "a"); }, "out\ra\r\x1b",
         Echo("out") + InputPrompt(1) + Echo("a") + kQuestion, 0, "", {{"out", "a"}, {"a", "a"}}, System::Linux},
        {"a 0-byte part between two", [&] { WriteFile(Path("a"), "a"); WriteFile(Path("e"), ""); },
         "out\ra\rye\rya\rn",
         Echo("out") + InputPrompt(1) + Echo("a") + kQuestion + InputPrompt(2) + Echo("e") + kQuestion + InputPrompt(3)
             + Echo("a") + kQuestion,
         0, "", {{"out", "aa"}, {"a", "a"}, {"e", ""}}},
        {"an existing output is replaced", [&] { WriteFile(Path("a"), "a"); WriteFile(Path("out"), "old contents"); },
         "out\ra\rn", "", 0, "", {{"out", "a"}, {"a", "a"}}},
        {"an empty output name is standard output", [&] { WriteFile(Path("a"), "alpha"); }, "\ra\rn",
         Echo("") + InputPrompt(1) + Echo("a") + kQuestion, 0, "alpha", {{"a", "alpha"}}},
        {"a missing second part leaves the file at the output's name as it was",
         [&] { WriteFile(Path("a"), "a"); WriteFile(Path("out"), "old"); }, "out\ra\ryчасть 2\r",
         Echo("out") + InputPrompt(1) + Echo("a") + kQuestion + InputPrompt(2) + Echo("часть 2"), 2,
         "Runtime error 002 at 0000:0149.\n" + CannotOpen("часть 2"), {{"out", "old"}, {"a", "a"}}},
        {"a missing second part leaves no short file where none stood", [&] { WriteFile(Path("a"), "a"); },
         "out\ra\ryzz\r", "", 2, "Runtime error 002 at 0000:0149.\n" + CannotOpen("zz"), {{"a", "a"}}},
        {"an input in a missing folder", none, "out\rno/zz\r", "", 3,
         "Runtime error 003 at 0000:0149.\n" + CannotOpen("no/zz"), {}},
        // Run as root, a file without read permission reads all the same, and
        // wine refuses a prefix of another user: the input that cannot be
        // read here is a folder.
        {"an input that cannot be read: a folder", [&] { stdfs::create_directory(Path("dir")); }, "out\rdir\r", "",
         5, "Runtime error 005 at 0000:0149.\n" + CannotOpen("dir"), {}},
        {"a folder as the output", [&] { stdfs::create_directory(Path("dir")); }, "dir\r", "", 5,
         "Runtime error 005 at 0000:0107.\n" + CannotCreate("dir"), {}},
        {"the output's name as the second part", [&] { WriteFile(Path("a"), "a"); WriteFile(Path("out"), "old"); },
         "out\ra\ryout\r", "", 5, "Runtime error 005 at 0000:0149.\n" + CannotOpen("out"),
         {{"out", "old"}, {"a", "a"}}},
        {"a part's name as the output's and the first part's",
         [&] { WriteFile(Path("p1"), "part one"); WriteFile(Path("p2"), "part two"); }, "p1\rp1\r", "", 5,
         "Runtime error 005 at 0000:0149.\n" + CannotOpen("p1"), {{"p1", "part one"}, {"p2", "part two"}}},
        {"a part that is a hard link of the file at the output's name",
         [&] {
             WriteFile(Path("p1"), "part");
             stdfs::create_hard_link(Path("p1"), Path("out"));
         },
         "out\rp1\r", "", 5, "Runtime error 005 at 0000:0149.\n" + CannotOpen("p1"), {{"out", "part"}, {"p1", "part"}}},
        {"a full disk leaves the file at the output's name as it was",
         [&] {
             WriteFile(Path("big"), big);
             disk = TestMount::SmallDisk(Path("disk"), 16384);
             ASSERT_TRUE(disk->Mounted()) << "a small disk (tmpfs) needs root";
             WriteFile(Path("disk/out"), "old");
         },
         "disk/out\rbig\r", "", 101, "Runtime error 101 at 0000:01C9.\n", {{"big", big}, {"disk/out", "old"}}},
        {"a symbolic link at the output's name",
         [&] { WriteFile(Path("a"), "a"); WriteFile(Path("p1"), "part"); stdfs::create_symlink("p1", Path("out")); },
         "out\ra\rn", "", 0, "", {{"out", "a"}, {"a", "a"}, {"p1", "part"}}},
        {"a hard link at the output's name",
         [&] {
             WriteFile(Path("a"), "a");
             WriteFile(Path("p1"), "part");
             stdfs::create_hard_link(Path("p1"), Path("out"));
         },
         "out\ra\rn", "", 0, "", {{"out", "a"}, {"a", "a"}, {"p1", "part"}}},
        {"names past 260 characters",
         [&] { stdfs::create_directories(Path(longFolder)); WriteFile(Path(longFolder + "/a"), "far"); },
         longFolder + "/out\r" + longFolder + "/a\rn", "", 0, "",
         {{longFolder + "/out", "far"}, {longFolder + "/a", "far"}}},
        {"names in double quotes, as a name dragged onto the console", [&] { WriteFile(Path("a b"), "a"); },
         "\"out\"\r\"a b\"\rn", "", 0, "", {{"out", "a"}, {"a b", "a"}}, System::Windows},
    };
    for (const Row& row : rows) {
        if (row.only && *row.only != GetParam())
            continue;
        SCOPED_TRACE(row.what);
        disk.reset();
        stdfs::remove_all(folder_);
        stdfs::create_directories(folder_);
        row.setUp();

        const RunResult run = Dialogue(row.keys);

        if (!row.screen.empty()) {
            EXPECT_EQ(run.screen, AsShown(kHeader + row.screen));
        }
        EXPECT_EQ(run.status, row.status) << run.screen;
        EXPECT_EQ(run.standardOutput, row.report);
        // Every file, and nothing else: no temporary file, no short output.
        bool others = false;
        const auto files = FilesIn(folder_, others);
        EXPECT_FALSE(others) << "a link or a special file is left";
        std::vector<std::string> names;
        std::vector<std::string> expected;
        for (const auto& [name, contents] : files)
            names.push_back(name);
        for (const auto& [name, contents] : row.files)
            expected.push_back(name);
        EXPECT_EQ(names, expected);
        for (const auto& [name, contents] : row.files) {
            const auto found = files.find(name);
            if (found != files.end()) {
                EXPECT_TRUE(found->second == contents) << name << " holds " << found->second.size() << " bytes";
            }
        }
    }
    disk.reset();
}

TEST_P(BothRestorersTest, TheBreakKeyEndsTheProgramAndLeavesTheOutputsNameAlone)
{
    struct Row {
        const char* what;
        std::function<void()> setUp;
        std::vector<std::string> names; // afterwards
    };
    const std::vector<Row> rows = {
        {"a file stood at the output's name", [&] { WriteFile(Path("out"), "old"); }, {"a", "out"}},
        {"nothing stood there", [] {}, {"a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        stdfs::remove_all(folder_);
        stdfs::create_directories(folder_);
        WriteFile(Path("a"), "a");
        row.setUp();
        // Roveri.exe alone on its console: under cmd the status would be cmd's.
        ChildProgram terminal(GetParam() == System::Linux ? Started() : Started(false));
        ASSERT_TRUE(WaitForKeys(terminal)) << terminal.Screen();
        terminal.Type("out\ra\ry");
        ASSERT_TRUE(terminal.WaitFor(InputPrompt(2).substr(0, InputPrompt(2).find(':')))) << terminal.Screen();
        terminal.Type("\x03");

        EXPECT_EQ(terminal.Finish(), 255);
        EXPECT_NE(AsShown(terminal.Screen()).find("^C\n"), std::string::npos) << terminal.Screen();
        // The incomplete output is gone, and what stood at its name stays.
        EXPECT_EQ(Names(), row.names);
        EXPECT_EQ(ReadFile(Path("a")), "a");
        if (stdfs::exists(Path("out"))) {
            EXPECT_EQ(ReadFile(Path("out")), "old");
        }
    }
}

TEST_P(BothRestorersTest, JoinAFileOver4GiBAndKeepItsHoles)
{
    constexpr off_t kSize = (off_t{4} << 30) + 3;
    {
        WriteFile(Path("big"), "");
        ASSERT_EQ(::truncate(Path("big").c_str(), kSize - 4), 0);
        FILE* file = std::fopen(Path("big").c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fputs("tail", file);
        std::fclose(file);
    }
    WriteFile(Path("a"), "a");

    const RunResult run = Dialogue("out\rbig\rya\rn");

    EXPECT_EQ(run.status, 0) << run.screen;
    struct stat info {};
    ASSERT_EQ(::stat(Path("out").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, kSize + 1);
    EXPECT_LT(info.st_blocks * 512, 1 << 20) << "the holes were written";
    FILE* file = std::fopen(Path("out").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char tail[6] = {};
    std::fseek(file, -5, SEEK_END);
    EXPECT_EQ(std::fread(tail, 1, 5, file), 5u);
    std::fclose(file);
    EXPECT_EQ(std::string(tail), "taila");
}

INSTANTIATE_TEST_SUITE_P(, BothRestorersTest, ::testing::Values(System::Linux, System::Windows),
                         [](const auto& info) { return info.param == System::Linux ? "Linux" : "Windows"; });

// Started from Explorer the console closes with the program: the last lines
// wait for a key, and only for a key pressed after the line is shown.
using WindowsRestorerTest = RestorerFixture;

TEST_F(WindowsRestorerTest, AloneOnItsConsoleWaitsForAKeyBeforeItCloses)
{
    UseWine();
    WriteFile(Path("a"), "a");
    ProgramOptions options = Options();
    options.argv = {ZINTARO_WINE, ZINTARO_WINDOWS_RESTORER};
    options.standardInputIsTerminal = true;
    ChildProgram terminal(options);
    ASSERT_TRUE(WaitForKeys(terminal)) << terminal.Screen();
    terminal.Type("out\ra\rn");
    ASSERT_TRUE(terminal.WaitFor(kPause)) << terminal.Screen();
    terminal.Type("x");

    EXPECT_EQ(terminal.Finish(), 0);
    EXPECT_EQ(AsShown(terminal.Screen()).substr(AsShown(terminal.Screen()).find("Добавить")),
              "Добавить файл? (y/n):\n\n"s + kPause);
    EXPECT_EQ(ReadFile(Path("out")), "a");
}

// Standard output on the console, as from a Command Prompt: the report and
// the line naming the file are written in UTF-16 as the dialogue is, so the
// Russian text and a Cyrillic name read right on any code page.
TEST_F(WindowsRestorerTest, WritesTheReportOnTheConsoleAsTheDialogue)
{
    UseWine();
    ProgramOptions options = Options();
    // Wine makes a console handle of a terminal on standard output.
    options.argv = {"/bin/sh", "-c", "exec \"$0\" cmd /c \"$1\" >/dev/tty", ZINTARO_WINE, ZINTARO_WINDOWS_RESTORER};
    options.standardInputIsTerminal = true;
    ChildProgram terminal(options);
    ASSERT_TRUE(WaitForKeys(terminal)) << terminal.Screen();
    terminal.Type("итог\rчасть 9\r");

    EXPECT_EQ(terminal.Finish(), 2);
    const std::string screen = AsShown(terminal.Screen());
    EXPECT_TRUE(screen.ends_with("часть 9\nRuntime error 002 at 0000:0149.\n" + CannotOpen("часть 9"))) << screen;
    EXPECT_EQ(terminal.Out(), "");
    EXPECT_EQ(Names(), std::vector<std::string>{});
}

// The header says what the image is: a console program for x86-64 that
// needs no DLL but Windows' own.
TEST(WindowsRestorerImage, IsAnX8664ConsoleProgramImportingOnlyKernel32AndMsvcrt)
{
    FILE* pipe = popen(ZINTARO_MINGW_OBJDUMP " -p " ZINTARO_WINDOWS_RESTORER, "r");
    ASSERT_NE(pipe, nullptr);
    std::string dump;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        dump.append(buffer, got);
    ASSERT_EQ(pclose(pipe), 0) << dump;

    EXPECT_NE(dump.find("file format pei-x86-64"), std::string::npos) << dump;
    EXPECT_TRUE(std::regex_search(dump, std::regex("Magic\\s+020b\\s+\\(PE32\\+\\)"))) << dump;
    EXPECT_TRUE(std::regex_search(dump, std::regex("Subsystem\\s+00000003\\s+\\(Windows CUI\\)"))) << dump;
    EXPECT_TRUE(std::regex_search(dump, std::regex("Time/Date\\s+(Thu Jan  1 00:00:00 1970|0)"))) << dump;
    std::vector<std::string> imports;
    const std::regex dll("DLL Name: (\\S+)");
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), dll); it != std::sregex_iterator(); ++it)
        imports.push_back((*it)[1]);
    EXPECT_EQ(imports, (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
}

} // namespace
} // namespace zintaro::testing
