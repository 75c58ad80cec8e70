// Reading the command line of zintaro-cli: a table of subcommands, each with
// its own CLI11 parser, usage, help and reading function. CLI11 sorts the
// words into options and positional arguments; the checks of the values and
// the messages, which scripts and the tests rely on, are our own.
#include "Arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace zintaro::cli {
namespace {

// Turns the words of a command line into one Command: a filled-in command, a request for help or
// the version, or a UsageError with its usage text. ParseArguments looks the first word up in
// kSubcommands, builds a Reader with that entry's usage and calls the entry's read function. That
// function registers its options, calls Read once, tests Help, and only then checks the values.
// Registration must come before Read, since CLI11 writes straight into the registered variables
// while it parses. SubcommandHelp and HelpText build their texts from the same table, and Hint
// serves unknown commands and unknown options alike.
constexpr const char* kGeneralUsage =
    "usage: zintaro-cli {split|join|verify|repair|cut|restorer} ... (see zintaro-cli --help)";

// The options every working command takes, as its help shows them.
constexpr const char* kDisplayHelp = R"(      --progress       a progress line even off a terminal
      --no-progress    no progress line, not even on a terminal
  -v, --verbose        names each output as it is completed
)";

// Printed as the note of split's help. The suffixes named here, and again in HelpText, are kept in
// step by hand with the kSuffixes table in ParseSize.
constexpr const char* kSizeHelp = R"(SIZE is a whole number of bytes, or one with a suffix: K (or k), M, G, T,
P, E and KiB, MiB, GiB, TiB, PiB, EiB are powers of 1024; kB (or KB), MB,
GB, TB, PB, EB powers of 1000. There is no b for 512. 3G is 3,221,225,472.
)";

