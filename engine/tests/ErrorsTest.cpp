/*
 * Checks IoErrorMessage against a table of numbers and texts: seven numbers have a wording of
 * their own, while 32 and 150 get "I/O error" followed by the number.
 */
#include "Errors.h"

#include <gtest/gtest.h>

namespace zintaro {
namespace {

TEST(IoErrorMessage, NamesTheKnownNumbersAndCountsTheRest)
{
    const std::pair<int, const char*> table[] = {
        {2, "File not found"},  {3, "Invalid filename"},         {4, "Too many open files"},
        {5, "File access denied"}, {100, "Read beyond end of file"}, {101, "Disk full"},
        {106, "Invalid numeric input"}, {32, "I/O error 32"},     {150, "I/O error 150"},
    };
    for (const auto& [number, message] : table)
        EXPECT_EQ(IoErrorMessage(number), message) << number;
}

} // namespace
} // namespace zintaro
