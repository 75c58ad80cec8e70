// zintaro-cli's run: the arguments read into a command (Commands.cpp), the
// command run by its file under commands/, what escapes it caught.
#include "Run.h"

#include "Commands.h"
#include "Shared.h"

#include <new>
#include <variant>

namespace zintaro::cli {

int RunCommand(const HelpCommand& command, const Console& console) { return Print(console, command.text); }

int RunCommand(const VersionCommand&, const Console& console)
{
    return Print(console, std::string(kVersionText) + '\n');
}

int RunCommand(const UsageError& error, const Console& console)
{
    console.err << "zintaro-cli: " << error.message << '\n' << error.usage << '\n' << std::flush;
    return kExitUsage;
}

int Run(const std::vector<std::string>& arguments, const Console& console)
{
    // Caught from the first argument read to the last message, so that a
    // Ctrl+C at any moment of the work ends it by the stop rule with 130, not
    // by the signal's default; the default comes back for the caller.
    const InterruptGuard guard;
    try {
        const Command command = ParseArguments(arguments);
        // Ctrl+C while the arguments were read: nothing is done yet.
        if (InterruptGuard::Interrupted())
            return Interrupted(console, {});
        return std::visit([&](const auto& alternative) { return RunCommand(alternative, console); }, command);
    } catch (const std::bad_alloc&) {
        return Fail(console, "Out of memory");
    } catch (const std::exception& error) {
        return Fail(console, error.what()); // out of memory and the like: the engines raise nothing
    }
}

} // namespace zintaro::cli
