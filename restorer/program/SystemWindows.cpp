// Console, files and error codes of the restorer on Windows, on KERNEL32
// calls only (no C++ runtime: the program is linked statically and must stay
// small). The dialogue speaks UTF-8; the console speaks UTF-16 here, so that
// Russian texts and names are right whatever the console's code page.
#include "System.h"
#include "Utf8.h"
#include "ZeroRuns.h"

#include "IoErrorNumbers.h"

#include <string.h>
#include <windows.h>

namespace roveri {
namespace {

namespace io = zintaro::io;

HANDLE consoleIn = INVALID_HANDLE_VALUE;
HANDLE consoleOut = INVALID_HANDLE_VALUE;
DWORD ownInputMode = 0; // the console's input mode as found at the start
bool changedMode = false;
// Started from Explorer the console is the restorer's own and closes with
// it: the last lines wait for a key to be read.
bool ownConsole = false;

// The files by the numbers System.h hands out: 0 and 1 are the standard
// streams, the rest are the output and the input being copied.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
HANDLE files[4] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

// A name as the file calls take it: \\?\ and the full path, so that names
// past MAX_PATH work; 32,767 UTF-16 units is the longest the system takes.
constexpr DWORD kMaxWideName = 32767;
wchar_t wideName[kMaxWideName + 1];
wchar_t fullName[kMaxWideName + 1];

// The output is written under a temporary name of its own beside the name
// asked for (created new, so never through a link) and moved onto that name
// when it is complete; a break or a failure deletes it through its own
// handle, so that only the file the restorer made goes. What stood at the
// name (a file, a link) is replaced by the move and never written.
HANDLE outputFile = INVALID_HANDLE_VALUE;
int outputNumber = -1;
wchar_t outputName[kMaxWideName + 1];
wchar_t temporaryName[kMaxWideName + 1];
// The file that stood at the output's name: an input that is this file is
// refused, as the move would replace it by the join it is part of.
bool replacing = false;
BY_HANDLE_FILE_INFORMATION replaced;
volatile LONG outputTemporary = 0;
volatile LONG breaking = 0;

// Keys read from the console as UTF-8 bytes, not yet taken.
unsigned char typed[64];
Size typedStart = 0;
Size typedEnd = 0;

// 128 KiB, as in the POSIX layer: about what a copy by the system costs.
constexpr DWORD kCopyBufferSize = 128 * 1024;
alignas(unsigned long) unsigned char copyBuffer[kCopyBufferSize]; // read a word at a time for zeros

// Win32 error codes are the numbers the engines use where they mean the
// same (2, 3, 4 and 5 are DOS's own); the rest keep their code unless it
// reads as another number of the table.
int Number(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return io::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE: return io::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return io::kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return io::kAccessDenied;
    case ERROR_HANDLE_EOF: return io::kReadBeyondEnd;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return io::kDiskFull;
    case ERROR_NOT_READY: return io::kDriveNotReady;
    }
    if (error == 0 || error >= 150 || io::IoErrorText(static_cast<int>(error)) != nullptr)
        return io::kDeviceFault;
    return static_cast<int>(error);
}

int LastNumber()
{
    return Number(GetLastError());
}

void RestoreMode()
{
    if (changedMode)
        SetConsoleMode(consoleIn, ownInputMode);
}

// UTF-8 to UTF-16 for the console and the file calls; false when it does
// not fit.
bool Widen(const char* text, int size, wchar_t* wide, int room, int& length)
{
    length = size == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, text, size, wide, room);
    return size == 0 || length > 0;
}

