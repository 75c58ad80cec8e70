// The file-system rules that the engines and the restorer share
// (rules/FileSystems.h): the kernel's own file systems refused as sources,
// and the file systems that keep no locks.
#include "FaultPlan.h"
#include "FileLayer.h"
#include "Join.h"
#include "TestFiles.h"
#include "rules/FileSystems.h"

#include <cerrno>

#include <linux/magic.h>

namespace zintaro::testing {
namespace {

TEST(RulesTest, TheKernelsOwnFileSystemsAndNoOthersAreRefused)
{
    const std::tuple<const char*, unsigned long, bool> rows[] = {
        {"proc", PROC_SUPER_MAGIC, true},
        {"sysfs", SYSFS_MAGIC, true},
        {"debugfs", DEBUGFS_MAGIC, true},
        {"tracefs", TRACEFS_MAGIC, true},
        {"securityfs", SECURITYFS_MAGIC, true},
        {"cgroup", CGROUP_SUPER_MAGIC, true},
        {"cgroup2", CGROUP2_SUPER_MAGIC, true},
        {"configfs", 0x62656570, true}, // not in <linux/magic.h>
        {"efivarfs", EFIVARFS_MAGIC, true},
        {"bpf", BPF_FS_MAGIC, true},
        {"ext4", EXT4_SUPER_MAGIC, false},
        {"tmpfs", TMPFS_MAGIC, false},
        {"btrfs", BTRFS_SUPER_MAGIC, false},
        {"xfs", XFS_SUPER_MAGIC, false},
        {"nfs", NFS_SUPER_MAGIC, false},
        {"fuse", 0x65735546, false},
        {"overlayfs", OVERLAYFS_SUPER_MAGIC, false},
        {"devpts", DEVPTS_SUPER_MAGIC, false}, // its files are devices, refused as such
    };
    for (const auto& [name, type, kernel] : rows)
        EXPECT_EQ(rules::IsKernelFileSystem(type), kernel) << name;
}

// flock's answers: the file system keeps no locks (the file goes on
// unlocked, rules::KeepsNoLocks), or the lock is refused (the open fails
// with that error).
struct LockRow {
    const char* name;
    int error;
    bool keepsNoLocks;
};
const LockRow kLockRows[] = {
    {"ENOLCK", ENOLCK, true},           {"EOPNOTSUPP", EOPNOTSUPP, true}, {"ENOSYS", ENOSYS, true},
    {"EWOULDBLOCK", EWOULDBLOCK, false}, {"EINTR", EINTR, false},         {"EBADF", EBADF, false},
    {"EIO", EIO, false},
};

// flock fails with one error, every other call is the real one.
struct LockFails : fs::FaultPlan {
    int error = 0;
    int locks = 0;
    int Lock(int, int) override
    {
        ++locks;
        errno = error;
        return -1;
    }
};

class LockRuleTest : public TempFolderTest {
protected:
    void TearDown() override
    {
        fs::SetFaultPlan(nullptr);
        TempFolderTest::TearDown();
    }
};

TEST_F(LockRuleTest, TheEnginesOpenUnlockedWhereTheFileSystemKeepsNoLocks)
{
    for (const LockRow& row : kLockRows) {
        SCOPED_TRACE(row.name);
        WriteFile(Path("in"), "abc");
        stdfs::remove(Path("out"));
        LockFails plan;
        plan.error = row.error;
        fs::SetFaultPlan(&plan);
        const fs::OpenResult input = fs::OpenInput(Path("in"), fs::Sharing::Readers);
        const fs::OpenResult output = fs::CreateOutput(Path("out"));
        fs::SetFaultPlan(nullptr);
        EXPECT_EQ(plan.locks, 2);
        EXPECT_EQ(bool(input), row.keepsNoLocks);
        EXPECT_EQ(input.error, row.keepsNoLocks ? 0 : row.error);
        EXPECT_EQ(bool(output), row.keepsNoLocks);
        EXPECT_EQ(output.error, row.keepsNoLocks ? 0 : row.error);
        EXPECT_EQ(ReadFile(Path("in")), "abc");
        // A refused lock leaves no file behind that the call made.
        EXPECT_EQ(stdfs::exists(Path("out")), row.keepsNoLocks);
        if (row.keepsNoLocks) {
            EXPECT_EQ(ReadFile(Path("out")), "");
        }
    }
}

TEST_F(LockRuleTest, PartsOnAFileSystemWithoutLocksAreJoined)
{
    WriteFile(Path("part1"), "alpha");
    WriteFile(Path("part2"), Bytes(70000, 4));
    LockFails plan;
    plan.error = ENOLCK;
    fs::SetFaultPlan(&plan);
    const JoinResult joined = JoinFiles({{Path("part1"), Path("part2")}, Path("out")});
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(joined.outcome, JoinOutcome::Done) << joined.failure.Describe();
    EXPECT_GE(plan.locks, 3);
    EXPECT_EQ(ReadFile(Path("out")), "alpha" + Bytes(70000, 4));
    EXPECT_EQ(Names(), (std::vector<std::string>{"out", "part1", "part2"}));
}

TEST(RulesTest, AFileOfTheKernelIsNoSource)
{
    const fs::OpenResult opened = fs::OpenInput("/proc/self/status", fs::Sharing::Unlocked);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.kind, fs::FileKind::KernelFile);
    EXPECT_EQ(opened.error, 0);
}

} // namespace
} // namespace zintaro::testing
