// Reading the command line of zintaro-cli: CLI11 sorts each subcommand's
// words into options and positional arguments; the checks of the values and
// the messages, which scripts and the tests rely on, are our own.
#include "Arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

namespace zintaro::cli {
namespace {

constexpr const char* kGeneralUsage =
    "usage: zintaro-cli {split|join|verify|repair|cut|restorer} ... (see zintaro-cli --help)";
constexpr const char* kSplitUsage = "usage: zintaro-cli split SOURCE (--parts N | --size N[K|M]) [--label TEXT] "
                                    "[--delete-source] [--restorer] [--checksums] [--recovery M]";
constexpr const char* kJoinUsage = "usage: zintaro-cli join OUTPUT INPUT...\n"
                                   "   or: zintaro-cli join --set FIRST [OUTPUT] [--force]";
constexpr const char* kVerifyUsage = "usage: zintaro-cli verify LIST [--ignore-missing]";
constexpr const char* kRepairUsage = "usage: zintaro-cli repair LIST";
constexpr const char* kCutUsage = "usage: zintaro-cli cut SOURCE FIRST LAST OUTPUT";
constexpr const char* kRestorerUsage = "usage: zintaro-cli restorer [FOLDER]";

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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

// One subcommand's words, read by CLI11 in the GNU manner: options anywhere,
// "--" ends them, "--name=value" or "--name value"; an option given twice
// keeps its last value. Unknown options are collected, not thrown, so that
// the message can name them as it always has.
class Reader {
public:
    explicit Reader(const char* usage) : usage_(usage)
    {
        app_.set_help_flag();
        app_.allow_extras();
        app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        Flag("-h,--help", help_);
        app_.add_option("words", positionals_);
    }

    CLI::Option* Value(const std::string& name, std::string& into)
    {
        valueOptions_.push_back(name);
        return app_.add_option(name, into);
    }

    CLI::Option* Flag(const std::string& names, bool& into)
    {
        return app_.add_flag(names, into)->disable_flag_override();
    }

    // Reads the words after the subcommand's name. Returns the help or the
    // usage error that ends the reading, if any.
    std::optional<Command> Read(const std::vector<std::string>& arguments)
    {
        const std::vector<std::string> words = Prepared(arguments);
        try {
            app_.parse(std::vector<std::string>(words.rbegin(), words.rend()));
        } catch (const CLI::ArgumentMismatch& error) {
            // CLI11 puts the option's name first: "--parts: 1 required ..."
            // or "restorer was given a disallowed flag override".
            const std::string what = error.what();
            std::string name = what.substr(0, what.find_first_of(": "));
            if (name.rfind('-', 0) != 0)
                name.insert(0, name.size() == 1 ? "-" : "--");
            if (TakesValue(name))
                return Error("option " + name + " needs a value");
            return Error("option " + name + " takes no value");
        } catch (const CLI::ParseError& error) {
            return Error(error.what());
        }
        if (help_)
            return HelpCommand{};
        // What CLI11 could not place; it keeps the "--" that ends the options
        // there too.
        for (const std::string& word : app_.remaining()) {
            if (word == "--")
                continue;
            const auto equals = word.find('=');
            if (equals != std::string::npos)
                return Error("option " + word.substr(0, equals) + " takes no value");
            return Error("unknown option " + word);
        }
        // CLI11 lets "-1" through as a negative number; no option here is
        // one, and before "--" a word like that is an option we lack.
        const auto optionsEnd = std::find(words.begin(), words.end(), "--");
        for (const std::string& word : positionals_)
            if (word.size() > 1 && word[0] == '-' && std::find(words.begin(), optionsEnd, word) != optionsEnd)
                return Error("unknown option " + word);
        return std::nullopt;
    }

    const std::vector<std::string>& Positionals() const { return positionals_; }

    UsageError Error(const std::string& message) const { return {message, usage_}; }

private:
    bool TakesValue(const std::string& name) const
    {
        return std::find(valueOptions_.begin(), valueOptions_.end(), name) != valueOptions_.end();
    }

