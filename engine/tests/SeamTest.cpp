// The calls on open files and folders that only the seam lets fail: each
// fault gives the engine's outcome and message, and leaves the disk as the
// engine promises (the source kept, no partial file under a final name).
#include "CheckedJoin.h"
#include "Checksums.h"
#include "FaultPlan.h"
#include "Join.h"
#include "PartSet.h"
#include "Quoting.h"
#include "Split.h"
#include "TestFiles.h"

#include <atomic>
#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace zintaro::testing {
namespace {

// One call fails with error on the file of one name (the name a rename puts
// in place); every other call is the real one.
struct OneCallFails : fs::FaultPlan {
    fs::Call call = fs::Call::Sync;
    std::string name;
    int error = EIO;
    std::atomic<int> failures{0};

    int Fails(fs::Call made, const std::string& path) override
    {
        if (made != call || stdfs::path(path).filename().string() != name)
            return 0;
        ++failures;
        return error;
    }
};

class SeamTest : public TempFolderTest {
protected:
    SplitRequest Split(bool deleteSource) const
    {
        SplitRequest request;
        request.SourcePath = Path("source.bin");
        request.PartCount = 3;
        request.DeleteSource = deleteSource;
        return request;
    }
    // A file of 1 MiB whose last 960 KiB are a hole.
    void WriteEndingInHole(const std::string& name) const
    {
        WriteFile(Path(name), Bytes(64 * 1024, 7));
        const int descriptor = ::open(Path(name).c_str(), O_WRONLY);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::ftruncate(descriptor, 1 << 20), 0);
        ASSERT_EQ(::close(descriptor), 0);
    }
};

TEST_F(SeamTest, EachCallThatFailsGivesTheEnginesOutcomeAndLeavesTheDiskAsPromised)
{
    const std::string source = Bytes(30'000, 4);
    const std::string sparse = Bytes(64 * 1024, 7) + std::string((1 << 20) - 64 * 1024, '\0');
    const auto quoted = [this](const char* name) { return QuotedName(Path(name)); };
    struct Row {
        const char* what;
        fs::Call call;
        const char* name;
        std::function<void()> setUp;
        std::function<std::string()> run; // the engine's outcome and message
        std::string outcome;
        std::vector<std::string> namesAfter;
        std::function<void()> checkBytes;
    };
    const auto split = [&](bool deleteSource) {
        return [&, deleteSource] {
            const SplitResult result = SplitFile(Split(deleteSource));
            return std::to_string(static_cast<int>(result.outcome)) + " " + std::to_string(result.partsCompleted)
                 + " " + std::to_string(static_cast<int>(result.source)) + " " + result.failure.Describe();
        };
    };
    const auto writeSource = [&] { WriteFile(Path("source.bin"), source); };
    const auto sourceKept = [&] { EXPECT_EQ(ReadFile(Path("source.bin")), source); };
    const auto checkedJoin = [&] {
        std::vector<Digest> sums;
        for (int k = 1; k <= 3; ++k)
            sums.push_back(Sha256Of(source.substr((k - 1) * 10'000, 10'000)));
        const CheckedJoinResult result = JoinChecked(
            {{Path("source1.bin"), Path("source2.bin"), Path("source3.bin")}, Path("out.bin")}, sums, Sha256Of(source));
        return std::to_string(static_cast<int>(result.Outcome)) + " " + result.Cause.Describe();
    };
    const auto writeParts = [&] {
        for (int k = 1; k <= 3; ++k)
            WriteFile(Path("source" + std::to_string(k) + ".bin"), source.substr((k - 1) * 10'000, 10'000));
    };
    const auto join = [&](const char* input) {
        return [&, input] {
            const JoinResult result = JoinFiles({{Path(input)}, Path("out.bin")});
            return std::to_string(static_cast<int>(result.outcome)) + (result.failure ? " " + result.failure.Describe() : "");
        };
    };
    const std::vector<std::string> parts = {"source1.bin", "source2.bin", "source3.bin"};
    const std::vector<std::string> sourceAndParts = {"source.bin", "source1.bin", "source2.bin", "source3.bin"};
    const std::vector<Row> rows = {
        {"fstat of the split's source", fs::Call::StatOf, "source.bin", writeSource, split(true),
         "4 0 0 cannot open " + quoted("source.bin") + ": Input/output error", {"source.bin"}, sourceKept},
        // close can report a write-back error: the part may not hold its
        // bytes. Parts are synced and closed while the next ones are copied,
        // so the failure is found once part 3 is written too.
        {"close of a part of a split that deletes its source", fs::Call::Close, "source2.bin", writeSource,
         split(true), "4 3 0 cannot finish writing " + quoted("source2.bin") + ": Input/output error", sourceAndParts,
         sourceKept},
        {"rename of a checked join's file into place", fs::Call::Rename, "out.bin", writeParts, checkedJoin,
         "1 cannot create " + quoted("out.bin") + ": Input/output error", parts, [] {}},
        {"rename of the checksum list into place", fs::Call::Rename, "source.bin.sha256", writeSource,
         [&] {
             const SplitResult result = SplitWithChecksums(Split(true));
             return std::to_string(static_cast<int>(result.outcome)) + " " + std::to_string(result.partsCompleted)
                  + " " + std::to_string(static_cast<int>(result.source)) + " " + result.failure.Describe();
         },
         "4 3 0 cannot create " + quoted("source.bin.sha256") + ": Input/output error", sourceAndParts, sourceKept},
        {"ftruncate over the hole that ends a join's input", fs::Call::Truncate, "out.bin",
         [&] { WriteEndingInHole("in.bin"); }, join("in.bin"),
         "1 cannot write " + quoted("out.bin") + ": Input/output error", {"in.bin", "out.bin"},
         [&] { EXPECT_EQ(ReadFile(Path("out.bin")), sparse.substr(0, 64 * 1024)); }},
        // The look for the output's append mode fails: the copy fills the
        // holes instead, to the same bytes.
        {"fcntl F_GETFL of a sparse copy's output", fs::Call::GetFlags, "out.bin",
         [&] { WriteEndingInHole("in.bin"); }, join("in.bin"), "0", {"in.bin", "out.bin"},
         [&] { EXPECT_EQ(ReadFile(Path("out.bin")), sparse); }},
        // Without the file system's type an input is taken for a plain file.
        {"fstatfs of a join's input", fs::Call::StatFileSystem, "source2.bin", writeParts, join("source2.bin"), "0",
         {"out.bin", "source1.bin", "source2.bin", "source3.bin"},
         [&] { EXPECT_EQ(ReadFile(Path("out.bin")), source.substr(10'000, 10'000)); }},
        {"the folder listing of the part set finder", fs::Call::ReadFolder, ".", writeParts,
         [&] {
             PartSet set;
             return std::to_string(static_cast<int>(FindPartSet(Path("source1.bin"), set)));
         },
         std::to_string(static_cast<int>(SetSearch::FolderUnreadable)), parts, [] {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : Names())
            stdfs::remove(Path(name));
        row.setUp();
        OneCallFails plan;
        plan.call = row.call;
        plan.name = row.name;
        std::string outcome;
        {
            ScopedFaults installed(plan);
            outcome = row.run();
        }
        EXPECT_GE(plan.failures, 1);
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(Names(), row.namesAfter);
        row.checkBytes();
    }
}

} // namespace
} // namespace zintaro::testing
