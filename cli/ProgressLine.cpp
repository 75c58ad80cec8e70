// The progress line.
#include "ProgressLine.h"

#include <cstdio>
#include <iterator>

namespace zintaro::cli {
namespace {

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
    int unit = -1;
    while (bytes >= 1024 && unit + 1 < static_cast<int>(std::size(units))) {
        bytes /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    return text;
}

std::string FormatProgress(std::int64_t done, std::int64_t total, double seconds)
{
    if (total < 0) { // a stream: what it will hold is not known
        std::string line = FormatBytes(static_cast<double>(done));
        if (seconds > 0)
            line += "  " + FormatBytes(static_cast<double>(done) / seconds) + "/s";
        return line;
    }
    // Integer percent, rounded down: 100% only when everything is done. A
    // join's total is taken before its copy and can fall short of it.
    const std::int64_t percent = total > 0 && done < total
        ? static_cast<std::int64_t>(static_cast<double>(done) / static_cast<double>(total) * 100)
        : 100;
    std::string line = std::to_string(percent) + "%  " + FormatBytes(static_cast<double>(done)) + " of "
        + FormatBytes(static_cast<double>(total));
    if (seconds > 0)
        line += "  " + FormatBytes(static_cast<double>(done) / seconds) + "/s";
    return line;
}

void ProgressLine::Update(std::int64_t done, std::int64_t total, Clock::time_point now)
{
    if (now - start_ < kDelay || (drawn_ && now - drawnAt_ < kInterval))
        return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // One write per redraw: the terminal never shows half a line.
    terminal_ << (kEraseLine + FormatProgress(done, total, seconds)) << std::flush;
    drawn_ = true;
    drawnAt_ = now;
}

void ProgressLine::Clear()
{
    if (!drawn_)
        return;
    terminal_ << kEraseLine << std::flush;
    drawn_ = false;
}

} // namespace zintaro::cli
