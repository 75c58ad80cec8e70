// The one-line progress display of a long operation on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace zintaro::cli {

// "37%  380.0 MiB of 1.0 GiB  254.1 MiB/s": percent, bytes done of the total,
// and the mean rate since the start. A total below 0 is unknown (a stream):
// "380.0 MiB  254.1 MiB/s".
std::string FormatProgress(std::int64_t done, std::int64_t total, double seconds);

// Bytes with a binary unit and one decimal ("512 B", "1.5 KiB", "2.0 GiB").
std::string FormatBytes(double bytes);

// Draws the line in place, with carriage return and erase-to-end-of-line:
// first once the operation has run for half a second (quick work shows
// nothing), then at most five times a second, so that an observer called
// for every one-byte part costs a clock read. Clear() removes a drawn line.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kDelay = std::chrono::milliseconds(500);
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(200);

    ProgressLine(std::ostream& terminal, Clock::time_point start) : terminal_(terminal), start_(start) {}

    void Update(std::int64_t done, std::int64_t total, Clock::time_point now);
    void Clear();

private:
    std::ostream& terminal_;
    Clock::time_point start_;
    Clock::time_point drawnAt_{};
    bool drawn_ = false;
};

} // namespace zintaro::cli
