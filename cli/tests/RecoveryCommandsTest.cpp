// split --recovery, join --set with recovery parts, repair and verify's
// advice as programs, with coreutils sha256sum checking what they leave.
#include "Support.h"
#include "Quoting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace zintaro::cli::testing {
namespace {

// Splits a 300007-byte file into five parts with two recovery parts and a checksum list before
// each test, then removes, alters or replaces some of the files and runs the command line program
// on the rest. The fixture keeps the source and the bytes of every file in the folder after the
// split, so a join is compared with the former and a repair with the latter. Exit statuses,
// messages and folder listings are checked together, which shows that a refused command also left
// no new file behind.
class RecoveryCommandsTest : public FolderTest {
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        source_ = Bytes(300007, 3);
        WriteFile(Path("film.avi"), source_);
        const ChildResult split = RunCli({"split", "film.avi", "--parts", "5", "--checksums", "--recovery", "2"}, folder_);
        ASSERT_EQ(split.status, 0) << split.err;
        EXPECT_EQ(split.out + split.err, "");
        // The split ran without --delete-source, so film.avi itself is among the files kept here.
        for (const std::string& name : Names())
            original_.emplace_back(name, ReadFile(Path(name)));
    }

    // With --quiet only mismatches are printed; the status is 0 only if every file in the list,
    // film.avi included, is present and matches.
    int Sha256sumCheck() { return RunProgram("/usr/bin/sha256sum", {"-c", "--quiet", "film.avi.sha256"}, folder_).status; }

    // Flips the lowest bit of the middle byte. The size stays the same, so only a look at the
    // contents can tell the file is damaged. The file must not be empty.
    void Damage(const std::string& name)
    {
        std::string bytes = ReadFile(Path(name));
        bytes[bytes.size() / 2] ^= 1;
        WriteFile(Path(name), bytes);
    }

    std::string source_;
    std::vector<std::pair<std::string, std::string>> original_;
};

TEST_F(RecoveryCommandsTest, SplitWritesRecoveryPartsThatSha256sumChecksWithTheParts)
{
    EXPECT_EQ(Names(), (std::vector<std::string>{"film.avi", "film.avi.rec1", "film.avi.rec2", "film.avi.sha256",
                                                 "film1.avi", "film2.avi", "film3.avi", "film4.avi", "film5.avi"}));
    // Run without --quiet, unlike Sha256sumCheck, so that the OK lines show the order of the list:
    // parts, recovery parts, then the whole file.
    const ChildResult check = RunProgram("/usr/bin/sha256sum", {"-c", "film.avi.sha256"}, folder_);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "film1.avi: OK\nfilm2.avi: OK\nfilm3.avi: OK\nfilm4.avi: OK\nfilm5.avi: OK\n"
                         "film.avi.rec1: OK\nfilm.avi.rec2: OK\nfilm.avi: OK\n");
}

TEST_F(RecoveryCommandsTest, JoinRebuildsLostAndDamagedPartsIntoTheOutput)
{
    // Without the source in the folder, the output can only come from the set. One part lost and
    // one damaged is the most that two recovery parts can make good.
    std::filesystem::remove(Path("film.avi"));
    std::filesystem::remove(Path("film2.avi"));
    Damage("film4.avi");
    // Part 1 gone as well would leave the list or a recovery part to name the set.
    for (const char* first : {"film1.avi", "film.avi.sha256", "film.avi.rec2"}) {
        SCOPED_TRACE(first);
        const ChildResult join = RunCli({"join", "--set", first, "out.avi"}, folder_);
        EXPECT_EQ(join.status, 0);
        EXPECT_EQ(join.err, "zintaro-cli: rebuilt " + QuotedName("film2.avi") + " from the recovery parts\n"
                            "zintaro-cli: rebuilt " + QuotedName("film4.avi") + " from the recovery parts\n");
        EXPECT_EQ(ReadFile(Path("out.avi")), source_);
        // Each way of naming the set starts without an output, so a pass cannot succeed on the
        // file left by the one before.
        std::filesystem::remove(Path("out.avi"));
    }
    // The join leaves the set as it found it.
    EXPECT_FALSE(std::filesystem::exists(Path("film2.avi")));
}

