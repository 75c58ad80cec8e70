// Sets handed over by a stranger: recovery headers and lists that name other
// files than the set's own, lines in another order, another set's recovery
// parts. Each row runs the real program and then checks every file of the
// folder by its bytes: a set can rebuild nothing but its own members.
#include "Support.h"

#include "Recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace zintaro::cli::testing {
namespace {

// Plays damaged, renamed and swapped split sets against the real program and compares the whole
// folder byte for byte before and after. The fixture makes one good set with two bystander files
// and keeps a copy of it all in memory; its helpers then edit headers or the list in place. A
// table drives the main test: each row spoils a fresh folder, runs one command, and says which
// files may differ afterwards. Two further tests look at the advice verify gives and at running
// short of memory. The base's members are made public here because the rows' lambdas reach them
// through a plain fixture reference.
class HostileSetsTest : public FolderTest {
public:
    using FolderTest::folder_;
    using FolderTest::Path;

    void SetUp() override
    {
        FolderTest::SetUp();
        source_ = Bytes(300000, 7);
        WriteFile(Path("src.bin"), source_);
        // 300000 bytes in 3 parts give src1.bin to src3.bin of 100000 bytes each, beside the list
        // and two recovery parts. Two recovery parts let a row lose src2.bin and still have a set
        // that can be rebuilt.
        const ChildResult split = RunCli({"split", "src.bin", "--parts", "3", "--checksums", "--recovery", "2"}, folder_);
        ASSERT_EQ(split.status, 0) << split.err;
        // Bystanders that belong to no set: the rows use their names as false part names, so a
        // wrong rebuild would show as changed bytes here.
        WriteFile(Path(".bashrc"), "alias ll='ls -l'\n");
        WriteFile(Path("notes.txt"), "my notes\n");
        // Taken last, so that it holds the bystanders as well as the set; rows look up the bytes
        // of a restored file in it.
        genuine_ = Contents();
    }

    std::map<std::string, std::string> Contents() const
    {
        std::map<std::string, std::string> files;
        for (const std::string& name : Names())
            files[name] = ReadFile(Path(name));
        return files;
    }

    // Gives the parts of every recovery header other names, the header's
    // own digest made anew so that it reads as sound.
    void RenameInHeaders(const std::map<std::size_t, std::string>& names)
    {
        // Both headers get the same names, so the two recovery parts still agree with each other.
        // The keys count from 0: {1, ".bashrc"} renames part 2.
        for (const char* rec : {"src.bin.rec1", "src.bin.rec2"}) {
            const std::string bytes = ReadFile(Path(rec));
            std::size_t size = 0;
            auto header = ParseRecoveryHeader(bytes, size);
            ASSERT_TRUE(header);
            for (const auto& [i, name] : names)
                header->Parts[i].Name = name;
            // A new name may change the header's length, so the recovery data is cut off at the
            // old header's size and put behind the new header unchanged.
            WriteFile(Path(rec), HeaderBytes(*header) + bytes.substr(size));
        }
    }

    // The list with a line's name replaced (its digest kept), or lines moved.
    void RenameInList(const std::string& from, const std::string& to)
    {
        std::string list = ReadFile(Path("src.bin.sha256"));
        // The two spaces before and the newline after make this match a whole name only; the
        // replacement then starts at + 2, behind the spaces, and leaves the digest alone.
        const auto at = list.find("  " + from + "\n");
        ASSERT_NE(at, std::string::npos);
        list.replace(at + 2, from.size(), to);
        WriteFile(Path("src.bin.sha256"), list);
    }

    void SourceLineFirst()
    {
        std::string list = ReadFile(Path("src.bin.sha256"));
        // The search starts before the final newline, so it finds the end of the last line but
        // one. With "a\nb\n" it starts at 2 and finds 1, and the result is "b\na\n". A list of one
        // line gives npos, which wraps to 0 when 1 is added and leaves the list as it was.
        const auto last = list.rfind('\n', list.size() - 2);
        WriteFile(Path("src.bin.sha256"), list.substr(last + 1) + list.substr(0, last + 1));
    }