int WriteConsoleText(const char* text, Size size)
{
    wchar_t wide[256];
    while (size > 0) {
        // Pieces of whole characters: a UTF-8 sequence never splits.
        Size piece = size < 128 ? size : 128;
        while (piece < size && piece > 1 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80)
            --piece;
        int length = 0;
        if (!Widen(text, static_cast<int>(piece), wide, 256, length))
            return LastNumber();
        const wchar_t* next = wide;
        while (length > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(consoleOut, next, static_cast<DWORD>(length), &written, nullptr))
                return LastNumber();
            if (written == 0)
                return io::kDeviceFault;
            next += written;
            length -= static_cast<int>(written);
        }
        text += piece;
        size -= piece;
    }
    return 0;
}

int WriteAll(HANDLE handle, const void* data, Size size)
{
    const unsigned char* next = static_cast<const unsigned char*>(data);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, next, static_cast<DWORD>(size), &written, nullptr))
            return LastNumber();
        if (written == 0)
            return io::kDiskFull;
        next += written;
        size -= written;
    }
    return 0;
}

// Runs of zero blocks become a hole (the output is made sparse where the
// file system can) and the file's end is set when it is complete.
int Put(HANDLE output, const unsigned char* data, Size size, bool holes)
{
    if (!holes)
        return WriteAll(output, data, size);
    return ForEachZeroRun(data, size, [output](bool zero, const unsigned char* run, Size count) {
        if (!zero)
            return WriteAll(output, run, count);
        LARGE_INTEGER skip;
        skip.QuadPart = static_cast<LONGLONG>(count);
        return SetFilePointerEx(output, skip, nullptr, FILE_CURRENT) ? 0 : LastNumber();
    });
}

// Reads the next typed character (a surrogate pair as one).
int ReadCharacter()
{
    wchar_t unit[1];
    DWORD count = 0;
    if (!ReadConsoleW(consoleIn, unit, 1, &count, nullptr))
        return LastNumber();
    if (count == 0)
        return io::kDeviceFault;
    unsigned long code = unit[0];
    if (code >= 0xD800 && code < 0xDC00) {
        if (!ReadConsoleW(consoleIn, unit, 1, &count, nullptr))
            return LastNumber();
        if (count == 1 && unit[0] >= 0xDC00 && unit[0] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (unit[0] - 0xDC00);
        else
            code = 0xFFFD;
    }
    typedStart = 0;
    typedEnd = EncodeUtf8(code, typed);
    return 0;
}

// True when a key that types a character waits in the console's input;
// the events that type nothing (key releases, Shift, the mouse) are taken
// out of the way.
bool CharacterWaits()
{
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!PeekConsoleInputW(consoleIn, &record, 1, &count) || count == 0)
            return false;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown
            && record.Event.KeyEvent.uChar.UnicodeChar != 0)
            return true;
        ReadConsoleInputW(consoleIn, &record, 1, &count);
    }
}

// Removes the output while it is incomplete, under its temporary name: it
// goes when the program ends and closes it.
void RemoveOutput()
{
    if (!outputTemporary)
        return;
    FILE_DISPOSITION_INFO remove = {TRUE};
    if (outputFile != INVALID_HANDLE_VALUE)
        SetFileInformationByHandle(outputFile, FileDispositionInfo, &remove, sizeof remove);
    else
        DeleteFileW(temporaryName);
}

// Ctrl+C, Ctrl+Break and the console's close button end the program
// wherever it is; the handler runs on a thread of its own, and only once.
BOOL WINAPI OnBreak(DWORD)
{
    if (InterlockedExchange(&breaking, 1) != 0) {
        Sleep(INFINITE); // the first break is ending the program
        return TRUE;
    }
    RemoveOutput();
    WriteConsoleText("^C\r\n", 4);
    ownConsole = false; // a closing window waits for nobody
    Exit(255);
}

// Handle numbers for System.h; -1 when all are taken (the output and one
// input at a time never take more).
int Keep(HANDLE handle)
{
    for (int number = 2; number < 4; ++number) {
        if (files[number] == INVALID_HANDLE_VALUE) {
            files[number] = handle;
            return number;
        }
    }
    return -1;
}

