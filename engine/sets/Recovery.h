// Recovery parts: Reed-Solomon data (Intel ISA-L's Cauchy code over
// GF(2^8)) written beside a split's parts, from which any M lost or damaged
// parts of the set are rebuilt. This header gathers their four files: the
// header's format, the split's encoder, the set found with them, and repair.
#pragma once

#include "RecoveryEncoder.h"
#include "RecoveryFormat.h"
#include "RecoverySet.h"
#include "Repair.h"
