#include "Fakes.h"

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
