// restorer [FOLDER]: the restorers written into a folder.
#include "Commands.h"
#include "Shared.h"

#include "WriteRestorer.h"

namespace zintaro::cli {
namespace {

// FOLDER may be left out: with no positional, command.folder is left as it was constructed, and
// RunCommand reads an empty one as the working folder. So an empty name must not get through as if
// it were a folder, which is what the EmptyAmong check is for.
Command ReadRestorer(Reader& reader)
{
    RestorerCommand command;
    return reader.Read(command, [&]() -> Command {
        const std::vector<std::string>& positionals = reader.Positionals();
        if (positionals.size() > 1)
            return reader.Error("restorer takes one folder at most");
        if (auto error = reader.EmptyAmong(positionals))
            return *error;
        if (!positionals.empty())
            command.folder = positionals[0];
        return command;
    });
}

} // namespace

constinit const CommandRow kRestorerRow = {
    "restorer",
    "usage: zintaro-cli restorer [FOLDER]",
    R"(Writes the restorers into FOLDER (default: the working folder): Roveri.exe
for Windows, roveri for Linux; each joins parts on a console and needs
nothing else.
)",
    false, nullptr, "  zintaro-cli restorer /media/stick\n", ReadRestorer};

// Succeeds without a message. The Failure is declared and tested in the same condition: it counts
// as true when something went wrong, and Fail then prints its description and gives the exit
// status.
int RunCommand(const RestorerCommand& command, const Console& console)
{
    // No FOLDER: the working folder, named so in a message.
    if (const Failure failure = WriteRestorer(command.folder.empty() ? "./" : command.folder))
        return Fail(console, failure);
    return kExitDone;
}

} // namespace zintaro::cli
