// Programs on a pseudo-terminal or on pipes, for the tests.
#include "ChildProgram.h"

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
constexpr int kPatienceMs = 30000;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// In the child: errorEnd is standard error's end (the terminal's other side
// or a pipe's writing end), outputEnd standard output's, or -1.
[[noreturn]] void StartChild(const ProgramOptions& options, int errorEnd, int outputEnd, char** argv)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    setsid();
    if (options.onTerminal && options.controllingTerminal)
        ioctl(errorEnd, TIOCSCTTY, 0);
    const int devNull = open("/dev/null", O_RDWR);
    const bool inputOnTerminal = options.onTerminal && options.standardInputIsTerminal;
    dup2(inputOnTerminal ? errorEnd : options.standardInput >= 0 ? options.standardInput : devNull, STDIN_FILENO);
    dup2(options.standardOutput >= 0 ? options.standardOutput : outputEnd, STDOUT_FILENO);
    // The terminal stays open through stderr, as in a shell.
    dup2(errorEnd, STDERR_FILENO);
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
    execv(argv[0], argv);
    _exit(121);
}

} // namespace

ChildProgram::ChildProgram(const ProgramOptions& options)
{
    int errorEnd = -1;
    if (options.onTerminal) {
        Check(openpty(&screenFd_, &errorEnd, nullptr, nullptr, nullptr) == 0, "openpty");
        tcgetattr(errorEnd, &startSettings_);
    } else {
        int errorPipe[2];
        Check(pipe2(errorPipe, O_CLOEXEC) == 0, "pipe");
        screenFd_ = errorPipe[0];
        errorEnd = errorPipe[1];
    }
    int outputEnd = -1;
    if (options.standardOutput < 0) {
        int outputPipe[2];
        Check(pipe2(outputPipe, O_CLOEXEC) == 0, "pipe");
        outFd_ = outputPipe[0];
        outputEnd = outputPipe[1];
    }
    outEnded_ = outFd_ < 0;
    std::vector<char*> argv;
    for (const std::string& word : options.argv)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    child_ = fork();
    Check(child_ >= 0, "fork");
    if (child_ == 0)
        StartChild(options, errorEnd, outputEnd, argv.data());
    // Only the child holds the writing ends, so reading ends when it does.
    close(errorEnd);
    if (outputEnd >= 0)
        close(outputEnd);
}

ChildProgram::~ChildProgram()
{
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (screenFd_ >= 0)
        close(screenFd_);
    if (outFd_ >= 0)
        close(outFd_);
}

void ChildProgram::Type(std::string_view keys)
{
    while (!keys.empty()) {
        const ssize_t written = write(screenFd_, keys.data(), keys.size());
        if (written < 0 && errno == EINTR)
            continue;
        Check(written > 0, "typing on the terminal");
        keys.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool ChildProgram::ReadMore()
{
    // A descriptor of -1 is passed over.
    pollfd ready[2] = {{screenEnded_ ? -1 : screenFd_, POLLIN, 0}, {outEnded_ ? -1 : outFd_, POLLIN, 0}};
    const int polled = poll(ready, 2, kPatienceMs);
    if (polled == 0)
        hung_ = true;
    if (polled <= 0)
        return false;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        if (ready[i].revents == 0)
            continue;
        const ssize_t got = read(ready[i].fd, buffer, sizeof buffer);
        // The end of a pipe, or EIO once the terminal's other side is closed;
        // the terminal stays open for its settings.
        if (got <= 0)
            (i == 0 ? screenEnded_ : outEnded_) = true;
        else
            (i == 0 ? screen_ : out_).append(buffer, static_cast<std::size_t>(got));
    }
    return !screenEnded_ || !outEnded_;
}

bool ChildProgram::WaitFor(std::string_view text)
{
    while (screen_.find(text) == std::string::npos)
        if (screenEnded_ || !ReadMore())
            return false;
    return true;
}

void ChildProgram::Send(int signalNumber) { kill(child_, signalNumber); }

int ChildProgram::Finish()
{
    while (ReadMore()) {
    }
    if (hung_)
        kill(child_, SIGKILL);
    int status = 0;
    const pid_t waited = waitpid(child_, &status, 0);
    child_ = -1;
    if (waited < 0)
        return -1;
    return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

termios ChildProgram::Settings() const
{
    // On the master side these are the settings of the terminal's own side.
    termios settings{};
    tcgetattr(screenFd_, &settings);
    return settings;
}

bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace zintaro::testing
