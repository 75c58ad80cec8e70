// Quoting of file names for messages, after coreutils' quotearg in its
// shell-escape-always style, for UTF-8 whatever the locale.
#include "Quoting.h"

#include <cstddef>

namespace zintaro {
namespace {

// The length of a valid UTF-8 sequence of two to four bytes at text[at] that
// stands for a printable character; 0 for anything else (an invalid or cut
// sequence, an overlong form, a surrogate, a C1 control, a line or paragraph
// separator, a noncharacter). Code points that Unicode has not assigned yet
// count as printable: no terminal acts on them.
std::size_t PrintableSequence(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    char32_t code = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    if (code <= 0x9F || code == 0x2028 || code == 0x2029 || (code >= 0xFDD0 && code <= 0xFDEF)
        || (code & 0xFFFE) == 0xFFFE)
        return 0;
    return length;
}

bool IsAsciiPrintable(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// Whether a printable ASCII character may stand between double quotes just
// as between single quotes: nothing that a shell reads inside "..." or
// that could start a pattern or a word of its own.
bool FitsDoubleQuotes(unsigned char byte, std::size_t at)
{
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))
        return true;
    switch (byte) {
    case ' ': case '%': case '+': case ',': case '-': case '.': case '/': case ':':
    case '@': case ']': case '_': case '{': case '}': case '\'':
        return true;
    case '#': case '~': return at == 0;
    default: return false;
    }
}

// Names with apostrophes read better as "it's" than as 'it'\''s'.
bool WantsDoubleQuotes(std::string_view name)
{
    bool apostrophe = false;
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte >= 0x80) {
            const std::size_t length = PrintableSequence(name, at);
            if (length == 0)
                return false;
            at += length;
            continue;
        }
        if (!IsAsciiPrintable(byte) || !FitsDoubleQuotes(byte, at))
            return false;
        apostrophe = apostrophe || byte == '\'';
        ++at;
    }
    return apostrophe;
}

char NamedEscape(unsigned char byte)
{
    switch (byte) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    default: return 0;
    }
}

} // namespace

std::string QuotedName(std::string_view name)
{
    if (WantsDoubleQuotes(name))
        return '"' + std::string(name) + '"';

    std::string quoted = "'";
    bool inEscapes = false; // inside $'...', after the single quotes were closed
    const auto plain = [&](std::string_view text) {
        if (inEscapes)
            quoted += "''";
        inEscapes = false;
        quoted += text;
    };
    const auto escape = [&](unsigned char byte) {
        if (!inEscapes)
            quoted += "'$'";
        inEscapes = true;
        quoted += '\\';
        if (const char named = NamedEscape(byte)) {
            quoted += named;
            return;
        }
        quoted += static_cast<char>('0' + (byte >> 6));
        quoted += static_cast<char>('0' + ((byte >> 3) & 7));
        quoted += static_cast<char>('0' + (byte & 7));
    };

    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte == '\'') {
            quoted += "'\\''";
            inEscapes = false;
            ++at;
        } else if (IsAsciiPrintable(byte)) {
            plain(name.substr(at, 1));
            ++at;
        } else if (const std::size_t length = byte >= 0x80 ? PrintableSequence(name, at) : 0) {
            plain(name.substr(at, length));
            at += length;
        } else {
            escape(byte);
            ++at;
        }
    }
    quoted += '\'';
    return quoted;
}

} // namespace zintaro
