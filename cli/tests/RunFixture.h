// The fixture of the tests that run the commands in this process: the run
// in the test's folder, with what it printed and its status.
#pragma once

#include "Run.h"
#include "Support.h"

#include "FaultPlan.h"

#include <sstream>
#include <string>
#include <vector>

namespace zintaro::cli::testing {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class RunTest : public FolderTest {
protected:
    void TearDown() override
    {
        fs::SetFaultPlan(nullptr);
        FolderTest::TearDown();
    }

    // Runs with the test's folder as the working folder.
    Outcome RunIn(const std::vector<std::string>& arguments, bool terminal = false)
    {
        std::ostringstream out, err;
        const Console console{out, err, terminal};
        Outcome outcome;
        stdfs::current_path(folder_); // again: a test may have removed and made it anew
        outcome.status = cli::Run(arguments, console);
        outcome.out = out.str();
        outcome.err = err.str();
        return outcome;
    }
};

} // namespace zintaro::cli::testing
