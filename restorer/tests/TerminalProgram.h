// Runs a program on a pseudo-terminal of its own, as a user at a terminal
// would: the test types keys, reads the screen byte for byte, sends the break
// signal and collects the exit status.
#pragma once

#include <sys/resource.h>
#include <termios.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace zintaro::testing {

struct ProgramOptions {
    std::string program;
    std::string workingFolder;
    int standardInput = -1;  // descriptor for the child's stdin; -1: /dev/null
    int standardOutput = -1; // descriptor for the child's stdout; -1: /dev/null
    bool standardInputIsTerminal = false; // overrides standardInput
    bool controllingTerminal = true; // false: the child has no terminal at all
    int user = -1; // runs the child as this user (and group of the same number)
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

class TerminalProgram {
public:
    explicit TerminalProgram(const ProgramOptions& options);
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    // Keys as the terminal sends them, all in one piece.
    void Type(std::string_view keys);
    // Reads the screen until it holds text somewhere; false when the program
    // ended (or hung for many seconds) without writing it.
    bool WaitFor(std::string_view text);
    void Send(int signalNumber); // SIGINT: as the terminal's break key sends it
    // Reads the screen to its end and waits for the program: its exit status,
    // or 1000 plus the signal that ended it.
    int Finish();

    const std::string& Screen() const { return screen_; }
    // The terminal's settings as the program left them.
    termios Settings() const;
    // The settings the terminal had before the program started.
    const termios& SettingsAtStart() const { return startSettings_; }

private:
    bool ReadMore();

    int master_ = -1;
    pid_t child_ = -1;
    std::string screen_;
    bool hung_ = false;
    termios startSettings_{};
};

bool SameSettings(const termios& a, const termios& b);

} // namespace zintaro::testing
