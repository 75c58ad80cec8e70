// The window's message boxes behind one interface, so that tests can
// replace them with a scripted fake.
#pragma once

#include <QString>

#include <exception>

// Room a window manager's title bar takes beside the title: its icon and
// three buttons, with their gaps.
inline constexpr int kTitleBarRoom = 120;

class QWidget;

// Every box is application-modal with the main window as its parent,
// whatever raised it (a drop from a file manager, a signal, a job's end):
// while one is open the window takes no click and opens no dialog over it.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Caption texts::kErrorCaption, the text, one OK button, no icon.
    virtual void ShowError(const QString& text) = 0;
    // The general error box: a stop icon.
    virtual void ShowFailure(const QString& title, const QString& text) = 0;
    // An information icon.
    virtual void ShowNotice(const QString& title, const QString& text) = 0;
    // A question with Yes and No, in Qt's Russian (No the default); true for Yes.
    virtual bool Ask(const QString& title, const QString& text) = 0;
    // Closes every box open now as its close button would: each call
    // returns, a question with No. Boxes asked for later open as usual.
    virtual void Dismiss() {}
};

class QtMessageBoxes : public MessageBoxes {
public:
    void ShowError(const QString& text) override;
    void ShowFailure(const QString& title, const QString& text) override;
    void ShowNotice(const QString& title, const QString& text) override;
    bool Ask(const QString& title, const QString& text) override;
    void Dismiss() override;
};

// The boxes in use: the Qt ones unless a test installed others.
MessageBoxes& Boxes();
void SetBoxes(MessageBoxes* boxes); // nullptr restores the Qt ones

// The main window, the parent of every box; until one is set (or once it is
// gone), the active window.
void SetBoxOwner(QWidget* window);

void ShowError(const QString& text);
// The general error box for a failure that no handler caught: titled after
// this program's file, the message with the full-stop rule applied.
void ShowGeneralError(const QString& message);
// The same for a raised failure: its what() for a std::exception, else
// "Unknown error".
void ShowGeneralError(std::exception_ptr failure);

// Title of the general error box: the program file's name without folder,
// cut at its first full stop, first letter upper case, the rest lower case.
QString ErrorBoxTitle(const QString& programPath);
// The text with every character that would act rather than show (control
// characters but the line break "\n" that the texts use, DEL, the C1
// controls, the line and paragraph separators, the bidirectional overrides
// and isolates) written as a visible escape: "\x1B", "\u202E". A file name
// in a box or label can then neither break its lines nor reorder its text.
// Escapes rather than the Unicode control pictures: the window's fonts have
// no glyphs for those, and "\x1B" reads the same in any font.
QString VisibleControls(const QString& text);
// A full stop added when the message's last character comes after "." in the
// character order.
QString WithFullStop(const QString& message);
