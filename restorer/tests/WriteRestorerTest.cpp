// The carried image and WriteRestorer: what lands on disk, that it runs, and
// the numbered errors of each failing step.
#include "WriteRestorer.h"

#include "Errors.h"
#include "FaultPlan.h"
#include "RestorerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include <sys/stat.h>

namespace zintaro::testing {
namespace {

// Exercises WriteRestorer in a temporary folder that is also the working folder, and compares what
// lands there with the images linked into the test program. Failures are provoked in two ways: by
// real obstacles at the two names (a folder, a FIFO, a foreign lock, a running program), and by
// fault plans that fs::SetFaultPlan installs for the whole process, so each plan is cleared before
// its object dies. The Windows restorer is written first: a failure at it leaves no Linux one,
// while a failure at the Linux one leaves the Windows one complete.
constexpr const char* kExe = kWindowsRestorerFileName;
constexpr const char* kElf = kLinuxRestorerFileName;

// Looks the name up in the linked table. An unknown name fails the test without stopping it, and
// the empty string returned then takes part in the caller's comparison.
std::string Image(const char* name)
{
    for (const RestorerFile& restorer : kRestorerFiles) {
        // The std::string makes this compare characters; two plain pointers would compare
        // addresses.
        if (std::string(restorer.name) == name)
            return {reinterpret_cast<const char*>(restorer.image), restorer.size};
    }
    ADD_FAILURE() << "no restorer " << name;
    return {};
}

// Both restorers as they must be in folder ("" the test's own).
void ExpectBothRestorers(const std::string& folder)
{
    // The folder is put straight before the name, so a folder that isn't empty must end in a
    // slash.
    for (const char* name : {kExe, kElf}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(folder + name), Image(name));
        // symlink_status does not follow links, so a link to a file with the right bytes passes
        // the line above but fails here.
        EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(folder + name)));
    }
}

unsigned ModeOf(const std::string& path)
{
    // Zeroed first, so a failed stat yields mode 0 rather than leftover stack bytes.
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky, so a
    // stray special bit would show as well.
    return info.st_mode & 07777;
}

