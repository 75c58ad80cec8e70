// The erasure code that the recovery parts are written and rebuilt with,
// over files read and written at positions: inside the sets only.
#pragma once

#include "ChecksumList.h"
#include "Hashing.h"
#include "Errors.h"
#include "FileLayer.h"
#include "Progress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zintaro {

// Where a shard's bytes are read from.
struct ShardInput {
    int row = 0; // 0 to N - 1 data, N to N + M - 1 recovery
    std::string path;
    const fs::File* file = nullptr;
    std::int64_t offset = 0; // where its bytes start in the file
    std::int64_t size = 0;   // bytes it holds; the rest of the shard reads as zeros
};

// Where a rebuilt shard goes: written at the file's position.
struct ShardOutput {
    int row = 0;
    std::string path; // the file it goes to, as failures name it
    const fs::File* file = nullptr;
    std::int64_t size = 0; // bytes of it written: the part's size, or the whole shard
    Sha256* sum = nullptr; // fed the bytes written
};

// Reads the whole of a range of want bytes, or as much of it as the file
// holds: how many bytes were read.
fs::Expected<std::size_t> ReadFully(const fs::File& file, std::int64_t offset, unsigned char* buffer,
                                    std::size_t want);

// Computes the output rows of the code from the N input rows, shardSize
// bytes of each. Encoding is the case of inputs that are the N data rows.
// The work goes in rounds of each shard's bytes, taken in order by up to
// threads threads (the caller's among them); threads that cannot be had
// leave their rounds to the others. Each output is written, and the
// observer told, in round order: with threads above 1 the observer is
// called from several threads, never two at once. Its false (ECANCELED) or
// a failure ends every thread at its next turn. ready, when set, is called
// once all the memory it needs is had, before the first byte is read: a
// failure after that is no shortage of buffers.
Failure Transcode(int n, int m, std::int64_t shardSize, const std::vector<ShardInput>& inputs,
                  const std::vector<ShardOutput>& outputs, const ProgressObserver& observer, unsigned threads = 1,
                  const std::function<void()>& ready = {});

} // namespace zintaro
