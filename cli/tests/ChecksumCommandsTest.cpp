// split --checksums, verify and join --set as programs, held against
// coreutils sha256sum run beside them: the list must be what sha256sum
// writes, and verify must report what sha256sum -c reports.
#include "Support.h"
#include "Quoting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace zintaro::cli::testing {
namespace {

const char* const kSha256sum = "/usr/bin/sha256sum";

class ChecksumCommandsTest : public FolderTest {
protected:
    ChildResult Sha256sum(const std::vector<std::string>& arguments)
    {
        return RunProgram(kSha256sum, arguments, folder_);
    }

    // Splits name into parts with a list; returns the part names.
    std::vector<std::string> SplitWithList(const std::string& name, const std::string& data, int parts)
    {
        WriteFile(Path(name), data);
        const ChildResult split = RunCli({"split", name, "--parts", std::to_string(parts), "--checksums"}, folder_);
        EXPECT_EQ(split.status, 0) << split.err;
        EXPECT_EQ(split.out + split.err, "");
        std::vector<std::string> names;
        for (int k = 1; k <= parts; ++k)
            names.push_back(name.substr(0, name.size() - 4) + std::to_string(k) + name.substr(name.size() - 4));
        return names;
    }

    void FlipAByteOf(const std::string& name)
    {
        std::string bytes = ReadFile(Path(name));
        bytes[bytes.size() / 3] ^= 1;
        WriteFile(Path(name), bytes);
    }

    // The warnings both programs print at the end, without the program's
    // name in front and the quotes sha256sum puts around a name with a space.
    static std::vector<std::string> Warnings(const std::string& err)
    {
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < err.size()) {
            const std::size_t end = std::min(err.find('\n', at), err.size());
            const std::string line = err.substr(at, end - at);
            if (line.find("WARNING") != std::string::npos || line.find("no file was verified") != std::string::npos
                || line.find("no properly formatted") != std::string::npos)
            {
                std::string text = line.substr(line.find(": ") + 2);
                text.erase(std::remove(text.begin(), text.end(), '\''), text.end());
                lines.push_back(text);
            }
            at = end + 1;
        }
        return lines;
    }

    void ExpectVerifyLikeSha256sum(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> verify = {"verify"};
        verify.insert(verify.end(), arguments.begin(), arguments.end());
        std::vector<std::string> check = {"-c"};
        check.insert(check.end(), arguments.begin(), arguments.end());
        const ChildResult ours = RunCli(verify, folder_);
        const ChildResult theirs = Sha256sum(check);
        EXPECT_EQ(ours.status, theirs.status) << ours.err << theirs.err;
        EXPECT_EQ(ours.out, theirs.out);
        EXPECT_EQ(Warnings(ours.err), Warnings(theirs.err)) << ours.err << theirs.err;
    }
};

