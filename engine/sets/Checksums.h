// SHA-256 lists, hashing, and the split that writes a list: the three files
// of the sets' checksums, for the front ends.
#pragma once

#include "CheckedSplit.h"
#include "ChecksumList.h"
#include "Hashing.h"
#include "SetNames.h"
