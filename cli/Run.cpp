// zintaro-cli's commands: read the arguments into a request as the window's
// pages do, call the engine, turn the outcome into a message and a status.
#include "Run.h"

#include "Arguments.h"
#include "ProgressLine.h"
#include "Terminal.h"

#include "Cut.h"
#include "Errors.h"
#include "FileLayer.h"
#include "Join.h"
#include "Split.h"
#include "WriteRestorer.h"

#include <optional>

namespace zintaro::cli {
namespace {

// The window's texts for the outcomes that carry no error of their own.
constexpr const char* kTooSmall = "Файл слишком мал для разбиения";
constexpr const char* kBadOutputName = "Неправильное имя создаваемого файла";
constexpr const char* kCannotCut = "Невозможно резать";
constexpr const char* kInterrupted = "interrupted; the files keep what was written so far";

int Report(const Console& console, const std::string& message, int status)
{
    console.err << "zintaro-cli: " << message << '\n' << std::flush;
    return status;
}

int Fail(const Console& console, const std::string& message) { return Report(console, message, kExitFailed); }

int Stopped(const Console& console) { return Report(console, kInterrupted, kExitStopped); }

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

    SplitOutcome outcome;
    {
        Operation operation(console);
        outcome = SplitFile(request, operation.Observer());
    }
    switch (outcome) {
    case SplitOutcome::SourceMissing:
        // The window shows nothing here; a script must not take it for success.
        return Fail(console, IoErrorMessage(2) + ": " + request.SourcePath);
    case SplitOutcome::TooSmall: return Fail(console, kTooSmall);
    case SplitOutcome::Stopped: return Stopped(console);
    case SplitOutcome::Done: break;
    }
    if (command.writeRestorer)
        WriteRestorer();
    return kExitDone;
}

int RunJoin(const JoinCommand& command, const Console& console)
{
    JoinRequest request;
    request.OutputPath = AbsolutePath(command.output, console.workingFolder);
    for (const std::string& input : command.inputs) {
        request.InputPaths.push_back(AbsolutePath(input, console.workingFolder));
        // The window's list holds only files chosen in its dialog. Checked
        // here before the output is created, so that a mistyped name neither
        // empties an existing output nor reads as a bad output name.
        if (!fs::IsNonFolder(request.InputPaths.back()))
            return Fail(console, IoErrorMessage(2) + ": " + request.InputPaths.back());
    }
    JoinOutcome outcome;
    {
        Operation operation(console);
        outcome = JoinFiles(request, operation.Observer());
    }
    switch (outcome) {
    case JoinOutcome::Done: return kExitDone;
    case JoinOutcome::Failed: return Fail(console, kBadOutputName);
    case JoinOutcome::Stopped: return Stopped(console);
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

    // The window measures the source when it is chosen, with these errors.
    try {
        ProbeSource(request.SourcePath);
    } catch (const IoError& error) {
        return Fail(console, std::string(error.what()) + ": " + request.SourcePath);
    }
    CutOutcome outcome;
    {
        Operation operation(console);
        outcome = CutRange(request, operation.Observer());
    }
    switch (outcome) {
    case CutOutcome::Done: return kExitDone;
    case CutOutcome::Refused: return Fail(console, kCannotCut);
    case CutOutcome::Failed: return Fail(console, kBadOutputName);
    case CutOutcome::Stopped: return Stopped(console);
    }
    return kExitFailed;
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
        WriteRestorer();
        return kExitDone;
    }
    if (std::holds_alternative<HelpCommand>(command)) {
        console.out << HelpText() << std::flush;
        return kExitDone;
    }
    if (std::holds_alternative<VersionCommand>(command)) {
        console.out << kVersionText << '\n' << std::flush;
        return kExitDone;
    }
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
        // The engines' errors (and the restorer's I/O errors) carry the texts
        // the window shows in its error box.
        return Fail(console, error.what());
    }
}

} // namespace zintaro::cli
