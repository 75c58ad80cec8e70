// The table of zintaro-cli's commands. Each command has one file under
// commands/ with its row (name, usage, help), its reading of the words and
// its run over the engines; a new command is that file, its row and its run
// declared here, its row in the table (Commands.cpp) and one alternative of
// Command.
#pragma once

#include "Arguments.h"
#include "Reader.h"
#include "Run.h"

namespace zintaro::cli {

// A subcommand: its name, usage line(s), what its --help adds to them (what
// it does and its own options; a note after every option; examples), and
// the reading of its words. takesDisplay: it takes --progress, --no-progress
// and --verbose, and its help names them.
struct CommandRow {
    const char* name;
    const char* usage;
    const char* help;
    bool takesDisplay;
    const char* note;
    const char* examples;
    Command (*read)(Reader& reader);
};

extern const CommandRow kSplitRow;
extern const CommandRow kJoinRow; // join, and join --set
extern const CommandRow kVerifyRow;
extern const CommandRow kRepairRow;
extern const CommandRow kCutRow;
extern const CommandRow kRestorerRow;

// The end of join's reading when --set was given (commands/JoinSet.cpp).
Command ReadJoinSet(const Reader& reader, JoinSetCommand command);

// Each command run: files on disk, messages on the console, an exit status.
int RunCommand(const SplitCommand& command, const Console& console);
int RunCommand(const JoinCommand& command, const Console& console);
int RunCommand(const JoinSetCommand& command, const Console& console);
int RunCommand(const VerifyCommand& command, const Console& console);
int RunCommand(const RepairCommand& command, const Console& console);
int RunCommand(const CutCommand& command, const Console& console);
int RunCommand(const RestorerCommand& command, const Console& console);
int RunCommand(const HelpCommand& command, const Console& console);
int RunCommand(const VersionCommand& command, const Console& console);
int RunCommand(const UsageError& error, const Console& console);

} // namespace zintaro::cli
