// The one-line progress display of a long operation on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace zintaro::cli {

// "joining  37%  380.0 MiB of 1.0 GiB  254.1 MiB/s  0:02 left": the step's
// name (none when empty), percent, bytes done of the step's total, the mean
// rate since the step began and the time left at that rate. done is shown
// as at most total. A total below 0 is unknown (a stream):
// "380.0 MiB  254.1 MiB/s".
std::string FormatProgress(const std::string& step, std::int64_t done, std::int64_t total, double seconds);

// Bytes with a binary unit and one decimal ("512 B", "1.5 KiB", "2.0 GiB").
std::string FormatBytes(double bytes);

// "0:07", "12:30", "1:02:03": a time left, rounded up to whole seconds,
// at most 99:59:59.
std::string FormatTimeLeft(double seconds);

// Draws the line in place, with carriage return and erase-to-end-of-line:
// first once the operation has run for half a second (quick work shows
// nothing), then at most five times a second, so that an observer called
// for every one-byte part costs a clock read. A job of several steps begins
// each one, whose count starts at 0; within a step the count shown never
// falls. Clear() removes a drawn line.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kDelay = std::chrono::milliseconds(500);
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(200);

    ProgressLine(std::ostream& terminal, Clock::time_point start)
        : terminal_(terminal), start_(start), stepStart_(start)
    {
    }

    // The next step, named step (or none); its count starts at 0.
    void Begin(const std::string& step, Clock::time_point now);
    // done of the step's total bytes (below 0: unknown).
    void Update(std::int64_t done, std::int64_t total, Clock::time_point now);
    void Clear();

private:
    std::ostream& terminal_;
    Clock::time_point start_;
    Clock::time_point drawnAt_{};
    bool drawn_ = false;
    std::string step_;
    std::int64_t total_ = -1;
    std::int64_t done_ = 0;
    Clock::time_point stepStart_;
};

// A step of a job's progress: its name and what it counts. Most engines
// count the bytes of the file the user knows (a split its source's, a join
// its output's), and fileBytes is then empty. Some count more (a checked
// split copies the source and hashes it twice over; a set's check reads its
// recovery parts too): their count is shown as that share of fileBytes, the
// file's size.
struct ProgressStep {
    std::string name;
    std::optional<std::int64_t> fileBytes;
};

// A job's engine calls on one line, step after step.
class ProgressSteps {
public:
    explicit ProgressSteps(ProgressLine& line) : line_(line) {}

    // The steps that the next engine call's count runs through, in order;
    // the first begins. An engine that goes from one phase to the next
    // without a word starts its count again (it falls) or counts to another
    // total: the next step begins there.
    void Expect(std::vector<ProgressStep> steps, ProgressLine::Clock::time_point now);
    // Begins step, for an engine that tells where its phases begin.
    void Begin(ProgressStep step, ProgressLine::Clock::time_point now);
    // The engine's count: done of total.
    void Told(std::int64_t done, std::int64_t total, ProgressLine::Clock::time_point now);

private:
    void BeginNext(ProgressLine::Clock::time_point now);
    void Start(ProgressStep step, ProgressLine::Clock::time_point now);

    ProgressLine& line_;
    ProgressStep step_;
    std::vector<ProgressStep> later_;
    bool told_ = false; // in this step: the engine's last count
    std::int64_t toldDone_ = 0;
    std::int64_t toldTotal_ = 0;
};

} // namespace zintaro::cli
