// The reading of one subcommand's words (see Reader.h), and the numbers and
// sizes the commands take.
#include "Reader.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iterator>
#include <limits>

namespace zintaro::cli {
namespace {

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The edits (insert, delete, change, swap of neighbours) that make a of b.
std::size_t Distance(std::string_view a, std::string_view b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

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

// "; did you mean 'NAME'?" for the one name that the word is a start of, or
// else the one nearest to it by two edits at most; empty when none is.
std::string Hint(const std::string& word, const std::vector<std::string>& names)
{
    std::vector<std::string> starting;
    std::copy_if(names.begin(), names.end(), std::back_inserter(starting),
                 [&](const std::string& name) { return word.size() > 2 && name.rfind(word, 0) == 0; });
    if (starting.size() == 1)
        return "; did you mean '" + starting.front() + "'?";
    std::string best;
    std::size_t bestDistance = 3;
    bool tie = false;
    for (const std::string& name : names) {
        const std::size_t distance = Distance(word, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance) {
            tie = true;
        }
    }
    return best.empty() || tie ? std::string() : "; did you mean '" + best + "'?";
}

Reader::Reader(const std::vector<std::string>& arguments, const std::string& usage, bool takesDisplay)
    : app_(std::make_unique<CLI::App>()), arguments_(arguments), usage_(usage), takesDisplay_(takesDisplay)
{
    app_->set_help_flag();
    app_->allow_extras();
    app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    Flag("-h,--help", help_);
    app_->add_option("words", positionals_);
}

Reader::~Reader() = default;

void Reader::Value(const std::string& name, std::string& into)
{
    valueOptions_.push_back(name);
    names_.push_back(name);
    app_->add_option(name, into);
}

void Reader::Flag(const std::string& names, bool& into)
{
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t comma = names.find(',', at);
        names_.push_back(names.substr(at, comma == std::string::npos ? comma : comma - at));
        at = comma == std::string::npos ? comma : comma + 1;
    }
    app_->add_flag(names, into)->disable_flag_override();
}

bool Reader::Given(const std::string& name) const { return app_->count(name) > 0; }

std::optional<UsageError> Reader::ReadWords(Display& display)
{
    if (takesDisplay_) {
        Flag("--progress", progress_);
        Flag("--no-progress", noProgress_);
        Flag("-v,--verbose", display.verbose);
    }
    // --help before "--" asks for help wherever it stands, also where an
    // option's value would go: "join --set --help" is no part named so.
    const auto asksHelp = [](const std::string& word) { return word == "--help" || word == "-h"; };
    if (std::any_of(arguments_.begin() + 1, std::find(arguments_.begin(), arguments_.end(), "--"), asksHelp)) {
        help_ = true;
        return std::nullopt;
    }
    const std::vector<std::string> words = Prepared();
    const auto optionsEnd = std::find(words.begin(), words.end(), "--");
    try {
        app_->parse(std::vector<std::string>(words.rbegin(), words.rend()));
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
        return std::nullopt;
    // What CLI11 could not place; it keeps the "--" that ends the options
    // there too.
    for (const std::string& word : app_->remaining()) {
        if (word == "--")
            continue;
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
    if (takesDisplay_)
        display.progress = progress_ ? ProgressMode::On : noProgress_ ? ProgressMode::Off : ProgressMode::Auto;
    return std::nullopt;
}

std::optional<UsageError> Reader::EmptyAmong(const std::vector<std::string>& names) const
{
    if (std::find(names.begin(), names.end(), std::string()) != names.end())
        return Error("'' is not a file name");
    return std::nullopt;
}

bool Reader::TakesValue(const std::string& name) const
{
    return std::find(valueOptions_.begin(), valueOptions_.end(), name) != valueOptions_.end();
}

bool Reader::Known(const std::string& name) const
{
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

UsageError Reader::Unknown(const std::string& word) const
{
    return Error("unknown option '" + word + "'" + (word.rfind("--", 0) == 0 ? Hint(word, names_) : ""));
}

// The words after the subcommand's name. CLI11 2.1 reads "--label=" as
// "--label" without a value and takes the next word: an empty value
// attached to an option that takes one becomes a word of its own. CLI11
// would also take a "--" after such an option as its value; it ends the
// options there too, and the option takes the word after it
// ("join --set -- -x1.bin OUT"), or none when nothing follows.
std::vector<std::string> Reader::Prepared() const
{
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments_.size(); ++i) {
        const std::string& word = arguments_[i];
        if (!optionsEnded && TakesValue(word) && i + 1 < arguments_.size() && arguments_[i + 1] == "--") {
            words.push_back(word);
            if (i + 2 < arguments_.size()) {
                words.push_back(arguments_[i + 2]);
                words.emplace_back("--");
            }
            optionsEnded = true;
            i += 2;
            continue;
        }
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

std::optional<std::int64_t> ParseSize(std::string_view text)
{
    struct Suffix {
        std::string_view text;
        std::int64_t base;
        int power;
    };
    static constexpr Suffix kSuffixes[] = {
        {"", 1, 0},      {"K", 1024, 1},   {"k", 1024, 1},   {"M", 1024, 2},   {"G", 1024, 3},   {"T", 1024, 4},
        {"P", 1024, 5},  {"E", 1024, 6},   {"KiB", 1024, 1}, {"MiB", 1024, 2}, {"GiB", 1024, 3}, {"TiB", 1024, 4},
        {"PiB", 1024, 5}, {"EiB", 1024, 6}, {"kB", 1000, 1}, {"KB", 1000, 1},  {"MB", 1000, 2},  {"GB", 1000, 3},
        {"TB", 1000, 4}, {"PB", 1000, 5},  {"EB", 1000, 6},
    };
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    const auto suffix = std::find_if(std::begin(kSuffixes), std::end(kSuffixes),
                                     [&](const Suffix& s) { return s.text == text.substr(digits); });
    if (suffix == std::end(kSuffixes))
        return std::nullopt;
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    std::optional<std::int64_t> value = ReadNumber(text.substr(0, digits), kLargest);
    for (int i = 0; value && i < suffix->power; ++i)
        value = *value > kLargest / suffix->base ? std::nullopt : std::optional(*value * suffix->base);
    if (!value || *value == 0)
        return std::nullopt;
    return value;
}

} // namespace zintaro::cli
