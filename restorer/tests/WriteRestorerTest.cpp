// The carried image and WriteRestorer: what lands on disk, that it runs, and
// the numbered errors of each failing step.
#include "WriteRestorer.h"

#include "Errors.h"
#include "FaultPlan.h"
#include "RestorerFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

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
    EXPECT_FALSE(WriteRestorer({}));
    EXPECT_EQ(ReadFile(Path(kRestorerFileName)), Image());
    EXPECT_EQ(ModeOf(Path(kRestorerFileName)), 0755u & ~CurrentUmask());
}

// A split writes it beside its parts: into the folder named, with or without
// its closing slash, and nothing into the working folder.
TEST_F(WriteRestorerTest, WritesIntoTheFolderNamedAndNotTheWorkingFolder)
{
    stdfs::create_directory(Path("parts"));
    const std::string absolute = Path("parts");
    for (const std::string& folder : {std::string("parts"), std::string("parts/"), absolute, absolute + "/"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(RestorerPath(folder), (folder.back() == '/' ? folder : folder + '/') + kRestorerFileName);
        EXPECT_FALSE(WriteRestorer(folder));
        EXPECT_EQ(ReadFile(Path("parts/Roveri.exe")), Image());
        EXPECT_EQ(ModeOf(Path("parts/Roveri.exe")), 0755u & ~CurrentUmask());
        EXPECT_FALSE(stdfs::exists(Path(kRestorerFileName)));
        stdfs::remove(Path("parts/Roveri.exe"));
    }

    const Failure failure = WriteRestorer("missing");
    EXPECT_EQ(failure.path, "missing/Roveri.exe");
    EXPECT_EQ(failure.Number(), 3);
    EXPECT_FALSE(stdfs::exists(Path("missing")));
}

TEST_F(WriteRestorerTest, ReplacesAnExistingFileAndMakesItRunnable)
{
    WriteFile(Path(kRestorerFileName), std::string(100000, 'x'));
    stdfs::permissions(Path(kRestorerFileName), stdfs::perms(0640));

    EXPECT_FALSE(WriteRestorer({}));
    EXPECT_FALSE(WriteRestorer({}));

    EXPECT_EQ(ReadFile(Path(kRestorerFileName)), Image());
    EXPECT_EQ(ModeOf(Path(kRestorerFileName)), 0750u);
}

TEST_F(WriteRestorerTest, TheWrittenRestorerRunsAndJoins)
{
    const std::string whole = Bytes(200000, 11);
    WriteFile(Path("part1.bin"), whole.substr(0, 70000));
    WriteFile(Path("part2.bin"), whole.substr(70000, 70000));
    WriteFile(Path("part3.bin"), whole.substr(140000));
    ASSERT_FALSE(WriteRestorer({}));
    program_ = Path(kRestorerFileName);

    const RunResult run = Run("whole.bin\rpart1.bin\rypart2.bin\rypart3.bin\rn");

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(Path("whole.bin")), whole);
}

// What stands at the name "Roveri.exe" before it is written: the restorer
// gets a file of its own and nothing a link leads to is written.
TEST_F(WriteRestorerTest, ALinkAtTheNameIsReplacedNeverWrittenThrough)
{
    struct Row {
        const char* what;
        void (*setUp)();
        const char* message; // Describe(); "" when written
    };
    const Row rows[] = {
        {"a link to the split's source", [] { stdfs::create_symlink("src.bin", kRestorerFileName); }, ""},
        {"a hard link of the source", [] { stdfs::create_hard_link("src.bin", kRestorerFileName); }, ""},
        {"a dangling link", [] { stdfs::create_symlink("nowhere", kRestorerFileName); }, ""},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo(kRestorerFileName, 0644), 0); },
         "cannot create 'Roveri.exe': is a FIFO, not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(Path("src.bin"), "the user's data");
        row.setUp();
        const Failure failure = WriteRestorer({});
        EXPECT_EQ(failure ? failure.Describe() : "", row.message);
        EXPECT_EQ(ReadFile(Path("src.bin")), "the user's data");
        if (!failure) {
            EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(Path(kRestorerFileName))));
            EXPECT_EQ(ReadFile(Path(kRestorerFileName)), Image());
        }
        EXPECT_FALSE(stdfs::exists(Path("nowhere")));
        stdfs::remove(Path(kRestorerFileName));
    }
}

TEST_F(WriteRestorerTest, ARestorerAnotherWriterHoldsIsNeverEmptied)
{
    WriteFile(Path(kRestorerFileName), "another writer's");
    ForeignLock lock(Path(kRestorerFileName));
    const Failure failure = WriteRestorer({});
    EXPECT_EQ(failure.Describe(), "cannot create 'Roveri.exe': another program is writing it");
    EXPECT_EQ(ReadFile(Path(kRestorerFileName)), "another writer's");
}

