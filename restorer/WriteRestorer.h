// The restorers' executables carried by the main program, and writing them out.
#pragma once

#include "Errors.h"

#include <cstddef>
#include <string>

namespace zintaro {

extern const unsigned char LinuxRestorerImage[];
extern const std::size_t LinuxRestorerImageSize;
extern const unsigned char WindowsRestorerImage[];
extern const std::size_t WindowsRestorerImageSize;

// One restorer as it is written beside the parts.
struct RestorerFile {
    const char* name;
    const unsigned char* image;
    const std::size_t& size;
};

// The Windows console program and the static Linux program, in the order
// they are written.
inline constexpr RestorerFile kRestorerFiles[] = {
    {"Roveri.exe", WindowsRestorerImage, WindowsRestorerImageSize},
    {"roveri", LinuxRestorerImage, LinuxRestorerImageSize},
};
inline constexpr const char* kWindowsRestorerFileName = kRestorerFiles[0].name;
inline constexpr const char* kLinuxRestorerFileName = kRestorerFiles[1].name;

// Writes both restorers into folder (empty: the working folder; a split
// puts them beside its parts), each whole under its name of kRestorerFiles,
// create-always, mode 0755 before the umask, and returns an empty Failure.
// Each name gets a file of its own (a link there is replaced, never written
// through), locked while it is written: a restorer another Zintaro is
// writing is refused with nothing emptied. When a step fails it returns why
// (Number() is the window's numbered I/O error) and leaves no restorer
// behind that was not completely written: a half restorer would start and
// then fail on the other machine. durable: the restorers and their folder's
// names are put on the disk (fsync) before it returns, as owed when they are
// to stand in for a source about to be deleted. A build made without
// MinGW-w64 carries an empty Roveri.exe: it writes nothing and returns step
// Plan, saying so.
Failure WriteRestorer(const std::string& folder, bool durable = false);

// The path WriteRestorer writes for folder and a restorer's name.
std::string RestorerPath(const std::string& folder, const char* name);

} // namespace zintaro
