#include "Errors.h"
#include "Paths.h"
#include "SystemCalls.h"
#include "TestFiles.h"

#include <cerrno>

#include <set>

namespace zintaro::testing {
namespace {

TEST(FolderPart, IsTheTextUpToTheLastSeparator)
{
    const std::tuple<const char*, std::string_view, const char*> cases[] = {
        {"C:\\new\\deeper\\out.bin", kDesktopSeparators, "C:\\new\\deeper\\"},
        {"C:out.bin", kDesktopSeparators, "C:"},
        {"out.bin", kDesktopSeparators, ""},
        {"*.*", kDesktopSeparators, ""},
        {"", kDesktopSeparators, ""},
        {"/home/u/out.bin", kPathSeparators, "/home/u/"},
        {"/out.bin", kPathSeparators, "/"},
        {"sub/out.bin", kPathSeparators, "sub/"},
        {"C:\\dir\\out.bin", kPathSeparators, ""}, // a backslash is a name character here
    };
    for (const auto& [path, separators, expected] : cases)
        EXPECT_EQ(FolderPart(path, separators), expected) << path;
}

// Records the walk on a folder tree held in memory, in place of the system
// calls, so that desktop paths can be walked without touching the disk.
class MemoryFolders : public fs::SystemCalls {
public:
    explicit MemoryFolders(std::set<std::string> existing, std::set<std::string> refused = {})
        : existing_(std::move(existing)), refused_(std::move(refused))
    {
        fs::InstallSystemCalls(this);
    }
    ~MemoryFolders() override { fs::InstallSystemCalls(nullptr); }
    int StatPath(const char* path, struct stat* info, bool) override
    {
        if (!existing_.count(path)) {
            errno = ENOENT;
            return -1;
        }
        *info = {};
        info->st_mode = S_IFDIR | 0755;
        return 0;
    }
    int MakeDirectory(const char* path, mode_t) override
    {
        made.push_back(path);
        if (refused_.count(path)) {
            errno = EACCES;
            return -1;
        }
        existing_.insert(path);
        return 0;
    }
    std::vector<std::string> made;

private:
    std::set<std::string> existing_;
    std::set<std::string> refused_;
};

struct WalkCase {
    const char* folderPart;
    std::set<std::string> existing;
    bool fails;
    std::vector<std::string> made;
};

template <std::size_t N>
void CheckWalks(const WalkCase (&cases)[N], std::string_view separators)
{
    for (const WalkCase& c : cases) {
        MemoryFolders folders(c.existing);
        EXPECT_EQ(bool(EnsureOutputFolders(c.folderPart, separators)), c.fails) << c.folderPart;
        EXPECT_EQ(folders.made, c.made) << c.folderPart;
    }
}

TEST(EnsureOutputFolders, WalksDesktopPathsOutermostFirst)
{
    const WalkCase cases[] = {
        {"C:\\new\\deeper\\", {}, false, {"C:\\new", "C:\\new\\deeper"}},
        {"C:\\old\\deeper\\", {"C:\\old"}, false, {"C:\\old\\deeper"}},
        {"C:\\", {}, false, {}},
        {"C:", {}, false, {}},
        {"", {}, true, {}},
        {"sub\\", {}, true, {}},           // relative, outermost of three characters or more
        {"sub\\deep\\", {}, true, {}},
        {"ab\\deep\\", {}, false, {"ab\\deep"}}, // one or two characters count as present
        {"sub\\deep\\", {"sub"}, false, {"sub\\deep"}},
        {"D:\\a\\\\", {}, false, {}},      // still ends with a separator: nothing to do
    };
    CheckWalks(cases, kDesktopSeparators);
}

TEST(EnsureOutputFolders, WalksPathsWithSlashesAndNeverFailsForAnAbsolutePath)
{
    const WalkCase cases[] = {
        {"/home/u/new/deeper/", {"/home", "/home/u"}, false, {"/home/u/new", "/home/u/new/deeper"}},
        {"/", {}, false, {}},
        {"/abc/", {}, false, {"/abc"}},
        {"/var/новая/", {"/var"}, false, {"/var/новая"}},
        {"sub/", {}, true, {}},
        {"sub/deep/", {"sub"}, false, {"sub/deep"}},
        {"./sub/", {}, false, {"./sub"}},
    };
    CheckWalks(cases, kPathSeparators);
}

TEST(EnsureOutputFolders, StopsBelowAFolderThatCannotBeMade)
{
    MemoryFolders folders({"/home"}, {"/home/a"});
    EXPECT_FALSE(EnsureOutputFolders("/home/a/b/c/", kPathSeparators));
    EXPECT_EQ(folders.made, std::vector<std::string>{"/home/a"});
}

TEST(EnsureOutputFolders, FailsWithThePlatformsMessage)
{
    const Failure failure = EnsureOutputFolders("");
    EXPECT_EQ(failure.step, Step::Folders);
    EXPECT_EQ(failure.detail, "Unable to create directory");
}

TEST(CharacterCount, CountsCharactersNotBytes)
{
    EXPECT_EQ(CharacterCount(""), 0u);
    EXPECT_EQ(CharacterCount("abc"), 3u);
    EXPECT_EQ(CharacterCount("/я"), 2u);
    EXPECT_EQ(CharacterCount("часть№"), 6u);
}

class RealFoldersTest : public TempFolderTest {};

TEST_F(RealFoldersTest, MakesFoldersOnDiskAndLeavesAFileInTheWay)
{
    EXPECT_FALSE(EnsureOutputFolders(FolderPart(Path("x1/y2/z3/out"))));
    EXPECT_TRUE(stdfs::is_directory(Path("x1/y2/z3")));
    WriteFile(Path("file"), "");
    EXPECT_FALSE(EnsureOutputFolders(FolderPart(Path("file/below/out"))));
    EXPECT_TRUE(stdfs::is_regular_file(Path("file")));
}

} // namespace
} // namespace zintaro::testing
