#include "DesktopSeparators.h"
#include "Errors.h"
#include "Paths.h"
#include "Quoting.h"
#include "SystemCalls.h"
#include "TestFiles.h"

#include <cerrno>
#include <climits>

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
        ++looked;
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
    std::size_t looked = 0; // stat calls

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

std::string Repeated(const std::string& text, std::size_t times)
{
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

// Levels past what the system can name are neither looked at nor made, and
// nothing above them is made; the rule of the empty part still holds.
TEST(EnsureOutputFolders, PathsTheSystemCannotNameMakeNothing)
{
    // "/home/ab/ab/.../ab" of exactly PATH_MAX - 1 bytes, and one more level.
    std::string longest = "/home";
    while (longest.size() + 3 <= PATH_MAX - 1)
        longest += "/ab";
    longest += Repeated("c", PATH_MAX - 1 - longest.size());
    ASSERT_EQ(longest.size(), std::size_t{PATH_MAX - 1});
    std::vector<std::string> allLevels;
    for (std::size_t end = longest.find('/', 6); end != std::string::npos; end = longest.find('/', end + 1))
        allLevels.push_back(longest.substr(0, end));
    allLevels.push_back(longest);

    struct Case {
        std::string folderPart;
        bool fails;
        std::vector<std::string> made;
    };
    const std::string name255(NAME_MAX, 'n');
    const Case cases[] = {
        {Repeated("ab/", 40000), false, {}},             // 120 KB, relative
        {Repeated("abc/", 30000), true, {}},             // outermost missing of three characters
        {"/home/" + Repeated("ab/", 2000), false, {}},  // past PATH_MAX
        {longest + "/", false, allLevels},               // PATH_MAX - 1: every level made
        {longest + "/d/", false, {}},                    // one byte more
        {"/home/" + name255 + "/d/", false, {"/home/" + name255, "/home/" + name255 + "/d"}},
        {"/home/" + name255 + "x/d/", false, {}},        // a name past NAME_MAX
        {"/home/new/" + name255 + "x/", false, {}},
    };
    for (const Case& c : cases) {
        MemoryFolders folders({"/home"});
        const std::string row = c.folderPart.substr(0, 40) + "... (" + std::to_string(c.folderPart.size()) + ")";
        EXPECT_EQ(bool(EnsureOutputFolders(c.folderPart)), c.fails) << row;
        EXPECT_EQ(folders.made, c.made) << row;
        EXPECT_LE(folders.looked, std::size_t{PATH_MAX / 2}) << row; // only levels it can name
    }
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

// Every rule that counts characters counts them so: a lead byte takes the
// continuation bytes it announces, and any other byte stands alone.
TEST(CharacterStarts, ALeadByteTakesTheContinuationBytesItAnnouncesAndNoMore)
{
    const std::pair<std::string, std::vector<std::size_t>> rows[] = {
        {"", {}},
        {"abc", {0, 1, 2}},
        {"/я", {0, 1}},
        {"часть№", {0, 2, 4, 6, 8, 10}},
        {"\xf0\x9f\x98\x80x", {0, 4}},            // four bytes, one character
        {"\x80\x80\x80", {0, 1, 2}},               // stray continuation bytes: one each
        {"a\x80", {0, 1}},                        // ASCII announces none
        {"\xc3\x80\x80", {0, 2}},                  // a lead of two takes one
        {"\xe2\x82", {0}},                         // cut short at the end
        {"\xe2\x82" "a", {0, 2}},                 // cut short by ASCII
        {"\xc3\xc3\x80", {0, 1}},                  // a lead ends the one before
        {"\xff\x80\xf8\x80", {0, 1, 2, 3}},        // bytes no UTF-8 holds announce none
    };
    for (const auto& [text, starts] : rows) {
        EXPECT_EQ(CharacterStarts(text), starts) << QuotedName(text);
        EXPECT_EQ(CharacterCount(text), starts.size()) << QuotedName(text);
    }
}

TEST(JoinPath, PutsOneSlashBetweenFolderAndARelativeName)
{
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"/w", "out.bin", "/w/out.bin"},
        {"/w/", "out.bin", "/w/out.bin"},
        {"/", "out", "/out"},
        {"/w", "a/../b", "/w/a/../b"},
        {"/w", "/x/y", "/x/y"}, // absolute: the folder does not count
        {"", "out.bin", "out.bin"},
        {"", "/x", "/x"},
        {"w", "x", "w/x"},
        {"/w", "", "/w/"},      // no name: the folder itself
    };
    for (const auto& [folder, name, path] : rows)
        EXPECT_EQ(JoinPath(folder, name), path) << folder << " + " << name;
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

TEST_F(RealFoldersTest, AnOutputTheSystemCannotNameGetsNoFolders)
{
    const std::string names[] = {
        Path(Repeated("ab/", 40000) + "out"),
        Path("new/" + Repeated("ab/", 1500) + "out"),
        Path("new/deeper/" + std::string(NAME_MAX + 1, 'o')),
        Path("new/" + std::string(NAME_MAX + 1, 'f') + "/out"),
    };
    for (const std::string& output : names) {
        EXPECT_FALSE(PrepareOutputFolders(output)) << output.size();
        EXPECT_FALSE(CheckOutputFolders(output)) << output.size();
        EXPECT_EQ(Names(), std::vector<std::string>{}) << output.size();
    }
    // The rule of the empty part is kept for such a path, and the check makes nothing.
    EXPECT_TRUE(CheckOutputFolders(Repeated("abc/", 30000) + "out"));
    EXPECT_TRUE(CheckOutputFolders("sub/out"));
    EXPECT_FALSE(CheckOutputFolders(Path("x1/y2/out")));
    EXPECT_FALSE(stdfs::exists(Path("x1")));
}

// A command line's relative names count from the working folder, which is
// there: a bare name is taken, and the missing folders of a relative path are
// made below it. The window's rule, the default, refuses a bare name and a
// relative path whose outermost missing folder has three characters or more,
// and takes two characters for a drive.
TEST_F(RealFoldersTest, ARelativeOutputCountsFromTheWorkingFolderWhenAsked)
{
    struct Row {
        std::string output;
        bool refusedAsGiven;
        std::string made; // the folder made from the working folder; empty: none
    };
    const Row rows[] = {
        {"out", true, ""},
        {"*.*", true, ""},
        {"new/out", true, "new"},
        {"new/deeper/out", true, "new/deeper"},
        {"ab/out", false, "ab"},
        {"./x1/out", false, "x1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        const Failure refused = CheckOutputFolders(row.output);
        EXPECT_EQ(bool(refused), row.refusedAsGiven);
        if (refused) {
            EXPECT_EQ(refused.step, Step::Folders);
            EXPECT_EQ(refused.path, row.output);
        }
        EXPECT_FALSE(CheckOutputFolders(row.output, RelativeOutput::FromWorkingFolder));
        EXPECT_EQ(Names(), std::vector<std::string>{}); // a check makes nothing
        EXPECT_FALSE(PrepareOutputFolders(row.output, RelativeOutput::FromWorkingFolder));
        if (row.made.empty()) {
            EXPECT_EQ(Names(), std::vector<std::string>{});
        } else {
            EXPECT_TRUE(stdfs::is_directory(Path(row.made)));
        }
        for (const std::string& name : Names())
            stdfs::remove_all(Path(name));
    }
    // An absolute path is walked as before.
    EXPECT_FALSE(PrepareOutputFolders(Path("abs/out"), RelativeOutput::FromWorkingFolder));
    EXPECT_TRUE(stdfs::is_directory(Path("abs")));
}

} // namespace
} // namespace zintaro::testing
