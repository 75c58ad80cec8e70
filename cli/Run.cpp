// zintaro-cli's commands: read the arguments into a request as the window's
// pages do, call the engine, turn the outcome into a message and a status.
#include "Run.h"

#include "Arguments.h"
#include "ProgressLine.h"
#include "Terminal.h"

#include "Cut.h"
#include "Errors.h"
#include "Join.h"
#include "Split.h"
#include "WriteRestorer.h"

#include <cerrno>
#include <optional>

namespace zintaro::cli {
namespace {

// The window's texts for the refusals that carry no cause of their own.
constexpr const char* kTooSmall = "Файл слишком мал для разбиения";
constexpr const char* kCannotCut = "Невозможно резать";

int Report(const Console& console, const std::string& message, int status)
{
    console.err << "zintaro-cli: " << message << '\n' << std::flush;
    return status;
}

int Fail(const Console& console, const std::string& message) { return Report(console, message, kExitFailed); }

// The cause with the file's full path: the engines see paths as given.
int Fail(const Console& console, Failure failure)
{
    failure.path = AbsolutePath(failure.path, console.workingFolder);
    return Fail(console, failure.Describe());
}

// One engine call: Ctrl+C turns into the engine's stop request, and on a
// terminal the progress line is drawn and, at the end, cleared.
class Operation {
public:
    explicit Operation(const Console& console)
    {
        if (console.errIsTerminal)
            line_.emplace(console.err, ProgressLine::Clock::now());
    }
    ~Operation()
    {
        if (line_)
            line_->Clear();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    ProgressObserver Observer()
    {
        return [this](std::int64_t done, std::int64_t total) {
            if (InterruptGuard::Interrupted())
                return false;
            if (line_)
                line_->Update(done, total, ProgressLine::Clock::now());
            return true;
        };
    }

private:
    InterruptGuard guard_;
    std::optional<ProgressLine> line_;
};

// The restorer, for the restorer command and after a split; the failure's
// path made absolute for the message.
Failure WriteRestorerIn(const Console& console)
{
    Failure failure = WriteRestorer();
    failure.path = AbsolutePath(failure.path, console.workingFolder);
    return failure;
}

int RunSplit(const SplitCommand& command, const Console& console)
{
    SplitRequest request;
    request.SourcePath = AbsolutePath(command.source, console.workingFolder);
    request.BySize = command.bySize;
    request.PartSizeText = command.partSizeText;
    request.UnitText = command.unitText;
    request.PartCount = command.partCount;
    request.LabelText = command.labelText;
    request.DeleteSource = command.deleteSource;

    SplitResult result;
    {
        Operation operation(console);
        result = SplitFile(request, operation.Observer());
    }
    const std::string complete = std::to_string(result.partsCompleted) + " of "
        + std::to_string(result.partsPlanned) + " parts complete";
    switch (result.outcome) {
    case SplitOutcome::SourceMissing:
        // The window shows nothing here; a script must not take it for success.
        return Fail(console, Failure{Step::Open, ENOENT, request.SourcePath, {}});
    case SplitOutcome::TooSmall: return Fail(console, kTooSmall);
    case SplitOutcome::Failed:
        if (result.partsPlanned == 0)
            return Fail(console, result.failure.Describe());
        return Fail(console, result.failure.Describe() + " (" + complete + "; the source kept)");
    case SplitOutcome::Stopped:
        return Report(console, "interrupted: " + complete + ", the part being written removed, the source kept",
                      kExitStopped);
    case SplitOutcome::Done: break;
    }
    int status = kExitDone;
    switch (result.source) {
    case SourceFate::Kept:
    case SourceFate::Deleted: break;
    case SourceFate::Changed:
        status = Report(console,
                        "warning: " + request.SourcePath
                            + " changed during the split and was not deleted; the parts hold it as it was",
                        kExitFailed);
        break;
    case SourceFate::Undeleted:
        status = Report(console, "warning: " + result.failure.Describe(), kExitFailed);
        break;
    }
    if (!command.writeRestorer)
        return status;
    if (const Failure failure = WriteRestorerIn(console))
        return Fail(console, "the parts are complete; only the restorer failed: " + failure.Describe());
    return status;
}

int RunJoin(const JoinCommand& command, const Console& console)
{
    JoinRequest request;
    request.OutputPath = AbsolutePath(command.output, console.workingFolder);
    for (const std::string& input : command.inputs)
        request.InputPaths.push_back(AbsolutePath(input, console.workingFolder));
    JoinResult result;
    {
        Operation operation(console);
        result = JoinFiles(request, operation.Observer());
    }
    switch (result.outcome) {
    case JoinOutcome::Done: return kExitDone;
    case JoinOutcome::Failed: return Fail(console, result.failure);
    case JoinOutcome::Stopped: return Report(console, "interrupted: the incomplete output removed", kExitStopped);
    }
    return kExitFailed;
}

int RunCut(const CutCommand& command, const Console& console)
{
    CutRequest request;
    request.SourcePath = AbsolutePath(command.source, console.workingFolder);
    request.FirstByte = command.firstByte;
    request.LastByte = command.lastByte;
    request.ShownCount = command.lastByte - command.firstByte + 1;
    request.OutputPath = AbsolutePath(command.output, console.workingFolder);

    CutResult result;
    {
        Operation operation(console);
        result = CutRange(request, operation.Observer());
    }
    switch (result.outcome) {
    case CutOutcome::Done: return kExitDone;
    case CutOutcome::Refused: return Fail(console, kCannotCut);
    case CutOutcome::Failed: return Fail(console, result.failure);
    case CutOutcome::Stopped: return Report(console, "interrupted: the incomplete output removed", kExitStopped);
    }
    return kExitFailed;
}

// Text on standard output: a write that fails (a full disk, a closed pipe) is
// a failure like any other.
int Print(const Console& console, const std::string& text)
{
    console.out << text << std::flush;
    return console.out ? kExitDone : Fail(console, "cannot write the standard output");
}

int RunUsageError(const UsageError& error, const Console& console)
{
    console.err << "zintaro-cli: " << error.message << '\n' << error.usage << '\n' << std::flush;
    return kExitUsage;
}

int RunCommand(const Command& command, const Console& console)
{
    if (const auto* split = std::get_if<SplitCommand>(&command))
        return RunSplit(*split, console);
    if (const auto* join = std::get_if<JoinCommand>(&command))
        return RunJoin(*join, console);
    if (const auto* cut = std::get_if<CutCommand>(&command))
        return RunCut(*cut, console);
    if (std::holds_alternative<RestorerCommand>(command)) {
        if (const Failure failure = WriteRestorerIn(console))
            return Fail(console, failure.Describe());
        return kExitDone;
    }
    if (std::holds_alternative<HelpCommand>(command))
        return Print(console, HelpText());
    if (std::holds_alternative<VersionCommand>(command))
        return Print(console, std::string(kVersionText) + '\n');
    return RunUsageError(std::get<UsageError>(command), console);
}

} // namespace

std::string AbsolutePath(const std::string& path, const std::string& folder)
{
    if (path.empty() || path.front() == '/' || folder.empty())
        return path;
    return folder.back() == '/' ? folder + path : folder + '/' + path;
}

int Run(const std::vector<std::string>& arguments, const Console& console)
{
    try {
        return RunCommand(ParseArguments(arguments), console);
    } catch (const std::exception& error) {
        return Fail(console, error.what()); // out of memory and the like: the engines raise nothing
    }
}

} // namespace zintaro::cli
