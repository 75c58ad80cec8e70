// Sets from elsewhere, joined as programs: lists and folders that someone
// else made, held against coreutils sha256sum where it reads them too.
#include "Support.h"
#include "Quoting.h"

#include "Checksums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace zintaro::cli::testing {
namespace {

// Builds a small set of parts with its checksum list, spoils one thing about it and runs the real
// join on it. MakeSet writes a good set into in/; a test then edits the list through Lines and
// SetList, or changes the files, before it calls RunCli from the folder above. A refusal must give
// the exact message and leave both folders as they were. Untouched sets and lists that sha256sum
// reads are joined as well, so that the refusals are known to come from the change and not from
// the set.
const char* const kSha256sum = "/usr/bin/sha256sum";

// Sets from elsewhere: a list or a folder made by someone else never writes
// outside the set's folder, and a list that cannot be used whole refuses the
// join. The set lies in in/, joined from the test's folder.
class HostileSetTest : public FolderTest {
protected:
    static constexpr int kParts = 4;

    // film1.avi ... film4.avi and film.avi.sha256 as a split with checksums
    // writes them.
    void MakeSet()
    {
        stdfs::create_directory(Path("in"));
        data_ = Bytes(kParts * 1000, 11);
        std::string list;
        for (int k = 1; k <= kParts; ++k) {
            const std::string part = data_.substr(static_cast<std::size_t>(k - 1) * 1000, 1000);
            WriteFile(Path("in/film" + std::to_string(k) + ".avi"), part);
            list += Line(part, "film" + std::to_string(k) + ".avi");
        }
        // The source's line comes last, after the parts in order; the tests below find lines by
        // these positions.
        list += Line(data_, "film.avi");
        WriteFile(Path("in/film.avi.sha256"), list);
    }
    static std::string Line(const std::string& bytes, const std::string& name)
    {
        // A SHA-256 checksum is 64 hexadecimal digits and two spaces follow it, so the name begins
        // at offset 66, which the edits below use.
        return Sha256Of(bytes) + "  " + name + "\n";
    }
    std::string List() { return ReadFile(Path("in/film.avi.sha256")); }
    void SetList(const std::string& text) { WriteFile(Path("in/film.avi.sha256"), text); }
    // The list's lines as written, each with its line break.
    std::vector<std::string> Lines()
    {
        // Splits behind each line break and keeps it, so that the pieces put together give the
        // list again. The text must end with a line break, as the one from MakeSet does.
        std::vector<std::string> lines;
        const std::string text = List();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at) + 1;
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
        return lines;
    }
    // Puts the path of the test's folder in place of "@", so that a row can state an absolute name
    // such as "@/x" in its list and in its message.
    std::string Replace(const std::string& text)
    {
        std::string result = text;
        for (auto at = result.find('@'); at != std::string::npos; at = result.find('@'))
            result.replace(at, 1, folder_.string());
        return result;
    }

    std::string data_;
};