bool AllDigits(std::string_view text)
{
    // An empty text has to be refused on its own, because all_of is true of an empty range. Signs,
    // blanks and points fail too, so "+5" and "5 " are no numbers.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal whole number of digits only, or nothing when it is not one or
// exceeds limit.
std::optional<std::int64_t> ReadNumber(std::string_view text, std::int64_t limit)
{
    // Past this test each character is '0' to '9', so c - '0' below lies between 0 and 9. Leading
    // zeros are allowed: "007" reads as 7.
    if (!AllDigits(text))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        const int digit = c - '0';
        // Tested before the multiplication, so value never overflows. With limit 254, "255" stops
        // at its last digit: value is 25 and (254 - 5) / 10 is 24. "254" passes, as (254 - 4) / 10
        // is 25. The limit must be 9 or more, since a negative limit - digit would be rounded up
        // to 0 and let the digit through.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The edits (insert, delete, change, swap of neighbours) that make a of b.
std::size_t Distance(std::string_view a, std::string_view b)
{
    // d[i][j] is the cost of making the first j bytes of b from the first i bytes of a. The extra
    // row and column stand for the empty start of each word.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Making an empty word of i bytes takes i deletions; the first row below likewise takes j
    // insertions.
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of deleting a's byte, inserting b's byte, or changing one into the
            // other, which costs nothing when the two are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Two neighbours swapped count as one edit instead of two changes: "jion" is 1 away
            // from "join", because d[3][3] is d[1][1] + 1. The test on i and j keeps the indexes
            // minus 2 within the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "; did you mean 'NAME'?" for the one name that the word is a start of, or
// else the one nearest to it by two edits at most; empty when none is.
std::string Hint(const std::string& word, const std::vector<std::string>& names)
{
    std::vector<std::string> starting;
    // Words of one or two characters are not tried as a start, or a bare "--" would match each
    // long option. "ver" is enough to find "verify" among the subcommands.
    std::copy_if(names.begin(), names.end(), std::back_inserter(starting),
                 [&](const std::string& name) { return word.size() > 2 && name.rfind(word, 0) == 0; });
    // When several names begin with the word, no start is preferred and the distances below
    // decide.
    if (starting.size() == 1)
        return "; did you mean '" + starting.front() + "'?";
    std::string best;
    // One more than the two edits allowed, as a name must be strictly nearer than this to be
    // taken.
    std::size_t bestDistance = 3;
    bool tie = false;
    for (const std::string& name : names) {
        const std::size_t distance = Distance(word, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
            // A nearer name makes an earlier tie meaningless. A tie at the current best distance
            // means two names fit equally well, and then no hint is given.
            tie = false;
        } else if (distance == bestDistance) {
            tie = true;
        }
    }
    // A name exactly 3 edits away also sets tie while best is still empty; that does no harm,
    // since both cases give no hint.
    return best.empty() || tie ? std::string() : "; did you mean '" + best + "'?";
}

// One subcommand's words, read by CLI11 in the GNU manner: options anywhere,
// "--" ends them, "--name=value" or "--name value"; an option given twice
// keeps its last value. Long options are taken whole only, never by a
// prefix, so that a script keeps its meaning when an option is added.
// Unknown options are collected, not thrown, so that the message can name
// them and the option meant.
class Reader {
public:
    // The parser keeps references to members of this object, so a Reader has to stay where it was
    // built; the reading functions get it by reference.
    explicit Reader(const std::string& usage) : usage_(usage)
    {
        // Without arguments this removes CLI11's own help option, which would end the parse with
        // an exception. The flag registered below only sets help_, and ParseArguments supplies the
        // text.
        app_.set_help_flag();
        app_.allow_extras();
        // Options take over these defaults at the moment they are added, so this has to come
        // before the first Flag or Value.
        app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        Flag("-h,--help", help_);
        // The one positional option gathers the words that are not options, in their order; how
        // many are right is for each reading function to decide.
        app_.add_option("words", positionals_);
    }

    // Registers an option that takes a value, under a single name. The name goes into
    // valueOptions_ too, by which Prepared and the error messages tell it from a flag. The
    // variable must live until Read returns; the returned pointer belongs to the parser and is
    // asked for count() afterwards, which tells an option that was given from one left at its
    // default.
    CLI::Option* Value(const std::string& name, std::string& into)
    {
        valueOptions_.push_back(name);
        names_.push_back(name);
        return app_.add_option(name, into);
    }

    CLI::Option* Flag(const std::string& names, bool& into)
    {
        // CLI11 takes the names as one list, but Known and Hint need them one by one: "-h,--help"
        // is stored as "-h" and "--help". After the last name at becomes npos, which ends the
        // loop.
        for (std::size_t at = 0; at != std::string::npos;) {
            const std::size_t comma = names.find(',', at);
            names_.push_back(names.substr(at, comma == std::string::npos ? comma : comma - at));
            at = comma == std::string::npos ? comma : comma + 1;
        }
        // Without this CLI11 would accept a value attached to a flag, as in --force=false; now it
        // raises the mismatch that Read turns into "takes no value".
        return app_.add_flag(names, into)->disable_flag_override();
    }

    // Adds the options listed in kDisplayHelp. --verbose goes straight into the display, while the
    // two progress flags stay here until Read has checked that they do not contradict each other.
    void Shows(Display& display)
    {
        Flag("--progress", progress_);
        Flag("--no-progress", noProgress_);
        Flag("-v,--verbose", display.verbose);
        display_ = &display;
    }

    // Reads the words after the subcommand's name. Returns the usage error
    // that ends the reading, if any; Help() tells whether help was asked for.
    std::optional<UsageError> Read(const std::vector<std::string>& arguments)
    {
        // --help before "--" asks for help wherever it stands, also where an
        // option's value would go: "join --set --help" is no part named so.
        const auto asksHelp = [](const std::string& word) { return word == "--help" || word == "-h"; };
        // The first word is the subcommand's name and is skipped. Words are compared whole, so
        // --label=--help is still a label. Help wins over any mistake in the other words, because
        // nothing has been parsed yet.
        if (std::any_of(arguments.begin() + 1, std::find(arguments.begin(), arguments.end(), "--"), asksHelp)) {
            help_ = true;
            return std::nullopt;
        }
        const std::vector<std::string> words = Prepared(arguments);
        // Points into words, which stays unchanged from here on; the parser gets a reversed copy.
        // The test for words such as "-1" below searches only up to this point.
        const auto optionsEnd = std::find(words.begin(), words.end(), "--");
        try {
            // CLI11 expects a vector of arguments in reverse order, as it takes them from the
            // back.
            app_.parse(std::vector<std::string>(words.rbegin(), words.rend()));
        } catch (const CLI::ArgumentMismatch& error) {
            // CLI11 puts the option's name first: "--parts: 1 required ..."
            // or "restorer was given a disallowed flag override".
            const std::string what = error.what();
            // Cuts the name off at the first colon or blank: "--parts: 1 required" gives
            // "--parts". A name that comes without dashes gets them back, "v" as "-v" and
            // "restorer" as "--restorer", so that it can be compared with the registered names.
            std::string name = what.substr(0, what.find_first_of(": "));
            if (name.rfind('-', 0) != 0)
                name.insert(0, name.size() == 1 ? "-" : "--");
            // The same exception stands for a missing value and for an unwanted one; the kind of
            // option tells which it was.
            if (TakesValue(name))
                return Error("option " + name + " needs a value");
            return Error("option " + name + " takes no value");
        } catch (const CLI::ParseError& error) {
            return Error(error.what());
        }
        // Reached when -h was run together with another short flag, as in -vh, which the search
        // for whole words above does not see.
        if (help_)
            return std::nullopt;
        // What CLI11 could not place; it keeps the "--" that ends the options
        // there too.
        for (const std::string& word : app_.remaining()) {
            if (word == "--")
                continue;
            // Only the part before '=' is a name: --sizes=3G is reported and compared for a hint
            // as "--sizes". Without an '=' the position is npos and the whole word is used. The
            // first such word ends the reading.
            const auto equals = word.find('=');
            if (equals != std::string::npos && Known(word.substr(0, equals)))
                return Error("option " + word.substr(0, equals) + " takes no value");
            return Unknown(word.substr(0, equals));
        }
        // CLI11 lets "-1" through as a negative number; no option here is
        // one, and before "--" a word like that is an option we lack.
        for (const std::string& word : positionals_)
            if (word.size() > 1 && word[0] == '-' && std::find(words.begin(), optionsEnd, word) != optionsEnd)
                return Unknown(word);
        if (progress_ && noProgress_)
            return Error("--progress and --no-progress exclude each other");
        // Null when the subcommand did not call Shows. Both flags at once were refused just above,
        // so the order of the two tests does not matter; with neither, the mode is Auto.
        if (display_)
            display_->progress = progress_ ? ProgressMode::On : noProgress_ ? ProgressMode::Off : ProgressMode::Auto;
        return std::nullopt;
    }

    // Meaningful only after Read returned no error. The reading functions must ask it before they
    // check anything, since the variables may then be unfilled.
    bool Help() const { return help_; }
    const std::vector<std::string>& Positionals() const { return positionals_; }

    // Joins the message to this subcommand's usage, so that reading functions need not know which
    // usage applies.
    UsageError Error(const std::string& message) const { return {message, usage_}; }

    // A name given as "" names no file; the engines would read it as the
    // working folder or fail on it with no name to show.
    std::optional<UsageError> EmptyAmong(const std::vector<std::string>& names) const
    {
        if (std::find(names.begin(), names.end(), std::string()) != names.end())
            return Error("'' is not a file name");
        return std::nullopt;
    }

private:
    bool TakesValue(const std::string& name) const
    {
        return std::find(valueOptions_.begin(), valueOptions_.end(), name) != valueOptions_.end();
    }
    bool Known(const std::string& name) const { return std::find(names_.begin(), names_.end(), name) != names_.end(); }

    UsageError Unknown(const std::string& word) const
    {
        // Only long options get a hint. Short ones differ by a single edit, so "-x" would always
        // be close to "-h".
        return Error("unknown option '" + word + "'" + (word.rfind("--", 0) == 0 ? Hint(word, names_) : ""));
    }

    // The words after the subcommand's name. CLI11 2.1 reads "--label=" as
    // "--label" without a value and takes the next word: an empty value
    // attached to an option that takes one becomes a word of its own. CLI11
    // would also take a "--" after such an option as its value; it ends the
    // options there too, and the option takes the word after it
    // ("join --set -- -x1.bin OUT"), or none when nothing follows.
    std::vector<std::string> Prepared(const std::vector<std::string>& arguments) const
    {
        // Built as a new list, because the order of the words can change as well as their number.
        std::vector<std::string> words;
        bool optionsEnded = false;
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            const std::string& word = arguments[i];
            // "join --set -- -x1.bin OUT" becomes --set -x1.bin -- OUT: the value moves in front
            // of the "--", which still protects what follows it.
            if (!optionsEnded && TakesValue(word) && i + 1 < arguments.size() && arguments[i + 1] == "--") {
                words.push_back(word);
                // When no word follows the "--", the option is passed on alone and CLI11 raises
                // the mismatch that Read reports as "needs a value".
                if (i + 2 < arguments.size()) {
                    words.push_back(arguments[i + 2]);
                    words.emplace_back("--");
                }
                optionsEnded = true;
                // Skips the "--" and the value; the loop's own step then passes the option itself.
                i += 2;
                continue;
            }
            // Set before the next test, so that after "--" a word such as "--label=" stays a plain
            // name.
            optionsEnded = optionsEnded || word == "--";
            if (!optionsEnded && word.size() > 1 && word.back() == '='
                && TakesValue(word.substr(0, word.size() - 1))) {
                // "--label=" becomes "--label" and an empty word. An empty value thus reaches the
                // reading functions, and those that cannot use it refuse it themselves, as
                // ReadJoin does with --set=.
                words.push_back(word.substr(0, word.size() - 1));
                words.emplace_back();
                continue;
            }
            words.push_back(word);
        }
        return words;
    }

    // Holds references to the flags and lists below and to the variables of the reading function,
    // and owns the options whose pointers Value and Flag return.
    CLI::App app_;
    std::string usage_;
    // Set either by the search for whole words in Read or by the parser.
    bool help_ = false;
    bool progress_ = false;
    bool noProgress_ = false;
    // Not owned; null until Shows is called. The display must outlive Read, which writes its
    // progress mode.
    Display* display_ = nullptr;
    std::vector<std::string> positionals_;
    // A subset of names_: the options for which a following word is a value.
    std::vector<std::string> valueOptions_;
    // Each registered name, short and long, with its dashes; the choice of names for a hint.
    std::vector<std::string> names_;
};

// A subcommand: its name, usage line(s), what its --help adds to them (what
// it does and its own options; a note after every option; examples), and
// the reading of its words (the whole arguments, its name first).
struct Subcommand {
    const char* name;
    // Starts with "usage: ", and further lines with "   or: ". HelpText looks for these exact
    // starts to line the usages up.
    const char* usage;
    const char* help;
    // Must agree with whether read calls Reader::Shows; otherwise the help would list options that
    // are refused, or leave out some that are taken.
    bool takesDisplay;
    // May be null, unlike the other texts, which SubcommandHelp appends without a test.
    const char* note;
    const char* examples;
    // Returns an empty HelpCommand when help was asked for; ParseArguments replaces it by one with
    // the text, so a reading function never needs its own table entry.
    Command (*read)(const std::vector<std::string>& arguments, Reader& reader);
};

// Numbers are taken as text first, so that a bad one gets a message of our own that quotes it.
// Each value is checked before the combinations, so "--parts x --size 1K" complains about x and
// not about the pair.
Command ReadSplit(const std::vector<std::string>& arguments, Reader& reader)
{
    SplitCommand command;
    std::string parts, size;
    const CLI::Option* partsOption = reader.Value("--parts", parts);
    const CLI::Option* sizeOption = reader.Value("--size", size);
    const CLI::Option* prefixOption = reader.Value("--prefix", command.prefix);
    reader.Value("--label", command.labelText);
    reader.Flag("--delete-source", command.deleteSource);
    reader.Flag("--restorer", command.writeRestorer);
    reader.Flag("--checksums", command.writeChecksums);
    std::string recovery;
    const CLI::Option* recoveryOption = reader.Value("--recovery", recovery);
    reader.Shows(command);
    if (auto error = reader.Read(arguments))
        return *error;
    if (reader.Help())
        return HelpCommand{};
    // Asks whether the option was given and not whether its text is empty, so that "--recovery="
    // is refused instead of being taken for no option.
    if (recoveryOption->count() > 0) {
        // Bounds M alone; its relation to the number of parts is not tested here.
        const auto count = ReadNumber(recovery, 254);
        if (!count || *count < 1)
            return reader.Error("--recovery takes a whole number from 1 to 254, not '" + recovery + "'");
        command.recoveryParts = static_cast<std::uint32_t>(*count);
    }

    if (partsOption->count() > 0) {
        // The limit only has to lie above 200 and fit the type of partCount. A number beyond it
        // gives nothing and ends in the same message as 201 does.
        const auto count = ReadNumber(parts, std::numeric_limits<std::int32_t>::max());
        if (!count || *count < 2 || *count > 200)
            return reader.Error("--parts takes a whole number from 2 to 200, not '" + parts + "'");
        command.partCount = static_cast<std::int32_t>(*count);
    }
    // ParseSize refuses 0 and anything that does not fit, so partBytes is positive whenever bySize
    // is set here.
    if (sizeOption->count() > 0) {
        const auto bytes = ParseSize(size);
        if (!bytes)
            return reader.Error("invalid size '" + size
                                + "': --size takes a whole number of bytes above 0, below 2^63, with an optional "
                                  "suffix such as K, MiB or GB");
        command.partBytes = *bytes;
        command.bySize = true;
    }
    if (partsOption->count() > 0 && sizeOption->count() > 0)
        return reader.Error("--parts and --size exclude each other");
    const auto& positionals = reader.Positionals();
    if (positionals.size() != 1)
        return reader.Error(positionals.empty() ? "no SOURCE given" : "one SOURCE only");
    command.source = positionals[0];
    if (auto error = reader.EmptyAmong({command.source}))
        return *error;
    // The comparison is with the whole word, so a file really called "-" can still be given as
    // "./-".
    if (command.source == kStandardStream) {
        // Catches a command with neither option as well as one with --parts, since the default
        // number of parts cannot be used without a known size.
        if (!command.bySize)
            return reader.Error("split - reads standard input, whose size is unknown: give --size, not --parts");
        // The message names the first of the three that was given, in the same order as this test.
        if (command.deleteSource || command.writeChecksums || command.recoveryParts > 0)
            return reader.Error(std::string(command.deleteSource     ? "--delete-source"
                                            : command.writeChecksums ? "--checksums"
                                                                     : "--recovery")
                                + " needs a SOURCE file, not standard input");
        if (command.prefix.empty())
            return reader.Error("--prefix takes a name, not ''");
    } else if (prefixOption->count() > 0) {
        // Refused even if the name would change nothing, as the test is whether the option was
        // given.
        return reader.Error("--prefix goes with split -; the parts of a file are named after it");
    }
    return command;
}

Command ReadJoin(const std::vector<std::string>& arguments, Reader& reader)
{
    // Both forms of join are prepared side by side, because only after the parse is it known
    // whether --set was given; the one not meant is dropped.
    JoinSetCommand set;
    const CLI::Option* setOption = reader.Value("--set", set.firstPart);
    reader.Flag("--force", set.replaceOutput);
    JoinCommand join;
    reader.Shows(join);
    if (auto error = reader.Read(arguments))
        return *error;
    if (reader.Help())
        return HelpCommand{};
    const auto& positionals = reader.Positionals();
    if (setOption->count() > 0) {
        if (positionals.size() > 1)
            return reader.Error("join --set takes one OUTPUT at most");
        // A list made only for the check, so that FIRST and OUTPUT are tested for empty names
        // together.
        std::vector<std::string> names = positionals;
        names.push_back(set.firstPart);
        if (auto error = reader.EmptyAmong(names))
            return *error;
        if (!positionals.empty())
            set.output = positionals[0];
        // The display options were bound to join. Only the Display part is copied over; without
        // this, --verbose and the progress flags would be lost with --set.
        static_cast<Display&>(set) = join;
        return set;
    }
    // The flag is registered for both forms, so the parser accepts it here too and the plain form
    // has to refuse it.
    if (set.replaceOutput)
        return reader.Error("--force goes with --set; a plain join replaces OUTPUT anyway");
    if (positionals.size() < 2)
        return reader.Error(positionals.empty() ? "no OUTPUT and no INPUT given" : "no INPUT given");
    if (auto error = reader.EmptyAmong(positionals))
        return *error;
    join.output = positionals[0];
    // Everything after the first name is an input, kept in the order typed, since that is the
    // order of the bytes in OUTPUT.
    join.inputs.assign(positionals.begin() + 1, positionals.end());
    // Looks at the inputs only; OUTPUT may be "-".
    if (std::count(join.inputs.begin(), join.inputs.end(), kStandardStream) > 0)
        return reader.Error("an INPUT of join is a file: '-' names standard output only as OUTPUT");
    return join;
}

Command ReadVerify(const std::vector<std::string>& arguments, Reader& reader)
{
    VerifyCommand command;
    reader.Flag("--ignore-missing", command.ignoreMissing);
    reader.Flag("--quiet", command.quiet);
    reader.Flag("--status", command.status);
    reader.Flag("--strict", command.strict);
    reader.Flag("-w,--warn", command.warn);
    reader.Shows(command);
    if (auto error = reader.Read(arguments))
        return *error;
    if (reader.Help())
        return HelpCommand{};
    // As in sha256sum, the last of --quiet, --status and --warn decides.
    const auto optionsEnd = std::find(arguments.begin(), arguments.end(), "--");
    // No option of verify takes a value, so a matching word before "--" is surely the option
    // itself. Each match sets all three fields: after "--quiet --status" only status is left.
    // Without a match the fields stay as the parser set them.
    for (auto word = arguments.begin() + 1; word != optionsEnd; ++word) {
        const bool quiet = *word == "--quiet", status = *word == "--status", warn = *word == "--warn" || *word == "-w";
        if (quiet || status || warn) {
            command.quiet = quiet;
            command.status = status;
            command.warn = warn;
        }
    }
    // Several lists are allowed, and "-" is not refused here, unlike in ReadRepair.
    command.lists = reader.Positionals();
    if (command.lists.empty())
        return reader.Error("no LIST given");
    if (auto error = reader.EmptyAmong(command.lists))
        return *error;
    return command;
}

Command ReadRepair(const std::vector<std::string>& arguments, Reader& reader)
{
    RepairCommand command;
    reader.Shows(command);
    if (auto error = reader.Read(arguments))
        return *error;
    if (reader.Help())
        return HelpCommand{};
    const auto& positionals = reader.Positionals();
    // Exactly one list: the message tells none from too many.
    if (positionals.size() != 1)
        return reader.Error(positionals.empty() ? "no LIST given" : "one LIST only");
    command.list = positionals[0];
    if (auto error = reader.EmptyAmong({command.list}))
        return *error;
    if (command.list == kStandardStream)
        return reader.Error("the LIST of repair is a file: the parts are rebuilt in its folder");
    return command;
}

Command ReadCut(const std::vector<std::string>& arguments, Reader& reader)
{
    CutCommand command;
    reader.Shows(command);
    if (auto error = reader.Read(arguments))
        return *error;
    if (reader.Help())
        return HelpCommand{};
    const auto& positionals = reader.Positionals();
    // All four are required and told apart by place alone: SOURCE, FIRST, LAST, OUTPUT.
    if (positionals.size() != 4)
        return reader.Error("cut takes four arguments, not " + std::to_string(positionals.size()));
    command.source = positionals[0];
    command.output = positionals[3];
    if (auto error = reader.EmptyAmong({command.source, command.output}))
        return *error;
    // Pairs each text with the field it fills. FIRST comes first, so when both are wrong the
    // message names that one. The two numbers are not compared with each other here.
    for (const auto& [text, number] : {std::pair{&positionals[1], &command.firstByte},
                                       std::pair{&positionals[2], &command.lastByte}}) {
        const auto value = ReadNumber(*text, std::numeric_limits<std::int64_t>::max());
        if (!value || *value < 1)
            return reader.Error("byte numbers are whole numbers from 1, not '" + *text + "'");
        *number = *value;
    }
    if (command.source == kStandardStream)
        return reader.Error("the SOURCE of cut is a file: '-' names standard output only as OUTPUT");
    return command;
}

// Does not call Shows, so --progress and --verbose are unknown options here, in agreement with
// takesDisplay in the table.
Command ReadRestorer(const std::vector<std::string>& arguments, Reader& reader)
{
    if (auto error = reader.Read(arguments))
        return *error;
    if (reader.Help())
        return HelpCommand{};
    const std::vector<std::string>& positionals = reader.Positionals();
    if (positionals.size() > 1)
        return reader.Error("restorer takes one folder at most");
    if (auto error = reader.EmptyAmong(positionals))
        return *error;
    // An empty folder name can only mean that none was given, since a typed '' was refused just
    // above.
    return RestorerCommand{{}, positionals.empty() ? std::string() : positionals[0]};
}

// The order here is the order of the usages in HelpText. The size must be raised with each new
// entry: too many entries do not compile, while too few leave one with a null name that
// SubcommandNames would turn into a string. The names also stand in kGeneralUsage and in
// HelpText's summary, which are written by hand.
const std::array<Subcommand, 6> kSubcommands = {{
    {"split",
     "usage: zintaro-cli split SOURCE (--parts N | --size SIZE) [--label TEXT] [--delete-source] [--restorer] "
     "[--checksums] [--recovery M]\n"
     "   or: zintaro-cli split - --size SIZE [--prefix NAME] [--label TEXT] [--restorer]",
     R"(Splits SOURCE into numbered parts beside it. Part k is named by putting the
label text and k in front of the last four characters of the file name:
film.avi gives film1.avi, film2.avi, ... With SOURCE -, standard input is
read into parts named as those of a file called NAME would be.

      --parts N        N parts, 2 to 200 (default 2); the last one takes what
                       is left; not for standard input, whose size is unknown
      --size SIZE      parts of SIZE bytes; the last one takes what is left
      --prefix NAME    with SOURCE -: the name the parts are named after
                       (default x)
      --label TEXT     TEXT in front of each part number (film#1.avi)
      --delete-source  deletes SOURCE after a successful split
      --restorer       then writes the restorers Roveri.exe and roveri beside
                       the parts
      --checksums      also writes SOURCE.sha256 beside the parts, a list that
                       sha256sum checks: one line per part, then SOURCE's
      --recovery M     also writes M recovery parts (SOURCE.rec1 ...), from
                       which any M lost or damaged parts are rebuilt (1 to
                       the number of parts; parts + M at most 255)
)",
     true, kSizeHelp,
     "  zintaro-cli split --size 700MiB film.avi      # film1.avi, film2.avi, ...\n"
     "  tar c photos | zintaro-cli split - --size 4000M --prefix photos.tar\n",
     ReadSplit},
    {"join",
     "usage: zintaro-cli join OUTPUT INPUT...\n"
     "   or: zintaro-cli join --set FIRST [OUTPUT] [--force]",
     R"(Writes the INPUT files, end to end in the order given, to OUTPUT; OUTPUT -
is standard output. With --set, joins parts 1, 2, 3 ... of one split, found
from the name of part 1 (FIRST); refuses a set with a part missing. OUTPUT
defaults to the source's name beside the parts and is not replaced unless
--force is given. With a .sha256 list beside the parts, every part is
checked before OUTPUT is made and OUTPUT after it is written. With recovery
parts beside the set (FIRST may then name the list or a recovery part),
lost or damaged parts are rebuilt into OUTPUT. With --set and OUTPUT -, the
parts are checked before the first byte is sent, and a set with a lost part
is refused: it is rebuilt into a file only.

      --set FIRST      the parts of one split, found from part 1
      --force          with --set: replaces an existing OUTPUT
)",
     true, nullptr,
     "  zintaro-cli join - film1.avi film2.avi | cmp - film.avi\n"
     "  zintaro-cli join --set film1.avi\n",
     ReadJoin},
    {"verify", "usage: zintaro-cli verify [--ignore-missing] [--quiet | --status] [--strict] [--warn] LIST...",
     R"(Checks the files that each .sha256 LIST names and prints NAME: OK or
NAME: FAILED for each, as sha256sum does when it checks a list. Relative
names count from the list's folder; LIST - is standard input, its names
counted from the working folder.

      --ignore-missing  skips listed files that do not exist
      --quiet           prints no OK lines
      --status          prints nothing: the exit status says it
      --strict          a line that is no checksum line fails the check
  -w, --warn            names each line that is no checksum line
)",
     true, nullptr, "  zintaro-cli verify --quiet film.avi.sha256\n", ReadVerify},
    {"repair", "usage: zintaro-cli repair LIST",
     R"(Rebuilds the lost or damaged parts and recovery parts of the set that the
.sha256 LIST names, in LIST's folder, from its recovery parts (split
--recovery), so that LIST checks afterwards; names each file it rebuilt.
)",
     true, "A set with more lost or damaged parts than intact recovery parts is refused\nand left as it was.\n",
     "  zintaro-cli repair film.avi.sha256\n", ReadRepair},
    {"cut", "usage: zintaro-cli cut SOURCE FIRST LAST OUTPUT",
     R"(Writes bytes FIRST to LAST of SOURCE (counted from 1, both included) to
OUTPUT; OUTPUT - is standard output.
)",
     true, nullptr, "  zintaro-cli cut film.avi 1 1024 - | xxd | head\n", ReadCut},
    {"restorer", "usage: zintaro-cli restorer [FOLDER]",
     R"(Writes the restorers into FOLDER (default: the working folder): Roveri.exe
for Windows, roveri for Linux; each joins parts on a console and needs
nothing else.
)",
     false, nullptr, "  zintaro-cli restorer /media/stick\n", ReadRestorer},
}};