    std::string source_;
    std::map<std::string, std::string> genuine_;
};

// One case: make spoils the fresh folder, command runs in it, and the rest is what must hold
// afterwards. Files named in neither restored nor joined must keep the bytes they had after make.
struct HostileRow {
    const char* what;
    std::function<void(HostileSetsTest&)> make;
    std::vector<std::string> command;
    int status;
    std::string message;               // a line the program writes to standard error
    std::vector<std::string> restored; // files the command brings back to the genuine set's bytes
    // Empty when the command must leave no output.
    std::string joined;                // the output a join writes (the source's bytes)
};

const std::string kNotMade = "zintaro-cli: 'src.bin.rec1' names parts that no split of 'src.bin' makes: it is no "
                             "recovery part of a set\n";

TEST_F(HostileSetsTest, AStrangersSetRebuildsNothingButItsOwnMembers)
{
    using T = HostileSetsTest;
    // Without the list, the recovery headers are what repair has to learn the part names from, so
    // the false names are put to the test.
    const auto noList = [](T& t) { std::filesystem::remove(t.Path("src.bin.sha256")); };
    const auto lose2 = [](T& t) { std::filesystem::remove(t.Path("src2.bin")); };
    const std::vector<HostileRow> rows = {
        {"a header that calls part 2 '.bashrc'",
         [&](T& t) { noList(t); lose2(t); t.RenameInHeaders({{1, ".bashrc"}}); },
         {"repair", "src.bin.rec1"}, 1, kNotMade, {}, {}},
        {"a header that calls part 2 another file of the folder",
         [&](T& t) { noList(t); t.RenameInHeaders({{1, "notes.txt"}}); },
         {"repair", "src.bin.rec1"}, 1, kNotMade, {}, {}},
        {"a header that calls part 2 the source",
         [&](T& t) { noList(t); lose2(t); t.RenameInHeaders({{1, "src.bin"}}); },
         {"repair", "src.bin.rec1"}, 1, kNotMade, {}, {}},
        {"a header that calls part 2 a recovery part",
         [&](T& t) { noList(t); t.RenameInHeaders({{1, "src.bin.rec2"}}); },
         {"repair", "src.bin.rec1"}, 1, kNotMade, {}, {}},
        {"a header that gives two parts one name",
         [&](T& t) { noList(t); t.RenameInHeaders({{1, "src1.bin"}}); },
         {"repair", "src.bin.rec1"}, 1, kNotMade, {}, {}},
        {"a header with its numbers out of order",
         [&](T& t) { noList(t); t.RenameInHeaders({{1, "src3.bin"}, {2, "src2.bin"}}); },
         {"repair", "src.bin.rec1"}, 1, kNotMade, {}, {}},
        {"a list and headers that call part 2 '.bashrc'",
         [&](T& t) { lose2(t); t.RenameInHeaders({{1, ".bashrc"}}); t.RenameInList("src2.bin", ".bashrc"); },
         {"repair", "src.bin.sha256"}, 1,
         "zintaro-cli: line 2 of 'src.bin.sha256' names '.bashrc', which is no file of the set\n", {}, {}},
        {"a list that calls part 2 the source, for join --set",
         [&](T& t) { lose2(t); t.RenameInList("src2.bin", "src.bin"); },
         {"join", "--set", "src1.bin", "out.bin"}, 1,
         "zintaro-cli: line 6 of 'src.bin.sha256' names 'src.bin' again (line 2); nothing was joined\n",
         {}, {}},
        {"the source's line first, repaired",
         [&](T& t) { lose2(t); t.SourceLineFirst(); },
         {"repair", "src.bin.sha256"}, 0, "zintaro-cli: rebuilt 'src2.bin'\n", {"src2.bin"}, {}},
        {"the source's line first, joined",
         [](T& t) { t.SourceLineFirst(); },
         {"join", "--set", "src1.bin", "out.bin"}, 0, "", {}, "out.bin"},
        {"another set's sound recovery part beside a plain set",
         [](T& t) {
             // A plain set of the same source name, and a stranger's src.bin.rec1.
             for (const char* name : {"src1.bin", "src2.bin", "src3.bin", "src.bin.sha256", "src.bin.rec1", "src.bin.rec2"})
                 std::filesystem::remove(t.Path(name));
             // The other set has the same file names, so it is made in a subfolder, which is gone
             // again before the row's snapshot is taken.
             const std::string stranger = t.Path("stranger");
             std::filesystem::create_directory(stranger);
             WriteFile(stranger + "/src.bin", Bytes(300000, 99));
             ASSERT_EQ(RunCli({"split", "src.bin", "--parts", "3", "--recovery", "1"}, stranger).status, 0);
             // Split without --recovery, so this list knows of no src.bin.rec1; the stranger's
             // copy is added only afterwards.
             ASSERT_EQ(RunCli({"split", "src.bin", "--parts", "3", "--checksums"}, t.folder_).status, 0);
             std::filesystem::copy_file(stranger + "/src.bin.rec1", t.Path("src.bin.rec1"));
             std::filesystem::remove_all(stranger);
         },
         {"join", "--set", "src1.bin", "out.bin"}, 0,
         "zintaro-cli: warning: 'src.bin.rec1' is no recovery part of this set (its header does not read or tells "
         "of another set); not used\n",
         {}, "out.bin"},
        {"another set's recovery parts beside a set without a list",
         [&](T& t) {
             noList(t);
             const std::string stranger = t.Path("stranger");
             std::filesystem::create_directory(stranger);
             WriteFile(stranger + "/src.bin", Bytes(300000, 99));
             ASSERT_EQ(RunCli({"split", "src.bin", "--parts", "3", "--recovery", "2"}, stranger).status, 0);
             // The set's own recovery parts are still here, so the copy has to overwrite them. The
             // names in these headers fit the parts in the folder; only the contents, made with 99
             // instead of 7, give the other set away.
             for (const char* rec : {"src.bin.rec1", "src.bin.rec2"})
                 std::filesystem::copy_file(stranger + "/" + rec, t.Path(rec), std::filesystem::copy_options::overwrite_existing);
             std::filesystem::remove_all(stranger);
         },
         {"repair", "src.bin.rec1"}, 1,
         "zintaro-cli: the recovery parts beside 'src.bin.rec1' tell of another set: not one of the parts there "
         "matches them\n",
         {}, {}},
    };
    for (const HostileRow& row : rows) {
        SCOPED_TRACE(row.what);
        // gtest has already run SetUp once and runs TearDown after the body, so tearing down first
        // keeps the calls paired and gives each row an unspoiled folder.
        TearDown();
        SetUp();
        row.make(*this);
        // Taken after make, so the spoiling itself counts as the starting state and only the
        // command's changes show.
        const std::map<std::string, std::string> before = Contents();
        const ChildResult run = RunCli(row.command, folder_);
        EXPECT_EQ(run.status, row.status) << run.err;
        // An empty message is found in any text, so a row with "" checks nothing here.
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        // The expected folder is the spoiled one plus what the row allows. For the repaired row
        // with the source's line first, src2.bin is absent from before and comes back with its
        // genuine bytes.
        std::map<std::string, std::string> expected = before;
        for (const std::string& name : row.restored)
            expected[name] = genuine_.at(name);
        if (!row.joined.empty())
            expected[row.joined] = before.count("src.bin") ? before.at("src.bin") : source_;
        const std::map<std::string, std::string> after = Contents();
        // The count catches files the command added; the loop below catches those it changed or
        // removed. Neither is enough alone.
        EXPECT_EQ(after.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << (after.count(name) ? " changed" : " is gone");
        }
    }
}

TEST_F(HostileSetsTest, VerifyAdvisesNoRepairForAnIntactSetWithoutItsJoinedFile)
{
    // The list still names src.bin, so verify exits with 1, but all parts are there and a join
    // would bring the file back: no word of repair may appear. Once src2.bin is gone too, the
    // advice must come.
    std::filesystem::remove(Path("src.bin"));
    const ChildResult verify = RunCli({"verify", "src.bin.sha256"}, folder_);
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.err.find("repair"), std::string::npos) << verify.err;
    std::filesystem::remove(Path("src2.bin"));
    const ChildResult lost = RunCli({"verify", "src.bin.sha256"}, folder_);
    EXPECT_NE(lost.err.find("zintaro-cli: the set can be repaired from its recovery parts: zintaro-cli repair "
                            "'src.bin.sha256'\n"),
              std::string::npos)
        << lost.err;
}

TEST_F(HostileSetsTest, AMemoryShortageIsNoDamage)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    // With a part gone, repair and join have rebuilding to do. The three commands share this
    // folder with no new SetUp between them, as each must leave it unchanged.
    std::filesystem::remove(Path("src2.bin"));
    const std::map<std::string, std::string> before = Contents();
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"repair", "src.bin.sha256"}, {"join", "--set", "src1.bin", "out.bin"}, {"verify", "src.bin.sha256"}}) {
        // The limit is in KiB and holds for this shell alone, not for the test. exec puts the
        // program in the shell's place, so the status read is the program's own.
        std::string line = "ulimit -v 15000; exec " + std::string(ZINTARO_CLI);
        for (const std::string& argument : command)
            line += " '" + argument + "'";
        const ChildResult run = RunProgram("/bin/sh", {"-c", line}, folder_);
        SCOPED_TRACE(line);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.find("lost or damaged"), std::string::npos) << run.err;
        // The first letter is left off so that both "Out of memory" and "out of memory" match.
        EXPECT_NE(run.err.find("ut of memory"), std::string::npos) << run.err;
        EXPECT_EQ(Contents(), before);
    }
}

} // namespace
} // namespace zintaro::cli::testing
