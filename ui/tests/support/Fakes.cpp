/*
 * Plays back scripted answers for the file dialog and the question box, recording each request
 * before it answers; an empty script counts as cancel or no.
 */
#include "Fakes.h"

#include <QTest>

#include <utility>

std::optional<QStringList> FakeFileChooser::Choose(const FileChoiceRequest& request)
{
    requests.push_back(request);
    if (answers.empty())
        return std::nullopt;
    const Answer answer = answers.front();
    answers.pop_front();
    if (!answer.confirmed)
        return std::nullopt;
    return answer.files;
}

bool FakeMessageBoxes::Ask(const QString& /*title*/, const QString& text)
{
    calls << "question";
    questions << text;
    // The hook is emptied before it runs, so a question asked from inside it takes its scripted
    // answer instead of being held too.
    if (const std::function<void()> held = std::exchange(whileAsked, nullptr)) {
        asked_ = true;
        dismissed_ = false;
        held();
        const bool dismissed = QTest::qWaitFor([this] { return dismissed_; }, 10000);
        asked_ = false;
        if (dismissed)
            return false;
    }
    if (answers.empty())
        return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void FakeMessageBoxes::Dismiss()
{
    if (!asked_ || dismissed_)
        return;
    calls << "dismissed";
    dismissed_ = true;
}
