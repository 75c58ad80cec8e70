// Folders, files and child processes for the front end's tests.
#include "Support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zintaro::cli::testing {
namespace {

// A guard against a hung child, not a measure of speed.
constexpr int kPatienceMs = 30000;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

std::string ReadFile(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string content(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

void WriteFile(const stdfs::path& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string Bytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

std::vector<std::string> FolderNames(const stdfs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void FolderTest::SetUp()
{
    std::string pattern = (stdfs::temp_directory_path() / "zintaro-cli-test.XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    folder_ = pattern;
}

void FolderTest::TearDown() { stdfs::remove_all(folder_); }

Child::Child(const ChildOptions& options)
{
    int outPipe[2];
    Check(::pipe2(outPipe, O_CLOEXEC) == 0, "pipe");
    int errWrite = -1;
    if (options.onTerminal) {
        Check(::openpty(&screenFd_, &errWrite, nullptr, nullptr, nullptr) == 0, "openpty");
    } else {
        int errPipe[2];
        Check(::pipe2(errPipe, O_CLOEXEC) == 0, "pipe");
        screenFd_ = errPipe[0];
        errWrite = errPipe[1];
    }
    outFd_ = outPipe[0];

    std::vector<char*> argv;
    for (const std::string& word : options.argv)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    pid_ = ::fork();
    Check(pid_ >= 0, "fork");
    if (pid_ == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGINT, SIG_DFL);
        setsid();
        const int devNull = ::open("/dev/null", O_RDWR);
        if (options.onTerminal) {
            ioctl(errWrite, TIOCSCTTY, 0);
            dup2(errWrite, STDIN_FILENO);
        } else {
            dup2(devNull, STDIN_FILENO);
        }
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errWrite, STDERR_FILENO);
        if (chdir(options.folder.c_str()) != 0)
            _exit(120);
        execv(argv[0], argv.data());
        _exit(121);
    }
    // Only the child holds the writing ends, so reading ends when it does.
    ::close(outPipe[1]);
    ::close(errWrite);
}

Child::~Child()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(screenFd_);
    ::close(outFd_);
}

void Child::Type(std::string_view keys)
{
    while (!keys.empty()) {
        const ssize_t written = ::write(screenFd_, keys.data(), keys.size());
        if (written < 0 && errno == EINTR)
            continue;
        Check(written > 0, "typing on the terminal");
        keys.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool Child::ReadMore(int timeoutMs)
{
    pollfd ready[2] = {{screenFd_, POLLIN, 0}, {outFd_, POLLIN, 0}};
    const nfds_t count = outFd_ >= 0 ? 2 : 1;
    if (screenFd_ < 0)
        ready[0].fd = -1;
    if (::poll(ready, count, timeoutMs) <= 0)
        return false;
    char buffer[65536];
    for (nfds_t i = 0; i < count; ++i) {
        if (ready[i].revents == 0)
            continue;
        int& fd = i == 0 ? screenFd_ : outFd_;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) { // end of the pipe, or EIO once the terminal's other side is closed
            ::close(fd);
            fd = -1;
            continue;
        }
        (i == 0 ? screen_ : out_).append(buffer, static_cast<std::size_t>(got));
    }
    return screenFd_ >= 0 || outFd_ >= 0;
}

bool Child::WaitFor(std::string_view text)
{
    while (screen_.find(text) == std::string::npos)
        if (screenFd_ < 0 || !ReadMore(kPatienceMs))
            return false;
    return true;
}

void Child::Signal(int signal) { ::kill(pid_, signal); }

int Child::Finish()
{
    while ((screenFd_ >= 0 || outFd_ >= 0) && ReadMore(kPatienceMs)) {
    }
    if (screenFd_ >= 0 || outFd_ >= 0)
        ::kill(pid_, SIGKILL); // hung
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (waited < 0)
        return -1;
    return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

ChildResult RunCli(const std::vector<std::string>& arguments, const stdfs::path& folder)
{
    return RunProgram(ZINTARO_CLI, arguments, folder);
}

ChildResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const stdfs::path& folder)
{
    ChildOptions options{{program}, folder.string(), false};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    Child child(options);
    ChildResult result;
    result.status = child.Finish();
    result.out = child.Out();
    result.err = child.Screen();
    return result;
}

} // namespace zintaro::cli::testing
