#include "FileLayer.h"
#include "TestFiles.h"

#include <fcntl.h>

namespace zintaro::testing {
namespace {

class FileLayerTest : public TempFolderTest {};

TEST_F(FileLayerTest, IoErrorNumbersFromErrno)
{
    stdfs::create_directory(Path("dir"));
    const std::tuple<int, std::string, int> cases[] = {
        {ENOENT, Path("missing"), 2},     {ENOENT, Path("nodir/missing"), 3}, {ENOTDIR, Path("a/b"), 3},
        {EMFILE, "", 4},                  {ENFILE, "", 4},                      {EACCES, "", 5},
        {EPERM, "", 5},                   {EISDIR, "", 5},                      {EROFS, "", 5},
        {ETXTBSY, "", 5},                 {ENOSPC, "", 101},                    {EDQUOT, "", 101},
        {EIO, "", 162},                   {EWOULDBLOCK, "", EWOULDBLOCK}, {EBUSY, "", EBUSY},
    };
    for (const auto& [error, path, number] : cases)
        EXPECT_EQ(fs::IoErrorNumber(error, path), number) << error << " " << path;
}

TEST_F(FileLayerTest, CopyStopsAtTheEndOfTheSourceOnBothPaths)
{
    WriteFile(Path("in"), Bytes(100000));
    fs::FaultPlan buffered;
    for (bool useBuffer : {false, true}) {
        std::optional<ScopedFaults> installed;
        if (useBuffer)
            installed.emplace(buffered);
        fs::OpenResult in = fs::OpenInput(Path("in"), fs::Sharing::Shared);
        fs::OpenResult out = fs::CreateOutput(Path("out"));
        ASSERT_EQ(in.error, 0);
        ASSERT_EQ(out.error, 0);
        ASSERT_EQ(fs::SeekTo(in.file, 99000), 0);
        const fs::CopyResult copy = fs::CopyBytes(in.file, out.file, 5000, nullptr);
        EXPECT_EQ(copy.status, fs::CopyStatus::SourceEnded) << useBuffer;
        EXPECT_EQ(copy.copied, 1000) << useBuffer;
        EXPECT_EQ(ReadFile(Path("out")), Bytes(100000).substr(99000)) << useBuffer;
    }
}

TEST_F(FileLayerTest, AFullDeviceIsAWriteFailure)
{
    WriteFile(Path("in"), Bytes(1000));
    fs::OpenResult in = fs::OpenInput(Path("in"), fs::Sharing::Shared);
    fs::File full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.IsOpen());
    const fs::CopyResult copy = fs::CopyBytes(in.file, full, 1000, nullptr);
    EXPECT_EQ(copy.status, fs::CopyStatus::WriteFailed);
    EXPECT_EQ(copy.error, ENOSPC);
    EXPECT_EQ(copy.copied, 0);
}

TEST_F(FileLayerTest, ExclusiveOpensRespectAnotherProgramsLock)
{
    WriteFile(Path("held"), "contents");
    ForeignLock lock(Path("held"));
    EXPECT_EQ(fs::OpenInput(Path("held"), fs::Sharing::Exclusive).error, EWOULDBLOCK);
    EXPECT_EQ(fs::CreateOutput(Path("held")).error, EWOULDBLOCK);
    EXPECT_EQ(ReadFile(Path("held")), "contents");
    EXPECT_EQ(fs::OpenInput(Path("held"), fs::Sharing::Shared).error, 0);
}

TEST_F(FileLayerTest, SameFileComparesIdentitiesNotSpellings)
{
    WriteFile(Path("a"), "x");
    WriteFile(Path("b"), "x");
    stdfs::create_symlink(Path("a"), Path("link"));
    EXPECT_TRUE(fs::SameFile(Path("a"), Path("link")));
    EXPECT_TRUE(fs::SameFile(Path("a"), "./a"));
    EXPECT_FALSE(fs::SameFile(Path("a"), Path("b")));
    EXPECT_FALSE(fs::SameFile(Path("a"), Path("missing")));
}

} // namespace
} // namespace zintaro::testing
