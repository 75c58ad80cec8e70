// Reading the command line of zintaro-cli.
#include "Arguments.h"

#include <limits>
#include <optional>
#include <string_view>

namespace zintaro::cli {
namespace {

constexpr const char* kGeneralUsage = "usage: zintaro-cli {split|join|cut|restorer} ... (see zintaro-cli --help)";
constexpr const char* kSplitUsage =
    "usage: zintaro-cli split SOURCE (--parts N | --size N[K|M]) [--label TEXT] [--delete-source] [--restorer]";
constexpr const char* kJoinUsage = "usage: zintaro-cli join OUTPUT INPUT...";
constexpr const char* kCutUsage = "usage: zintaro-cli cut SOURCE FIRST LAST OUTPUT";
constexpr const char* kRestorerUsage = "usage: zintaro-cli restorer";

bool AllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A decimal whole number of digits only, or nothing when it is not one or
// exceeds limit.
std::optional<std::int64_t> ReadNumber(std::string_view text, std::int64_t limit)
{
    if (!AllDigits(text))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        const int digit = c - '0';
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// One subcommand's words: options (with their values) and positional
// arguments, in the GNU manner: options anywhere, "--" ends them.
class Words {
public:
    Words(const std::vector<std::string>& arguments, std::size_t first, const char* usage)
        : arguments_(arguments), at_(first), usage_(usage)
    {
    }

    struct Option {
        std::string name;
        std::optional<std::string> attached; // the text after "=" in --name=value
    };

    // The next option, or nothing once the words run out; positional
    // arguments met on the way are collected.
    std::optional<Option> NextOption()
    {
        while (at_ < arguments_.size()) {
            const std::string& word = arguments_[at_++];
            if (optionsEnded_ || word == "-" || word.empty() || word[0] != '-') {
                positionals_.push_back(word);
                continue;
            }
            if (word == "--") {
                optionsEnded_ = true;
                continue;
            }
            const auto equals = word.find('=');
            if (equals == std::string::npos)
                return Option{word, std::nullopt};
            return Option{word.substr(0, equals), word.substr(equals + 1)};
        }
        return std::nullopt;
    }

    // The value of an option that takes one: attached, or the next word.
    std::optional<std::string> ValueOf(const Option& option)
    {
        if (option.attached)
            return option.attached;
        if (at_ == arguments_.size())
            return std::nullopt;
        return arguments_[at_++];
    }

    const std::vector<std::string>& Positionals() const { return positionals_; }

    UsageError Error(const std::string& message) const { return {message, usage_}; }

private:
    const std::vector<std::string>& arguments_;
    std::size_t at_;
    const char* usage_;
    bool optionsEnded_ = false;
    std::vector<std::string> positionals_;
};

bool IsHelp(const Words::Option& option)
{
    return !option.attached && (option.name == "--help" || option.name == "-h");
}

UsageError UnknownOption(const Words& words, const Words::Option& option)
{
    if (option.attached)
        return words.Error("option " + option.name + " takes no value");
    return words.Error("unknown option " + option.name);
}

// --size N[K|M] into the split page's size field and unit box. False when
// the text is not one; zero as well: the engine would then split by the part
// count, which a command line that names --size does not mean.
bool ReadPartSize(std::string digits, SplitCommand& command)
{
    command.unitText = "байт";
    if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k'))
        command.unitText = "Кб";
    if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm'))
        command.unitText = "Мб";
    if (command.unitText != "байт")
        digits.pop_back();
    if (!AllDigits(digits) || digits.find_first_not_of('0') == std::string::npos)
        return false;
    command.partSizeText = digits;
    command.bySize = true;
    return true;
}

Command ParseSplit(const std::vector<std::string>& arguments)
{
    Words words(arguments, 1, kSplitUsage);
    SplitCommand command;
    bool partsGiven = false;
    while (const auto option = words.NextOption()) {
        if (IsHelp(*option))
            return HelpCommand{};
        if (option->name == "--parts" || option->name == "--size" || option->name == "--label") {
            const auto value = words.ValueOf(*option);
            if (!value)
                return words.Error("option " + option->name + " needs a value");
            if (option->name == "--label") {
                command.labelText = *value;
                continue;
            }
            if (option->name == "--parts") {
                const auto count = ReadNumber(*value, std::numeric_limits<std::int32_t>::max());
                if (!count || *count < 2 || *count > 200)
                    return words.Error("--parts takes a whole number from 2 to 200, not '" + *value + "'");
                command.partCount = static_cast<std::int32_t>(*count);
                partsGiven = true;
                continue;
            }
            if (!ReadPartSize(*value, command))
                return words.Error("--size takes a whole number above 0 with an optional K or M, not '" + *value
                                   + "'");
            continue;
        }
        if (option->attached)
            return UnknownOption(words, *option);
        if (option->name == "--delete-source")
            command.deleteSource = true;
        else if (option->name == "--restorer")
            command.writeRestorer = true;
        else
            return UnknownOption(words, *option);
    }
    if (partsGiven && command.bySize)
        return words.Error("--parts and --size exclude each other");
    if (words.Positionals().size() != 1)
        return words.Error(words.Positionals().empty() ? "no SOURCE given" : "one SOURCE only");
    command.source = words.Positionals()[0];
    return command;
}

// Reads the words of a subcommand that takes no option but --help. Returns
// the help or the usage error that ends the reading, if any.
std::optional<Command> ReadPositionalsOnly(Words& words)
{
    if (const auto option = words.NextOption()) {
        if (IsHelp(*option))
            return HelpCommand{};
        return UnknownOption(words, *option);
    }
    return std::nullopt;
}

Command ParseJoin(const std::vector<std::string>& arguments)
{
    Words words(arguments, 1, kJoinUsage);
    if (auto ended = ReadPositionalsOnly(words))
        return *ended;
    const auto& positionals = words.Positionals();
    if (positionals.size() < 2)
        return words.Error(positionals.empty() ? "no OUTPUT and no INPUT given" : "no INPUT given");
    return JoinCommand{positionals[0], {positionals.begin() + 1, positionals.end()}};
}

Command ParseCut(const std::vector<std::string>& arguments)
{
    Words words(arguments, 1, kCutUsage);
    if (auto ended = ReadPositionalsOnly(words))
        return *ended;
    const auto& positionals = words.Positionals();
    if (positionals.size() != 4)
        return words.Error("cut takes four arguments, not " + std::to_string(positionals.size()));
    CutCommand command;
    command.source = positionals[0];
    command.output = positionals[3];
    for (const auto& [text, number] : {std::pair{&positionals[1], &command.firstByte},
                                       std::pair{&positionals[2], &command.lastByte}}) {
        const auto value = ReadNumber(*text, std::numeric_limits<std::int64_t>::max());
        if (!value || *value < 1)
            return words.Error("byte numbers are whole numbers from 1, not '" + *text + "'");
        *number = *value;
    }
    return command;
}

Command ParseRestorer(const std::vector<std::string>& arguments)
{
    Words words(arguments, 1, kRestorerUsage);
    if (auto ended = ReadPositionalsOnly(words))
        return *ended;
    if (!words.Positionals().empty())
        return words.Error("restorer takes no arguments");
    return RestorerCommand{};
}

} // namespace

Command ParseArguments(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return UsageError{"no command given", kGeneralUsage};
    const std::string& first = arguments[0];
    if (first == "--help" || first == "-h")
        return HelpCommand{};
    if (first == "--version")
        return VersionCommand{};
    if (first == "split")
        return ParseSplit(arguments);
    if (first == "join")
        return ParseJoin(arguments);
    if (first == "cut")
        return ParseCut(arguments);
    if (first == "restorer")
        return ParseRestorer(arguments);
    return UsageError{"unknown command '" + first + "'", kGeneralUsage};
}

std::string HelpText()
{
    return std::string(kSplitUsage) + "\n"
        + R"(       zintaro-cli join OUTPUT INPUT...
       zintaro-cli cut SOURCE FIRST LAST OUTPUT
       zintaro-cli restorer
       zintaro-cli --help | --version

Splits, joins and cuts whole files byte for byte, as the Zintaro window does.

  split     Splits SOURCE into numbered parts beside it. Part k is named by
            putting the label text and k in front of the last four characters
            of the file name: film.avi gives film1.avi, film2.avi, ...
              --parts N        N parts, 2 to 200 (default 2); the last one
                               takes what is left
              --size N[K|M]    parts of N bytes, N KiB or N MiB; the last one
                               takes what is left
              --label TEXT     TEXT in front of each part number (film#1.avi)
              --delete-source  deletes SOURCE after a successful split
              --restorer       then writes Roveri.exe into the working folder
  join      Writes the INPUT files, end to end in the order given, to OUTPUT.
  cut       Writes bytes FIRST to LAST of SOURCE (counted from 1, both
            included) to OUTPUT.
  restorer  Writes the restorer Roveri.exe into the working folder; it joins
            parts on a terminal and needs nothing else.

Existing output files are replaced without asking. Relative paths count from
the working folder. On a terminal, work that takes longer than half a second
shows a progress line; Ctrl+C stops it and keeps what was written so far.

Exit status: 0 done, 1 refused or failed (the message says why), 2 wrong
arguments, 130 stopped by Ctrl+C.
)";
}

} // namespace zintaro::cli
