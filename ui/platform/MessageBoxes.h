// The window's two message boxes behind one interface, so that tests can
// replace them with a scripted fake.
#pragma once

#include <QString>

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Caption "Ошибка", the text, one OK button, no icon, no owner: the main
    // window stays usable while it is open.
    virtual void ShowError(const QString& text) = 0;
    // The general error box: a stop icon, application-modal.
    virtual void ShowFailure(const QString& title, const QString& text) = 0;
};

class QtMessageBoxes : public MessageBoxes {
public:
    void ShowError(const QString& text) override;
    void ShowFailure(const QString& title, const QString& text) override;
};

// The boxes in use: the Qt ones unless a test installed others.
MessageBoxes& Boxes();
void SetBoxes(MessageBoxes* boxes); // nullptr restores the Qt ones

void ShowError(const QString& text);
// The general error box for a failure that no handler caught: titled after
// this program's file, the message with the full-stop rule applied.
void ShowGeneralError(const QString& message);

// Title of the general error box: the program file's name without folder,
// cut at its first full stop, first letter upper case, the rest lower case.
QString ErrorBoxTitle(const QString& programPath);
// A full stop added when the message's last character comes after "." in the
// character order.
QString WithFullStop(const QString& message);
