// The restorer's only contact with the operating system: the terminal, the
// file descriptors and errno. Every call answers 0 or the error number that
// the restorer reports, by the table the engines use (engine/fs/IoErrorNumbers.h).
// System.cpp is the POSIX layer of roveri; SystemWindows.cpp, the Win32 layer
// of Roveri.exe, keeps the same promises on the console and Win32 handles.
#pragma once

namespace roveri {

using Size = unsigned long;

// Opens the terminal (/dev/tty), keeps its settings and switches it to
// unechoed single-key input. From here on, the terminal's settings come back
// on every way out of the program, and the break key (Ctrl+C), the quit key
// (Ctrl+\) and the suspend key (Ctrl+Z), typed or sent as their signals,
// end the program wherever it is, copies and waiting reads or writes
// included: the output that CreateOutput made is removed (unless KeepOutput
// came first), "^C" and a line break are written, and the exit status is 255.
int OpenConsole();

int ConsoleWrite(const char* text, Size size);
// Waits for the next byte from the keyboard; bytes typed ahead come in order.
int ConsoleRead(unsigned char& byte);
// The next byte when the keyboard has sent it, or sends it within wait
// milliseconds, without taking it.
bool ConsolePeek(unsigned char& byte, int wait);

// Puts the terminal's own settings back and ends the program. A console
// window of the program's own (started from Explorer) shows kClosingLine and
// waits for a key first, so that the result can be read.
[[noreturn]] void Exit(int status);
extern const char kClosingLine[];
// Puts the terminal's own settings back, writes text to standard output and
// ends the program.
[[noreturn]] void ExitWithReport(const char* text, Size size, int status);

// The steps that an error report names.
enum class Step { Console, Create, Open, Test, Read, Write, CloseInput, CloseOutput };

// The output file for a name, created empty or emptied; an empty name means
// standard output. A name that is a symbolic or hard link gets a new file of
// its own; a name of anything but a regular file (a folder, a device, a FIFO,
// a file of /proc) is refused with 5. The output is locked as the engines lock
// theirs; a file they hold locked is refused before it is emptied, and on
// a file system that keeps no locks the output is used unlocked.
int CreateOutput(const char* name, int& handle);
// Whether the output that CreateOutput made went unlocked.
bool OutputUnlocked();
// The output is complete: a break no longer removes it.
void KeepOutput();
// An input file for a name, opened for reading only; an empty name means
// standard input. Anything but a regular file is refused with 5 before it is
// opened, and so is the output file itself, by whatever name: copying the
// growing output into itself would not end.
int OpenInput(const char* name, int output, int& handle);
// Appends the rest of input to output. A regular file is copied up to its
// size, asked anew as the copy goes; anything else up to its end of file.
// Into a regular output, zero blocks and the input's holes become holes.
// After a failure the output holds every byte written before it.
int CopyRest(int input, int output, Step& failedStep);
// Closes a file (the caller leaves the standard streams open).
int CloseFile(int handle);

} // namespace roveri
