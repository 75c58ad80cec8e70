// The restorer's executable carried by the main program, and writing it out.
#pragma once

#include <cstddef>

namespace zintaro {

extern const unsigned char RestorerImage[];
extern const std::size_t RestorerImageSize;

inline constexpr const char* kRestorerFileName = "Roveri.exe";

// Writes the whole image to "Roveri.exe" in the current working folder,
// create-always, mode 0755 before the umask. Raises IoError when a step fails;
// the bytes written before the failure stay.
void WriteRestorer();

} // namespace zintaro
