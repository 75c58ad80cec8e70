// Reading the command line: what each subcommand takes, and every way a
// command line can be wrong.
#include "Arguments.h"

#include <gtest/gtest.h>

namespace zintaro::cli {
namespace {

using Words = std::vector<std::string>;

TEST(ArgumentsTest, SplitTakesItsOptionsAnywhereAroundTheSource)
{
    struct Row {
        Words words;
        bool bySize;
        std::string partSizeText;
        std::string unitText;
        std::int32_t partCount;
    };
    const std::vector<Row> rows = {
        {{"split", "a.bin"}, false, "", "", 2},
        {{"split", "a.bin", "--parts", "8"}, false, "", "", 8},
        {{"split", "--parts=200", "a.bin"}, false, "", "", 200},
        {{"split", "a.bin", "--size", "4096"}, true, "4096", "байт", 2},
        {{"split", "a.bin", "--size", "3K"}, true, "3", "Кб", 2},
        {{"split", "a.bin", "--size=128M"}, true, "128", "Мб", 2},
        {{"split", "a.bin", "--size", "7k"}, true, "7", "Кб", 2},
        {{"split", "a.bin", "--size", "007m"}, true, "007", "Мб", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words.back());
        const Command command = ParseArguments(row.words);
        const auto* split = std::get_if<SplitCommand>(&command);
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(split->source, "a.bin");
        EXPECT_EQ(split->bySize, row.bySize);
        EXPECT_EQ(split->partSizeText, row.partSizeText);
        EXPECT_EQ(split->unitText, row.unitText);
        EXPECT_EQ(split->partCount, row.partCount);
        EXPECT_EQ(split->labelText, "");
        EXPECT_FALSE(split->deleteSource);
        EXPECT_FALSE(split->writeRestorer);
    }
}

TEST(ArgumentsTest, SplitFlagsLabelAndTheEndOfOptions)
{
    const Command command =
        ParseArguments({"split", "--label", "часть№", "--delete-source", "--restorer", "--", "--odd name"});
    const auto* split = std::get_if<SplitCommand>(&command);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->source, "--odd name");
    EXPECT_EQ(split->labelText, "часть№");
    EXPECT_TRUE(split->deleteSource);
    EXPECT_TRUE(split->writeRestorer);

    const Command empty = ParseArguments({"split", "a", "--label="});
    ASSERT_TRUE(std::holds_alternative<SplitCommand>(empty));
    EXPECT_EQ(std::get<SplitCommand>(empty).labelText, "");
}

TEST(ArgumentsTest, JoinCutAndRestorerTakeTheirWordsInOrder)
{
    const Command join = ParseArguments({"join", "out", "b", "a", "b", "-"});
    ASSERT_TRUE(std::holds_alternative<JoinCommand>(join));
    EXPECT_EQ(std::get<JoinCommand>(join).output, "out");
    EXPECT_EQ(std::get<JoinCommand>(join).inputs, (Words{"b", "a", "b", "-"}));

    const Command cut = ParseArguments({"cut", "src", "1", "9223372036854775807", "out"});
    ASSERT_TRUE(std::holds_alternative<CutCommand>(cut));
    EXPECT_EQ(std::get<CutCommand>(cut).source, "src");
    EXPECT_EQ(std::get<CutCommand>(cut).firstByte, 1);
    EXPECT_EQ(std::get<CutCommand>(cut).lastByte, INT64_MAX);
    EXPECT_EQ(std::get<CutCommand>(cut).output, "out");

    // A backward range is the engine's to refuse, with the window's message.
    const Command backward = ParseArguments({"cut", "src", "20", "10", "out"});
    ASSERT_TRUE(std::holds_alternative<CutCommand>(backward));

    for (const auto& [words, folder] : {std::pair{Words{"restorer"}, ""}, std::pair{Words{"restorer", "parts"}, "parts"},
                                        std::pair{Words{"restorer", "--", "-odd"}, "-odd"}}) {
        const Command restorer = ParseArguments(words);
        ASSERT_TRUE(std::holds_alternative<RestorerCommand>(restorer));
        EXPECT_EQ(std::get<RestorerCommand>(restorer).folder, folder);
    }
}

TEST(ArgumentsTest, ChecksumsJoinSetAndVerify)
{
    const Command split = ParseArguments({"split", "--checksums", "a.bin", "--parts", "3"});
    ASSERT_TRUE(std::holds_alternative<SplitCommand>(split));
    EXPECT_TRUE(std::get<SplitCommand>(split).writeChecksums);
    EXPECT_FALSE(std::get<SplitCommand>(ParseArguments({"split", "a.bin"})).writeChecksums);

    struct SetRow {
        Words words;
        std::string first, output;
        bool force;
    };
    for (const SetRow& row : {SetRow{{"join", "--set", "film1.avi"}, "film1.avi", "", false},
                              SetRow{{"join", "--set=film1.avi", "out.avi", "--force"}, "film1.avi", "out.avi", true},
                              SetRow{{"join", "out.avi", "--set", "-1.avi"}, "-1.avi", "out.avi", false}}) {
        SCOPED_TRACE(row.words.back());
        const Command command = ParseArguments(row.words);
        const auto* set = std::get_if<JoinSetCommand>(&command);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->firstPart, row.first);
        EXPECT_EQ(set->output, row.output);
        EXPECT_EQ(set->replaceOutput, row.force);
    }

