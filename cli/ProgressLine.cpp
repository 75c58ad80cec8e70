// The progress line.
#include "ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace zintaro::cli {
namespace {

// Builds the text of a progress line and redraws it in place on a stream. An engine's count enters
// at ProgressSteps::Told, which may move on to the next expected step, and goes through
// ProgressLine::Update to FormatProgress and the terminal. The caller passes the time into each
// call, so no clock is read here. Expect or Begin has to come before the counts of a step, or they
// run on under the previous step's name.
constexpr const char* kEraseLine = "\r\x1b[K";

} // namespace

std::string FormatBytes(double bytes)
{
    static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
        return text;
    }
    // Starts below the first unit because the first division already yields KiB: 1572864 becomes
    // 1536 (unit 0), then 1.5 (unit 1), "1.5 MiB".
    int unit = -1;
    // Stops at the last unit, so larger amounts just show a bigger number of PiB.
    while (bytes >= 1024 && unit + 1 < static_cast<int>(std::size(units))) {
        bytes /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    return text;
}

std::string FormatTimeLeft(double seconds)
{
    // Beyond this the estimate says nothing a person can use.
    constexpr double kLongest = 100.0 * 3600 - 1;
    // Clamped before the cast, since a double too large for long long makes the conversion
    // undefined. Rounding comes before the choice of format: 3599.5 becomes 3600 and prints as
    // "1:00:00".
    const auto whole = static_cast<long long>(std::ceil(std::clamp(seconds, 0.0, kLongest)));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string FormatProgress(const std::string& step, std::int64_t done, std::int64_t total, double seconds)
{
    std::string line = step.empty() ? std::string() : step + "  ";
    // A total taken before the work can fall short of it (a join's inputs
    // that grow): the line stops at its total, never above 100%.
    if (total >= 0)
        done = std::min(done, total);
    // Uses the capped done; 0 stands for no rate yet and avoids dividing by zero.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    if (total < 0) { // a stream: what it will hold is not known
        line += FormatBytes(static_cast<double>(done));
        if (seconds > 0)
            line += "  " + FormatBytes(rate) + "/s";
        return line;
    }
    // Integer percent, rounded down: 100% only when everything is done.
    const std::int64_t percent = done < total
        ? static_cast<std::int64_t>(static_cast<double>(done) / static_cast<double>(total) * 100)
        : 100;
    // A total of 0 with nothing done took the 100 branch above, without a division.
    line += std::to_string(percent) + "%  " + FormatBytes(static_cast<double>(done)) + " of "
        + FormatBytes(static_cast<double>(total));
    if (seconds > 0)
        line += "  " + FormatBytes(rate) + "/s";
    // The rate test guards the division. With 300 of 400 bytes done in 3 seconds the rate is 100,
    // leaving "0:01 left".
    if (rate > 0 && done < total)
        line += "  " + FormatTimeLeft(static_cast<double>(total - done) / rate) + " left";
    return line;
}

// start_ and the drawing state are kept, so a later step does not wait out the delay again.
void ProgressLine::Begin(const std::string& step, Clock::time_point now)
{
    step_ = step;
    done_ = 0;
    stepStart_ = now;
}

void ProgressLine::Update(std::int64_t done, std::int64_t total, Clock::time_point now)
{
    // Stored even when nothing is drawn, so the next redraw has the highest count.
    done_ = std::max(done_, done);
    total_ = total;
    // Calls at 400, 500, 650 and 700 ms draw at 500 and 700 only.
    if (now - start_ < kDelay || (drawn_ && now - drawnAt_ < kInterval))
        return;
    const double seconds = std::chrono::duration<double>(now - stepStart_).count();
    // One write per redraw: the terminal never shows half a line.
    terminal_ << (kEraseLine + FormatProgress(step_, done_, total_, seconds)) << std::flush;
    drawn_ = true;
    drawnAt_ = now;
}

void ProgressLine::Clear()
{
    if (!drawn_)
        return;
    terminal_ << kEraseLine << std::flush;
    // Lets the next Update draw at once instead of waiting out the interval.
    drawn_ = false;
}

void ProgressSteps::Expect(std::vector<ProgressStep> steps, ProgressLine::Clock::time_point now)
{
    // Replaces steps left over from an earlier call; with an empty list the current step simply
    // goes on.
    later_ = std::move(steps);
    BeginNext(now);
}

void ProgressSteps::Begin(ProgressStep step, ProgressLine::Clock::time_point now)
{
    // With no steps waiting, a falling count in Told no longer changes the step.
    later_.clear();
    Start(std::move(step), now);
}

void ProgressSteps::BeginNext(ProgressLine::Clock::time_point now)
{
    if (later_.empty())
        return;
    ProgressStep next = std::move(later_.front());
    later_.erase(later_.begin());
    Start(std::move(next), now);
}

void ProgressSteps::Start(ProgressStep step, ProgressLine::Clock::time_point now)
{
    step_ = std::move(step);
    // Keeps the new step's first count from being compared with the old step's last.
    told_ = false;
    line_.Begin(step_.name, now);
}

void ProgressSteps::Told(std::int64_t done, std::int64_t total, ProgressLine::Clock::time_point now)
{
    // After 1000 of 1000, a count of 10 of 1000 begins the next step; an equal count does not. One
    // call advances one step at most.
    if (told_ && (done < toldDone_ || total != toldTotal_) && !later_.empty())
        BeginNext(now);
    // Set after BeginNext, which resets it.
    told_ = true;
    toldDone_ = done;
    toldTotal_ = total;
    if (!step_.fileBytes) {
        line_.Update(done, total, now);
        return;
    }
    // A count of 1500 of 3000 for a 1000-byte file shows as 500 of 1000; a total of 0 or below
    // counts as complete.
    const double share = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 1.0;
    line_.Update(std::llround(share * double(*step_.fileBytes)), *step_.fileBytes, now);
}

} // namespace zintaro::cli
