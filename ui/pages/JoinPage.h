// What the join page computes without a click: the request its controls make.
#pragma once

#include "Join.h"

#include <QStringList>

class TForm1;

// The JoinRequest that the join button hands to the join engine: the list's
// rows in their order, the output as typed; neither checked here.
zintaro::JoinRequest ReadJoinRequest(const TForm1& form);

// Files added in one go, in the order to join them. When every one of them
// is a part of one split by its name (the split's naming, as read back by
// ReadPartNamings: the label and number in front of the last four
// characters of the source's name) and they share a folder, they go by part
// number: a dialog or a file manager hands them over sorted as text, and
// film1.avi, film10.avi, film2.avi would join into a wrong file. Otherwise
// they keep the order they came in, as do files of one number among
// themselves.
QStringList InPartOrder(const QStringList& files);