// In the rows with --force the source's name leads to the file x above the set. The option takes
// away the refusal to overwrite, so only the check of the name stands between the join and x.
TEST_F(HostileSetTest, ASetThatCannotBeUsedWholeIsRefusedAndNothingIsWritten)
{
    struct Row {
        const char* what;
        std::function<void()> prepare;   // after MakeSet
        std::vector<std::string> extra;               // arguments after in/film1.avi
        std::string message;                          // "@" stands for the test's folder
    };
    // Swaps the name in the last line but keeps the right checksum, so nothing except the name can
    // cause the refusal.
    const auto source = [this](const std::string& name) {
        std::vector<std::string> lines = Lines();
        lines.back() = Line(data_, Replace(name));
        std::string text;
        for (const std::string& line : lines)
            text += line;
        SetList(text);
    };
    const std::string list = "'in/film.avi.sha256'";
    const std::vector<Row> rows = {
        {"a source line that leads up", [&] { source("../x"); }, {"--force"},
         "line 5 of " + list + " names '../x', not a file in the list's folder"},
        {"an absolute source line", [&] { source("@/x"); }, {"--force"},
         "line 5 of " + list + " names '@/x', not a file in the list's folder"},
        {"a source line through a folder link",
         [&] {
             // The link points from inside the set back to the test's folder, so "up/x" has no
             // ".." in it and still ends at the outer x.
             stdfs::create_symlink(folder_, Path("in/up"));
             source("up/x");
         },
         {"--force"}, "line 5 of " + list + " names 'up/x', not a file in the list's folder"},
        {"a part line that leads up",
         [this] {
             const std::string text = List();
             // "../in/film1.avi" is the very same file as film1.avi; it is refused for its form,
             // not for where it ends.
             SetList(text.substr(0, 66) + "../in/" + text.substr(66));
         },
         {}, "line 1 of " + list + " names '../in/film1.avi', not a file in the list's folder"},
        {"a link at a part's name",
         [this] {
             // The moved part keeps its bytes, so its checksum would still match through the link;
             // being a link is the only thing wrong with it.
             stdfs::rename(Path("in/film3.avi"), Path("film3.avi"));
             stdfs::create_symlink(Path("film3.avi"), Path("in/film3.avi"));
         },
         {"out.avi"}, "'in/film3.avi' is a symbolic link: the parts of a set are files in its folder"},
        {"a list without part 1's line", [this] { SetList(List().substr(Lines()[0].size())); },
         {}, "'in/film1.avi' has no line in " + list},
        {"a byte-order mark", [this] { SetList("\xEF\xBB\xBF" + List()); }, {},
         "line 1 of " + list + " is not a checksum line"},
        {"a junk line",
         [this] {
             const std::vector<std::string> lines = Lines();
             SetList(lines[0] + lines[1] + "junk\n" + lines[2] + lines[3] + lines[4]);
         },
         {}, "line 3 of " + list + " is not a checksum line"},
        {"a line with a NUL in its name",
         [this] {
             std::string text = List();
             // Offset 66 is where the name begins, and 4 more puts the NUL between "film" and
             // "1.avi".
             text.insert(66 + 4, 1, '\0');
             SetList(text);
         },
         {}, "line 1 of " + list + " is not a checksum line"},
        {"a duplicate line", [this] { SetList(List() + Lines()[1]); }, {},
         "line 6 of " + list + " names 'film2.avi' again (line 2)"},
        {"a second file that is no part",
         [this] { SetList(List() + Line("x", "readme.txt")); }, {},
         "line 6 of " + list + " names 'readme.txt', which is no file of the set"},
        {"a FIFO for a list",
         [this] {
             stdfs::remove(Path("in/film.avi.sha256"));
             // Opening a FIFO to read waits for a writer, so a join that opened the list before
             // looking at its type would hang here. A failed ASSERT leaves only this lambda, not
             // the test.
             ASSERT_EQ(::mkfifo(Path("in/film.avi.sha256").c_str(), 0644), 0);
         },
         {}, "cannot use " + list + ": is a FIFO, not a regular file (the checksum list beside the set)"},
        {"a list cut short after a line",
         [this] { SetList(Lines()[0] + Lines()[1]); }, {},
         "'in/film3.avi' has no line in " + list},
        {"a list cut short inside a line",
         [this] { SetList(Lines()[0] + Lines()[1] + Lines()[2].substr(0, 30)); }, {},
         "line 3 of " + list + " is not a checksum line"},
        {"a second list of the same parts",
         [this] { WriteFile(Path("in/copy.sha256"), Lines()[0]); }, {},
         "two checksum lists name parts of the set: " + list + " and 'in/copy.sha256'"},
        {"a stray part with a date for its number",
         [this] { WriteFile(Path("in/film20241225.avi"), "a photo"); }, {},
         "'in/film20241225.avi' has no line in " + list},
        {"stray parts with huge numbers and no list",
         [this] {
             // Without a list the numbers in the names alone decide which parts are missing. The
             // gaps are expected as ranges, since they are far too long to be named part by part.
             stdfs::remove(Path("in/film.avi.sha256"));
             WriteFile(Path("in/film20241225.avi"), "a photo");
             WriteFile(Path("in/film999999999999999999.avi"), "stray");
         },
         {}, "the set of 'in/film1.avi' lacks parts 5-20241224, 20241226-999999999999999998"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // remove_all is needed for the folder in/; it deletes a symbolic link itself and does not
        // follow it, which matters for in/up.
        for (const std::string& name : FolderNames(folder_))
            stdfs::remove_all(Path(name));
        MakeSet();
        WriteFile(Path("x"), "kept");
        row.prepare();
        // Listed after prepare, because that step may itself add, move or remove files.
        const std::vector<std::string> inside = FolderNames(Path("in"));
        const std::vector<std::string> outside = FolderNames(folder_);
        std::vector<std::string> arguments = {"join", "--set", "in/film1.avi"};
        arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
        const ChildResult result = RunCli(arguments, folder_);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "zintaro-cli: " + Replace(row.message) + "; nothing was joined\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(FolderNames(Path("in")), inside);
        EXPECT_EQ(FolderNames(folder_), outside);
        // The names would be the same if x had been overwritten, so its contents are read too.
        EXPECT_EQ(ReadFile(Path("x")), "kept");
    }

    // The set as made joins, into the name its list gives.
    for (const std::string& name : FolderNames(folder_))
        stdfs::remove_all(Path(name));
    MakeSet();
    const ChildResult good = RunCli({"join", "--set", "in/film1.avi"}, folder_);
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out + good.err, "");
    EXPECT_TRUE(ReadFile(Path("in/film.avi")) == data_);
    // With no output given, the joined file goes beside the parts in in/, not into the folder the
    // program was started from.
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"in"});
}

