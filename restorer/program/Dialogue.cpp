// Keys and lines of the restorer's dialogue, on the console calls alone.
#include "Dialogue.h"

namespace roveri {
namespace {

constexpr char kLineBreak[] = "\r\n";
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kBackspace = 0x08;

// How long a line break may take to follow a letter answer and still be
// taken as part of it: typing "y" and Enter takes a person well under this.
constexpr int kAnswerLineBreakMilliseconds = 250;

// One key as the keyboard sends it: a character (one or more UTF-8 bytes),
// a control character, Esc, or a key without a character of its own
// (function and cursor keys, sent as an escape sequence).
struct Key {
    enum Kind { Character, Control, Escape, Other } kind;
    unsigned char bytes[4];
    Size size;
};

// Takes the next byte when it is already there (or comes within wait
// milliseconds) and is one of [low, high].
bool TakeIf(unsigned char low, unsigned char high, unsigned char& byte, int wait = 0)
{
    if (!ConsolePeek(byte, wait) || byte < low || byte > high)
        return false;
    ConsoleRead(byte); // there already: it cannot fail
    return true;
}

// An escape sequence arrives in one piece; a lone Esc has nothing behind it.
// The ends of sequences: CSI ("ESC [" parameters, a final byte), the Linux
// console's function keys ("ESC [ [" letter) and SS3 ("ESC O" letter).
bool TakeEscapeSequence()
{
    unsigned char byte = 0;
    if (TakeIf('O', 'O', byte)) {
        TakeIf(0x40, 0x7E, byte);
        return true;
    }
    if (!TakeIf('[', '[', byte))
        return false;
    if (TakeIf('[', '[', byte)) {
        TakeIf(0x40, 0x7E, byte);
        return true;
    }
    while (TakeIf(0x20, 0x3F, byte)) {
    }
    TakeIf(0x40, 0x7E, byte);
    return true;
}

int ReadKey(Key& key)
{
    key = {Key::Character, {}, 1};
    if (const int error = ConsoleRead(key.bytes[0]))
        return error;
    const unsigned char first = key.bytes[0];
    if (first == kEscape) {
        key.kind = TakeEscapeSequence() ? Key::Other : Key::Escape;
        return 0;
    }
    if (first < 0x20 || first == kDelete) {
        key.kind = Key::Control;
        return 0;
    }
    const Size following = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    unsigned char byte = 0;
    while (key.size < 1 + following && TakeIf(0x80, 0xBF, byte))
        key.bytes[key.size++] = byte;
    return 0;
}

bool IsEnter(const Key& key)
{
    return key.kind == Key::Control && (key.bytes[0] == '\r' || key.bytes[0] == '\n');
}

// The answer letters, and the letters on their keys in the Russian layout
// (н on y, т on n), so that the key pressed counts whatever the layout.
constexpr const char* kYes[] = {"y", "Y", "н", "Н"};
constexpr const char* kNo[] = {"n", "N", "т", "Т"};

bool IsOneOf(const Key& key, const char* const (&letters)[4])
{
    if (key.kind != Key::Character)
        return false;
    for (const char* letter : letters) {
        Size at = 0;
        while (at < key.size && letter[at] == static_cast<char>(key.bytes[at]))
            ++at;
        if (at == key.size && letter[at] == '\0')
            return true;
    }
    return false;
}

// Takes back the last character on the screen.
int Rubout()
{
    return ConsoleWrite("\b \b", 3);
}

// Drops one line break (CR, LF or CR LF) that follows an answer.
void DropLineBreak(int wait)
{
    unsigned char byte = 0;
    if (!ConsolePeek(byte, wait))
        return;
    if (TakeIf('\r', '\r', byte) || byte == '\n')
        TakeIf('\n', '\n', byte);
}

} // namespace

int WriteLine(const char* text)
{
    char line[128];
    Size length = 0;
    while (*text != '\0')
        line[length++] = *text++;
    line[length++] = kLineBreak[0];
    line[length++] = kLineBreak[1];
    return ConsoleWrite(line, length);
}

int ReadLine(char (&line)[kMaxName + 1])
{
    Size length = 0;
    for (;;) {
        Key key;
        if (const int error = ReadKey(key))
            return error;
        int error = 0;
        if (IsEnter(key)) {
            line[length] = '\0';
            return ConsoleWrite(kLineBreak, 2);
        }
        if (key.kind == Key::Control && (key.bytes[0] == kDelete || key.bytes[0] == kBackspace)) {
            if (length == 0)
                continue;
            do
                --length;
            while (length > 0 && (line[length] & 0xC0) == 0x80);
            error = Rubout();
        } else if (key.kind == Key::Escape) {
            for (Size at = 0; at < length && error == 0; ++at) {
                if ((line[at] & 0xC0) != 0x80)
                    error = Rubout();
            }
            length = 0;
        } else if (key.kind == Key::Character && length + key.size <= kMaxName) {
            for (Size at = 0; at < key.size; ++at)
                line[length++] = static_cast<char>(key.bytes[at]);
            error = ConsoleWrite(reinterpret_cast<const char*>(key.bytes), key.size);
        }
        if (error != 0)
            return error;
    }
}

int AskForMore(const char* question, bool& more)
{
    for (;;) {
        if (const int error = WriteLine(question))
            return error;
        Key key;
        if (const int error = ReadKey(key))
            return error;
        more = IsEnter(key) || IsOneOf(key, kYes);
        if (IsEnter(key)) {
            // Enter as CR LF is one key.
            unsigned char byte = 0;
            if (key.bytes[0] == '\r')
                TakeIf('\n', '\n', byte);
            return 0;
        }
        if (more || IsOneOf(key, kNo)) {
            // After "n" the program ends: nothing to wait for.
            DropLineBreak(more ? kAnswerLineBreakMilliseconds : 0);
            return 0;
        }
        if (key.kind == Key::Escape)
            return 0;
    }
}

} // namespace roveri
