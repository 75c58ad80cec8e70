// zintaro-cli as a program: the round trip with the restorer it writes, the
// progress line and Ctrl+C on a real terminal, and the streams off one.
#include "Run.h"
#include "Support.h"

#include "WriteRestorer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
              std::string(reinterpret_cast<const char*>(RestorerImage), RestorerImageSize));
    EXPECT_EQ(ReadFile(Path("src1.bin")) + ReadFile(Path("src2.bin")) + ReadFile(Path("src3.bin")), data);

    // The written restorer joins the parts on a terminal, as a user would.
    ASSERT_EQ(::access(Path("Roveri.exe").c_str(), X_OK), 0);
    Child restorer({{Path("Roveri.exe").string()}, folder_.string(), true});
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
    Child cmp({{"/usr/bin/cmp", "src.bin", "restored.bin"}, folder_.string(), false});
    EXPECT_EQ(cmp.Finish(), 0) << cmp.Out();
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
        {{}, 2, "", "zintaro-cli: no command given\nusage: zintaro-cli {split|join|verify|cut|restorer} ... (see zintaro-cli --help)\n"},
        {{"cut", "a", "1"}, 2, "", "zintaro-cli: cut takes four arguments, not 2\nusage: zintaro-cli cut SOURCE FIRST LAST OUTPUT\n"},
        {{"split", "none"}, 1, "", "zintaro-cli: cannot open " + folder_.string() + "/none: No such file or directory\n"},
        {{"restorer"}, 0, "", ""},
    };
    for (const Row& row : rows) {
        const ChildResult result = RunCli(row.arguments, folder_);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
    }
    EXPECT_EQ(ReadFile(Path("Roveri.exe")).size(), RestorerImageSize);
}

// A sparse source of 1 TiB: reading its holes costs no disk, and its cut runs
// far longer than anyone waits, so the break always finds it at work.
void MakeHugeSparseFile(const stdfs::path& path)
{
    WriteFile(path, "");
    stdfs::resize_file(path, std::uintmax_t{1} << 40);
}

TEST_F(ProcessTest, OnATerminalAProgressLineShowsAndCtrlCStopsWith130)
{
    MakeHugeSparseFile(Path("huge"));
    Child cut({{ZINTARO_CLI, "cut", "huge", "1", "1099511627776", "out"}, folder_.string(), true});
    ASSERT_TRUE(cut.WaitFor(" of 1.0 TiB  ")) << cut.Screen();
    cut.Interrupt();
    EXPECT_EQ(cut.Finish(), kExitStopped);

    const std::string& screen = cut.Screen();
    EXPECT_EQ(screen.rfind("\r\x1b[K0%  ", 0), 0u) << screen;
    // The line is erased before the message; the terminal adds the CR to LF.
    const std::string end = "\r\x1b[K" + kInterrupted + "\r\n";
    ASSERT_GE(screen.size(), end.size());
    EXPECT_EQ(screen.substr(screen.size() - end.size()), end);
    EXPECT_EQ(cut.Out(), "");
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"huge"}); // the incomplete output removed
}

TEST_F(ProcessTest, OffATerminalALongRunShowsNoProgressAndCtrlCStillStopsIt)
{
    MakeHugeSparseFile(Path("huge"));
    Child cut({{ZINTARO_CLI, "cut", "huge", "1", "1099511627776", "out"}, folder_.string(), false});
    // Past the half second after which a terminal would show progress, and
    // well into the copy.
    // A guard against a CLI that never starts copying, not a measure of speed.
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::steady_clock::now() - start; };
    std::error_code ignored;
    while (since() < std::chrono::seconds(60)
           && (since() < std::chrono::milliseconds(700)
               || stdfs::file_size(Path("out"), ignored) < (std::uintmax_t{64} << 20)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cut.Interrupt();
    EXPECT_EQ(cut.Finish(), kExitStopped);
    EXPECT_EQ(cut.Screen(), kInterrupted + "\n");
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"huge"});
}

} // namespace
} // namespace zintaro::cli::testing
