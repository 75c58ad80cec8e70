// Fuzzes the reading of zintaro-cli's command line: the input is the words
// after the program's name, one a line.
#include "Arguments.h"
#include "FuzzPromise.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using zintaro::fuzz::Expect;

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

using namespace zintaro::cli;

// What each command promises the code that runs it.
struct Check {
    void operator()(const SplitCommand& split) const
    {
        if (split.bySize) {
            Expect(AllDigits(split.partSizeText) && split.partSizeText.find_first_not_of('0') != std::string::npos,
                   "a part size is digits with a value above 0");
            Expect(split.unitText == "байт" || split.unitText == "Кб" || split.unitText == "Мб",
                   "a part size has a unit of the split page");
        } else {
            Expect(split.partCount >= 2 && split.partCount <= 200, "a part count is from 2 to 200");
        }
    }
    void operator()(const JoinCommand& join) const { Expect(!join.inputs.empty(), "a join has an input"); }
    void operator()(const JoinSetCommand&) const {}
    void operator()(const VerifyCommand&) const {}
    void operator()(const CutCommand& cut) const
    {
        Expect(cut.firstByte >= 1 && cut.lastByte >= 1, "byte numbers count from 1");
    }
    void operator()(const RestorerCommand&) const {}
    void operator()(const HelpCommand&) const {}
    void operator()(const VersionCommand&) const {}
    void operator()(const UsageError& error) const
    {
        Expect(!error.message.empty() && !error.usage.empty(), "a usage error says what and how");
        Expect(error.usage.rfind("usage: zintaro-cli ", 0) == 0, "a usage error gives a usage line");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        words.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // An exception or a crash here would end zintaro-cli before any message.
    const Command command = ParseArguments(words);
    std::visit(Check{}, command);
    Expect(ParseArguments(words).index() == command.index(), "the same words read as the same command");
    return 0;
}
