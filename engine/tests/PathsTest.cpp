#include "Errors.h"
#include "Paths.h"
#include "TestFiles.h"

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

// Records the walk on a folder tree held in memory.
class MemoryFolders : public FolderOps {
public:
    explicit MemoryFolders(std::set<std::string> existing, std::set<std::string> refused = {})
        : existing_(std::move(existing)), refused_(std::move(refused))
    {
    }
    bool IsFolder(const std::string& path) override { return existing_.count(path) > 0; }
    bool MakeFolder(const std::string& path) override
    {
        made.push_back(path);
        if (refused_.count(path))
            return false;
        existing_.insert(path);
        return true;
    }
    std::vector<std::string> made;

private:
    std::set<std::string> existing_;
    std::set<std::string> refused_;
};

struct WalkCase {
    const char* folderPart;
    std::set<std::string> existing;
    bool throws;
    std::vector<std::string> made;
};

template <std::size_t N>
void CheckWalks(const WalkCase (&cases)[N], std::string_view separators)
{
    for (const WalkCase& c : cases) {
        MemoryFolders folders(c.existing);
        if (c.throws) {
            EXPECT_THROW(EnsureOutputFolders(c.folderPart, separators, folders), EngineError) << c.folderPart;
        } else {
            EXPECT_NO_THROW(EnsureOutputFolders(c.folderPart, separators, folders)) << c.folderPart;
        }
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
    EXPECT_NO_THROW(EnsureOutputFolders("/home/a/b/c/", kPathSeparators, folders));
    EXPECT_EQ(folders.made, std::vector<std::string>{"/home/a"});
}

TEST(EnsureOutputFolders, ThrowsWithThePlatformsMessage)
{
    try {
        EnsureOutputFolders("");
        FAIL() << "no error";
    } catch (const EngineError& error) {
        EXPECT_STREQ(error.what(), "Unable to create directory");
    }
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
    EnsureOutputFolders(FolderPart(Path("x1/y2/z3/out")));
    EXPECT_TRUE(stdfs::is_directory(Path("x1/y2/z3")));
    WriteFile(Path("file"), "");
    EXPECT_NO_THROW(EnsureOutputFolders(FolderPart(Path("file/below/out"))));
    EXPECT_TRUE(stdfs::is_regular_file(Path("file")));
}

} // namespace
} // namespace zintaro::testing