HANDLE HandleOf(int number)
{
    if (number == kStandardInput)
        return GetStdHandle(STD_INPUT_HANDLE);
    if (number == kStandardOutput)
        return GetStdHandle(STD_OUTPUT_HANDLE);
    return files[number];
}

// A typed name for the file calls: the double quotes that a name dragged
// onto the console arrives in are taken off, and the full path gets \\?\.
int FileName(const char* name, const wchar_t*& path)
{
    Size size = 0;
    while (name[size] != '\0')
        ++size;
    if (size >= 2 && name[0] == '"' && name[size - 1] == '"') {
        ++name;
        size -= 2;
    }
    int length = 0;
    if (size == 0 || !Widen(name, static_cast<int>(size), wideName, kMaxWideName, length))
        return io::kPathNotFound;
    wideName[length] = L'\0';
    // A \\?\ path is taken as typed; a device's \\.\ path is no file.
    if (length >= 4 && wideName[0] == L'\\' && wideName[1] == L'\\' && wideName[3] == L'\\') {
        if (wideName[2] == L'.')
            return io::kAccessDenied;
        if (wideName[2] == L'?') {
            path = wideName;
            return 0;
        }
    }
    constexpr DWORD kPrefix = 8; // room for the prefix below
    const DWORD full = GetFullPathNameW(wideName, kMaxWideName + 1 - kPrefix, fullName + kPrefix, nullptr);
    if (full == 0 || full > kMaxWideName - kPrefix)
        return io::kPathNotFound;
    wchar_t* start = fullName + kPrefix;
    const wchar_t* prefix = L"\\\\?\\";
    if (start[0] == L'\\' && start[1] == L'\\') {
        start += 2; // \\server\share becomes \\?\UNC\server\share
        prefix = L"\\\\?\\UNC\\";
    }
    DWORD prefixLength = 0;
    while (prefix[prefixLength] != L'\0')
        ++prefixLength;
    start -= prefixLength;
    for (DWORD at = 0; at < prefixLength; ++at)
        start[at] = prefix[at];
    path = start;
    return 0;
}

// A file of stored bytes on a disk, the only kind the restorer reads or
// writes by name: a device, a pipe or the console is refused as access
// denied.
int CheckStoredFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info)
{
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return io::kAccessDenied;
    if (!GetFileInformationByHandle(handle, &info))
        return LastNumber();
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 ? 0
                                                                                                   : io::kAccessDenied;
}

} // namespace

int OpenConsole()
{
    consoleIn = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    consoleOut = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (consoleIn == INVALID_HANDLE_VALUE || consoleOut == INVALID_HANDLE_VALUE || !GetConsoleMode(consoleIn, &ownInputMode))
        return LastNumber();
    DWORD processes[2];
    ownConsole = GetConsoleProcessList(processes, 2) == 1;
    SetConsoleCtrlHandler(OnBreak, TRUE);
    // Single keys without echo; Ctrl+C stays a break.
    changedMode = true;
    if (!SetConsoleMode(consoleIn, ENABLE_PROCESSED_INPUT))
        return LastNumber();
    return 0;
}

int ConsoleWrite(const char* text, Size size)
{
    return WriteConsoleText(text, size);
}

int ConsoleRead(unsigned char& byte)
{
    if (typedStart == typedEnd) {
        if (const int error = ReadCharacter())
            return error;
    }
    byte = typed[typedStart++];
    return 0;
}

bool ConsolePeek(unsigned char& byte, int wait)
{
    if (typedStart == typedEnd) {
        const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(wait);
        while (!CharacterWaits()) {
            const ULONGLONG now = GetTickCount64();
            if (now >= until || WaitForSingleObject(consoleIn, static_cast<DWORD>(until - now)) != WAIT_OBJECT_0)
                return false;
        }
        if (ReadCharacter() != 0)
            return false;
    }
    byte = typed[typedStart];
    return true;
}