TEST_F(RecoveryCommandsTest, MoreLostThanRecoveryPartsIsRefusedBeforeTheOutputIsMade)
{
    // Two parts are unusable and only film.avi.rec2 is left, so the set is one recovery part
    // short.
    std::filesystem::remove(Path("film.avi"));
    std::filesystem::remove(Path("film1.avi"));
    std::filesystem::remove(Path("film.avi.rec1"));
    Damage("film5.avi");
    // Taken after the losses, so the comparison at the end catches an output or a temporary file
    // left by either command.
    const auto before = Names();
    const ChildResult join = RunCli({"join", "--set", "film.avi.sha256"}, folder_);
    EXPECT_EQ(join.status, 1);
    EXPECT_EQ(join.err, "zintaro-cli: 'film1.avi' and 'film5.avi' are lost or damaged, and 1 of the set's 2 "
                        "recovery parts is intact; nothing was joined\n");
    const ChildResult repair = RunCli({"repair", "film.avi.sha256"}, folder_);
    EXPECT_EQ(repair.status, 1);
    EXPECT_EQ(repair.err, "zintaro-cli: 'film1.avi' and 'film5.avi' are lost or damaged, and 1 of the set's 2 "
                          "recovery parts is intact; nothing was repaired\n");
    EXPECT_EQ(Names(), before);
}

TEST_F(RecoveryCommandsTest, VerifyTellsTheRepairAndRepairRestoresEveryFile)
{
    // One part and one recovery part are unusable, which leaves five of the seven pieces: four
    // parts and film.avi.rec2. That is just enough to rebuild the part, and the recovery part is
    // then made again as well.
    std::filesystem::remove(Path("film3.avi"));
    Damage("film.avi.rec1");
    const ChildResult verify = RunCli({"verify", "film.avi.sha256"}, folder_);
    EXPECT_EQ(verify.status, 1);
    // The advice is searched for within the error output, so other lines that verify prints do not
    // matter here.
    EXPECT_NE(verify.err.find("zintaro-cli: the set can be repaired from its recovery parts: zintaro-cli repair "
                              "'film.avi.sha256'\n"),
              std::string::npos)
        << verify.err;

    const ChildResult repair = RunCli({"repair", "film.avi.sha256"}, folder_);
    EXPECT_EQ(repair.status, 0);
    EXPECT_EQ(repair.err, "zintaro-cli: rebuilt " + QuotedName("film3.avi") + "\nzintaro-cli: rebuilt "
                              + QuotedName("film.avi.rec1") + "\n");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : original_) {
        names.push_back(name);
        EXPECT_EQ(ReadFile(Path(name)), bytes) << name;
    }
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(Sha256sumCheck(), 0);

    // Three damaged parts exceed two recovery parts. The message counts both recovery parts as
    // intact, so it also shows that the repair above made film.avi.rec1 usable again.
    Damage("film1.avi");
    Damage("film2.avi");
    Damage("film3.avi");
    const ChildResult hopeless = RunCli({"verify", "film.avi.sha256"}, folder_);
    EXPECT_NE(hopeless.err.find("zintaro-cli: the set cannot be repaired: 'film1.avi', 'film2.avi' and 'film3.avi' "
                                "are lost or damaged, and 2 of the set's 2 recovery parts are intact\n"),
              std::string::npos)
        << hopeless.err;
}

TEST_F(RecoveryCommandsTest, ARefusalNamesTheListAsTyped)
{
    std::filesystem::create_directory(Path("sub"));
    // The list lies in a subfolder so that a message giving only its file name, or its full path,
    // would fail the comparison.
    WriteFile(Path("sub/a.sha256"), "no checksum line\n");
    const auto before = Names();
    const ChildResult repair = RunCli({"repair", "sub/a.sha256"}, folder_);
    EXPECT_EQ(repair.status, 1);
    EXPECT_EQ(repair.err, "zintaro-cli: 'sub/a.sha256' is not the checksum list of a split\n");
    const ChildResult join = RunCli({"join", "--set", "sub/a.sha256"}, folder_);
    EXPECT_EQ(join.status, 1);
    EXPECT_EQ(join.err, "zintaro-cli: 'sub/a.sha256' is not the checksum list of a split; nothing was joined\n");
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(FolderNames(Path("sub")), std::vector<std::string>{"a.sha256"});
}

TEST_F(RecoveryCommandsTest, ACountOutOfBoundsIsAUsageErrorOrARefusal)
{
    // 0 and 255 are turned down as usage errors with status 2. Four recovery parts for three parts
    // pass that check and are refused with status 1, because the limit there is the number of
    // parts.
    EXPECT_EQ(RunCli({"split", "film.avi", "--recovery", "0"}, folder_).status, 2);
    EXPECT_EQ(RunCli({"split", "film.avi", "--recovery", "255"}, folder_).status, 2);
    const ChildResult tooMany = RunCli({"split", "film.avi", "--parts", "3", "--recovery", "4"}, folder_);
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_EQ(tooMany.err, "zintaro-cli: --recovery takes 1 to the number of parts (3)\n");
}