unsigned CurrentUmask()
{
    // umask can be read only by setting it, so the old value goes back at once; a file created
    // between the two calls would get unmasked permissions.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

using WriteRestorerTest = RestorerFixture;

TEST(RestorerImage, AreTheBuiltRestorersByteForByte)
{
    const std::string linux = ReadFile(ZINTARO_RESTORER);
    // Stops here when the built file is missing or a stub, as comparing two empty strings would
    // prove nothing.
    ASSERT_GT(linux.size(), 1000u);
    EXPECT_EQ(Image(kElf), linux);
    // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
    // escape.
    EXPECT_EQ(linux.substr(0, 4), "\x7f" "ELF");
    EXPECT_LE(LinuxRestorerImageSize, ZINTARO_RESTORER_SIZE_LIMIT) << "the restorer has outgrown its room";
    const std::string windows = ReadFile(ZINTARO_WINDOWS_RESTORER);
    EXPECT_EQ(Image(kExe), windows);
    EXPECT_EQ(windows.substr(0, 2), "MZ");
    EXPECT_LE(WindowsRestorerImageSize, 32768u) << "the Windows restorer has outgrown its room";
}

TEST_F(WriteRestorerTest, WritesBothWholeImagesRunnableIntoTheWorkingFolder)
{
    EXPECT_FALSE(WriteRestorer({}));
    ExpectBothRestorers(Path(""));
    // A new file gets 0755 less the umask: 0755 under 022, 0700 under 077.
    EXPECT_EQ(ModeOf(Path(kExe)), 0755u & ~CurrentUmask());
    EXPECT_EQ(ModeOf(Path(kElf)), 0755u & ~CurrentUmask());
    // The exact list also shows up any temporary file left behind. Names come sorted, and capital
    // R sorts before small r.
    EXPECT_EQ(Names(), (std::vector<std::string>{kExe, kElf}));
}

// A split writes it beside its parts: into the folder named, with or without
// its closing slash, and nothing into the working folder.
TEST_F(WriteRestorerTest, WritesIntoTheFolderNamedAndNotTheWorkingFolder)
{
    stdfs::create_directory(Path("parts"));
    const std::string absolute = Path("parts");
    for (const std::string& folder : {std::string("parts"), std::string("parts/"), absolute, absolute + "/"}) {
        SCOPED_TRACE(folder);
        // A slash is added only where the folder lacks one: "parts" and "parts/" both give
        // "parts/roveri".
        EXPECT_EQ(RestorerPath(folder, kElf), (folder.back() == '/' ? folder : folder + '/') + kElf);
        EXPECT_FALSE(WriteRestorer(folder));
        ExpectBothRestorers(Path("parts/"));
        EXPECT_EQ(ModeOf(Path("parts/roveri")), 0755u & ~CurrentUmask());
        EXPECT_EQ(Names(), (std::vector<std::string>{"parts"}));
        // Removed so that the next spelling has to write both files anew instead of finding them
        // there.
        stdfs::remove(Path("parts/Roveri.exe"));
        stdfs::remove(Path("parts/roveri"));
    }

    // The first restorer already fails, so the failure names Roveri.exe, and the absent folder is
    // not created on the way.
    const Failure failure = WriteRestorer("missing");
    EXPECT_EQ(failure.path, "missing/Roveri.exe");
    EXPECT_EQ(failure.Number(), 3);
    EXPECT_FALSE(stdfs::exists(Path("missing")));
}

TEST_F(WriteRestorerTest, ReplacesAnExistingFileAndMakesItRunnable)
{
    for (const char* name : {kExe, kElf}) {
        // Longer than the Windows image, which is held to 32768 bytes above, so a file overwritten
        // without being shortened would keep a tail of x.
        WriteFile(Path(name), std::string(100000, 'x'));
        stdfs::permissions(Path(name), stdfs::perms(0640));
    }

    EXPECT_FALSE(WriteRestorer({}));
    // The second call meets its own finished, runnable files and must leave the same bytes and
    // modes.
    EXPECT_FALSE(WriteRestorer({}));

    ExpectBothRestorers(Path(""));
    // From 0640 to 0750: those who could read, owner and group, may now execute, and others still
    // get nothing.
    EXPECT_EQ(ModeOf(Path(kExe)), 0750u);
    EXPECT_EQ(ModeOf(Path(kElf)), 0750u);
}

TEST_F(WriteRestorerTest, TheWrittenRestorerRunsAndJoins)
{
    // Cut into 70000, 70000 and 60000 bytes, so the last part is shorter than the others.
    const std::string whole = Bytes(200000, 11);
    WriteFile(Path("part1.bin"), whole.substr(0, 70000));
    WriteFile(Path("part2.bin"), whole.substr(70000, 70000));
    WriteFile(Path("part3.bin"), whole.substr(140000));
    ASSERT_FALSE(WriteRestorer({}));
    program_ = Path(kElf);

    // The keys name the output, then the parts: y comes before each further part, n after the
    // last.
    const RunResult run = Run("whole.bin\rpart1.bin\rypart2.bin\rypart3.bin\rn");

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(Path("whole.bin")), whole);
}

// What stands at a restorer's name before it is written: the restorer gets
// a file of its own and nothing a link leads to is written.
TEST_F(WriteRestorerTest, ALinkAtANameIsReplacedNeverWrittenThrough)
{
    struct Row {
        const char* what;
        void (*setUp)(const char* name);
        const char* message; // Describe() with %s for the name; "" when written
    };
    const Row rows[] = {
        {"a link to the split's source", [](const char* name) { stdfs::create_symlink("src.bin", name); }, ""},
        {"a hard link of the source", [](const char* name) { stdfs::create_hard_link("src.bin", name); }, ""},
        {"a dangling link", [](const char* name) { stdfs::create_symlink("nowhere", name); }, ""},
        {"a FIFO", [](const char* name) { ASSERT_EQ(::mkfifo(name, 0644), 0); },
         "cannot create '%s': is a FIFO, not a regular file"},
    };
    for (const char* name : {kExe, kElf}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " at " + name);
            WriteFile(Path("src.bin"), "the user's data");
            // setUp gets the bare name, which works because the test's folder is the working
            // folder; the link targets are relative for the same reason.
            row.setUp(name);
            const Failure failure = WriteRestorer({});
            std::string message = row.message;
            if (const auto at = message.find("%s"); at != std::string::npos)
                message.replace(at, 2, name);
            EXPECT_EQ(failure ? failure.Describe() : "", message);
            // The hard link row depends on this: emptying the existing file in place would destroy
            // src.bin, which shares its inode.
            EXPECT_EQ(ReadFile(Path("src.bin")), "the user's data");
            if (!failure)
                ExpectBothRestorers(Path(""));
            // Creating through the dangling link would have made its target appear.
            EXPECT_FALSE(stdfs::exists(Path("nowhere")));
            // remove takes away a link or FIFO itself, not its target, and accepts a missing name,
            // so one cleanup fits all rows.
            stdfs::remove(Path(kExe));
            stdfs::remove(Path(kElf));
        }
    }
}

