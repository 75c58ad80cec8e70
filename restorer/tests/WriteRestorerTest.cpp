// The carried image and WriteRestorer: what lands on disk, that it runs, and
// the numbered errors of each failing step.
#include "WriteRestorer.h"

#include "Errors.h"
#include "FileLayer.h"
#include "RestorerFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace zintaro::testing {
namespace {

std::string Image()
{
    return {reinterpret_cast<const char*>(RestorerImage), RestorerImageSize};
}

unsigned ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

unsigned CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

using WriteRestorerTest = RestorerFixture;

TEST(RestorerImage, IsTheBuiltRestorerByteForByte)
{
    const std::string built = ReadFile(ZINTARO_RESTORER);
    ASSERT_GT(built.size(), 1000u);
    EXPECT_EQ(Image(), built);
    EXPECT_LE(RestorerImageSize, ZINTARO_RESTORER_SIZE_LIMIT) << "the restorer has outgrown its room";
}

TEST_F(WriteRestorerTest, WritesTheWholeImageRunnableIntoTheWorkingFolder)
{
    WriteRestorer();
    EXPECT_EQ(ReadFile(Path(kRestorerFileName)), Image());
    EXPECT_EQ(ModeOf(Path(kRestorerFileName)), 0755u & ~CurrentUmask());
}

TEST_F(WriteRestorerTest, ReplacesAnExistingFileAndMakesItRunnable)
{
    WriteFile(Path(kRestorerFileName), std::string(100000, 'x'));
    stdfs::permissions(Path(kRestorerFileName), stdfs::perms(0640));

    WriteRestorer();
    WriteRestorer();

    EXPECT_EQ(ReadFile(Path(kRestorerFileName)), Image());
    EXPECT_EQ(ModeOf(Path(kRestorerFileName)), 0750u);
}

TEST_F(WriteRestorerTest, TheWrittenRestorerRunsAndJoins)
{
    const std::string whole = Bytes(200000, 11);
    WriteFile(Path("part1.bin"), whole.substr(0, 70000));
    WriteFile(Path("part2.bin"), whole.substr(70000, 70000));
    WriteFile(Path("part3.bin"), whole.substr(140000));
    WriteRestorer();
    program_ = Path(kRestorerFileName);

    const RunResult run = Run("whole.bin\rpart1.bin\rypart2.bin\rypart3.bin\rn");

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(Path("whole.bin")), whole);
}

// Fails creating "Roveri.exe" as a read-only file would, even for root.
struct RefusedCreation : fs::FaultPlan {
    int Open(const std::string& path, bool create) override
    {
        return create && path == kRestorerFileName ? EACCES : 0;
    }
};

TEST_F(WriteRestorerTest, RaisesTheNumberedErrorOfTheFailingStep)
{
    struct Row {
        const char* what;
        int number;
        const char* message;
        std::string onDisk; // what a file of that name holds afterwards
    };
    const auto expectFailure = [&](const Row& row) {
        SCOPED_TRACE(row.what);
        try {
            WriteRestorer();
            ADD_FAILURE() << "no error raised";
        } catch (const IoError& error) {
            EXPECT_EQ(error.Number(), row.number);
            EXPECT_STREQ(error.what(), row.message);
        }
        fs::SetFaultPlan(nullptr);
        if (stdfs::is_regular_file(Path(kRestorerFileName))) {
            EXPECT_EQ(ReadFile(Path(kRestorerFileName)), row.onDisk);
        }
        stdfs::remove_all(Path(kRestorerFileName));
    };

    stdfs::create_directory(Path(kRestorerFileName));
    expectFailure({"a folder of that name", 5, "File access denied", ""});

    WriteFile(Path(kRestorerFileName), "old");
    RefusedCreation readOnly;
    fs::SetFaultPlan(&readOnly);
    expectFailure({"a read-only file", 5, "File access denied", "old"});

    WriteRestorer();
    {
        ProgramOptions options = Options();
        options.program = Path(kRestorerFileName);
        TerminalProgram running(options);
        ASSERT_TRUE(running.WaitFor(kHeader));
        expectFailure({"a Roveri.exe that is running", 5, "File access denied", Image()});
    }

    fs::FaultPlan fullDisk;
    fullDisk.writeBudget = 4000;
    fs::SetFaultPlan(&fullDisk);
    expectFailure({"a full disk", 101, "Disk full", Image().substr(0, 4000)});

    fs::FaultPlan diskFault;
    diskFault.writeBudget = 100;
    diskFault.writeError = EIO;
    fs::SetFaultPlan(&diskFault);
    expectFailure({"a disk fault", 162, "I/O error 162", Image().substr(0, 100)});
}

} // namespace
} // namespace zintaro::testing
