// What the cut page computes without a click: the request its controls make.
#pragma once

#include "Cut.h"

class TForm1;

// The CutRequest that the cut button hands to the cut engine, read from the
// page's controls: no source while the label shows none, the byte numbers
// limited to their fields' range.
zintaro::CutRequest ReadCutRequest(const TForm1& form);
