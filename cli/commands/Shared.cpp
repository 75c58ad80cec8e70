// What the runs of zintaro-cli's commands share (see Shared.h).
#include "Shared.h"

#include "FileLayer.h"
#include "RecoverySet.h"

#include <cstring>

namespace zintaro::cli {
namespace {

// The exit status of a run whose standard output was closed by its reader,
// as a shell reports a program that SIGPIPE ended: the signal ends us so
// unless it came ignored, and then EPIPE ends us as quietly.
constexpr int kExitClosedPipe = 141;

} // namespace

// Hands status back unchanged, so that a caller can report and return in one statement, or keep
// the status and go on, as split does with its warnings.
int Report(const Console& console, const std::string& message, int status)
{
    console.err << "zintaro-cli: " << message << '\n' << std::flush;
    return status;
}

int Fail(const Console& console, const std::string& message) { return Report(console, message, kExitFailed); }

int Fail(const Console& console, const Failure& failure) { return Fail(console, failure.Describe()); }

// Any step other than Read is worded as a write. The reason is the system's text for a nonzero
// error number, otherwise the failure's own detail: a Read with EIO on "standard input" starts
// "cannot read standard input: " and ends with the text for EIO.
std::string StreamFailure(const Failure& failure, const char* stream)
{
    return std::string(failure.step == Step::Read ? "cannot read " : "cannot write ") + stream + ": "
        + (failure.error != 0 ? std::strerror(failure.error) : failure.detail);
}

// SizeAt returns 0 for success, so an empty file gives the value 0, while one that cannot be
// measured gives no value. Callers must keep the two apart.
std::optional<std::int64_t> FileBytes(const std::string& path)
{
    std::int64_t size = 0;
    return fs::SizeAt(path, size) == 0 ? std::optional(size) : std::nullopt;
}

int Interrupted(const Console& console, const std::string& left)
{
    return Report(console, left.empty() ? "interrupted" : "interrupted: " + left, InterruptGuard::StoppedStatus());
}

std::string Wrote(const std::string& path) { return "wrote " + QuotedName(path); }

int CopyOut(const std::vector<Piece>& pieces, Operation& operation, const ProgressStep& step, const Console& console)
{
    // Text still buffered in console.out has to leave first, or it could come out behind the
    // copied bytes.
    console.out << std::flush;
    const StreamResult result = CopyToStandardOutput(pieces, operation.Observer({step}));
    operation.End();
    switch (result.outcome) {
    case StreamOutcome::Done: return kExitDone;
    // No message here: the reader of the pipe has gone on purpose or ended, and the status alone
    // tells it.
    case StreamOutcome::ClosedPipe: return kExitClosedPipe;
    case StreamOutcome::Stopped: return Interrupted(console, "the output is incomplete");
    case StreamOutcome::Failed:
        // An empty path means that the stream itself failed; otherwise a file did, and its
        // description names it.
        if (result.failure.path.empty())
            return Fail(console, StreamFailure(result.failure, "the standard output"));
        return Fail(console, result.failure);
    }
    return kExitFailed;
}

int RunToStandardOutput(const std::vector<Piece>& pieces, const Display& display, const std::string& step,
                        const Console& console)
{
    Operation operation(console, display);
    return CopyOut(pieces, operation, {step, {}}, console);
}

int Print(const Console& console, const std::string& text)
{
    // The flush comes before the test because a full disk may show only when the buffer is written
    // out; without it the run could end with success and lose the text.
    console.out << text << std::flush;
    return console.out ? kExitDone : Fail(console, "cannot write the standard output");
}

void WarnForeign(const std::vector<std::string>& foreign, const Console& console)
{
    for (const std::string& path : foreign)
        console.err << "zintaro-cli: warning: " << QuotedName(path)
                    << " is no recovery part of this set (its header does not read or tells of another set); not used\n";
}

// SourceBytes is asked only of a set that was found; for others there is no total to count
// against.
std::optional<std::int64_t> SetBytes(const FoundSet& found)
{
    return found.Search == RecoverySearch::Found ? std::optional(found.SourceBytes()) : std::nullopt;
}

} // namespace zintaro::cli