TEST_F(WriteRestorerTest, ARestorerAnotherWriterHoldsIsNeverEmptied)
{
    for (const char* name : {kExe, kElf}) {
        SCOPED_TRACE(name);
        WriteFile(Path(name), "another writer's");
        {
            // The inner braces keep the lock held through both checks and release it before the
            // files are removed.
            ForeignLock lock(Path(name));
            const Failure failure = WriteRestorer({});
            EXPECT_EQ(failure.Describe(), "cannot create '" + std::string(name) + "': another program is writing it");
            // Opening with truncation before trying the lock would leave this empty.
            EXPECT_EQ(ReadFile(Path(name)), "another writer's");
        }
        stdfs::remove(Path(kExe));
        stdfs::remove(Path(kElf));
    }
}

// Fails creating a restorer as a read-only file would, even for root.
struct RefusedCreation : fs::FaultPlan {
    std::string name;
    // Returns the errno to fail with, or 0 to let the open proceed. Opens that don't create are
    // let through.
    int Open(const std::string& path, bool create) override { return create && path == name ? EACCES : 0; }
};

TEST_F(WriteRestorerTest, ReturnsTheNumberedErrorOfTheFailingStepAndLeavesNoHalfRestorer)
{
    struct Row {
        const char* what;
        const char* name; // the restorer that fails; one written before it stays
        int number;
        const char* message;
        const std::string* onDisk; // what a file of that name holds afterwards; null: none
    };
    // Runs one failing write under whatever obstacle or plan the caller has set up, checks the
    // error and both names, then clears both for the next case.
    const auto expectFailure = [&](const Row& row) {
        SCOPED_TRACE(row.what);
        const Failure failure = WriteRestorer({});
        EXPECT_TRUE(failure);
        EXPECT_EQ(failure.Number(), row.number);
        EXPECT_EQ(failure.GeneralErrorText(), row.message);
        EXPECT_EQ(failure.path, row.name);
        // Must happen before the caller's plan goes out of scope, as readOnly does at the end of
        // each loop pass.
        fs::SetFaultPlan(nullptr);
        // Without expected content the check is for a regular file, not for existence, because in
        // the folder case the folder itself remains.
        if (row.onDisk)
            EXPECT_EQ(ReadFile(Path(row.name)), *row.onDisk);
        else
            EXPECT_FALSE(stdfs::is_regular_file(Path(row.name)));
        if (std::string(row.name) == kElf)
            EXPECT_EQ(ReadFile(Path(kExe)), Image(kExe));
        else
            EXPECT_FALSE(stdfs::exists(Path(kElf)));
        // remove_all, since the name may be held by a folder.
        stdfs::remove_all(Path(kExe));
        stdfs::remove_all(Path(kElf));
    };

    for (const char* name : {kExe, kElf}) {
        stdfs::create_directory(Path(name));
        expectFailure({"a folder of that name", name, 5, "File access denied", nullptr});

        WriteFile(Path(name), "old");
        RefusedCreation readOnly;
        // The bare name, not Path(name): with an empty folder WriteRestorer opens the restorers by
        // relative name, and the plan compares exactly.
        readOnly.name = name;
        fs::SetFaultPlan(&readOnly);
        const std::string old = "old";
        expectFailure({"a read-only file", name, 5, "File access denied", &old});
    }

    ASSERT_FALSE(WriteRestorer({}));
    const std::string image = Image(kElf);
    {
        ProgramOptions options = Options();
        options.argv = {Path(kElf)};
        ChildProgram running(options);
        // Once the header is on the screen the child has surely passed exec. Before that it is
        // still a copy of the test and the file is not yet busy, so the write could succeed.
        ASSERT_TRUE(running.WaitFor(kHeader));
        expectFailure({"a roveri that is running", kElf, 5, "File access denied", &image});
    }

    // An older roveri without its x bits, which cannot be made runnable
    // (fchmod): removed, not left there unable to start.
    struct NotRunnable : fs::FaultPlan {
        int Fails(fs::Call call, const std::string& path) override
        {
            // Limited to the Linux restorer, so the Windows one before it is still made runnable
            // and stays.
            return call == fs::Call::ChangeMode && path == kElf ? EPERM : 0;
        }
    } notRunnable;
    WriteFile(Path(kElf), "old");
    stdfs::permissions(Path(kElf), stdfs::perms(0644));
    fs::SetFaultPlan(&notRunnable);
    expectFailure({"a roveri that cannot be made runnable", kElf, 5, "File access denied", nullptr});

    fs::FaultPlan fullDisk;
    fullDisk.writeBudget = 4000;
    fs::SetFaultPlan(&fullDisk);
    expectFailure({"a full disk, the incomplete restorer removed", kExe, 101, "Disk full", nullptr});

    fs::FaultPlan fullAfterOne;
    // The budget runs across both files: the Windows image uses up its own size, and the Linux one
    // stops after 4000 bytes.
    fullAfterOne.writeBudget = WindowsRestorerImageSize + 4000;
    fs::SetFaultPlan(&fullAfterOne);
    expectFailure({"a disk full after Roveri.exe", kElf, 101, "Disk full", nullptr});

    fs::FaultPlan diskFault;
    diskFault.writeBudget = 100;
    // Replaces the plan's usual disk-full error, so the same kind of short write is reported as
    // 162 instead of 101.
    diskFault.writeError = EIO;
    fs::SetFaultPlan(&diskFault);
    expectFailure({"a disk fault", kExe, 162, "I/O error 162", nullptr});
}

