// The restorer's dialogue on the console: lines written, names and answers
// read from the keyboard. It uses only the console calls of System.h
// (ConsoleWrite, ConsoleRead, ConsolePeek), so that it builds without the
// rest of the program: a test harness links a console of its own. Every
// function answers 0 or the console's error number.
#pragma once

#include "System.h"

namespace roveri {

// The longest name the file system takes (PATH_MAX less its terminating
// zero); a line holds that many bytes.
constexpr Size kMaxName = 4095;

// Writes text (at most 125 bytes) and a line break, in one write.
int WriteLine(const char* text);

// Reads one line with echo: Backspace takes back the last character, Esc the
// whole line, Enter ends it; control characters and keys without a character
// never enter it. The line, zero-terminated, is left in line.
int ReadLine(char (&line)[kMaxName + 1]);

// Writes the question and reads one key, again and again until an answer
// comes: Enter, "y" or "Y" (more is set), Esc, "n" or "N" (more is cleared),
// or "н", "Н", "т", "Т", the letters of the same keys in the Russian layout. A line break typed after a letter answer belongs to it and is
// dropped: waited for a moment, so that a habitual Enter never becomes the
// next name (an empty one, standard input).
int AskForMore(const char* question, bool& more);

} // namespace roveri