// A subcommand's own --help: its usage, what it does, its options, an example.
std::string SubcommandHelp(const Subcommand& subcommand)
{
    // The help text ends with a line break and, where there are options, with their list, so that
    // the shared options follow on directly in the same columns.
    std::string text = std::string(subcommand.usage) + "\n\n" + subcommand.help;
    if (subcommand.takesDisplay)
        text += kDisplayHelp;
    text += "  -h, --help           prints this help\n";
    if (subcommand.note)
        text += std::string("\n") + subcommand.note;
    return text + "\nExample:\n" + subcommand.examples;
}

std::vector<std::string> SubcommandNames()
{
    std::vector<std::string> names;
    for (const Subcommand& subcommand : kSubcommands)
        names.emplace_back(subcommand.name);
    return names;
}

} // namespace

// Takes the leading digits as the number and the rest as the suffix, then multiplies step by step:
// "3G" goes from 3 to 3,072, to 3,145,728, to 3,221,225,472. Gives nothing for an unknown suffix,
// a missing number, zero, or a result beyond 2^63 - 1.
std::optional<std::int64_t> ParseSize(std::string_view text)
{
    struct Suffix {
        std::string_view text;
        std::int64_t base;
        int power;
    };
    // Matched letter for letter, so "m" or "kib" is unknown; only K and KB have a second spelling.
    // The empty suffix lets a plain number take the same path with no multiplication.
    static constexpr Suffix kSuffixes[] = {
        {"", 1, 0},      {"K", 1024, 1},   {"k", 1024, 1},   {"M", 1024, 2},   {"G", 1024, 3},   {"T", 1024, 4},
        {"P", 1024, 5},  {"E", 1024, 6},   {"KiB", 1024, 1}, {"MiB", 1024, 2}, {"GiB", 1024, 3}, {"TiB", 1024, 4},
        {"PiB", 1024, 5}, {"EiB", 1024, 6}, {"kB", 1000, 1}, {"KB", 1000, 1},  {"MB", 1000, 2},  {"GB", 1000, 3},
        {"TB", 1000, 4}, {"PB", 1000, 5},  {"EB", 1000, 6},
    };
    // With digits only, find_first_not_of gives npos, and min turns that into the length, so that
    // substr yields the empty suffix. "1.5G" leaves ".5G", which is not in the table.
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    const auto suffix = std::find_if(std::begin(kSuffixes), std::end(kSuffixes),
                                     [&](const Suffix& s) { return s.text == text.substr(digits); });
    if (suffix == std::end(kSuffixes))
        return std::nullopt;
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    // "G" alone has a valid suffix but no digits, and fails here.
    std::optional<std::int64_t> value = ReadNumber(text.substr(0, digits), kLargest);
    // The test by division comes before the product, which could overflow. "8E" fails in its sixth
    // step: 2^53 is more than (2^63 - 1) / 1024, which is 2^53 - 1. "7E" still fits.
    for (int i = 0; value && i < suffix->power; ++i)
        value = *value > kLargest / suffix->base ? std::nullopt : std::optional(*value * suffix->base);
    if (!value || *value == 0)
        return std::nullopt;
    return value;
}

