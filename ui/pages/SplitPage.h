// What the split page computes without a click: the request its controls
// make, and the start-time item of the label texts.
#pragma once

#include "Split.h"

#include <QString>

#include <cstdint>

class QLocale;
class QTime;
class TForm1;

// The SplitRequest that the split button hands to the split engine, read from the
// page's controls, disabled ones included.
zintaro::SplitRequest ReadSplitRequest(const TForm1& form);

// A split into more parts than this asks first: a size typed as 1000 with
// the unit left at bytes would otherwise start writing millions of files.
inline constexpr std::int64_t kPartsWithoutQuestion = 1000;

// The question before splitting a source of sourceSize bytes as the request
// says, with the number of parts and their size grouped by thousands; empty
// when the split makes kPartsWithoutQuestion parts or fewer, or cannot be made.
QString ManyPartsQuestion(const zintaro::SplitRequest& request, std::int64_t sourceSize);

// The notice after a stopped split: how many parts of how many are complete
// and stay, no incomplete one left, the source untouched.
QString SplitStoppedText(const zintaro::SplitResult& result, bool restorerAsked);

// The box of a split refused on FAT: the largest part that fits, in bytes
// (grouped as Russian writes them) and in whole MiB.
QString PartsTooLargeText(const zintaro::SplitResult& result);

// "(" + the time in the locale's long time format + ")", without the time
// zone that Qt's long format adds: hours, minutes and seconds.
QString StartTimeItem(const QTime& time, const QLocale& locale);
