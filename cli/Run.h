// zintaro-cli's commands over the engines: a command line in, files on disk,
// messages and an exit status out.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zintaro::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // refused or failed; the message says why
inline constexpr int kExitUsage = 2;   // the command line cannot be run
inline constexpr int kExitStopped = 130; // Ctrl+C, as shells report SIGINT (143 SIGTERM, 129 SIGHUP)
// A closed standard output ends the run as SIGPIPE would (141), quietly.

// Where a run writes and what it knows of its process.
struct Console {
    std::ostream& out;     // --help and --version
    std::ostream& err;     // messages, and the progress line when a terminal
    bool errIsTerminal = false;
};

// Runs the arguments after the program name and returns the exit status.
// Prints nothing on success.
int Run(const std::vector<std::string>& arguments, const Console& console);

} // namespace zintaro::cli
