// What the runs of zintaro-cli's commands share: names as typed, one
// operation's progress line and Ctrl+C, and the messages and statuses a run
// ends with.
#pragma once

#include "Arguments.h"
#include "ProgressLine.h"
#include "Run.h"
#include "Streams.h"
#include "Terminal.h"

#include "Errors.h"
#include "Quoting.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zintaro {
struct FoundSet;
}

namespace zintaro::cli {

// Names as typed up to the file layer, and in messages. The engines take a
// path as the window gives it, which is absolute: they refuse an output
// name without a folder part, and make no missing folder for a relative one
// that starts with a long name. A relative name typed here counts from the
// working folder, so they get it as "./NAME", and a name they report back
// loses that "./" again.
class Names {
public:
    std::string ForEngine(const std::string& typed)
    {
        if (typed.rfind("./", 0) == 0)
            typedDotted_.push_back(typed);
        if (typed.empty() || typed.front() == '/' || typed.rfind("./", 0) == 0)
            return typed;
        added_.push_back(typed);
        return "./" + typed;
    }

    // A path the engines name, as the user typed it; one made from a typed
    // name (a part beside its source) loses the "./" as well.
    std::string Shown(const std::string& path) const
    {
        if (added_.empty() || path.rfind("./", 0) != 0)
            return path;
        const std::string rest = path.substr(2);
        const bool typedWithDot = std::find(typedDotted_.begin(), typedDotted_.end(), path) != typedDotted_.end()
            && std::find(added_.begin(), added_.end(), rest) == added_.end();
        return typedWithDot ? path : rest;
    }

    Failure Shown(Failure failure) const
    {
        for (const std::string& typed : added_) {
            const std::string quoted = QuotedName("./" + typed);
            for (auto at = failure.detail.find(quoted); at != std::string::npos; at = failure.detail.find(quoted, at))
                failure.detail.replace(at, quoted.size(), QuotedName(typed));
        }
        failure.path = Shown(failure.path);
        return failure;
    }

    std::string Quoted(const std::string& path) const { return QuotedName(Shown(path)); }

    // An engine's message that quotes some of paths, each as shown.
    std::string Shown(std::string text, std::initializer_list<std::string> paths) const
    {
        return Shown(std::move(text), std::vector<std::string>(paths));
    }
    std::string Shown(std::string text, const std::vector<std::string>& paths) const
    {
        for (const std::string& path : paths) {
            if (path.empty())
                continue;
            const std::string engine = QuotedName(path), shown = Quoted(path);
            for (auto at = text.find(engine); at != std::string::npos; at = text.find(engine, at + shown.size()))
                text.replace(at, engine.size(), shown);
        }
        return text;
    }

private:
    std::vector<std::string> added_; // relative names typed, given to the engines with "./"
    std::vector<std::string> typedDotted_; // names typed as "./NAME", shown so
};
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
int Fail(const Console& console, const Names& names, const Failure& failure);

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
std::string Wrote(const Names& names, const std::string& path);

// The restorer, for the restorer command and beside a split's parts; folder
// as the engines take it ("./" for the working folder).
Failure WriteRestorerIn(const std::string& folder, bool durable = false);

// join -, join --set ... - and cut ... - : the bytes go to standard
// output, which cannot take back what it was sent: a failure on the way says
// so in the status only. The pieces' paths as the engines take them.
int CopyOut(const std::vector<Piece>& pieces, const Names& names, Operation& operation, const ProgressStep& step,
            const Console& console);

// The same for pieces named as typed, as one operation of its own.
int RunToStandardOutput(const std::vector<Piece>& pieces, const Display& display, const std::string& step,
                        const Console& console);

// The recovery parts of a set, as join --set and repair speak of them: those
// whose header does not read or tells of another set are named and not used.
void WarnForeign(const std::vector<std::string>& foreign, const Names& names, const Console& console);

// The source's bytes of a set found with its recovery parts, which a step
// that reads them all is counted against; nothing for a plain set.
std::optional<std::int64_t> SetBytes(const FoundSet& found);

} // namespace zintaro::cli