void Exit(int status)
{
    if (ownConsole) {
        // Only a key pressed after the line closes the window.
        SetConsoleMode(consoleIn, 0);
        FlushConsoleInputBuffer(consoleIn);
        typedStart = typedEnd = 0;
        WriteConsoleText(kClosingLine, Size(strlen(kClosingLine)));
        ReadCharacter();
    }
    RestoreMode();
    ExitProcess(static_cast<UINT>(status));
}

void ExitWithReport(const char* text, Size size, int status)
{
    RemoveOutput();
    // On a console the report is written as the dialogue is, in UTF-16.
    const HANDLE standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(standardOutput, &mode)) {
        consoleOut = standardOutput;
        WriteConsoleText(text, size);
    } else {
        WriteAll(standardOutput, text, size);
    }
    Exit(status);
}

int CreateOutput(const char* name, int& handle)
{
    if (name[0] == '\0') {
        handle = kStandardOutput;
        return 0;
    }
    const wchar_t* path = nullptr;
    if (const int error = FileName(name, path))
        return error;
    DWORD length = 0;
    for (; path[length] != L'\0'; ++length)
        outputName[length] = path[length];
    outputName[length] = L'\0';
    // What stands at the name is only looked at: a folder is refused, and so
    // is a file another program has open for writing (it does not open with
    // writing left out of the sharing), as roveri refuses one the engines
    // hold locked.
    const DWORD attributes = GetFileAttributesW(outputName);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return io::kAccessDenied;
        const HANDLE existing = CreateFileW(outputName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (existing == INVALID_HANDLE_VALUE)
            return LastNumber();
        const bool stored = CheckStoredFile(existing, replaced) == 0;
        CloseHandle(existing);
        if (!stored)
            return io::kAccessDenied;
        replacing = true;
    }
    if (length + 16 > kMaxWideName)
        return io::kPathNotFound;
    for (DWORD at = 0; at <= length; ++at)
        temporaryName[at] = outputName[at];
    // The first free one of name.roveri-1 ... name.roveri-9.
    const wchar_t suffix[] = L".roveri-1";
    for (DWORD at = 0; at < sizeof suffix / sizeof *suffix; ++at)
        temporaryName[length + at] = suffix[at];
    wchar_t& digit = temporaryName[length + 8];
    HANDLE file = INVALID_HANDLE_VALUE;
    for (; digit <= L'9'; ++digit) {
        file = CreateFileW(temporaryName, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE)
        return LastNumber();
    handle = Keep(file);
    if (handle < 0) {
        FILE_DISPOSITION_INFO remove = {TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
        CloseHandle(file);
        return io::kTooManyOpenFiles;
    }
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr); // holes where it can
    outputFile = file;
    outputNumber = handle;
    outputTemporary = 1;
    return 0;
}

bool OutputUnlocked()
{
    // Windows keeps others out by the sharing mode the file is opened with,
    // which every file system takes: never unlocked.
    return false;
}

int OpenInput(const char* name, int output, int& handle)
{
    const bool standard = name[0] == '\0';
    HANDLE file = GetStdHandle(STD_INPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION in;
    int error = 0;
    if (standard) {
        handle = kStandardInput;
        if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &in))
            return 0; // a pipe or the console: nothing to compare
    } else {
        const wchar_t* path = nullptr;
        if (const int failed = FileName(name, path))
            return failed;
        // Only read, and shared with every other use, so parts on read-only
        // media, read-only files and parts another program has open join.
        // A folder does not open without backup semantics (access denied).
        file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return LastNumber();
        error = CheckStoredFile(file, in);
        if (error == 0) {
            handle = Keep(file);
            if (handle < 0) {
                CloseHandle(file);
                return io::kTooManyOpenFiles;
            }
        }
    }
    // Compared by identity, so that another spelling or a link is caught too:
    // copying the growing output into itself would not end.
    BY_HANDLE_FILE_INFORMATION out;
    const HANDLE written = HandleOf(output);
    const auto same = [&in](const BY_HANDLE_FILE_INFORMATION& other) {
        return in.dwVolumeSerialNumber == other.dwVolumeSerialNumber && in.nFileIndexHigh == other.nFileIndexHigh
            && in.nFileIndexLow == other.nFileIndexLow;
    };
    if (error == 0 && GetFileType(written) == FILE_TYPE_DISK && GetFileInformationByHandle(written, &out)
        && (same(out) || (output == outputNumber && replacing && same(replaced))))
        error = io::kAccessDenied;
    if (error != 0 && !standard) {
        if (handle > kStandardOutput && files[handle] == file)
            CloseFile(handle);
        else
            CloseHandle(file);
    }
    return error;
}

