// The separators of the desktop system's paths ("\" and the drive's ":"),
// through which the tests hold the path rules to its worked examples.
#pragma once

#include <string_view>

namespace zintaro::testing {

inline constexpr std::string_view kDesktopSeparators = "\\:";

} // namespace zintaro::testing
