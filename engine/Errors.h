// Error types the engines raise. The window shows what() in its general error
// box, so the texts here are the ones users read.
#pragma once

#include <stdexcept>
#include <string>

namespace zintaro {

// A failure carrying the message text that reaches the user unchanged
// ("Stream read error", "Cannot open file /a/b.dat", ...).
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The numbered I/O error: 2 "File not found", 3 "Invalid filename",
// 4 "Too many open files", 5 "File access denied", 100 "Read beyond end of
// file", 101 "Disk full", 106 "Invalid numeric input", any other number
// "I/O error N".
class IoError : public EngineError {
public:
    explicit IoError(int number);
    int Number() const noexcept { return number_; }

private:
    int number_;
};

std::string IoErrorMessage(int number);

} // namespace zintaro
