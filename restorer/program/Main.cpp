// The restorer: asks for an output name, then for input names one by one,
// and appends each input to the output, until the user says there are no
// more. The dialog runs on the terminal; a failure ends the program with
// "Runtime error NNN at SSSS:OOOO." on standard output and exit status NNN.
#include "System.h"

namespace roveri {
namespace {

constexpr char kBanner[] = "Восстановитель файлов Version 1.0 (c) 2026 Zintaro";
constexpr char kPurpose[] = "Данная программа соединит указанные файлы в один";
constexpr char kOutputPrompt[] = "Имя создаваемого файла: ";
constexpr char kInputPromptStart[] = "Файл №";
constexpr char kInputPromptEnd[] = " (введите имя файла): ";
constexpr char kQuestion[] = "Добавить файл? (y/n): ";
constexpr char kLineBreak[] = "\r\n";

// The longest name the file system takes (PATH_MAX less its terminating
// zero); a line holds that many bytes.
constexpr Size kMaxName = 4095;

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kBackspace = 0x08;

// Fixed code locations for the error report, one per step.
const char* Location(Step step)
{
    switch (step) {
    case Step::Console: return "0001:0152";
    case Step::Create: return "0000:0107";
    case Step::Open: return "0000:0149";
    case Step::Test: return "0000:0186";
    case Step::Read: return "0000:01A4";
    case Step::Write: return "0000:01C9";
    case Step::CloseInput: return "0000:01F0";
    case Step::CloseOutput: return "0000:0237";
    }
    return "0000:0000";
}

constexpr Size Length(const char* text)
{
    Size length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// Appends text at end and returns the new end.
char* Append(char* end, const char* text)
{
    while (*text != '\0')
        *end++ = *text++;
    return end;
}

char* AppendDecimal(char* end, int number, int minimumDigits)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 || count < minimumDigits);
    while (count > 0)
        *end++ = digits[--count];
    return end;
}

[[noreturn]] void Fail(int number, Step step)
{
    char report[64];
    char* end = Append(report, "Runtime error ");
    end = AppendDecimal(end, number, 3);
    end = Append(end, " at ");
    end = Append(end, Location(step));
    end = Append(end, ".\n");
    ExitWithReport(report, static_cast<Size>(end - report), number);
}

void Write(const char* text, Size size)
{
    if (const int error = ConsoleWrite(text, size))
        Fail(error, Step::Console);
}

void WriteLine(const char* text)
{
    char line[128];
    char* end = Append(line, text);
    end = Append(end, kLineBreak);
    Write(line, static_cast<Size>(end - line));
}

unsigned char ReadByte()
{
    unsigned char byte = 0;
    if (const int error = ConsoleRead(byte))
        Fail(error, Step::Console);
    return byte;
}

// One key as the keyboard sends it: a character (one or more UTF-8 bytes),
// a control character, Esc, or a key without a character of its own
// (function and cursor keys, sent as an escape sequence).
struct Key {
    enum Kind { Character, Control, Escape, Other } kind;
    unsigned char bytes[4];
    Size size;
};

// Takes the next byte when it is already there and is one of [low, high].
bool TakeIf(unsigned char low, unsigned char high, unsigned char& byte)
{
    if (!ConsolePeek(byte) || byte < low || byte > high)
        return false;
    ReadByte();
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

Key ReadKey()
{
    Key key{Key::Character, {ReadByte()}, 1};
    const unsigned char first = key.bytes[0];
    if (first == kEscape) {
        key.kind = TakeEscapeSequence() ? Key::Other : Key::Escape;
        return key;
    }
    if (first < 0x20 || first == kDelete) {
        key.kind = Key::Control;
        return key;
    }
    const Size following = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    unsigned char byte = 0;
    while (key.size < 1 + following && TakeIf(0x80, 0xBF, byte))
        key.bytes[key.size++] = byte;
    return key;
}

bool IsEnter(const Key& key)
{
    return key.kind == Key::Control && (key.bytes[0] == '\r' || key.bytes[0] == '\n');
}

bool IsLetter(const Key& key, char lower)
{
    return key.kind == Key::Character && key.size == 1
        && (key.bytes[0] == lower || key.bytes[0] == lower - 'a' + 'A');
}

// Takes back the last character on the screen.
void Rubout()
{
    Write("\b \b", 3);
}

// Reads one line with echo: Backspace takes back the last character, Esc the
// whole line, Enter ends it; control characters and keys without a character
// never enter it. Returns the line, zero-terminated, in name.
void ReadLine(char (&name)[kMaxName + 1])
{
    Size length = 0;
    for (;;) {
        const Key key = ReadKey();
        if (IsEnter(key)) {
            Write(kLineBreak, 2);
            name[length] = '\0';
            return;
        }
        if (key.kind == Key::Control && (key.bytes[0] == kDelete || key.bytes[0] == kBackspace)) {
            if (length == 0)
                continue;
            do
                --length;
            while (length > 0 && (name[length] & 0xC0) == 0x80);
            Rubout();
        } else if (key.kind == Key::Escape) {
            for (Size at = 0; at < length; ++at) {
                if ((name[at] & 0xC0) != 0x80)
                    Rubout();
            }
            length = 0;
        } else if (key.kind == Key::Character && length + key.size <= kMaxName) {
            for (Size at = 0; at < key.size; ++at)
                name[length++] = static_cast<char>(key.bytes[at]);
            Write(reinterpret_cast<const char*>(key.bytes), key.size);
        }
    }
}

// Asks whether another file follows, until one of the six answers comes.
bool AskForMore()
{
    for (;;) {
        WriteLine(kQuestion);
        const Key key = ReadKey();
        if (IsEnter(key) || IsLetter(key, 'y'))
            return true;
        if (key.kind == Key::Escape || IsLetter(key, 'n'))
            return false;
    }
}

void WriteInputPrompt(int fileNumber)
{
    char line[128];
    char* end = Append(line, kInputPromptStart);
    end = AppendDecimal(end, fileNumber, 1);
    end = Append(end, kInputPromptEnd);
    end = Append(end, kLineBreak);
    Write(line, static_cast<Size>(end - line));
}

char name[kMaxName + 1];

[[noreturn]] void Run()
{
    if (const int error = OpenConsole())
        Fail(error, Step::Console);
    WriteLine("");
    WriteLine(kBanner);
    WriteLine("");
    WriteLine(kPurpose);

    int fileNumber = 0;
    WriteLine(kOutputPrompt);
    ReadLine(name);
    int output = -1;
    if (const int error = CreateOutput(name, output))
        Fail(error, Step::Create);
    // An empty name stands for a standard stream, which stays open.
    const bool outputIsStandard = name[0] == '\0';

    do {
        ++fileNumber;
        WriteInputPrompt(fileNumber);
        ReadLine(name);
        int input = -1;
        if (const int error = OpenInput(name, output, input))
            Fail(error, Step::Open);
        Step failedStep = Step::Test;
        if (const int error = CopyRest(input, output, failedStep))
            Fail(error, failedStep);
        const bool inputIsStandard = name[0] == '\0';
        if (!inputIsStandard) {
            if (const int error = CloseFile(input))
                Fail(error, Step::CloseInput);
        }
    } while (AskForMore());

    if (!outputIsStandard) {
        if (const int error = CloseFile(output))
            Fail(error, Step::CloseOutput);
    }
    Exit(0);
}

static_assert(Length(kBanner) + 2 < 128 && Length(kPurpose) + 2 < 128, "lines fit their buffer");

} // namespace
} // namespace roveri

int main()
{
    roveri::Run();
}