// Fails creating "Roveri.exe" as a read-only file would, even for root.
struct RefusedCreation : fs::FaultPlan {
    int Open(const std::string& path, bool create) override
    {
        return create && path == kRestorerFileName ? EACCES : 0;
    }
};

TEST_F(WriteRestorerTest, ReturnsTheNumberedErrorOfTheFailingStepAndLeavesNoHalfRestorer)
{
    struct Row {
        const char* what;
        int number;
        const char* message;
        const std::string* onDisk; // what a file of that name holds afterwards; null: none
    };
    const auto expectFailure = [&](const Row& row) {
        SCOPED_TRACE(row.what);
        const Failure failure = WriteRestorer({});
        EXPECT_TRUE(failure);
        EXPECT_EQ(failure.Number(), row.number);
        EXPECT_EQ(failure.GeneralErrorText(), row.message);
        EXPECT_EQ(failure.path, kRestorerFileName);
        fs::SetFaultPlan(nullptr);
        if (row.onDisk)
            EXPECT_EQ(ReadFile(Path(kRestorerFileName)), *row.onDisk);
        else
            EXPECT_FALSE(stdfs::is_regular_file(Path(kRestorerFileName)));
        stdfs::remove_all(Path(kRestorerFileName));
    };

    stdfs::create_directory(Path(kRestorerFileName));
    expectFailure({"a folder of that name", 5, "File access denied", nullptr});

    WriteFile(Path(kRestorerFileName), "old");
    RefusedCreation readOnly;
    fs::SetFaultPlan(&readOnly);
    const std::string old = "old";
    expectFailure({"a read-only file", 5, "File access denied", &old});

    ASSERT_FALSE(WriteRestorer({}));
    const std::string image = Image();
    {
        ProgramOptions options = Options();
        options.argv = {Path(kRestorerFileName)};
        ChildProgram running(options);
        ASSERT_TRUE(running.WaitFor(kHeader));
        expectFailure({"a Roveri.exe that is running", 5, "File access denied", &image});
    }

    fs::FaultPlan fullDisk;
    fullDisk.writeBudget = 4000;
    fs::SetFaultPlan(&fullDisk);
    expectFailure({"a full disk, the incomplete restorer removed", 101, "Disk full", nullptr});

    fs::FaultPlan diskFault;
    diskFault.writeBudget = 100;
    diskFault.writeError = EIO;
    fs::SetFaultPlan(&diskFault);
    expectFailure({"a disk fault", 162, "I/O error 162", nullptr});
}

// Written to stand in for a source about to be deleted, the restorer and its
// name are on the disk before WriteRestorer returns; otherwise nothing is
// synced. A sync that fails leaves no restorer that might not be on the disk.
TEST_F(WriteRestorerTest, ADurableRestorerIsSyncedAndItsFolderAfterIt)
{
    struct Recorder : fs::FaultPlan {
        std::map<int, std::string> opened;
        std::vector<std::string> syncs;
        int failing = 0; // the sync, counted from 1, that fails with EIO
        int OpenPath(const char* path, int flags, mode_t mode) override
        {
            const int descriptor = FaultPlan::OpenPath(path, flags, mode);
            opened[descriptor] = path;
            return descriptor;
        }
        int SyncFile(int descriptor) override
        {
            syncs.push_back(opened[descriptor]);
            if (static_cast<int>(syncs.size()) == failing) {
                errno = EIO;
                return -1;
            }
            return FaultPlan::SyncFile(descriptor);
        }
    };
    struct Row {
        const char* what;
        std::string folder;
        bool durable;
        int failing;
        std::vector<std::string> syncs;
        int number; // of the failure; 0: none
        bool left;  // a Roveri.exe afterwards
    };
    const std::vector<Row> rows = {
        {"not asked", "", false, 0, {}, 0, true},
        {"asked", "", true, 0, {kRestorerFileName, "."}, 0, true},
        {"asked, beside the parts", "parts", true, 0, {"parts/Roveri.exe", "parts"}, 0, true},
        {"its sync fails", "", true, 1, {kRestorerFileName}, 162, false},
        {"its folder's sync fails: it is complete, and stays", "parts/", true, 2, {"parts/Roveri.exe", "parts"}, 162,
         true},
    };
    stdfs::create_directory(Path("parts"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string written = Path(RestorerPath(row.folder));
        stdfs::remove_all(written);
        Recorder recorder;
        recorder.failing = row.failing;
        fs::SetFaultPlan(&recorder);
        const Failure failure = WriteRestorer(row.folder, row.durable);
        fs::SetFaultPlan(nullptr);
        EXPECT_EQ(recorder.syncs, row.syncs);
        EXPECT_EQ(bool(failure), row.number != 0);
        if (row.number != 0) {
            EXPECT_EQ(failure.Number(), row.number);
        }
        if (row.left) {
            EXPECT_EQ(ReadFile(written), Image());
        } else {
            EXPECT_FALSE(stdfs::exists(written));
        }
    }
}

} // namespace
} // namespace zintaro::testing