    const Command verify = ParseArguments({"verify", "--ignore-missing", "film.avi.sha256"});
    ASSERT_TRUE(std::holds_alternative<VerifyCommand>(verify));
    EXPECT_EQ(std::get<VerifyCommand>(verify).list, "film.avi.sha256");
    EXPECT_TRUE(std::get<VerifyCommand>(verify).ignoreMissing);
    EXPECT_FALSE(std::get<VerifyCommand>(ParseArguments({"verify", "l"})).ignoreMissing);
}

TEST(ArgumentsTest, HelpAndVersion)
{
    for (const Words& words : {Words{"--help"}, Words{"-h"}, Words{"split", "a", "--help"}, Words{"cut", "-h"},
                               Words{"join", "--help"}, Words{"restorer", "--help"}, Words{"verify", "-h"}})
        EXPECT_TRUE(std::holds_alternative<HelpCommand>(ParseArguments(words))) << words.back();
    EXPECT_TRUE(std::holds_alternative<VersionCommand>(ParseArguments({"--version"})));
    EXPECT_NE(HelpText().find("zintaro-cli split SOURCE"), std::string::npos);
}

TEST(ArgumentsTest, EachUsageErrorNamesTheFaultAndTheUsageLine)
{
    const std::string split =
        "usage: zintaro-cli split SOURCE (--parts N | --size N[K|M]) [--label TEXT] [--delete-source] [--restorer] [--checksums] [--recovery M]";
    const std::string join = "usage: zintaro-cli join OUTPUT INPUT...\n"
                             "   or: zintaro-cli join --set FIRST [OUTPUT] [--force]";
    const std::string cut = "usage: zintaro-cli cut SOURCE FIRST LAST OUTPUT";
    const std::string verify = "usage: zintaro-cli verify LIST [--ignore-missing]";
    const std::string general = "usage: zintaro-cli {split|join|verify|repair|cut|restorer} ... (see zintaro-cli --help)";
    struct Row {
        Words words;
        std::string message;
        std::string usage;
    };
    const std::vector<Row> rows = {
        {{}, "no command given", general},
        {{"merge", "a"}, "unknown command 'merge'", general},
        {{"--verbose"}, "unknown command '--verbose'", general},
        {{"split"}, "no SOURCE given", split},
        {{"split", "a", "b"}, "one SOURCE only", split},
        {{"split", "a", "--parts"}, "option --parts needs a value", split},
        {{"split", "a", "--parts", "1"}, "--parts takes a whole number from 2 to 200, not '1'", split},
        {{"split", "a", "--parts", "201"}, "--parts takes a whole number from 2 to 200, not '201'", split},
        {{"split", "a", "--parts", "-3"}, "--parts takes a whole number from 2 to 200, not '-3'", split},
        {{"split", "a", "--parts", "99999999999"}, "--parts takes a whole number from 2 to 200, not '99999999999'",
         split},
        {{"split", "a", "--size", "0"}, "--size takes a whole number above 0 with an optional K or M, not '0'", split},
        {{"split", "a", "--size", "00K"}, "--size takes a whole number above 0 with an optional K or M, not '00K'",
         split},
        {{"split", "a", "--size", "1G"}, "--size takes a whole number above 0 with an optional K or M, not '1G'", split},
        {{"split", "a", "--size", "M"}, "--size takes a whole number above 0 with an optional K or M, not 'M'", split},
        {{"split", "a", "--size", "1.5M"}, "--size takes a whole number above 0 with an optional K or M, not '1.5M'",
         split},
        {{"split", "a", "--size", "+5"}, "--size takes a whole number above 0 with an optional K or M, not '+5'", split},
        {{"split", "a", "--parts", "3", "--size", "5"}, "--parts and --size exclude each other", split},
        {{"split", "a", "--label"}, "option --label needs a value", split},
        {{"split", "a", "--restorer=yes"}, "option --restorer takes no value", split},
        {{"split", "a", "--help=me"}, "option --help takes no value", split},
        {{"split", "a", "-x"}, "unknown option -x", split},
        {{"join"}, "no OUTPUT and no INPUT given", join},
        {{"join", "out"}, "no INPUT given", join},
        {{"join", "out", "a", "--parts", "2"}, "unknown option --parts", join},
        {{"cut", "src", "1", "2"}, "cut takes four arguments, not 3", cut},
        {{"cut", "src", "1", "2", "out", "more"}, "cut takes four arguments, not 5", cut},
        {{"cut", "src", "0", "2", "out"}, "byte numbers are whole numbers from 1, not '0'", cut},
        {{"cut", "src", "1", "x", "out"}, "byte numbers are whole numbers from 1, not 'x'", cut},
        {{"cut", "src", "1", "9223372036854775808", "out"},
         "byte numbers are whole numbers from 1, not '9223372036854775808'", cut},
        {{"cut", "src", "-1", "2", "out"}, "unknown option -1", cut},
        {{"restorer", "x", "y"}, "restorer takes one folder at most", "usage: zintaro-cli restorer [FOLDER]"},
        {{"split", "a", "--checksums=no"}, "option --checksums takes no value", split},
        {{"join", "--set"}, "option --set needs a value", join},
        {{"join", "--set", "a1", "out", "more"}, "join --set takes one OUTPUT at most", join},
        {{"join", "out", "a", "--force"}, "--force goes with --set; a plain join replaces OUTPUT anyway", join},
        {{"verify"}, "no LIST given", verify},
        {{"verify", "a", "b"}, "one LIST only", verify},
        {{"verify", "a", "--strict"}, "unknown option --strict", verify},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const Command command = ParseArguments(row.words);
        const auto* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, row.message);
        EXPECT_EQ(error->usage, row.usage);
    }
}

} // namespace
} // namespace zintaro::cli
