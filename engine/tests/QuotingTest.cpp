/*
 * Checks the quoting of file names for messages in three ways that share one table of names and
 * expected texts. The first compares QuotedName() with the table, the second scans its results for
 * bytes a terminal would act on, and the third has ls print the same names, which ties the table
 * to the real tool. A row added to the table is used by all three, so it must be a name that can
 * be created as a file.
 */
#include "Quoting.h"

#include "ChildProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zintaro {
namespace {

using testing::ChildProgram;
using testing::ProgramOptions;

struct QuotingRow {
    std::string name;
    std::string quoted; // as coreutils 9.1 prints it (ls --quoting-style=shell-escape-always, rm)
};

// Bytes that cannot be shown go into $'...' pieces between plain quotes: a, escape, b becomes
// 'a'$'\033''b'. Some literals are split in two because a hex escape would take a following b as
// one more digit.
const QuotingRow kRows[] = {
    {"plain", "'plain'"},
    {"a b", "'a b'"},
    {"a\x1b" "b", "'a'$'\\033''b'"},
    {"\x1b]0;title\x07", "''$'\\033'']0;title'$'\\a'"},
    {"\x1b[2J", "''$'\\033''[2J'"},
    {"a\x1b", "'a'$'\\033'"},
    {"a\nb", "'a'$'\\n''b'"},
    {"a\tb\rc", "'a'$'\\t''b'$'\\r''c'"},
    {"a\x01\x02" "b", "'a'$'\\001\\002''b'"},
    {"x\x7fy", "'x'$'\\177''y'"},
    {"Файл", "'Файл'"},
    {"é", "'é'"},
    {"\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"},
    {"\xff\xfe", "''$'\\377\\376'"},
    {"\xd0", "''$'\\320'"},
    {"a\xc3(", "'a'$'\\303''('"},
    {"\xc0\xaf", "''$'\\300\\257'"},
    {"\xed\xa0\x80", "''$'\\355\\240\\200'"},
    {"\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},
    {"\xc2\x9b" "31m", "''$'\\302\\233''31m'"},
    {"\xe2\x80\xa8", "''$'\\342\\200\\250'"},
    {"\xef\xbf\xbf", "''$'\\357\\277\\277'"},
    {"it's", "\"it's\""},
    {"it's mine", "\"it's mine\""},
    {"~it's", "\"~it's\""},
    {"it's~", "'it'\\''s~'"},
    {"a'$(b)", "'a'\\''$(b)'"},
    {"'", "\"'\""},
    {"\x1b'", "''$'\\033'\\'''"},
    {"'\x1b", "''\\'''$'\\033'"},
    {"$HOME", "'$HOME'"},
    {"a*b?", "'a*b?'"},
    {"back\\slash", "'back\\slash'"},
    {"-x", "'-x'"},
};

TEST(QuotedName, QuotesAsCoreutilsDoes)
{
    for (const QuotingRow& row : kRows)
        EXPECT_EQ(QuotedName(row.name), row.quoted) << row.name;
    // Kept out of the table, since no file can have an empty name and the ls test creates one for
    // each row.
    EXPECT_EQ(QuotedName(""), "''");
}

TEST(QuotedName, LeavesNoTerminalControlInTheText)
{
    for (const QuotingRow& row : kRows) {
        const std::string quoted = QuotedName(row.name);
        for (std::size_t at = 0; at < quoted.size(); ++at) {
            // Where char is signed, bytes from 0x80 up would be negative and fail the comparison
            // with 0x20.
            const auto byte = static_cast<unsigned char>(quoted[at]);
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << row.quoted;
            // In UTF-8, 0xC2 followed by 0x80 to 0x9F is a C1 control, which some terminals obey
            // like an escape sequence.
            if (byte == 0xC2 && at + 1 < quoted.size()) {
                EXPECT_GT(static_cast<unsigned char>(quoted[at + 1]), 0x9F) << row.quoted; // no C1 control
            }
        }
    }
}

// The table's expectations are what the installed coreutils print for the
// same names: each name made as a file and listed by ls.
class QuotedNameAgainstLs : public testing::TempFolderTest {};

TEST_F(QuotedNameAgainstLs, PrintsWhatLsPrints)
{
    // Set before ls starts: in a locale without UTF-8 it would escape letters such as those of
    // Файл.
    ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
    for (const QuotingRow& row : kRows) {
        testing::WriteFile(Path(row.name), "");
        ProgramOptions options;
        // The -- keeps the name -x from being taken as an option.
        options.argv = {"/bin/ls", "--quoting-style=shell-escape-always", "-d", "--", row.name};
        options.onTerminal = false;
        ChildProgram ls(options);
        EXPECT_EQ(ls.Finish(), 0) << row.quoted;
        EXPECT_EQ(ls.Out(), row.quoted + "\n");
        EXPECT_EQ(QuotedName(row.name), row.quoted);
    }
    unsetenv("LC_ALL");
}

} // namespace
} // namespace zintaro
