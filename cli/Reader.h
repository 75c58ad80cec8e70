// The reading of one subcommand's words, shared by every command: CLI11
// sorts them into options and positional arguments, and the checks of the
// values and the messages, which scripts and the tests rely on, are the
// commands' own.
#pragma once

#include "Arguments.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace zintaro::cli {

// One subcommand's words, read by CLI11 in the GNU manner: options anywhere,
// "--" ends them, "--name=value" or "--name value"; an option given twice
// keeps its last value. Long options are taken whole only, never by a
// prefix, so that a script keeps its meaning when an option is added.
// Unknown options are collected, not thrown, so that the message can name
// them and the option meant.
class Reader {
public:
    // arguments: the subcommand's name and the words after it. With
    // takesDisplay, the command also takes --progress, --no-progress and -v.
    Reader(const std::vector<std::string>& arguments, const std::string& usage, bool takesDisplay);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void Value(const std::string& name, std::string& into);
    void Flag(const std::string& names, bool& into);

    // The preamble of every command: the words read, what they show put in
    // display. A usage error or a request for help ends the reading there;
    // else finish() checks what was read and makes the command.
    template <typename Finish> Command Read(Display& display, Finish finish)
    {
        if (auto error = ReadWords(display))
            return *error;
        if (help_)
            return HelpCommand{};
        return finish();
    }

    // Whether an option declared with Value was among the words.
    bool Given(const std::string& name) const;
    const std::vector<std::string>& Arguments() const { return arguments_; }
    const std::vector<std::string>& Positionals() const { return positionals_; }

    UsageError Error(const std::string& message) const { return {message, usage_}; }

    // A name given as "" names no file; the engines would read it as the
    // working folder or fail on it with no name to show.
    std::optional<UsageError> EmptyAmong(const std::vector<std::string>& names) const;

private:
    std::optional<UsageError> ReadWords(Display& display);
    bool TakesValue(const std::string& name) const;
    bool Known(const std::string& name) const;
    UsageError Unknown(const std::string& word) const;
    std::vector<std::string> Prepared() const;

    std::unique_ptr<CLI::App> app_;
    const std::vector<std::string>& arguments_;
    std::string usage_;
    bool takesDisplay_ = false;
    bool help_ = false;
    bool progress_ = false;
    bool noProgress_ = false;
    std::vector<std::string> positionals_;
    std::vector<std::string> valueOptions_;
    std::vector<std::string> names_;
};

// "; did you mean 'NAME'?" for the one name that the word is a start of, or
// else the one nearest to it by two edits at most; empty when none is.
std::string Hint(const std::string& word, const std::vector<std::string>& names);

// A decimal whole number of digits only, or nothing when it is not one or
// exceeds limit.
std::optional<std::int64_t> ReadNumber(std::string_view text, std::int64_t limit);

} // namespace zintaro::cli
