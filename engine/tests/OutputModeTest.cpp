// Outputs take their input's permissions, as cp gives its copy: a private
// source never leaves readable parts, lists or cuts behind.
#include "Checksums.h"
#include "Cut.h"
#include "FaultPlan.h"
#include "FileLayer.h"
#include "Join.h"
#include "Quoting.h"
#include "Split.h"
#include "TestFiles.h"

#include <cerrno>
#include <functional>

#include <sys/stat.h>

namespace zintaro::testing {
namespace {

class OutputModeTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // Fixed so that the expected modes do not depend on who runs the tests. The mask belongs
        // to the whole process, so the old one is kept and put back in TearDown.
        umask_ = ::umask(022);
    }
    void TearDown() override
    {
        // A plan may be a local variable of the test, so no pointer to it may stay installed once
        // the test has ended.
        fs::SetFaultPlan(nullptr);
        ::umask(umask_);
        TempFolderTest::TearDown();
    }
    unsigned ModeOf(const std::string& name) const
    {
        struct stat info {};
        EXPECT_EQ(::stat(Path(name).c_str(), &info), 0) << name;
        // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
        // type.
        return info.st_mode & 07777;
    }
    void Make(const std::string& name, const std::string& bytes, unsigned mode) const
    {
        WriteFile(Path(name), bytes);
        // Set after the file is written, because the mode given at creation is reduced by the
        // umask and 0666 would come out as 0644.
        ASSERT_EQ(::chmod(Path(name).c_str(), mode), 0);
    }
    SplitRequest Split() const
    {
        SplitRequest request;
        request.SourcePath = Path("in.bin");
        request.PartCount = 2;
        return request;
    }
    CutRequest Cut() const
    {
        CutRequest request;
        request.SourcePath = Path("in.bin");
        request.FirstByte = 1;
        request.LastByte = 4;
        // The count has to match the range: bytes 1 to 4, both included, are four.
        request.ShownCount = 4;
        request.OutputPath = Path("out.bin");
        return request;
    }

    mode_t umask_ = 0;
};

TEST_F(OutputModeTest, OutputsTakeTheirInputsPermissionsLessTheUmask)
{
    struct Row {
        const char* what;
        unsigned inputMode;
        // Signed, unlike the other modes, so that -1 can mean no file.
        int existingMode; // an output already there, reused; -1: none
        std::function<void()> run;
        std::vector<std::string> outputs;
        unsigned expected;
    };
    const auto split = [this] { EXPECT_EQ(SplitFile(Split()).outcome, SplitOutcome::Done); };
    const auto checked = [this] { EXPECT_EQ(SplitWithChecksums(Split()).outcome, SplitOutcome::Done); };
    const auto cut = [this] { EXPECT_EQ(CutRange(Cut()).outcome, CutOutcome::Done); };
    // The first input decides; the second is more open.
    const auto join = [this] {
        // Made when the row runs, since the loop clears the folder before each row.
        Make("second.bin", "more", 0666);
        EXPECT_EQ(JoinFiles({{Path("in.bin"), Path("second.bin")}, Path("out.bin")}).outcome, JoinOutcome::Done);
    };
    const std::vector<std::string> parts = {"in1.bin", "in2.bin"};
    // A new output gets the input's mode less the umask: 0666 without 022 is 0644. A reused output
    // keeps only the bits that it and the source both have: 0640 with a source of 0644 stays 0640,
    // and 0755 with 0644 becomes 0644.
    const std::vector<Row> rows = {
        {"a private source's parts", 0600, -1, split, parts, 0600},
        {"an open source's parts, less the umask", 0666, -1, split, parts, 0644},
        {"a group's source's parts", 0640, -1, split, parts, 0640},
        {"the parts and the list of a private source", 0600, -1, checked, {"in1.bin", "in2.bin", "in.bin.sha256"}, 0600},
        {"a private source's cut", 0600, -1, cut, {"out.bin"}, 0600},
        {"a join after its private first input", 0600, -1, join, {"out.bin"}, 0600},
        {"an executable source's join", 0755, -1, join, {"out.bin"}, 0755},
        {"a reused part loses what the source lacks", 0600, 0666, split, {"in1.bin"}, 0600},
        {"a reused cut output keeps no more than it had", 0644, 0640, cut, {"out.bin"}, 0640},
        {"a reused join output loses the run bits", 0644, 0755, join, {"out.bin"}, 0644},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Outputs of the row before must go, or a row that expects new files would reuse old ones
        // and keep their narrower modes.
        for (const std::string& name : Names())
            (void)::unlink(Path(name).c_str());
        Make("in.bin", "0123456789", row.inputMode);
        // Only the first output exists beforehand, which is why the row with a reused part checks
        // in1.bin alone. The old bytes are longer than the new ones.
        if (row.existingMode >= 0)
            Make(row.outputs.front(), "old bytes, more than the new", static_cast<unsigned>(row.existingMode));
        row.run();
        for (const std::string& output : row.outputs)
            EXPECT_EQ(ModeOf(output), row.expected) << output;
        // Only the output's mode may be changed, not the input's.
        EXPECT_EQ(ModeOf("in.bin"), row.inputMode);
    }
}

// Narrowing a reused output that is not ours fails (EPERM): the output is
// refused before a byte of it is emptied, so it never holds private bytes
// with open permissions.
TEST_F(OutputModeTest, AReusedOutputThatCannotBeNarrowedIsRefusedUntouched)
{
    Make("in.bin", "0123456789", 0600);
    Make("out.bin", "someone else's", 0666);
    struct NotTheOwner : fs::FaultPlan {
        // The test owns out.bin, so a real change of mode would succeed; the refusal that another
        // owner's file gives has to be simulated.
        int ChangeMode(int, mode_t) override
        {
            errno = EPERM;
            return -1;
        }
    } plan;
    // Installed around the cut alone. The test's own chmod calls go straight to the system and are
    // not affected.
    fs::SetFaultPlan(&plan);
    const CutResult result = CutRange(Cut());
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(result.outcome, CutOutcome::Failed);
    EXPECT_EQ(result.failure.Describe(), "cannot create " + QuotedName(Path("out.bin")) + ": Operation not permitted");
    EXPECT_EQ(ReadFile(Path("out.bin")), "someone else's");
    EXPECT_EQ(ModeOf("out.bin"), 0666u);
    // The refused cut leaves no temporary file behind.
    EXPECT_EQ(Names(), (std::vector<std::string>{"in.bin", "out.bin"}));
}

} // namespace
} // namespace zintaro::testing