int CopyRest(int inputNumber, int written, Step& failedStep)
{
    const HANDLE input = HandleOf(inputNumber);
    const HANDLE output = HandleOf(written);
    const bool holes = written == outputNumber;
    failedStep = Step::Test;
    const bool stored = GetFileType(input) == FILE_TYPE_DISK;
    DWORD consoleMode = 0;
    const bool fromConsole = !stored && GetConsoleMode(input, &consoleMode);
    if (!stored) {
        // A pipe or the console has no size to ask: it is copied to its end
        // (Ctrl+Z and Enter on the console, with its own line editing back
        // meanwhile).
        if (fromConsole)
            SetConsoleMode(input, ownInputMode);
        int error = 0;
        for (;;) {
            failedStep = Step::Read;
            DWORD count = 0;
            if (!ReadFile(input, copyBuffer, kCopyBufferSize, &count, nullptr)) {
                const DWORD code = GetLastError();
                error = code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF ? 0 : Number(code);
                break;
            }
            if (count == 0)
                break;
            failedStep = Step::Write;
            error = Put(output, copyBuffer, count, holes);
            if (error != 0)
                break;
        }
        if (fromConsole)
            SetConsoleMode(input, consoleMode);
        return error;
    }

    // A file is copied up to its size, asked anew as the copy goes; sizes
    // and positions are 64-bit.
    for (;;) {
        failedStep = Step::Test;
        LARGE_INTEGER size;
        LARGE_INTEGER position;
        const LARGE_INTEGER here = {};
        if (!GetFileSizeEx(input, &size) || !SetFilePointerEx(input, here, &position, FILE_CURRENT))
            return LastNumber();
        if (position.QuadPart >= size.QuadPart)
            return 0;
        const LONGLONG rest = size.QuadPart - position.QuadPart;
        failedStep = Step::Read;
        DWORD count = 0;
        if (!ReadFile(input, copyBuffer, rest < kCopyBufferSize ? static_cast<DWORD>(rest) : kCopyBufferSize, &count,
                      nullptr))
            return LastNumber();
        if (count == 0)
            return io::kReadBeyondEnd; // the file ended before its size
        failedStep = Step::Write;
        if (const int error = Put(output, copyBuffer, count, holes))
            return error;
    }
}

int CloseFile(int handle)
{
    if (handle <= kStandardOutput || handle >= 4 || files[handle] == INVALID_HANDLE_VALUE)
        return 0;
    const HANDLE file = files[handle];
    files[handle] = INVALID_HANDLE_VALUE;
    if (handle != outputNumber)
        return CloseHandle(file) ? 0 : LastNumber();
    // The complete output takes its name; from there on a break leaves it.
    outputFile = INVALID_HANDLE_VALUE;
    int error = SetEndOfFile(file) ? 0 : LastNumber(); // after a last hole
    // On the disk before it takes the place of what stood at the name.
    if (error == 0 && !FlushFileBuffers(file))
        error = LastNumber();
    if (!CloseHandle(file) && error == 0)
        error = LastNumber();
    if (error == 0 && !MoveFileExW(temporaryName, outputName, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = LastNumber();
    if (error != 0)
        DeleteFileW(temporaryName);
    outputTemporary = 0;
    return error;
}

} // namespace roveri
