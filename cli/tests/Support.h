// What the front end's tests share: a fresh folder per test, files as
// strings, and child processes on pipes or on a pseudo-terminal of their own.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zintaro::cli::testing {

namespace stdfs = std::filesystem;

std::string ReadFile(const stdfs::path& path);
void WriteFile(const stdfs::path& path, std::string_view content);
std::string Bytes(std::size_t size, unsigned seed); // reproducible pseudo-random bytes
// The names in a folder, sorted.
std::vector<std::string> FolderNames(const stdfs::path& folder);

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    stdfs::path Path(const std::string& name) const { return folder_ / name; }

    stdfs::path folder_;
};

struct ChildOptions {
    std::vector<std::string> argv; // argv[0]: the program's path
    std::string folder;            // the child's working folder
    // Set: standard input and standard error on a pseudo-terminal that is the
    // child's controlling terminal. Clear: input from /dev/null, error to a
    // pipe. Standard output always goes to a pipe.
    bool onTerminal = false;
};

class Child {
public:
    explicit Child(const ChildOptions& options);
    ~Child(); // kills a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Type(std::string_view keys); // on the terminal only
    // Reads until the terminal (or standard error) shows text; false when the
    // child ended or hung for many seconds without writing it.
    bool WaitFor(std::string_view text);
    void Interrupt() { Signal(SIGINT); } // as Ctrl+C sends it
    void Signal(int signal);
    // Reads everything to the end and waits for the child: its exit status,
    // or 1000 plus the signal that ended it.
    int Finish();

    const std::string& Screen() const { return screen_; } // the terminal, or standard error
    const std::string& Out() const { return out_; }

private:
    bool ReadMore(int timeoutMs);

    pid_t pid_ = -1;
    int screenFd_ = -1; // pty master or the read end of standard error
    int outFd_ = -1;
    std::string screen_;
    std::string out_;
};

struct ChildResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the CLI under test with arguments in folder, off any terminal.
ChildResult RunCli(const std::vector<std::string>& arguments, const stdfs::path& folder);
// The same for another program (a full path).
ChildResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const stdfs::path& folder);

} // namespace zintaro::cli::testing