// A name of part 1 that reads two ways: the folder decides, and refuses when
// both readings fit it.
TEST_F(HostileSetTest, PartOnesNameIsReadAsTheFolderHoldsIt)
{
    // With the label v1 the parts are v11ab, v12ab and v13ab. "v11ab" can be read as label v1,
    // part 1 of "ab", or as label v, part 1 of "1ab"; the second reading would need a part 2
    // called v21ab, which is not there yet.
    const std::string data = Bytes(3000, 12);
    WriteFile(Path("ab"), data);
    ASSERT_EQ(RunCli({"split", "ab", "--parts", "3", "--label", "v1"}, folder_).status, 0);
    // Frees the name "ab", which the join is expected to work out and write.
    stdfs::rename(Path("ab"), Path("source"));
    const ChildResult joined = RunCli({"join", "--set", "v11ab"}, folder_);
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(ReadFile(Path("ab")), data);

    stdfs::remove(Path("ab"));
    // Now the other reading has its part 2 as well, so the folder no longer decides between them,
    // even though an output is named.
    WriteFile(Path("v21ab"), "part 2 of another set");
    const std::vector<std::string> before = FolderNames(folder_);
    const ChildResult refused = RunCli({"join", "--set", "v11ab", "out"}, folder_);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zintaro-cli: " + QuotedName("v11ab")
                               + " reads as part 1 of 2 sets beside it: '1ab' (part 2 'v21ab') and 'ab' (part 2 'v12ab');"
                                 " nothing was joined\n");
    EXPECT_EQ(FolderNames(folder_), before);
}

// A list with CRLF line ends, as one made on Windows has: sha256sum -c reads
// it, and so does the join.
TEST_F(HostileSetTest, AListWithCrlfEndsIsReadAsSha256sumReadsIt)
{
    MakeSet();
    std::string crlf;
    for (const std::string& line : Lines())
        crlf += line.substr(0, line.size() - 1) + "\r\n";
    SetList(crlf);
    // Status 1 before the join and 0 after it: the same list then passes in full, the joined
    // file's own line included.
    ASSERT_EQ(RunProgram(kSha256sum, {"-c", "--quiet", "film.avi.sha256"}, Path("in")).status, 1); // film.avi is not there
    const ChildResult joined = RunCli({"join", "--set", "in/film1.avi"}, folder_);
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_TRUE(ReadFile(Path("in/film.avi")) == data_);
    EXPECT_EQ(RunProgram(kSha256sum, {"-c", "--quiet", "film.avi.sha256"}, Path("in")).status, 0);
}

} // namespace
} // namespace zintaro::cli::testing
