// The progress line: its text, when it is drawn and how it is cleared.
#include "ProgressLine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zintaro::cli {
namespace {

using std::chrono::milliseconds;

// Pins down the progress line in two halves: the text built from bytes done, total and elapsed
// seconds, and the moments at which that text reaches a stream. Times are passed in as values, so
// no test waits, and the stream is a string whose whole contents are compared.
TEST(ProgressLineTest, TextShowsPercentBytesAndRate)
{
    struct Row {
        std::int64_t done, total;
        double seconds;
        std::string text;
    };
    // Percentages round down, so 1023 of 1024 is 99%, and stop at 100 when more than the total is
    // done. A total of 0 counts as complete, a total of -1 drops the percentage and total, and
    // zero seconds drops the rate.
    const std::vector<Row> rows = {
        {0, 0, 0, "100%  0 B of 0 B"},
        {0, 1000, 0.5, "0%  0 B of 1000 B  0 B/s"},
        {1023, 1024, 1, "99%  1023 B of 1.0 KiB  1023 B/s"},
        {536870912, 1073741824, 0.5, "50%  512.0 MiB of 1.0 GiB  1.0 GiB/s"},
        {1099511627776, 1099511627776, 2, "100%  1.0 TiB of 1.0 TiB  512.0 GiB/s"},
        {1, 3, 0, "33%  1 B of 3 B"},
        {5, 3, 1, "100%  5 B of 3 B  5 B/s"},
        {536870912, -1, 0.5, "512.0 MiB  1.0 GiB/s"},
        {0, -1, 0, "0 B"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FormatProgress(row.done, row.total, row.seconds), row.text);
    EXPECT_EQ(FormatBytes(1024.0 * 1024 * 1024 * 1024 * 1024 * 3), "3.0 PiB");
    EXPECT_EQ(FormatBytes(1024.0 * 1024 * 1024 * 1024 * 1024 * 1024 * 2), "2048.0 PiB");
}

TEST(ProgressLineTest, DrawsAfterHalfASecondAtMostFiveTimesASecondAndClearsWhatItDrew)
{
    std::ostringstream terminal;
    const auto start = ProgressLine::Clock::time_point{} + milliseconds(1000);
    ProgressLine line(terminal, start);

    line.Update(10, 100, start + milliseconds(499));
    EXPECT_EQ(terminal.str(), "");
    line.Update(50, 100, start + milliseconds(500));
    EXPECT_EQ(terminal.str(), "\r\x1b[K50%  50 B of 100 B  100 B/s");
    // This is 199 ms after the last drawing, one short of the 200 ms between drawings.
    line.Update(60, 100, start + milliseconds(699));
    EXPECT_EQ(terminal.str(), "\r\x1b[K50%  50 B of 100 B  100 B/s");
    line.Update(100, 100, start + milliseconds(1000));
    EXPECT_EQ(terminal.str(), "\r\x1b[K50%  50 B of 100 B  100 B/s\r\x1b[K100%  100 B of 100 B  100 B/s");
    line.Clear();
    EXPECT_EQ(terminal.str().substr(terminal.str().size() - 4), "\r\x1b[K");
    const std::size_t length = terminal.str().size();
    // Nothing is on the line any more, so a second clear writes no bytes.
    line.Clear();
    EXPECT_EQ(terminal.str().size(), length);

    std::ostringstream quick;
    ProgressLine never(quick, start);
    never.Update(100, 100, start + milliseconds(100));
    never.Clear();
    EXPECT_EQ(quick.str(), "");
}

} // namespace
} // namespace zintaro::cli
