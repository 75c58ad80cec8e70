// The table of zintaro-cli's commands, and the reading of a command line
// by it: the command's name picks the row, whose reader takes the rest.
#include "Commands.h"

#include <array>

namespace zintaro::cli {
namespace {

// Turns the words after the program name into one Command value and builds the help texts; nothing
// is run or printed here. ParseArguments settles an empty line, --help and --version itself, then
// looks the first word up in kCommands and gives a Reader to the matching row's read function.
// Wrong input comes back as a UsageError value, with this general usage line when no row was
// matched. The same table feeds both help levels and the spelling hints, so a row added to it
// reaches all of them.
constexpr const char* kGeneralUsage =
    "usage: zintaro-cli {split|join|verify|repair|cut|restorer} ... (see zintaro-cli --help)";

// The options every working command takes, as its help shows them.
constexpr const char* kDisplayHelp = R"(      --progress       a progress line even off a terminal
      --no-progress    no progress line, not even on a terminal
  -v, --verbose        names each output as it is completed
)";

// In the order the program's --help shows them.
constexpr std::array<const CommandRow*, 6> kCommands = {&kSplitRow, &kJoinRow,  &kVerifyRow,
                                                     &kRepairRow, &kCutRow, &kRestorerRow};

// A subcommand's own --help: its usage, what it does, its options, an example.
std::string SubcommandHelp(const CommandRow& subcommand)
{
    // The pieces are joined with no separator after help, so a row's help has to end with a line
    // break for the option lines to start on their own.
    std::string text = std::string(subcommand.usage) + "\n\n" + subcommand.help;
    if (subcommand.takesDisplay)
        text += kDisplayHelp;
    text += "  -h, --help           prints this help\n";
    // note may be null, and appending a null pointer to a string is undefined. help and examples
    // are used without such a test, so each row must set them.
    if (subcommand.note)
        text += std::string("\n") + subcommand.note;
    return text + "\nExample:\n" + subcommand.examples;
}

// Copies the names into strings because Hint compares against a vector of std::string.
std::vector<std::string> SubcommandNames()
{
    std::vector<std::string> names;
    for (const CommandRow* subcommand : kCommands)
        names.emplace_back(subcommand->name);
    return names;
}

} // namespace

Command ParseArguments(const std::vector<std::string>& arguments)
{
    // Must come first: arguments[0] does not exist in an empty vector.
    if (arguments.empty())
        return UsageError{"no command given", kGeneralUsage};
    const std::string& first = arguments[0];
    // Only the first word is tested here; a --help after a command's name is found by
    // Reader::ReadWords.
    if (first == "--help" || first == "-h")
        return HelpCommand{HelpText()};
    if (first == "--version")
        return VersionCommand{};
    for (const CommandRow* subcommand : kCommands) {
        // The whole word has to match; a shortened name such as "ver" falls through to the hint
        // below.
        if (first != subcommand->name)
            continue;
        // The reader gets the full vector, command name included, and skips index 0 itself.
        Reader reader(arguments, subcommand->usage, subcommand->takesDisplay);
        Command command = subcommand->read(reader);
        // From a row's reader, HelpCommand is only a signal: its text is dropped and built here,
        // where the row is at hand.
        if (std::holds_alternative<HelpCommand>(command))
            return HelpCommand{SubcommandHelp(*subcommand)};
        return command;
    }
    // rfind at position 0 tests the start of the word only. "--hlep" is one swap from "--help", so
    // the hint names that.
    if (first.rfind('-', 0) == 0)
        return UsageError{"unknown option '" + first + "'" + Hint(first, {"--help", "--version"}), kGeneralUsage};
    return UsageError{"unknown command '" + first + "'" + Hint(first, SubcommandNames()), kGeneralUsage};
}

std::string HelpText()
{
    std::string text;
    for (const CommandRow* subcommand : kCommands) {
        // Every line of every usage under the first "usage: ".
        std::string usage = subcommand->usage;
        // Both markers are seven characters long, as is the blank that replaces them, so the
        // columns stay aligned and the search can go on at the next position.
        for (const std::string_view start : {"usage: ", "   or: "})
            for (std::size_t at = 0; (at = usage.find(start, at)) != std::string::npos; at += start.size())
                usage.replace(at, start.size(), "       ");
        text += usage + "\n";
    }
    // The loop blanked the first marker too; this puts it back, which relies on the first row's
    // usage starting with one.
    text.replace(0, 7, "usage: ");
    return text + R"(       zintaro-cli --help | --version
       zintaro-cli COMMAND --help

Splits, joins and cuts whole files byte for byte, as the Zintaro window does.

  split     Splits SOURCE, or standard input, into numbered parts.
  join      Writes the INPUT files end to end to OUTPUT, or joins a split's
            parts found from part 1 (--set).
  verify    Checks the files that .sha256 lists name, as sha256sum checks a list.
  repair    Rebuilds a split's lost or damaged parts from its recovery parts.
  cut       Writes bytes FIRST to LAST of SOURCE to OUTPUT.
  restorer  Writes the restorers into a folder: Roveri.exe for Windows,
            roveri for Linux.

Each command's --help names its options. A name - is standard input (split
SOURCE, verify LIST) or standard output (join and cut OUTPUT); -- ends the
options, so that names starting with - can be given. Long options are taken
whole, never by a prefix. Sizes take the suffixes K, M, G, T, P, E (and
KiB ... EiB) as powers of 1024 and kB, MB ... EB as powers of 1000.

Existing output files are replaced without asking, except by join --set.
Relative names count from the working folder and are shown as typed. On a
terminal, work that takes longer than half a second shows a progress line:
the step, the bytes of the file done, the rate and the time left. Ctrl+C
stops the work and keeps only what is complete: a file not yet written in
full is removed, and the source is never deleted. A split writes several
parts side by side, so one stopped early may keep no part at all.

Exit status: 0 done, 1 refused or failed (the message says why; for verify:
a file failed or could not be read), 2 wrong arguments, 130 stopped by
Ctrl+C (143 SIGTERM, 129 SIGHUP).
)";
}

} // namespace zintaro::cli
