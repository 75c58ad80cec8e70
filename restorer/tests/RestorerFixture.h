// One run of a restorer executable on a terminal, in a fresh folder that is
// also the test's working folder.
#pragma once

#include "ChildProgram.h"
#include "TestFiles.h"

#include <string>

namespace zintaro::testing {

// The screen up to the output prompt.
extern const std::string kHeader;
extern const std::string kQuestion;
std::string InputPrompt(int fileNumber);
// The line after the error report that names the file.
std::string CannotCreate(const std::string& name);
std::string CannotOpen(const std::string& name);

struct RunResult {
    std::string screen;
    int status = -1;
    std::string standardOutput;
    bool settingsRestored = false;
};

class RestorerFixture : public TempFolderTest {
protected:
    ProgramOptions Options() const;
    // Starts the program in the test's folder, waits for the output prompt,
    // types keys all at once and collects the run. Standard output goes to a
    // pipe of its own unless options name another.
    RunResult Run(const std::string& keys, ProgramOptions options);
    RunResult Run(const std::string& keys) { return Run(keys, Options()); }

    std::string program_ = ZINTARO_RESTORER;
};

} // namespace zintaro::testing
