// What every fuzz target does with a promise the input broke: say which, and
// end the run, so that libFuzzer keeps the input as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace zintaro::fuzz {

[[noreturn]] inline void Broken(const char* promise)
{
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

inline void Expect(bool kept, const char* promise)
{
    if (!kept)
        Broken(promise);
}

} // namespace zintaro::fuzz