// Written to stand in for a source about to be deleted, the restorers and
// their names are on the disk before WriteRestorer returns; otherwise nothing
// is synced. A sync that fails leaves no restorer that might not be on the
// disk.
TEST_F(WriteRestorerTest, DurableRestorersAreSyncedAndTheirFolderAfterThem)
{
    struct Recorder : fs::FaultPlan {
        // SyncFile is given just a descriptor, so OpenPath notes the path behind each one; a
        // reused number takes its newest path.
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
            // Noted before the failure is decided, so a failing sync appears in the list too. With
            // failing at 0 none fails, as the count is at least 1 here.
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
        std::vector<std::string> left; // the restorers afterwards
    };
    const std::vector<std::string> both = {kExe, kElf};
    // The syncs column fixes the order: both files, then their folder, which is "." for an empty
    // name and "parts" for "parts/". When the second file's sync fails, that file is removed, the
    // first stays and the folder is not synced.
    const std::vector<Row> rows = {
        {"not asked", "", false, 0, {}, 0, both},
        {"asked", "", true, 0, {kExe, kElf, "."}, 0, both},
        {"asked, beside the parts", "parts", true, 0, {"parts/Roveri.exe", "parts/roveri", "parts"}, 0, both},
        {"the first sync fails", "", true, 1, {kExe}, 162, {}},
        {"the second sync fails", "", true, 2, {kExe, kElf}, 162, {kExe}},
        {"their folder's sync fails: they are complete, and stay", "parts/", true, 3,
         {"parts/Roveri.exe", "parts/roveri", "parts"}, 162, both},
    };
    stdfs::create_directory(Path("parts"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears what the previous row left, so a restorer found afterwards was written by this
        // row.
        for (const char* name : {kExe, kElf})
            stdfs::remove_all(Path(RestorerPath(row.folder, name)));
        Recorder recorder;
        recorder.failing = row.failing;
        fs::SetFaultPlan(&recorder);
        const Failure failure = WriteRestorer(row.folder, row.durable);
        // Cleared before the checks and before recorder is destroyed at the end of the pass.
        fs::SetFaultPlan(nullptr);
        EXPECT_EQ(recorder.syncs, row.syncs);
        EXPECT_EQ(bool(failure), row.number != 0);
        if (row.number != 0) {
            EXPECT_EQ(failure.Number(), row.number);
        }
        for (const char* name : {kExe, kElf}) {
            const std::string written = Path(RestorerPath(row.folder, name));
            const bool left = std::find(row.left.begin(), row.left.end(), name) != row.left.end();
            if (left)
                EXPECT_EQ(ReadFile(written), Image(name)) << name;
            else
                EXPECT_FALSE(stdfs::exists(written)) << name;
        }
    }
}

} // namespace
} // namespace zintaro::testing
