// Runs a program as a user would start it, on a pseudo-terminal of its own
// or off any terminal: the test types keys, reads the screen and the
// standard output byte for byte, sends signals and collects the exit status.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace zintaro::testing {

struct ProgramOptions {
    std::vector<std::string> argv; // argv[0]: the program's path
    std::string workingFolder;     // empty: the test's
    // Set: standard error on a pseudo-terminal (the screen). Clear: standard
    // error to a pipe (then the screen) and no terminal at all.
    bool onTerminal = true;
    bool controllingTerminal = true;      // with onTerminal; false: the child has no controlling terminal
    bool standardInputIsTerminal = false; // with onTerminal; overrides standardInput
    int standardInput = -1;  // descriptor for the child's stdin; -1: /dev/null
    int standardOutput = -1; // descriptor for the child's stdout; -1: a pipe, read into Out()
    int user = -1; // runs the child as this user (and group of the same number)
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

class ChildProgram {
public:
    explicit ChildProgram(const ProgramOptions& options);
    ~ChildProgram(); // kills a child still running
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Keys as the terminal sends them, all in one piece.
    void Type(std::string_view keys);
    // Reads until the screen holds text somewhere; false when the program
    // ended (or hung for many seconds) without writing it.
    bool WaitFor(std::string_view text);
    void Send(int signalNumber); // SIGINT: as the terminal's break key (Ctrl+C) sends it
    // Reads everything to the end and waits for the program: its exit
    // status, or 1000 plus the signal that ended it.
    int Finish();

    const std::string& Screen() const { return screen_; } // the terminal, or standard error
    const std::string& Out() const { return out_; }       // standard output, when a pipe
    // The terminal's settings as the program left them.
    termios Settings() const;
    // The settings the terminal had before the program started.
    const termios& SettingsAtStart() const { return startSettings_; }

private:
    bool ReadMore();

    pid_t child_ = -1;
    int screenFd_ = -1; // the terminal's master side, or the read end of standard error
    int outFd_ = -1;    // the read end of standard output, when a pipe
    std::string screen_;
    std::string out_;
    bool screenEnded_ = false;
    bool outEnded_ = false;
    bool hung_ = false;
    termios startSettings_{};
};

bool SameSettings(const termios& a, const termios& b);

} // namespace zintaro::testing
