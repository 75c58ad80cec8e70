// What a split run in this process leaves besides its parts: the source kept
// with a warning or deleted, and the restorer beside the parts.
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

TEST_F(RunTest, ASourceChangedDuringTheSplitIsKeptWithAWarningAndExit1)
{
    const std::string data = Bytes(200'000, 10);
    WriteFile(Path("src.bin"), data);
    fs::FaultPlan plan; // bytes appended while the parts are written
    plan.beforeTransfer = [&] {
        if (!stdfs::exists(Path("src2.bin")))
            return;
        plan.beforeTransfer = nullptr;
        std::ofstream(Path("src.bin"), std::ios::app | std::ios::binary) << "appended";
    };
    fs::SetFaultPlan(&plan);
    const Outcome outcome = RunIn({"split", "src.bin", "--parts", "2", "--delete-source"});
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_EQ(outcome.err, "zintaro-cli: warning: " + QuotedName("src.bin")
                               + " changed during the split and was not deleted; the parts hold it as it was\n");
    EXPECT_EQ(ReadFile(Path("src.bin")), data + "appended");
    EXPECT_EQ(ReadFile(Path("src1.bin")) + ReadFile(Path("src2.bin")), data);
}

TEST_F(RunTest, ASourceThatCannotBeDeletedIsKeptWithAWarningAndExit1)
{
    WriteFile(Path("src.bin"), "0123456789");
    struct ReadOnlyFolder : fs::FaultPlan {
        int Delete(const std::string&) override { return EACCES; }
    } plan;
    fs::SetFaultPlan(&plan);
    const Outcome outcome = RunIn({"split", "src.bin", "--parts", "2", "--delete-source"});
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_EQ(outcome.err, "zintaro-cli: warning: cannot delete " + QuotedName("src.bin") + ": Permission denied\n");
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin"}));
}

// The restorer lands beside a split's parts, and where the restorer command
// names (relative to the working folder), never elsewhere.
TEST_F(RunTest, TheRestorerLandsBesideThePartsOrInTheFolderNamed)
{
    struct Row {
        std::vector<std::string> arguments;
        std::string written; // relative to the working folder
    };
    const std::vector<Row> rows = {
        {{"split", "parts/src.bin", "--parts", "2", "--restorer"}, "parts/Roveri.exe"},
        {{"split", Path("parts/src.bin"), "--parts", "2", "--restorer", "--checksums", "--delete-source"},
         "parts/Roveri.exe"},
        {{"restorer"}, "Roveri.exe"},
        {{"restorer", "parts"}, "parts/Roveri.exe"},
        {{"restorer", "parts/"}, "parts/Roveri.exe"},
        {{"restorer", Path("parts")}, "parts/Roveri.exe"},
    };
    const std::string data = Bytes(100'000, 3);
    const std::string windows(reinterpret_cast<const char*>(WindowsRestorerImage), WindowsRestorerImageSize);
    const std::string linux(reinterpret_cast<const char*>(LinuxRestorerImage), LinuxRestorerImageSize);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.back());
        stdfs::remove_all(folder_);
        stdfs::create_directories(Path("parts"));
        WriteFile(Path("parts/src.bin"), data);
        const Outcome outcome = RunIn(row.arguments);
        EXPECT_EQ(outcome.status, kExitDone);
        EXPECT_EQ(outcome.err, "");
        // Both restorers in the one folder, nothing in the other.
        const std::string folder = row.written.substr(0, row.written.size() - std::string("Roveri.exe").size());
        EXPECT_EQ(ReadFile(Path(row.written)), windows);
        EXPECT_EQ(ReadFile(Path(folder + "roveri")), linux);
        EXPECT_EQ(stdfs::exists(Path("Roveri.exe")), folder.empty());
        EXPECT_EQ(stdfs::exists(Path("roveri")), folder.empty());
        EXPECT_EQ(stdfs::exists(Path("parts/Roveri.exe")), !folder.empty());
        EXPECT_EQ(stdfs::exists(Path("parts/roveri")), !folder.empty());
    }

    // A folder that is not there is not made.
    const Outcome missing = RunIn({"restorer", "none"});
    EXPECT_EQ(missing.status, kExitFailed);
    EXPECT_EQ(missing.err, "zintaro-cli: cannot create " + QuotedName("none/Roveri.exe") + ": No such file or directory\n");
    EXPECT_FALSE(stdfs::exists(Path("none")));
}

// The restorer is written before the source goes: one that fails is removed
// and keeps the source it was to stand in for.
TEST_F(RunTest, ARestorerThatFailsAfterAGoodSplitIsRemovedAndTheMessageSaysSo)
{
    const std::string data = Bytes(200'000, 11);
    WriteFile(Path("src.bin"), data);
    // The disk fills while the restorer is written, after the parts.
    struct FullAtRestorer : fs::FaultPlan {
        std::string restorer;
        int Open(const std::string& path, bool forWriting) override
        {
            if (forWriting && path == restorer)
                writeBudget = 1000;
            return 0;
        }
    } plan;
    plan.restorer = "Roveri.exe"; // a bare name reaches the file layer as typed
    fs::SetFaultPlan(&plan);
    const Outcome outcome = RunIn({"split", "src.bin", "--parts", "2", "--delete-source", "--restorer"});
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_EQ(outcome.err, "zintaro-cli: the parts are complete; only the restorer failed: cannot write "
                               + QuotedName("Roveri.exe") + ": No space left on device; the source kept\n");
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin"}));
    EXPECT_EQ(ReadFile(Path("src1.bin")) + ReadFile(Path("src2.bin")), data);
    EXPECT_EQ(ReadFile(Path("src.bin")), data);

    // Without --delete-source the message is as it was.
    plan.writeBudget = -1;
    fs::SetFaultPlan(&plan);
    const Outcome kept = RunIn({"split", "src.bin", "--parts", "2", "--restorer"});
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(kept.status, kExitFailed);
    EXPECT_EQ(kept.err, "zintaro-cli: the parts are complete; only the restorer failed: cannot write "
                            + QuotedName("Roveri.exe") + ": No space left on device\n");
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"src.bin", "src1.bin", "src2.bin"}));
}

// An empty source split by size: no part is written, so nothing would hold
// it; it stays and the warning says why.
TEST_F(RunTest, ASplitThatWroteNoPartKeepsItsSourceWithAWarningAndExit1)
{
    for (const bool checksums : {false, true}) {
        SCOPED_TRACE(checksums ? "with checksums" : "plain");
        stdfs::remove_all(Path("empty.bin.sha256"));
        WriteFile(Path("empty.bin"), "");
        std::vector<std::string> arguments = {"split", "empty.bin", "--size", "10", "--delete-source"};
        if (checksums)
            arguments.push_back("--checksums");
        const Outcome outcome = RunIn(arguments);
        EXPECT_EQ(outcome.status, kExitFailed);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "zintaro-cli: warning: " + QuotedName("empty.bin")
                                   + " is empty: no part was written and it was not deleted\n");
        EXPECT_EQ(ReadFile(Path("empty.bin")), "");
        EXPECT_EQ(FolderNames(folder_), checksums ? (std::vector<std::string>{"empty.bin", "empty.bin.sha256"})
                                                  : (std::vector<std::string>{"empty.bin"}));
    }
}

} // namespace
} // namespace zintaro::cli::testing
