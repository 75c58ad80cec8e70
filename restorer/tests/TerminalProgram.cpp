// Programs on a pseudo-terminal of their own, for the restorer's tests.
#include "TerminalProgram.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zintaro::testing {
namespace {

// A guard against a hung program, not a measure of speed: a healthy run
// answers in milliseconds.
constexpr int kPatienceMs = 20000;

[[noreturn]] void StartChild(const ProgramOptions& options, int slave)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    setsid();
    if (options.controllingTerminal)
        ioctl(slave, TIOCSCTTY, 0);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(options.standardInputIsTerminal ? slave : options.standardInput >= 0 ? options.standardInput : devNull,
        STDIN_FILENO);
    dup2(options.standardOutput >= 0 ? options.standardOutput : devNull, STDOUT_FILENO);
    // The terminal stays open through stderr, as in a shell.
    dup2(slave, STDERR_FILENO);
    closefrom(3);
    if (options.fileSizeLimit != RLIM_INFINITY) {
        const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.user >= 0
        && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.user)) != 0
            || setuid(static_cast<uid_t>(options.user)) != 0))
        _exit(122);
    if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0)
        _exit(120);
    execl(options.program.c_str(), options.program.c_str(), static_cast<char*>(nullptr));
    _exit(121);
}

} // namespace

TerminalProgram::TerminalProgram(const ProgramOptions& options)
{
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    tcgetattr(slave, &startSettings_);
    child_ = fork();
    if (child_ < 0)
        throw std::runtime_error("fork failed");
    if (child_ == 0) {
        close(master_);
        StartChild(options, slave);
    }
    // Only the child holds the terminal's other end, so reading the screen
    // ends when the child does.
    close(slave);
}

TerminalProgram::~TerminalProgram()
{
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    close(master_);
}

void TerminalProgram::Type(std::string_view keys)
{
    while (!keys.empty()) {
        const ssize_t written = write(master_, keys.data(), keys.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::runtime_error("cannot type on the terminal");
        keys.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool TerminalProgram::ReadMore()
{
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, kPatienceMs) != 1) {
        hung_ = true;
        return false;
    }
    char buffer[4096];
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0)
        return false; // EIO: the program's end of the terminal is closed
    screen_.append(buffer, static_cast<std::size_t>(count));
    return true;
}

bool TerminalProgram::WaitFor(std::string_view text)
{
    while (screen_.find(text) == std::string::npos) {
        if (!ReadMore())
            return false;
    }
    return true;
}

void TerminalProgram::Send(int signalNumber)
{
    kill(child_, signalNumber);
}

int TerminalProgram::Finish()
{
    while (ReadMore()) {
    }
    if (hung_)
        kill(child_, SIGKILL);
    int status = 0;
    if (waitpid(child_, &status, 0) != child_)
        return -1;
    child_ = -1;
    if (WIFSIGNALED(status))
        return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

termios TerminalProgram::Settings() const
{
    // On the master side these are the settings of the terminal's own side.
    termios settings{};
    tcgetattr(master_, &settings);
    return settings;
}

bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace zintaro::testing
