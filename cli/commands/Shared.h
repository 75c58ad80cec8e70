// What the runs of zintaro-cli's commands share: one operation's progress
// line and Ctrl+C, and the messages and statuses a run ends with. Names
// reach the engines as typed, and so come back in their messages.
#pragma once

#include "Arguments.h"
#include "ProgressLine.h"
#include "Run.h"
#include "Streams.h"
#include "Terminal.h"

#include "Errors.h"
#include "Quoting.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zintaro {
struct FoundSet;
}

namespace zintaro::cli {

// One command's engine calls: Ctrl+C (caught for the whole run, see Run)
// turns into the engine's stop request, and on a terminal one progress line
// is drawn through the command's steps and, at the end, cleared.
class Operation {
public:
    Operation(const Console& console, const Display& display) : console_(console)
    {
        const bool shown = display.progress == ProgressMode::Auto ? console.errIsTerminal
                                                                  : display.progress == ProgressMode::On;
        if (shown) {
            line_.emplace(console.err, ProgressLine::Clock::now());
            steps_.emplace(*line_);
        }
    }
    ~Operation() { End(); }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // A line of its own on standard error, the progress line drawn again
    // after it.
    void Say(const std::string& text)
    {
        End();
        console_.err << "zintaro-cli: " << text << '\n' << std::flush;
    }

    // The progress line gone, before the outcome is reported.
    void End()
    {
        if (line_)
            line_->Clear();
    }

    // Begins step, for an engine that tells where its phases begin.
    void Begin(ProgressStep step)
    {
        if (steps_)
            steps_->Begin(std::move(step), ProgressLine::Clock::now());
    }

    // The observer of one engine call whose progress runs through steps in
    // order (see ProgressSteps::Expect).
    ProgressObserver Observer(std::vector<ProgressStep> steps)
    {
        if (steps_)
            steps_->Expect(std::move(steps), ProgressLine::Clock::now());
        return [this](std::int64_t done, std::int64_t total) {
            if (InterruptGuard::Interrupted())
                return false;
            if (steps_)
                steps_->Told(done, total, ProgressLine::Clock::now());
            return true;
        };
    }

private:
    const Console& console_;
    std::optional<ProgressLine> line_;
    std::optional<ProgressSteps> steps_;
};

// work(observer) as one Operation of one step; the progress line is cleared
// before its result is reported.
template <typename Work> auto Observed(const Console& console, const Display& display, ProgressStep step, Work work)
{
    Operation operation(console, display);
    return work(operation.Observer({std::move(step)}));
}

// "zintaro-cli: MESSAGE" on standard error; returns status.
int Report(const Console& console, const std::string& message, int status);
int Fail(const Console& console, const std::string& message);
int Fail(const Console& console, const Failure& failure);

// A run that Ctrl+C (or SIGTERM, SIGHUP) stopped: what is left, and the
// shell's status for the signal.
int Interrupted(const Console& console, const std::string& left);

// Text on standard output: a write that fails (a full disk, a closed pipe) is
// a failure like any other.
int Print(const Console& console, const std::string& text);

// A failure of standard input or output, which has no name to quote.
std::string StreamFailure(const Failure& failure, const char* stream);

// The size of a file for a step that counts it, when it can be measured.
std::optional<std::int64_t> FileBytes(const std::string& path);

// "wrote 'NAME'" for --verbose, on standard error: standard output may carry
// the data itself.
std::string Wrote(const std::string& path);

// join -, join --set ... - and cut ... - : the bytes go to standard
// output, which cannot take back what it was sent: a failure on the way says
// so in the status only.
int CopyOut(const std::vector<Piece>& pieces, Operation& operation, const ProgressStep& step, const Console& console);

// The same as one operation of its own.
int RunToStandardOutput(const std::vector<Piece>& pieces, const Display& display, const std::string& step,
                        const Console& console);

// The recovery parts of a set, as join --set and repair speak of them: those
// whose header does not read or tells of another set are named and not used.
void WarnForeign(const std::vector<std::string>& foreign, const Console& console);

// The source's bytes of a set found with its recovery parts, which a step
// that reads them all is counted against; nothing for a plain set.
std::optional<std::int64_t> SetBytes(const FoundSet& found);

} // namespace zintaro::cli