// What others leave at the set's names: a link where a lost part was is
// replaced, never written through; a link at a recovery part's name is not
// read; a folder the user cannot write gets nothing.
TEST_F(RecoveryCommandsTest, RepairAmongLinksAndInAFolderItCannotWrite)
{
    // Beside the test's folder, not in it, so the file stays out of the folder listings and
    // survives the emptying between rows. It has to be removed by hand at the end.
    const std::string outside = folder_.string() + ".outside";
    WriteFile(outside, "someone else's");
    struct Row {
        const char* name;
        // Run once the original files are back in place, so each row starts from a whole set and
        // makes only its own changes.
        std::function<void()> prepare;
        bool asNobody;
        int status;
        std::string err;
        std::vector<std::string> names; // of the folder afterwards
    };
    const std::vector<std::string> all = {"film.avi", "film.avi.rec1", "film.avi.rec2", "film.avi.sha256", "film1.avi",
                                          "film2.avi", "film3.avi", "film4.avi", "film5.avi"};
    const std::vector<Row> rows = {
        {"a link at a lost part's name",
         [&] {
             // The name has to be free first: create_symlink fails on one that exists.
             std::filesystem::remove(Path("film2.avi"));
             std::filesystem::create_symlink(outside, Path("film2.avi"));
         },
         false, 0, "zintaro-cli: rebuilt 'film2.avi'\n", all},
        {"links at the recovery parts' names",
         [&] {
             std::filesystem::remove(Path("film3.avi"));
             for (const char* name : {"film.avi.rec1", "film.avi.rec2"}) {
                 // The links lead to exact copies of the recovery parts. Their contents would
                 // serve for the repair, so it is being links that gets them turned down.
                 WriteFile(outside + name, ReadFile(Path(name)));
                 std::filesystem::remove(Path(name));
                 std::filesystem::create_symlink(outside + name, Path(name));
             }
         },
         false, 1,
         "zintaro-cli: warning: 'film.avi.rec1' is no recovery part of this set (its header does not read or tells "
         "of another set); not used\n"
         "zintaro-cli: warning: 'film.avi.rec2' is no recovery part of this set (its header does not read or tells "
         "of another set); not used\n"
         "zintaro-cli: 'film3.avi' is lost or damaged, and 0 of the set's 2 recovery parts are intact; nothing was "
         "repaired\n",
         {"film.avi", "film.avi.rec1", "film.avi.rec2", "film.avi.sha256", "film1.avi", "film2.avi", "film4.avi",
          "film5.avi"}},
        {"a folder the user cannot write", [&] { std::filesystem::remove(Path("film3.avi")); }, true, 1,
         "zintaro-cli: cannot create 'film3.avi': Permission denied\n",
         {"film.avi", "film.avi.rec1", "film.avi.rec2", "film.avi.sha256", "film1.avi", "film2.avi", "film4.avi",
          "film5.avi"}},
    };
    // Lets other users enter and read the folder but not write to it. The row run as user 65534
    // then gets as far as creating the part, and fails there instead of at reading the set.
    std::filesystem::permissions(folder_, std::filesystem::perms(0755));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing a link removes only the link, so the files outside keep their contents for the
        // checks below.
        for (const std::string& name : Names())
            std::filesystem::remove(Path(name));
        for (const auto& [name, bytes] : original_)
            WriteFile(Path(name), bytes);
        row.prepare();
        const std::vector<std::string> repair = {ZINTARO_CLI, "repair", "film.avi.sha256"};
        // setpriv takes its own options first and then the program with its arguments. Changing
        // the user and clearing the groups needs privilege, so this row relies on the tests
        // running as root.
        std::vector<std::string> words = {"--reuid=65534", "--regid=65534", "--clear-groups"};
        words.insert(words.end(), repair.begin(), repair.end());
        const ChildResult ran = row.asNobody ? RunProgram("/usr/bin/setpriv", words, folder_)
                                             : RunProgram(ZINTARO_CLI, {"repair", "film.avi.sha256"}, folder_);
        EXPECT_EQ(ran.status, row.status) << ran.err;
        EXPECT_EQ(ran.err, row.err);
        EXPECT_EQ(Names(), row.names);
        // Had the repair written through the link at film2.avi, the rebuilt part would be found
        // here.
        EXPECT_EQ(ReadFile(outside), "someone else's");
        for (const auto& [name, bytes] : original_) {
            // symlink_status looks at the name itself and does not follow it. Links and lost files
            // are skipped, and each regular file must hold its original bytes, including those the
            // repair had no reason to touch.
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(Path(name)))) {
                EXPECT_EQ(ReadFile(Path(name)), bytes) << name;
            }
        }
    }
    EXPECT_EQ(Sha256sumCheck(), 1); // the last row's part is still lost
    // The empty suffix stands for the outside file itself, the other two for the copies the second
    // row made.
    for (const char* name : {"", "film.avi.rec1", "film.avi.rec2"})
        std::filesystem::remove(outside + name);
}

} // namespace
} // namespace zintaro::cli::testing