    // The words after the subcommand's name. CLI11 2.1 reads "--label=" as
    // "--label" without a value and takes the next word: an empty value
    // attached to an option that takes one becomes a word of its own.
    std::vector<std::string> Prepared(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> words;
        bool optionsEnded = false;
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            const std::string& word = arguments[i];
            optionsEnded = optionsEnded || word == "--";
            if (!optionsEnded && word.size() > 1 && word.back() == '='
                && TakesValue(word.substr(0, word.size() - 1))) {
                words.push_back(word.substr(0, word.size() - 1));
                words.emplace_back();
                continue;
            }
            words.push_back(word);
        }
        return words;
    }

    CLI::App app_;
    const char* usage_;
    bool help_ = false;
    std::vector<std::string> positionals_;
    std::vector<std::string> valueOptions_;
};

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
    Reader reader(kSplitUsage);
    SplitCommand command;
    std::string parts, size;
    const CLI::Option* partsOption = reader.Value("--parts", parts);
    const CLI::Option* sizeOption = reader.Value("--size", size);
    reader.Value("--label", command.labelText);
    reader.Flag("--delete-source", command.deleteSource);
    reader.Flag("--restorer", command.writeRestorer);
    reader.Flag("--checksums", command.writeChecksums);
    std::string recovery;
    const CLI::Option* recoveryOption = reader.Value("--recovery", recovery);
    if (auto ended = reader.Read(arguments))
        return *ended;
    if (recoveryOption->count() > 0) {
        const auto count = ReadNumber(recovery, 254);
        if (!count || *count < 1)
            return reader.Error("--recovery takes a whole number from 1 to 254, not '" + recovery + "'");
        command.recoveryParts = static_cast<std::uint32_t>(*count);
    }

    if (partsOption->count() > 0) {
        const auto count = ReadNumber(parts, std::numeric_limits<std::int32_t>::max());
        if (!count || *count < 2 || *count > 200)
            return reader.Error("--parts takes a whole number from 2 to 200, not '" + parts + "'");
        command.partCount = static_cast<std::int32_t>(*count);
    }
    if (sizeOption->count() > 0 && !ReadPartSize(size, command))
        return reader.Error("--size takes a whole number above 0 with an optional K or M, not '" + size + "'");
    if (partsOption->count() > 0 && sizeOption->count() > 0)
        return reader.Error("--parts and --size exclude each other");
    const auto& positionals = reader.Positionals();
    if (positionals.size() != 1)
        return reader.Error(positionals.empty() ? "no SOURCE given" : "one SOURCE only");
    command.source = positionals[0];
    return command;
}

Command ParseJoin(const std::vector<std::string>& arguments)
{
    Reader reader(kJoinUsage);
    JoinSetCommand set;
    const CLI::Option* setOption = reader.Value("--set", set.firstPart);
    reader.Flag("--force", set.replaceOutput);
    if (auto ended = reader.Read(arguments))
        return *ended;
    const auto& positionals = reader.Positionals();
    if (setOption->count() > 0) {
        if (positionals.size() > 1)
            return reader.Error("join --set takes one OUTPUT at most");
        if (!positionals.empty())
            set.output = positionals[0];
        return set;
    }
    if (set.replaceOutput)
        return reader.Error("--force goes with --set; a plain join replaces OUTPUT anyway");
    if (positionals.size() < 2)
        return reader.Error(positionals.empty() ? "no OUTPUT and no INPUT given" : "no INPUT given");
    return JoinCommand{positionals[0], {positionals.begin() + 1, positionals.end()}};
}

Command ParseVerify(const std::vector<std::string>& arguments)
{
    Reader reader(kVerifyUsage);
    VerifyCommand command;
    reader.Flag("--ignore-missing", command.ignoreMissing);
    if (auto ended = reader.Read(arguments))
        return *ended;
    const auto& positionals = reader.Positionals();
    if (positionals.size() != 1)
        return reader.Error(positionals.empty() ? "no LIST given" : "one LIST only");
    command.list = positionals[0];
    return command;
}