// Only the first word chooses; --help or --version in first place wins whatever follows. A
// subcommand's own --help is found later, by its Reader.
Command ParseArguments(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return UsageError{"no command given", kGeneralUsage};
    const std::string& first = arguments[0];
    if (first == "--help" || first == "-h")
        return HelpCommand{HelpText()};
    if (first == "--version")
        return VersionCommand{};
    for (const Subcommand& subcommand : kSubcommands) {
        if (first != subcommand.name)
            continue;
        // Made anew for each reading and gone afterwards, so the returned command must not refer
        // to it; the reading functions copy the positionals out.
        Reader reader(subcommand.usage);
        Command command = subcommand.read(arguments, reader);
        // The reading function only reports that help was wanted; the text is added here, where
        // the table entry is at hand.
        if (std::holds_alternative<HelpCommand>(command))
            return HelpCommand{SubcommandHelp(subcommand)};
        return command;
    }
    // Only the two options that stand without a subcommand are offered here: "--verison" is one
    // swap away from "--version".
    if (first.rfind('-', 0) == 0)
        return UsageError{"unknown option '" + first + "'" + Hint(first, {"--help", "--version"}), kGeneralUsage};
    return UsageError{"unknown command '" + first + "'" + Hint(first, SubcommandNames()), kGeneralUsage};
}

std::string HelpText()
{
    std::string text;
    for (const Subcommand& subcommand : kSubcommands) {
        // Every line of every usage under the first "usage: ".
        std::string usage = subcommand.usage;
        // Both starts are seven characters long and are replaced by seven blanks, so the length
        // stays the same, positions remain valid and the commands stand in one column.
        for (const std::string_view start : {"usage: ", "   or: "})
            for (std::size_t at = 0; (at = usage.find(start, at)) != std::string::npos; at += start.size())
                usage.replace(at, start.size(), "       ");
        text += usage + "\n";
    }
    // Writes over the seven blanks left at the start of the first usage, so the text begins with a
    // single "usage: ". This relies on the first entry's usage starting with that word.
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
