// Scripted stand-ins for the file dialog and the message boxes.
#pragma once

#include "FileDialog.h"
#include "MessageBoxes.h"

#include <QStringList>

#include <deque>
#include <functional>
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
    // Every call in turn: "error", "failure", "notice", "question" and
    // "dismissed" when Dismiss closed a question that was up.
    QStringList calls;

    // When set, the next question stays up as a real box does, its event
    // loop running: whileAsked runs first (the user waiting, a job ending
    // meanwhile), then the question waits up to 10 s for Dismiss, which
    // answers it with "Нет"; left standing, it takes its scripted answer.
    std::function<void()> whileAsked;

    void ShowError(const QString& text) override
    {
        calls << "error";
        errors << text;
    }
    void ShowFailure(const QString& title, const QString& text) override
    {
        calls << "failure";
        failures.push_back({title, text});
    }
    void ShowNotice(const QString& title, const QString& text) override
    {
        calls << "notice";
        notices.push_back({title, text});
    }
    bool Ask(const QString& title, const QString& text) override;
    void Dismiss() override;

private:
    bool asked_ = false;     // a held question is up
    bool dismissed_ = false; // and Dismiss closed it
};
