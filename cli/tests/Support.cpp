// The program under test as a child process.
#include "Support.h"

namespace zintaro::cli::testing {

// Runs a program as a child process off any terminal and gathers its status and output into one
// ChildResult, RunCli merely fixing which program.
ChildResult RunCli(const std::vector<std::string>& arguments, const stdfs::path& folder)
{
    return RunProgram(ZINTARO_CLI, arguments, folder);
}

ChildResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const stdfs::path& folder)
{
    ProgramOptions options{.argv = {program}, .workingFolder = folder.string(), .onTerminal = false};
    // The program stays first, so arguments {"a", "b"} give argv {program, "a", "b"}.
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    ChildProgram child(options);
    ChildResult result;
    result.status = child.Finish();
    result.out = child.Out();
    result.err = child.Screen();
    return result;
}

} // namespace zintaro::cli::testing
