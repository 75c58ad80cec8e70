// Reading the command line: what each subcommand takes, and every way a
// command line can be wrong.
#include "Arguments.h"

#include <gtest/gtest.h>

namespace zintaro::cli {
namespace {

using Words = std::vector<std::string>;

// The rows put the source before, between and after the options and spell values both as a second
// word and after "=". What a row does not set must come back at its default: two parts, a size of
// 0, no label and no flags.
TEST(ArgumentsTest, SplitTakesItsOptionsAnywhereAroundTheSource)
{
    struct Row {
        Words words;
        bool bySize;
        std::int64_t partBytes;
        // In the --size rows this stays at the default of 2, so bySize is what tells a split by
        // size from a split by count.
        std::int32_t partCount;
    };
    // 3000000000 is above 2^31 - 1 = 2147483647, so that row passes only if the size is held in 64
    // bits all the way. 128M counts in steps of 1024: 128 << 20 is 134217728.
    const std::vector<Row> rows = {
        {{"split", "a.bin"}, false, 0, 2},
        {{"split", "a.bin", "--parts", "8"}, false, 0, 8},
        {{"split", "--parts=200", "a.bin"}, false, 0, 200},
        {{"split", "a.bin", "--size", "4096"}, true, 4096, 2},
        {{"split", "a.bin", "--size=128M"}, true, 128 << 20, 2},
        {{"split", "a.bin", "--size", "3000000000"}, true, 3'000'000'000, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words.back());
        const Command command = ParseArguments(row.words);
        // get_if gives null when the parse ended in another alternative, such as UsageError. The
        // pointer points into command, which must stay alive while it is used.
        const auto* split = std::get_if<SplitCommand>(&command);
        // An ASSERT, because the lines below read through the pointer and a null one would crash
        // the whole test program.
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(split->source, "a.bin");
        EXPECT_EQ(split->bySize, row.bySize);
        EXPECT_EQ(split->partBytes, row.partBytes);
        EXPECT_EQ(split->partCount, row.partCount);
        EXPECT_EQ(split->labelText, "");
        EXPECT_FALSE(split->deleteSource);
        EXPECT_FALSE(split->writeRestorer);
    }
}

// After "--" the next word is the source even though it starts with two dashes and holds a space.
// The label is not ASCII and must come through unchanged.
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

    // An empty text after "=" is a value that was given, so this parses. A bare --label at the end
    // of the line is the usage error "needs a value" in the table of errors below.
    const Command empty = ParseArguments({"split", "a", "--label="});
    ASSERT_TRUE(std::holds_alternative<SplitCommand>(empty));
    EXPECT_EQ(std::get<SplitCommand>(empty).labelText, "");
}

// Words keep the order and the number of times they were typed: the inputs of a join are a
// sequence, not a set, so the repeated b must stay.
TEST(ArgumentsTest, JoinCutAndRestorerTakeTheirWordsInOrder)
{
    // The first plain word, "-", becomes the output and b, a, b the inputs. "--" itself is
    // dropped, and the -c behind it is an input instead of an unknown option.
    const Command join = ParseArguments({"join", "-", "b", "a", "b", "--", "-c"});
    ASSERT_TRUE(std::holds_alternative<JoinCommand>(join));
    EXPECT_EQ(std::get<JoinCommand>(join).output, "-");
    EXPECT_EQ(std::get<JoinCommand>(join).inputs, (Words{"b", "a", "b", "-c"}));

    // 9223372036854775807 is 2^63 - 1, the largest byte number accepted. One more is refused in
    // the table of errors below.
    const Command cut = ParseArguments({"cut", "src", "1", "9223372036854775807", "out"});
    ASSERT_TRUE(std::holds_alternative<CutCommand>(cut));
    EXPECT_EQ(std::get<CutCommand>(cut).source, "src");
    EXPECT_EQ(std::get<CutCommand>(cut).firstByte, 1);
    EXPECT_EQ(std::get<CutCommand>(cut).lastByte, INT64_MAX);
    EXPECT_EQ(std::get<CutCommand>(cut).output, "out");

    // A backward range is the engine's to refuse, with the window's message.
    const Command backward = ParseArguments({"cut", "src", "20", "10", "out"});
    ASSERT_TRUE(std::holds_alternative<CutCommand>(backward));

    // With no folder word the folder is the empty text. Each pair deduces to Words and const
    // char*, which gives the three entries one type, as a braced list in a range-for needs.
    for (const auto& [words, folder] : {std::pair{Words{"restorer"}, ""}, std::pair{Words{"restorer", "parts"}, "parts"},
                                        std::pair{Words{"restorer", "--", "-odd"}, "-odd"}}) {
        const Command restorer = ParseArguments(words);
        ASSERT_TRUE(std::holds_alternative<RestorerCommand>(restorer));
        EXPECT_EQ(std::get<RestorerCommand>(restorer).folder, folder);
    }
}

TEST(ArgumentsTest, ChecksumsJoinSetAndVerify)
{
    // The flag stands in front of the source and --parts behind it, so neither may depend on the
    // source having been seen already.
    const Command split = ParseArguments({"split", "--checksums", "a.bin", "--parts", "3"});
    ASSERT_TRUE(std::holds_alternative<SplitCommand>(split));
    EXPECT_TRUE(std::get<SplitCommand>(split).writeChecksums);
    // std::get throws std::bad_variant_access if the parse gives another type, so a refused
    // command line fails the test here as well.
    EXPECT_FALSE(std::get<SplitCommand>(ParseArguments({"split", "a.bin"})).writeChecksums);

    // Here output is empty when no OUTPUT word was given, and first is the name that belongs to
    // --set, not the first word of the command line.
    struct SetRow {
        Words words;
        std::string first, output;
        bool force;
    };
    // --set takes a name with one leading dash as it stands, as in -1.avi. In the row with two
    // --force words, the first sets the flag and the second, behind "--", is the name of the part.
    // In the last row --help behind "--" is a name too, while "join --set --help" asks for help in
    // HelpAndVersion.
    for (const SetRow& row : {SetRow{{"join", "--set", "film1.avi"}, "film1.avi", "", false},
                              SetRow{{"join", "--set=film1.avi", "out.avi", "--force"}, "film1.avi", "out.avi", true},
                              SetRow{{"join", "out.avi", "--set", "-1.avi"}, "-1.avi", "out.avi", false},
                              // "--" after --set ends the options; --set takes the name after it.
                              SetRow{{"join", "--set", "--", "-x1.bin", "OUT"}, "-x1.bin", "OUT", false},
                              SetRow{{"join", "--force", "--set", "--", "--force", "-"}, "--force", "-", true},
                              SetRow{{"join", "--set", "a1", "--", "-"}, "a1", "-", false},
                              SetRow{{"join", "--set", "--", "--help"}, "--help", "", false}}) {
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
    EXPECT_EQ(std::get<VerifyCommand>(verify).lists, Words{"film.avi.sha256"});
    EXPECT_TRUE(std::get<VerifyCommand>(verify).ignoreMissing);
    EXPECT_FALSE(std::get<VerifyCommand>(ParseArguments({"verify", "l"})).ignoreMissing);

    // 254 is the upper bound and 0 is what a split without the option holds. Typing 0 is refused,
    // as is 255, so a count of 0 means that the option was absent.
    for (const auto& [words, count] : {std::pair{Words{"split", "a", "--recovery", "2"}, 2u},
                                       std::pair{Words{"split", "a", "--recovery=254"}, 254u},
                                       std::pair{Words{"split", "a"}, 0u}}) {
        const Command split = ParseArguments(words);
        ASSERT_TRUE(std::holds_alternative<SplitCommand>(split)) << words.back();
        EXPECT_EQ(std::get<SplitCommand>(split).recoveryParts, count);
    }
    // The progress option is taken in front of the list and must not be counted as the list
    // itself.
    const Command repair = ParseArguments({"repair", "--no-progress", "film.avi.sha256"});
    ASSERT_TRUE(std::holds_alternative<RepairCommand>(repair));
    EXPECT_EQ(std::get<RepairCommand>(repair).list, "film.avi.sha256");
    EXPECT_EQ(std::get<RepairCommand>(repair).progress, ProgressMode::Off);
}

// A request for help wins over faults elsewhere on the line: an option unknown to join, a cut
// without its arguments, and a -h or --help standing where --label or --set expects its value.
// After "--" it no longer counts, and --help=me is an error.
TEST(ArgumentsTest, HelpAndVersion)
{
    for (const Words& words : {Words{"--help"}, Words{"-h"}, Words{"split", "a", "--help"}, Words{"cut", "-h"},
                               Words{"join", "--help"}, Words{"restorer", "--help"}, Words{"verify", "-h"},
                               Words{"repair", "--help"}, Words{"join", "--set", "--help"},
                               Words{"split", "a", "--label", "-h"}, Words{"join", "--bogus", "--help"}})
        EXPECT_TRUE(std::holds_alternative<HelpCommand>(ParseArguments(words))) << words.back();
    EXPECT_TRUE(std::holds_alternative<VersionCommand>(ParseArguments({"--version"})));
    EXPECT_NE(HelpText().find("zintaro-cli split SOURCE"), std::string::npos);
}

// Every size text, accepted with its byte count or refused (nothing).
TEST(ArgumentsTest, SizesAsPeopleWriteThem)
{
    // Each unit is 1024 times the one before, which makes Ei 2^60. Seven of them still fit in 63
    // bits, while 8E is exactly 2^63, one more than INT64_MAX, and is refused.
    constexpr std::int64_t Ki = 1024, Mi = Ki * Ki, Gi = Mi * Ki, Ti = Gi * Ki, Pi = Ti * Ki, Ei = Pi * Ki;
    struct Row {
        const char* text;
        // No value stands for a text that must be refused.
        std::optional<std::int64_t> bytes;
    };
    // A bare letter and the iB form count in 1024s, the B form in 1000s: 1K and 1KiB are 1024, 1kB
    // is 1000. Only K may be lower case, and not in kiB. Leading zeros do not mean octal: 007 is
    // 7. A size of zero is refused with or without a suffix, as in 00K. 9EB lies below 2^63, about
    // 9.22 * 10^18, and 10EB above it. The twenty nines are too large before K multiplies them.
    const std::vector<Row> rows = {
        {"1", 1}, {"4096", 4096}, {"007", 7}, {"3000000000", 3'000'000'000},
        {"9223372036854775807", INT64_MAX},
        {"1K", Ki}, {"1k", Ki}, {"3M", 3 * Mi}, {"3G", 3 * Gi}, {"2T", 2 * Ti}, {"5P", 5 * Pi}, {"7E", 7 * Ei},
        {"1KiB", Ki}, {"700MiB", 700 * Mi}, {"1GiB", Gi}, {"1TiB", Ti}, {"1PiB", Pi}, {"1EiB", Ei},
        {"1kB", 1000}, {"1KB", 1000}, {"1MB", 1'000'000}, {"4GB", 4'000'000'000}, {"1TB", 1'000'000'000'000},
        {"1PB", 1'000'000'000'000'000}, {"9EB", 9'000'000'000'000'000'000},
        // refused
        {"", std::nullopt}, {"0", std::nullopt}, {"00K", std::nullopt}, {"-1", std::nullopt}, {"+5", std::nullopt},
        {"1.5M", std::nullopt}, {"M", std::nullopt}, {"KiB", std::nullopt}, {"1b", std::nullopt},
        {"1m", std::nullopt}, {"1g", std::nullopt}, {"1kiB", std::nullopt}, {"1Kib", std::nullopt},
        {"1 K", std::nullopt}, {" 1", std::nullopt}, {"1K ", std::nullopt}, {"1KK", std::nullopt},
        {"1Z", std::nullopt}, {"8E", std::nullopt}, {"10EB", std::nullopt}, {"9223372036854775808", std::nullopt},
        {"99999999999999999999K", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // This compares optionals, so a text wrongly accepted fails just as one read with the
        // wrong count does.
        EXPECT_EQ(ParseSize(row.text), row.bytes);
    }
}

// A lone "-" is a plain word and not an option. It stands for standard input as the source of
// split and as a list of verify, and for standard output as the output of cut and join.
TEST(ArgumentsTest, StandardStreamsAndTheirLimits)
{
    // Standard input has no name to call the parts after, so --prefix supplies one, with "x" when
    // it is absent. For a source file the option is refused.
    const Command split = ParseArguments({"split", "-", "--size", "1M", "--prefix", "in.tar"});
    ASSERT_TRUE(std::holds_alternative<SplitCommand>(split));
    EXPECT_EQ(std::get<SplitCommand>(split).source, "-");
    EXPECT_EQ(std::get<SplitCommand>(split).prefix, "in.tar");
    EXPECT_EQ(std::get<SplitCommand>(ParseArguments({"split", "-", "--size", "1"})).prefix, "x");

    const Command cut = ParseArguments({"cut", "src", "1", "2", "-"});
    ASSERT_TRUE(std::holds_alternative<CutCommand>(cut));
    EXPECT_EQ(std::get<CutCommand>(cut).output, "-");

    // The "-" keeps its place between the two other lists, and -w is the short form of --warn.
    // status must stay false, since --quiet is an option of its own.
    const Command verify = ParseArguments({"verify", "--quiet", "--strict", "-w", "a.sha256", "-", "b.sha256"});
    ASSERT_TRUE(std::holds_alternative<VerifyCommand>(verify));
    // A reference into verify, not a copy, so it is valid only as long as verify is.
    const auto& v = std::get<VerifyCommand>(verify);
    EXPECT_EQ(v.lists, (Words{"a.sha256", "-", "b.sha256"}));
    EXPECT_TRUE(v.strict);
    EXPECT_TRUE(v.warn);
    EXPECT_FALSE(v.status);

    const Command shown = ParseArguments({"join", "--no-progress", "-v", "out", "a"});
    ASSERT_TRUE(std::holds_alternative<JoinCommand>(shown));
    EXPECT_EQ(std::get<JoinCommand>(shown).progress, ProgressMode::Off);
    EXPECT_TRUE(std::get<JoinCommand>(shown).verbose);
    // --progress gives On and --no-progress gives Off. The cut parsed above had neither and holds
    // Auto.
    EXPECT_EQ(std::get<CutCommand>(ParseArguments({"cut", "--progress", "s", "1", "2", "o"})).progress,
              ProgressMode::On);
    EXPECT_EQ(std::get<CutCommand>(cut).progress, ProgressMode::Auto);
}

// Message and usage are both compared whole, so a changed wording in either must be changed here
// too. A fault before a known command is found comes with the general usage line, a later one with
// the usage of its command.
TEST(ArgumentsTest, EachUsageErrorNamesTheFaultAndTheUsageLine)
{
    const std::string split =
        "usage: zintaro-cli split SOURCE (--parts N | --size SIZE) [--label TEXT] [--delete-source] [--restorer] "
        "[--checksums] [--recovery M]\n"
        "   or: zintaro-cli split - --size SIZE [--prefix NAME] [--label TEXT] [--restorer]";
    // This starts with the quote that closes the refused text. A row writes "invalid size '0" +
    // badSize and gets "invalid size '0': --size takes ...". For --size= nothing stands between
    // the two quotes.
    const std::string badSize = "': --size takes a whole number of bytes above 0, below 2^63, with an optional "
                                "suffix such as K, MiB or GB";
    const std::string join = "usage: zintaro-cli join OUTPUT INPUT...\n"
                             "   or: zintaro-cli join --set FIRST [OUTPUT] [--force]";
    const std::string cut = "usage: zintaro-cli cut SOURCE FIRST LAST OUTPUT";
    const std::string verify =
        "usage: zintaro-cli verify [--ignore-missing] [--quiet | --status] [--strict] [--warn] LIST...";
    const std::string repair = "usage: zintaro-cli repair LIST";
    const std::string general = "usage: zintaro-cli {split|join|verify|repair|cut|restorer} ... (see zintaro-cli --help)";
    struct Row {
        Words words;
        std::string message;
        std::string usage;
    };
    // Swapped or dropped letters bring a suggestion (jion, splt, --stirct), and so does a
    // beginning (ver, --del); merge and -x are like nothing known and bring none. An option that
    // needs a value takes the next word even if it starts with a dash, so --parts -3 is a bad
    // number. For cut no option is waiting, and -1 is an unknown option. 99999999999 does not fit
    // in 32 bits and must be refused, not wrapped into the range.
    const std::vector<Row> rows = {
        {{}, "no command given", general},
        {{"merge", "a"}, "unknown command 'merge'", general},
        {{"splt", "a"}, "unknown command 'splt'; did you mean 'split'?", general},
        {{"jion"}, "unknown command 'jion'; did you mean 'join'?", general},
        {{"ver"}, "unknown command 'ver'; did you mean 'verify'?", general},
        {{"--verbose"}, "unknown option '--verbose'", general},
        {{"--versoin"}, "unknown option '--versoin'; did you mean '--version'?", general},
        {{"split"}, "no SOURCE given", split},
        {{"split", "a", "b"}, "one SOURCE only", split},
        {{"split", "a", "--parts"}, "option --parts needs a value", split},
        {{"split", "a", "--parts", "1"}, "--parts takes a whole number from 2 to 200, not '1'", split},
        {{"split", "a", "--parts", "201"}, "--parts takes a whole number from 2 to 200, not '201'", split},
        {{"split", "a", "--parts", "-3"}, "--parts takes a whole number from 2 to 200, not '-3'", split},
        {{"split", "a", "--parts", "99999999999"}, "--parts takes a whole number from 2 to 200, not '99999999999'",
         split},
        {{"split", "a", "--size", "0"}, "invalid size '0" + badSize, split},
        {{"split", "a", "--size", "1.5M"}, "invalid size '1.5M" + badSize, split},
        {{"split", "a", "--size", "8E"}, "invalid size '8E" + badSize, split},
        {{"split", "a", "--size="}, "invalid size '" + badSize, split},
        {{"split", "a", "--size", "1b"}, "invalid size '1b" + badSize, split},
        {{"split", "-", "--parts", "3"}, "split - reads standard input, whose size is unknown: give --size, not --parts",
         split},
        {{"split", "-"}, "split - reads standard input, whose size is unknown: give --size, not --parts", split},
        {{"split", "-", "--size", "1", "--delete-source"}, "--delete-source needs a SOURCE file, not standard input",
         split},
        {{"split", "a", "--prefix", "p"}, "--prefix goes with split -; the parts of a file are named after it", split},
        {{"split", "a", "--sise", "3"}, "unknown option '--sise'; did you mean '--size'?", split},
        {{"split", "a", "--part", "3"}, "unknown option '--part'; did you mean '--parts'?", split},
        {{"split", "a", "--progress", "--no-progress"}, "--progress and --no-progress exclude each other", split},
        {{"split", "a", "--parts", "3", "--size", "5"}, "--parts and --size exclude each other", split},
        {{"split", "a", "--label"}, "option --label needs a value", split},
        {{"split", "a", "--restorer=yes"}, "option --restorer takes no value", split},
        {{"split", "a", "--help=me"}, "option --help takes no value", split},
        {{"split", "a", "-x"}, "unknown option '-x'", split},
        {{"split", "a", "--del"}, "unknown option '--del'; did you mean '--delete-source'?", split},
        {{"join"}, "no OUTPUT and no INPUT given", join},
        {{"join", "out"}, "no INPUT given", join},
        {{"join", "out", "a", "--parts", "2"}, "unknown option '--parts'", join},
        {{"join", "out", "-"}, "an INPUT of join is a file: '-' names standard output only as OUTPUT", join},
        {{"cut", "src", "1", "2"}, "cut takes four arguments, not 3", cut},
        {{"cut", "src", "1", "2", "out", "more"}, "cut takes four arguments, not 5", cut},
        {{"cut", "src", "0", "2", "out"}, "byte numbers are whole numbers from 1, not '0'", cut},
        {{"cut", "src", "1", "x", "out"}, "byte numbers are whole numbers from 1, not 'x'", cut},
        {{"cut", "src", "1", "9223372036854775808", "out"},
         "byte numbers are whole numbers from 1, not '9223372036854775808'", cut},
        {{"cut", "src", "-1", "2", "out"}, "unknown option '-1'", cut},
        {{"cut", "-", "1", "2", "out"}, "the SOURCE of cut is a file: '-' names standard output only as OUTPUT", cut},
        {{"restorer", "x", "y"}, "restorer takes one folder at most", "usage: zintaro-cli restorer [FOLDER]"},
        {{"split", "a", "--checksums=no"}, "option --checksums takes no value", split},
        {{"join", "--set"}, "option --set needs a value", join},
        {{"join", "--set", "a1", "out", "more"}, "join --set takes one OUTPUT at most", join},
        {{"join", "out", "a", "--force"}, "--force goes with --set; a plain join replaces OUTPUT anyway", join},
        {{"verify"}, "no LIST given", verify},
        {{"verify", "a", "--stirct"}, "unknown option '--stirct'; did you mean '--strict'?", verify},
        {{"split", "a", "--recovery", "0"}, "--recovery takes a whole number from 1 to 254, not '0'", split},
        {{"split", "a", "--recovery", "255"}, "--recovery takes a whole number from 1 to 254, not '255'", split},
        {{"split", "a", "--recovery", "two"}, "--recovery takes a whole number from 1 to 254, not 'two'", split},
        {{"split", "a", "--recovery"}, "option --recovery needs a value", split},
        {{"split", "-", "--size", "1", "--recovery", "2"}, "--recovery needs a SOURCE file, not standard input", split},
        {{"repair"}, "no LIST given", repair},
        {{"repair", "a.sha256", "b.sha256"}, "one LIST only", repair},
        {{"repair", "-"}, "the LIST of repair is a file: the parts are rebuilt in its folder", repair},
        {{"repair", "a.sha256", "--force"}, "unknown option '--force'", repair},
        {{"join", "--set", "--"}, "option --set needs a value", join},
        // An empty name names no file.
        {{"repair", ""}, "'' is not a file name", repair},
        {{"split", ""}, "'' is not a file name", split},
        {{"join", "out", "a", ""}, "'' is not a file name", join},
        {{"join", "", "a"}, "'' is not a file name", join},
        {{"join", "--set", ""}, "'' is not a file name", join},
        {{"join", "--set="}, "'' is not a file name", join},
        {{"join", "--set", "a1", ""}, "'' is not a file name", join},
        {{"verify", "a.sha256", ""}, "'' is not a file name", verify},
        {{"cut", "", "1", "2", "out"}, "'' is not a file name", cut},
        {{"cut", "src", "1", "2", ""}, "'' is not a file name", cut},
        {{"restorer", ""}, "'' is not a file name", "usage: zintaro-cli restorer [FOLDER]"},
    };
    for (const Row& row : rows) {
        // The message marks the row in a failure because the first row has no words at all, and
        // back() on an empty vector is undefined.
        SCOPED_TRACE(row.message);
        const Command command = ParseArguments(row.words);
        // Null here means that a faulty command line was accepted, or taken as a request for help.
        const auto* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, row.message);
        EXPECT_EQ(error->usage, row.usage);
    }
}

} // namespace
} // namespace zintaro::cli
