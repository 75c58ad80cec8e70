// The command line of zintaro-cli, read into one command without touching the
// file system.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zintaro::cli {

struct SplitCommand {
    std::string source;
    bool bySize = false;
    std::string partSizeText; // digits only, value above 0; read when bySize
    std::string unitText;     // "байт", "Кб" or "Мб"
    std::int32_t partCount = 2;
    std::string labelText;
    bool deleteSource = false;
    bool writeRestorer = false;
    bool writeChecksums = false; // SOURCE.sha256 beside the parts
    std::uint32_t recoveryParts = 0; // SOURCE.rec1 ... beside the parts
};

struct JoinCommand {
    std::string output;
    std::vector<std::string> inputs; // at least one, in the order given
};

// The parts of one split, found from the name of its first part.
struct JoinSetCommand {
    std::string firstPart;
    std::string output; // empty: the source's name in the parts' folder
    bool replaceOutput = false;
};

struct VerifyCommand {
    std::string list;
    bool ignoreMissing = false;
};

// Rebuilds a set's lost parts from its recovery parts.
struct RepairCommand {
    std::string list;
};

struct CutCommand {
    std::string source;
    std::int64_t firstByte = 1; // byte numbers from 1, both ends included
    std::int64_t lastByte = 1;
    std::string output;
};

struct RestorerCommand {
    std::string folder; // empty: the working folder
};
struct HelpCommand {};
struct VersionCommand {};

// A command line that cannot be run: what is wrong and the usage line of the
// subcommand it concerns.
struct UsageError {
    std::string message;
    std::string usage;
};

using Command = std::variant<SplitCommand, JoinCommand, JoinSetCommand, VerifyCommand, CutCommand,
                             RestorerCommand, HelpCommand, VersionCommand, UsageError, RepairCommand>;

// The arguments after the program name.
Command ParseArguments(const std::vector<std::string>& arguments);

// The whole --help text, ending with a line break.
std::string HelpText();

inline constexpr const char* kVersionText = "zintaro-cli 3.02";

} // namespace zintaro::cli