Command ParseRepair(const std::vector<std::string>& arguments)
{
    Reader reader(kRepairUsage);
    if (auto ended = reader.Read(arguments))
        return *ended;
    const auto& positionals = reader.Positionals();
    if (positionals.size() != 1)
        return reader.Error(positionals.empty() ? "no LIST given" : "one LIST only");
    return RepairCommand{positionals[0]};
}

Command ParseCut(const std::vector<std::string>& arguments)
{
    Reader reader(kCutUsage);
    if (auto ended = reader.Read(arguments))
        return *ended;
    const auto& positionals = reader.Positionals();
    if (positionals.size() != 4)
        return reader.Error("cut takes four arguments, not " + std::to_string(positionals.size()));
    CutCommand command;
    command.source = positionals[0];
    command.output = positionals[3];
    for (const auto& [text, number] : {std::pair{&positionals[1], &command.firstByte},
                                       std::pair{&positionals[2], &command.lastByte}}) {
        const auto value = ReadNumber(*text, std::numeric_limits<std::int64_t>::max());
        if (!value || *value < 1)
            return reader.Error("byte numbers are whole numbers from 1, not '" + *text + "'");
        *number = *value;
    }
    return command;
}

Command ParseRestorer(const std::vector<std::string>& arguments)
{
    Reader reader(kRestorerUsage);
    if (auto ended = reader.Read(arguments))
        return *ended;
    const std::vector<std::string>& positionals = reader.Positionals();
    if (positionals.size() > 1)
        return reader.Error("restorer takes one folder at most");
    return RestorerCommand{positionals.empty() ? std::string() : positionals[0]};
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
    if (first == "verify")
        return ParseVerify(arguments);
    if (first == "repair")
        return ParseRepair(arguments);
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
       zintaro-cli join --set FIRST [OUTPUT] [--force]
       zintaro-cli verify LIST [--ignore-missing]
       zintaro-cli repair LIST
       zintaro-cli cut SOURCE FIRST LAST OUTPUT
       zintaro-cli restorer [FOLDER]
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
              --restorer       then writes Roveri.exe beside the parts
              --checksums      also writes SOURCE.sha256 beside the parts, a
                               list that sha256sum checks: one line per
                               part, then one for SOURCE itself
              --recovery M     also writes M recovery parts (SOURCE.rec1
                               ...), from which any M lost or damaged
                               parts are rebuilt (parts + M at most 255)
  join      Writes the INPUT files, end to end in the order given, to OUTPUT.
            With --set, joins parts 1, 2, 3 ... of one split, found from the
            name of part 1 (FIRST); refuses a set with a part missing.
            OUTPUT defaults to the source's name beside the parts and is not
            replaced unless --force is given. With a .sha256 list beside the
            parts, every part is checked before OUTPUT is made and OUTPUT
            after it is written; an OUTPUT that fails the check is removed.
            With recovery parts beside the set (FIRST may then name the
            list or a recovery part), lost or damaged parts are rebuilt.
  verify    Checks the files that a .sha256 list names (relative names count
            from the list's folder) and prints NAME: OK or NAME: FAILED for
            each, as sha256sum does when it checks a list.
              --ignore-missing  skips listed files that do not exist
  repair    Rebuilds the lost or damaged parts and recovery parts of the set
            that LIST names, in place, from its recovery parts.
  cut       Writes bytes FIRST to LAST of SOURCE (counted from 1, both
            included) to OUTPUT.
  restorer  Writes the restorer Roveri.exe into FOLDER (default: the working
            folder); it joins parts on a terminal and needs nothing else.

Existing output files are replaced without asking, except by join --set.
Relative paths count from the working folder. On a terminal, work that takes
longer than half a second shows a progress line; Ctrl+C stops it and keeps
what was written so far.

Exit status: 0 done, 1 refused or failed (the message says why; for verify:
a file failed or could not be read), 2 wrong arguments, 130 stopped by Ctrl+C.
)";
}

} // namespace zintaro::cli
