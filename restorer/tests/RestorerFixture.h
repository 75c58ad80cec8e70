// A fresh folder per test and one run of a restorer executable on a terminal.
#pragma once

#include "TerminalSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zintaro::testing {

namespace stdfs = std::filesystem;

// The screen up to the output prompt.
extern const std::string kHeader;
extern const std::string kQuestion;
std::string InputPrompt(int fileNumber);

std::string ReadFile(const stdfs::path& path);
void WriteFile(const stdfs::path& path, const std::string& content);
std::string Bytes(std::size_t size, unsigned seed); // reproducible pseudo-random bytes

struct RunResult {
    std::string screen;
    int status = -1;
    std::string standardOutput;
    bool settingsRestored = false;
};

class RestorerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    stdfs::path Path(const std::string& name) const { return folder_ / name; }
    SessionOptions Options() const;
    // Starts the program in the test's folder, waits for the output prompt,
    // types keys all at once and collects the run. Standard output goes to a
    // file outside the folder unless options name another.
    RunResult Run(const std::string& keys, SessionOptions options);
    RunResult Run(const std::string& keys) { return Run(keys, Options()); }

    std::string program_ = ZINTARO_RESTORER;
    stdfs::path folder_;
    stdfs::path standardOutputPath_;
};

} // namespace zintaro::testing
