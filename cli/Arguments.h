// The command line of zintaro-cli, read into one command without touching the
// file system: by the table of commands (Commands.cpp), each command's words
// by its file under commands/.
#pragma once

#include "Version.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zintaro::cli {

// "-" among the names: standard input or output, as coreutils has it.
inline constexpr const char* kStandardStream = "-";

// What a command shows while it works, the same for every command.
enum class ProgressMode { Auto, On, Off }; // Auto: on a terminal only
struct Display {
    ProgressMode progress = ProgressMode::Auto;
    bool verbose = false; // name each output as it is completed
};

struct SplitCommand : Display {
    std::string source; // "-": standard input, parts named after prefix
    bool bySize = false;
    std::int64_t partBytes = 0; // above 0; read when bySize
    std::int32_t partCount = 2;
    std::string labelText;
    std::string prefix = "x"; // the name the parts of standard input are named after
    bool deleteSource = false;
    bool writeRestorer = false;
    bool writeChecksums = false; // SOURCE.sha256 beside the parts
    std::uint32_t recoveryParts = 0; // SOURCE.rec1 ... beside the parts
};

struct JoinCommand : Display {
    std::string output;              // "-": standard output
    std::vector<std::string> inputs; // at least one, in the order given
};

// The parts of one split, found from the name of its first part.
struct JoinSetCommand : Display {
    std::string firstPart;
    std::string output; // empty: the source's name in the parts' folder
    bool replaceOutput = false;
};

// As sha256sum -c: what is printed, and what counts as a failure.
struct VerifyCommand : Display {
    std::vector<std::string> lists; // at least one; "-": standard input
    bool ignoreMissing = false;
    bool quiet = false;  // no OK lines
    bool status = false; // nothing printed at all
    bool strict = false; // a line that cannot be read fails the check
    bool warn = false;   // each such line is named
};

// Rebuilds a set's lost parts from its recovery parts.
struct RepairCommand : Display {
    std::string list;
};

struct CutCommand : Display {
    std::string source;
    std::int64_t firstByte = 1; // byte numbers from 1, both ends included
    std::int64_t lastByte = 1;
    std::string output; // "-": standard output
};

struct RestorerCommand : Display {
    std::string folder; // empty: the working folder
};
struct HelpCommand {
    std::string text; // the whole program's or one subcommand's, ending with a line break
};
struct VersionCommand {};

// A command line that cannot be run: what is wrong and the usage line of the
// subcommand it concerns.
struct UsageError {
    std::string message;
    std::string usage;
};

using Command = std::variant<SplitCommand, JoinCommand, JoinSetCommand, VerifyCommand, RepairCommand,
                             CutCommand, RestorerCommand, HelpCommand, VersionCommand, UsageError>;

// The arguments after the program name.
Command ParseArguments(const std::vector<std::string>& arguments);

// The whole program's --help text, ending with a line break.
std::string HelpText();

// A size as people write it: a whole number of bytes above 0, or one with
// a suffix: K (or k), M, G, T, P, E and KiB ... EiB as powers of 1024, kB (or
// KB), MB ... EB as powers of 1000. Nothing when the text is not one or the
// bytes do not fit in 63 bits.
std::optional<std::int64_t> ParseSize(std::string_view text);

inline constexpr const char* kVersionText = "zintaro-cli " ZINTARO_VERSION;

} // namespace zintaro::cli
