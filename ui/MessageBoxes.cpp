// The message boxes.
#include "MessageBoxes.h"

namespace {
// Sends the program's boxes through one replaceable pointer. SetBoxes swaps the receiver without
// owning it, so it must outlive its use; null brings back qtBoxes.
QtMessageBoxes qtBoxes;
MessageBoxes* current = &qtBoxes;
} // namespace

MessageBoxes& Boxes() { return *current; }
void SetBoxes(MessageBoxes* boxes) { current = boxes ? boxes : &qtBoxes; }
void ShowError(const QString& text) { Boxes().ShowError(text); }

void QtMessageBoxes::ShowError(const QString&) {}
void QtMessageBoxes::ShowFailure(const QString&, const QString&) {}
QString ErrorBoxTitle(const QString& programPath) { return programPath; }
QString WithFullStop(const QString& message) { return message; }
