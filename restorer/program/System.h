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
// included: the output that CreateOutput made is removed (until CloseFile
// has put it at its name), "^C" and a line break are written, and the exit
// status is 255.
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
// Removes the output that CreateOutput made (until CloseFile has put it at
// its name), puts the terminal's own settings back, writes text to standard
// output and ends the program.
[[noreturn]] void ExitWithReport(const char* text, Size size, int status);

// The steps that an error report names.
enum class Step { Console, Create, Open, Test, Read, Write, CloseInput, CloseOutput };

// The output file for a name, an empty name meaning standard output. The
// output is a new file under a temporary name beside the name (the name and
// ".roveri-1" to "-9"), which CloseFile puts at the name when the last input
// is joined: until then what stands at the name (a file, a link) is left as
// it is, and a break or a failure leaves it so. Anything at the name but a
// regular file or a link (a folder, a device, a FIFO, a file of /proc) is
// refused with 5. The output is locked as the engines lock theirs, and so is
// a file at the name, which is refused when they hold it locked; on a file
// system that keeps no locks the output is used unlocked.
int CreateOutput(const char* name, int& handle);
// Whether the output that CreateOutput made went unlocked.
bool OutputUnlocked();
// An input file for a name, opened for reading only; an empty name means
// standard input. Anything but a regular file is refused with 5 before it is
// opened, and so is the output file itself, by whatever name (copying the
// growing output into itself would not end), and the file at the output's
// name, which the output is to replace.
int OpenInput(const char* name, int output, int& handle);
// Appends the rest of input to output. A regular file is copied up to its
// size, asked anew as the copy goes; anything else up to its end of file.
// Into a regular output, zero blocks and the input's holes become holes.
// After a failure the output holds every byte written before it.
int CopyRest(int input, int output, Step& failedStep);
// Closes a file (the caller leaves the standard streams open). The output
// that CreateOutput made is first put at its name: on the disk before it
// takes the place of what stood there, and its folder after. A failure
// before it takes the name leaves what stood there as it was.
int CloseFile(int handle);

} // namespace roveri
