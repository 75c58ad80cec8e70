// The split's plan, inside the split engine: how many parts of what size,
// whether they fit their folder, and where the number goes in their names.
#pragma once

#include "FileLayer.h"
#include "Split.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zintaro {

struct Plan {
    std::int64_t parts = 0;
    std::int64_t partSize = 0;
};

// The number and size of the parts, or the text of why the request cannot
// be split (empty when it can).
std::string PlanParts(const SplitRequest& request, std::int64_t sourceSize, Plan& plan);

// Whether every part fits the file system of folder (FAT's 4 GiB - 1 byte):
// else the refusal goes into result. Checked before any part is made, so
// that a split onto a FAT stick never leaves a part cut short at 4 GiB.
bool PartsFit(const fs::Folder& folder, const Plan& plan, std::int64_t sourceSize, SplitResult& result);

// Where the number goes in a part's name: four characters back from the end,
// never into a multi-byte character and never out of the file name into its
// folder.
std::size_t NumberAt(std::string_view sourcePath, std::string_view separators);

} // namespace zintaro
