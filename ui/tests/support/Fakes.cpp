#include "Fakes.h"

std::optional<QStringList> FakeFileChooser::Choose(const FileChoiceRequest& request)
{
    requests.push_back(request);
    if (answers.empty())
        return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}
