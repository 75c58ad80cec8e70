// The restorer's executable carried by the main program, and writing it out.
#pragma once

#include "Errors.h"

#include <cstddef>
#include <string>

namespace zintaro {

extern const unsigned char RestorerImage[];
extern const std::size_t RestorerImageSize;

inline constexpr const char* kRestorerFileName = "Roveri.exe";

// Writes the whole image to "Roveri.exe" in folder (empty: the working
// folder; a split puts it beside its parts), create-always, mode 0755 before
// the umask, and returns an empty Failure.
// The name gets a file of its own (a link there is replaced, never written
// through), locked while it is written: a Roveri.exe another Zintaro is
// writing is refused with nothing emptied. When a step fails it returns why
// (Number() is the window's numbered I/O error) and leaves no Roveri.exe
// behind that was not completely written: a half restorer would start and
// then fail on the other machine. durable: the restorer and its folder's
// names are put on the disk (fsync) before it returns, as owed when it is to
// stand in for a source about to be deleted.
Failure WriteRestorer(const std::string& folder, bool durable = false);

// The path WriteRestorer writes for folder.
std::string RestorerPath(const std::string& folder);

} // namespace zintaro
