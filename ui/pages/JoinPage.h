// What the join page computes without a click: the request its controls make.
#pragma once

#include "Join.h"

class TForm1;

// The JoinRequest that the join button hands to the join engine: the list's
// rows in their order, the output as typed; neither checked here.
zintaro::JoinRequest ReadJoinRequest(const TForm1& form);
