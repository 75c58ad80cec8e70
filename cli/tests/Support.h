// What the front end's tests add to the shared test support: the program
// under test run off any terminal.
#pragma once

#include "ChildProgram.h"
#include "TestFiles.h"

#include <string>
#include <vector>

namespace zintaro::cli::testing {

using namespace zintaro::testing;

// Stopped by Ctrl+C: 128 + SIGINT, as shells report it.
inline constexpr int kExitStopped = 130;

using FolderTest = TempFolderTest;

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
