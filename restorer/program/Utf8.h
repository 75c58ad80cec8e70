// One character as UTF-8, the dialogue's encoding: the Windows layer turns
// what the console hands over (UTF-16) into it.
#pragma once

#include "System.h"

namespace roveri {

// Writes the character's bytes (one to four) at bytes and returns how many.
inline Size EncodeUtf8(unsigned long code, unsigned char* bytes)
{
    if (code < 0x80) {
        bytes[0] = static_cast<unsigned char>(code);
        return 1;
    }
    Size following = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    const unsigned char lead[] = {0, 0xC0, 0xE0, 0xF0};
    bytes[0] = static_cast<unsigned char>(lead[following] | code >> (6 * following));
    for (Size at = 1; at <= following; ++at)
        bytes[at] = static_cast<unsigned char>(0x80 | (code >> (6 * (following - at)) & 0x3F));
    return following + 1;
}

} // namespace roveri