TEST_F(ChecksumCommandsTest, TheListIsWhatSha256sumWritesAndARoundTripPassesItsCheck)
{
    for (const std::string name : {"film.avi", "my film.avi", "back\\slash.bin", "new\nline.bin", "фильм.mkv"}) {
        SCOPED_TRACE(name);
        const std::string data = Bytes(300'007, static_cast<unsigned>(name.size()));
        const std::vector<std::string> parts = SplitWithList(name, data, 4);

        std::vector<std::string> listed = parts;
        listed.push_back(name);
        const ChildResult written = Sha256sum(listed);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(ReadFile(Path(name + ".sha256")), written.out);

        const ChildResult checked = Sha256sum({"-c", name + ".sha256"});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
        ExpectVerifyLikeSha256sum({name + ".sha256"});

        // Joined from its first part into the source's name, it passes again.
        stdfs::remove(Path(name));
        const ChildResult join = RunCli({"join", "--set", parts[0]}, folder_);
        EXPECT_EQ(join.status, 0) << join.err;
        EXPECT_EQ(join.out + join.err, "");
        EXPECT_EQ(ReadFile(Path(name)), data);
        EXPECT_EQ(Sha256sum({"-c", name + ".sha256"}).status, 0);
        for (const std::string& file : FolderNames(folder_))
            stdfs::remove(Path(file));
    }
}

TEST_F(ChecksumCommandsTest, VerifyReportsWhatSha256sumCReports)
{
    const std::vector<std::string> parts = SplitWithList("my film.avi", Bytes(200'000, 3), 4);
    const std::string list = "my film.avi.sha256";
    ExpectVerifyLikeSha256sum({list});
    ExpectVerifyLikeSha256sum({"--ignore-missing", list});

    FlipAByteOf(parts[1]);
    stdfs::remove(Path(parts[2]));
    FlipAByteOf("my film.avi");
    ExpectVerifyLikeSha256sum({list});
    ExpectVerifyLikeSha256sum({"--ignore-missing", list});
    const ChildResult ours = RunCli({"verify", list}, folder_);
    EXPECT_EQ(ours.status, 1);
    EXPECT_EQ(ours.out, "my film1.avi: OK\nmy film2.avi: FAILED\nmy film3.avi: FAILED open or read\n"
                        "my film4.avi: OK\nmy film.avi: FAILED\n");

    // Nothing left to check, and lines that are no checksum lines.
    for (const std::string& part : parts)
        stdfs::remove(Path(part));
    stdfs::remove(Path("my film.avi"));
    ExpectVerifyLikeSha256sum({"--ignore-missing", list});
    WriteFile(Path(list), ReadFile(Path(list)) + "not a line\n");
    ExpectVerifyLikeSha256sum({list});
    WriteFile(Path("junk.sha256"), "junk\n");
    ExpectVerifyLikeSha256sum({"junk.sha256"});
}

TEST_F(ChecksumCommandsTest, VerifyFindsTheFilesBesideTheListFromAnyWorkingFolder)
{
    stdfs::create_directory(Path("sub"));
    SplitWithList("sub/film.avi", Bytes(50'000, 4), 2);
    const ChildResult result = RunCli({"verify", "sub/film.avi.sha256"}, folder_);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "film1.avi: OK\nfilm2.avi: OK\nfilm.avi: OK\n");

    const ChildResult missing = RunCli({"verify", "none.sha256"}, folder_);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "zintaro-cli: cannot open " + QuotedName(Path("none.sha256")) + ": No such file or directory\n");
}

TEST_F(ChecksumCommandsTest, JoinSetRefusesBeforeCreatingAnything)
{
    const std::string data = Bytes(400'000, 5);
    const std::vector<std::string> parts = SplitWithList("film.avi", data, 5);
    const std::string first = Path("film1.avi");
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        std::string message; // "@" stands for the test's folder
    };
    const auto expect = [&](const Row& row) {
        SCOPED_TRACE(row.what);
        const std::vector<std::string> before = FolderNames(folder_);
        const ChildResult result = RunCli(row.arguments, folder_);
        std::string message = row.message;
        for (auto at = message.find('@'); at != std::string::npos; at = message.find('@'))
            message.replace(at, 1, folder_.string());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "zintaro-cli: " + message + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(FolderNames(folder_), before);
    };

    expect({"the source's name is taken", {"join", "--set", "film1.avi"}, "@/film.avi exists; --force replaces it"});
    EXPECT_EQ(ReadFile(Path("film.avi")), data);
    expect({"not a first part", {"join", "--set", "film.avi", "out"},
            "@/film.avi is not part 1 of a split: its name has no 1 in front of its last four characters"});
    expect({"a missing first part", {"join", "--set", "film9.avi", "out"},
            "cannot open '@/film9.avi': No such file or directory"});

    const std::string third = ReadFile(Path("film3.avi"));
    FlipAByteOf("film3.avi");
    expect({"a flipped byte", {"join", "--set", "film1.avi", "out.avi"},
            "@/film3.avi does not match its checksum in @/film.avi.sha256; nothing was joined"});
    WriteFile(Path("film3.avi"), third);

    stdfs::rename(Path("film3.avi"), Path("held"));
    expect({"a missing middle part", {"join", "--set", "film1.avi", "out.avi"},
            "the set of @/film1.avi lacks part 3; nothing was joined"});
    stdfs::rename(Path("film5.avi"), Path("held5"));
    expect({"a missing last part named in the list", {"join", "--set", "film1.avi", "out.avi"},
            "the set of @/film1.avi lacks parts 3, 5; nothing was joined"});
    stdfs::rename(Path("held"), Path("film3.avi"));
    stdfs::rename(Path("held5"), Path("film5.avi"));

    // With --force the source's name is replaced by the checked join.
    const ChildResult forced = RunCli({"join", "--set", first, "--force"}, folder_);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFile(Path("film.avi")), data);
}

TEST_F(ChecksumCommandsTest, AStaleListFailsTheJoinAndAFailedOutputIsRemoved)
{
    const std::string data = Bytes(100'000, 6);
    SplitWithList("film.avi", data, 2);

    // The source changed and was split again without a list: the old list
    // no longer fits the parts.
    WriteFile(Path("film.avi"), Bytes(100'000, 7));
    ASSERT_EQ(RunCli({"split", "film.avi"}, folder_).status, 0);
    const ChildResult stale = RunCli({"join", "--set", "film1.avi", "out.avi"}, folder_);
    EXPECT_EQ(stale.status, 1);
    EXPECT_EQ(stale.err, "zintaro-cli: " + Path("film1.avi") + " does not match its checksum in "
                             + Path("film.avi.sha256") + "; nothing was joined\n");
    EXPECT_FALSE(stdfs::exists(Path("out.avi")));

    // Parts that match, but a source line that does not: the joined file is
    // made, fails its check and is removed.
    SplitWithList("film.avi", data, 2);
    std::string list = ReadFile(Path("film.avi.sha256"));
    const auto last = list.rfind('\n', list.size() - 2) + 1;
    list[last] = list[last] == '0' ? '1' : '0';
    WriteFile(Path("film.avi.sha256"), list);
    const ChildResult bad = RunCli({"join", "--set", "film1.avi", "out.avi"}, folder_);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "zintaro-cli: the joined file does not match the checksum of film.avi in "
                           + Path("film.avi.sha256") + "; it was removed: " + Path("out.avi")
                           + "\n");
    EXPECT_EQ(FolderNames(folder_), (std::vector<std::string>{"film.avi", "film.avi.sha256", "film1.avi", "film2.avi"}));
}

TEST_F(ChecksumCommandsTest, ARefusedSplitWritesNoListAndASetWithoutListStillJoins)
{
    WriteFile(Path("one"), "1");
    const ChildResult refused = RunCli({"split", "one", "--parts", "2", "--checksums"}, folder_);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zintaro-cli: Файл слишком мал для разбиения\n");
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"one"});

    const std::string data = Bytes(30'000, 8);
    WriteFile(Path("clip#.mp4"), data);
    ASSERT_EQ(RunCli({"split", "clip#.mp4", "--parts", "11"}, folder_).status, 0);
    stdfs::rename(Path("clip#.mp4"), Path("original"));
    const ChildResult join = RunCli({"join", "--set", "clip#1.mp4"}, folder_);
    EXPECT_EQ(join.status, 0) << join.err;
    EXPECT_EQ(ReadFile(Path("clip#.mp4")), data);
}

// A file that cannot be read (tests run as root, so as the nobody user) is
// "FAILED open or read" for both programs.
TEST_F(ChecksumCommandsTest, AnUnreadableFileIsReportedAsSha256sumReportsIt)
{
    SplitWithList("film.avi", Bytes(20'000, 9), 2);
    stdfs::permissions(folder_, stdfs::perms::all);
    for (const auto& entry : stdfs::directory_iterator(folder_))
        stdfs::permissions(entry.path(), stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::others_read);
    stdfs::permissions(Path("film2.avi"), stdfs::perms::owner_read | stdfs::perms::owner_write);
    std::vector<std::string> asNobody;
    if (::geteuid() == 0)
        asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    const auto run = [&](const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> words = asNobody;
        words.push_back(program);
        words.insert(words.end(), arguments.begin(), arguments.end());
        return asNobody.empty() ? RunProgram(program, arguments, folder_)
                                : RunProgram("/usr/bin/setpriv", words, folder_);
    };
    const ChildResult ours = run(ZINTARO_CLI, {"verify", "film.avi.sha256"});
    const ChildResult theirs = run(kSha256sum, {"-c", "film.avi.sha256"});
    EXPECT_EQ(ours.status, 1) << ours.err;
    EXPECT_EQ(ours.status, theirs.status);
    EXPECT_EQ(ours.out, "film1.avi: OK\nfilm2.avi: FAILED open or read\nfilm.avi: OK\n");
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(Warnings(ours.err), Warnings(theirs.err));
    EXPECT_NE(ours.err.find("zintaro-cli: cannot open 'film2.avi': Permission denied\n"), std::string::npos) << ours.err;
}

} // namespace
} // namespace zintaro::cli::testing
