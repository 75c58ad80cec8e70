// The progress line: its text, when it is drawn and how it is cleared, and
// the steps a job's engine calls are shown in.
#include "ProgressLine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zintaro::cli {
namespace {

using std::chrono::milliseconds;

TEST(ProgressLineTest, TextShowsStepPercentBytesRateAndTimeLeft)
{
    // A total of -1 stands for an unknown size, and zero seconds gives no rate. Both then leave
    // out the time left, which needs a total and a rate.
    struct Row {
        std::string step;
        std::int64_t done, total;
        double seconds;
        std::string text;
    };
    // The percent rounds down, so 1023 of 1024 stays at 99%, while the time left rounds up, so the
    // one byte still to do shows as 0:01. In the last row 99999 bytes at 1 B/s make 27:46:39. An
    // empty total counts as 100%, and a finished one drops the time left.
    const std::vector<Row> rows = {
        {"", 0, 0, 0, "100%  0 B of 0 B"},
        {"", 0, 1000, 0.5, "0%  0 B of 1000 B  0 B/s"},
        {"", 1023, 1024, 1, "99%  1023 B of 1.0 KiB  1023 B/s  0:01 left"},
        {"joining", 536870912, 1073741824, 0.5, "joining  50%  512.0 MiB of 1.0 GiB  1.0 GiB/s  0:01 left"},
        {"checking", 1099511627776, 1099511627776, 2, "checking  100%  1.0 TiB of 1.0 TiB  512.0 GiB/s"},
        {"", 1, 3, 0, "33%  1 B of 3 B"},
        // A total taken before the work that it outgrew: never above 100%.
        {"joining", 5, 3, 1, "joining  100%  3 B of 3 B  3 B/s"},
        {"splitting", 536870912, -1, 0.5, "splitting  512.0 MiB  1.0 GiB/s"},
        {"", 0, -1, 0, "0 B"},
        {"", 100, 1000, 10, "10%  100 B of 1000 B  10 B/s  1:30 left"},
        {"", 1, 100000, 1, "0%  1 B of 97.7 KiB  1 B/s  27:46:39 left"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FormatProgress(row.step, row.done, row.total, row.seconds), row.text);
    // PiB is the largest unit: beyond it the number grows instead, so 2048 PiB stays in PiB.
    EXPECT_EQ(FormatBytes(1024.0 * 1024 * 1024 * 1024 * 1024 * 3), "3.0 PiB");
    EXPECT_EQ(FormatBytes(1024.0 * 1024 * 1024 * 1024 * 1024 * 1024 * 2), "2048.0 PiB");
    // Any started second counts as a whole one, negative values become zero, and the text stops at
    // 99:59:59.
    for (const auto& [seconds, text] : {std::pair{0.0, "0:00"}, std::pair{0.2, "0:01"}, std::pair{59.5, "1:00"},
                                        std::pair{3599.0, "59:59"}, std::pair{3600.0, "1:00:00"},
                                        std::pair{1e12, "99:59:59"}, std::pair{-3.0, "0:00"}})
        EXPECT_EQ(FormatTimeLeft(seconds), text) << seconds;
}

TEST(ProgressLineTest, DrawsAfterHalfASecondAtMostFiveTimesASecondAndClearsWhatItDrew)
{
    std::ostringstream terminal;
    // The test passes every time in itself, so it needs no sleeping and the limits can be hit to
    // the millisecond.
    const auto start = ProgressLine::Clock::time_point{} + milliseconds(1000);
    ProgressLine line(terminal, start);

    line.Update(10, 100, start + milliseconds(499));
    EXPECT_EQ(terminal.str(), "");
    // 50 bytes in half a second is 100 B/s, and the 0.5 s left rounds up to 0:01.
    line.Update(50, 100, start + milliseconds(500));
    EXPECT_EQ(terminal.str(), "\r\x1b[K50%  50 B of 100 B  100 B/s  0:01 left");
    // Only 199 ms after the last drawing, one short of the 200 ms that five drawings a second
    // allow, so the output stays as it was.
    line.Update(60, 100, start + milliseconds(699));
    EXPECT_EQ(terminal.str(), "\r\x1b[K50%  50 B of 100 B  100 B/s  0:01 left");
    line.Update(100, 100, start + milliseconds(1000));
    EXPECT_EQ(terminal.str(), "\r\x1b[K50%  50 B of 100 B  100 B/s  0:01 left\r\x1b[K100%  100 B of 100 B  100 B/s");
    line.Clear();
    EXPECT_EQ(terminal.str().substr(terminal.str().size() - 4), "\r\x1b[K");
    // With nothing left on the terminal, a second Clear must write no bytes at all.
    const std::size_t length = terminal.str().size();
    line.Clear();
    EXPECT_EQ(terminal.str().size(), length);

    // A job that ends before the first drawing leaves no trace, not even the clearing sequence.
    std::ostringstream quick;
    ProgressLine never(quick, start);
    never.Update(100, 100, start + milliseconds(100));
    never.Clear();
    EXPECT_EQ(quick.str(), "");
}

// What an engine tells, and when: a count of its own, and where it says so,
// the beginning of its next phase.
struct Told {
    int at; // milliseconds after the start
    std::int64_t done, total;
    std::vector<ProgressStep> expect = {}; // set: a new engine call expecting these steps
    std::optional<ProgressStep> begin = {}; // set: the engine says this phase begins
};

// Each drawn line, in order.
std::vector<std::string> Drawn(const std::vector<Told>& calls)
{
    std::ostringstream terminal;
    const auto start = ProgressLine::Clock::time_point{} + milliseconds(1000);
    ProgressLine line(terminal, start);
    ProgressSteps steps(line);
    for (const Told& told : calls) {
        // The order matters: a new call or phase is announced before the count of the same entry,
        // so that this count belongs to the new step.
        const auto now = start + milliseconds(told.at);
        if (!told.expect.empty())
            steps.Expect(told.expect, now);
        if (told.begin)
            steps.Begin(*told.begin, now);
        steps.Told(told.done, told.total, now);
    }
    std::vector<std::string> lines;
    const std::string text = terminal.str();
    for (std::size_t at = 0; (at = text.find("\r\x1b[K", at)) != std::string::npos;) {
        // Skips the four bytes of the clearing sequence; the line then runs to the next carriage
        // return. After the last line find gives npos, and substr stops at the end of the text.
        at += 4;
        lines.push_back(text.substr(at, text.find('\r', at) - at));
    }
    return lines;
}

TEST(ProgressLineTest, AJobsStepsEachCountTheFileFromZeroAndNeverBackwards)
{
    constexpr std::int64_t kFile = 1000;
    struct Row {
        const char* what;
        std::vector<Told> told;
        std::vector<std::string> lines;
    };
    // A step with a size scales the engine's count to it: 900 of 3600 is 25%, shown as 250 of 1000
    // bytes. Without a size the engine's own total is used. Each step has its own clock: the
    // rebuild begins at 1000 ms, so 500 bytes by 1500 ms give 1000 B/s. Its first count is not
    // drawn, coming 100 ms after the last drawing. A falling count moves on only if another step
    // is expected; otherwise the highest count stays, as with 700 after 400 is told.
    const std::vector<Row> rows = {
        {"a checked split: three readings of the file, and more, as one line over the file's bytes",
         {{0, 0, 3600, {{"splitting", kFile}}}, {600, 900, 3600}, {900, 1800, 3600}, {1200, 3600, 3600}},
         {"splitting  25%  250 B of 1000 B  417 B/s  0:02 left", "splitting  50%  500 B of 1000 B  556 B/s  0:01 left",
          "splitting  100%  1000 B of 1000 B  833 B/s"}},
        {"a check and then a rebuild told in one call: the fall of the count begins the rebuild",
         {{0, 0, 5000, {{"checking", kFile}, {"rebuilding", kFile}}},
          {600, 2500, 5000},
          {900, 5000, 5000},
          {1000, 100, 400},
          {1500, 200, 400}},
         {"checking  50%  500 B of 1000 B  833 B/s  0:01 left", "checking  100%  1000 B of 1000 B  1.1 KiB/s",
          "rebuilding  50%  500 B of 1000 B  1000 B/s  0:01 left"}},
        {"a join and its check, begun by the engine: each counts the output again",
         {{0, 0, kFile, {}, ProgressStep{"joining", {}}},
          {600, 950, kFile},
          {800, 0, kFile, {}, ProgressStep{"checking", {}}},
          {1100, 90, kFile}},
         {"joining  95%  950 B of 1000 B  1.5 KiB/s  0:01 left", "checking  0%  0 B of 1000 B",
          "checking  9%  90 B of 1000 B  300 B/s  0:04 left"}},
        {"a count that falls within a step is not drawn backwards, nor one past its total",
         {{0, 0, kFile, {{"joining", {}}}}, {600, 700, kFile}, {900, 400, kFile}, {1200, 1500, kFile}},
         {"joining  70%  700 B of 1000 B  1.1 KiB/s  0:01 left", "joining  70%  700 B of 1000 B  778 B/s  0:01 left",
          "joining  100%  1000 B of 1000 B  833 B/s"}},
        {"a stream: no total, no percent, no time left",
         {{0, 0, -1, {{"splitting", {}}}}, {600, 300, -1}},
         {"splitting  300 B  500 B/s"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Drawn(row.told), row.lines) << row.what;
}

} // namespace
} // namespace zintaro::cli
