// Scripted stand-ins for the file dialog and the message boxes.
#pragma once

#include "FileDialog.h"
#include "MessageBoxes.h"

#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

// Answers each Choose with the next scripted answer (nothing left: cancel)
// and records what the page asked for.
class FakeFileChooser : public FileChooser {
public:
    struct Answer {
        bool confirmed;
        QStringList files;
    };
    std::deque<Answer> answers;
    std::vector<FileChoiceRequest> requests;

    void Confirm(const QStringList& files) { answers.push_back({true, files}); }
    void Cancel() { answers.push_back({false, {}}); }

    std::optional<QStringList> Choose(const FileChoiceRequest& request) override;
};

struct ShownFailure {
    QString title;
    QString text;
};

// Records every box instead of showing it; installs itself for its lifetime.
class FakeMessageBoxes : public MessageBoxes {
public:
    FakeMessageBoxes() { SetBoxes(this); }
    ~FakeMessageBoxes() override { SetBoxes(nullptr); }

    QStringList errors;                 // texts of ShowError
    std::vector<ShownFailure> failures; // general error boxes
    std::vector<ShownFailure> notices;  // ShowNotice
    QStringList questions;              // texts of Ask
    std::deque<bool> answers;           // for Ask, in turn; nothing left: "Нет"

    void ShowError(const QString& text) override { errors << text; }
    void ShowFailure(const QString& title, const QString& text) override { failures.push_back({title, text}); }
    void ShowNotice(const QString& title, const QString& text) override { notices.push_back({title, text}); }
    bool Ask(const QString& /*title*/, const QString& text) override
    {
        questions << text;
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};
