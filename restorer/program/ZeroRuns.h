// The runs of zero blocks and of data in a piece of the copy buffer, which
// each system layer turns into holes and writes of its own.
#pragma once

#include "System.h"

namespace roveri {

// Zeros are left out of an output a file system block at a time.
constexpr Size kBlockSize = 4096;

constexpr Size Least(Size a, Size b)
{
    return a < b ? a : b;
}

// A block of data is told at its first word that is not zero; data starts at
// a word of the copy buffer.
inline bool IsZeroBlock(const unsigned char* data, Size size)
{
    const unsigned long* word = reinterpret_cast<const unsigned long*>(data);
    Size at = 0;
    for (; at + sizeof *word <= size; at += sizeof *word) {
        if (*word++ != 0)
            return false;
    }
    for (; at < size; ++at) {
        if (data[at] != 0)
            return false;
    }
    return true;
}

// Calls put(zero, start, count) for each run of whole blocks that are all
// zero or all not, in order; ends at the first call that answers an error.
template <class Put>
int ForEachZeroRun(const unsigned char* data, Size size, Put put)
{
    while (size > 0) {
        const bool zero = IsZeroBlock(data, Least(size, kBlockSize));
        Size run = Least(size, kBlockSize);
        while (run < size && IsZeroBlock(data + run, Least(size - run, kBlockSize)) == zero)
            run += Least(size - run, kBlockSize);
        if (const int error = put(zero, data, run))
            return error;
        data += run;
        size -= run;
    }
    return 0;
}

} // namespace roveri
