// Fuzzes the reading of zintaro-cli's command line: the input is the words
// after the program's name, one a line.
#include "Arguments.h"
#include "FuzzPromise.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using zintaro::fuzz::Expect;

using namespace zintaro::cli;

// What each command promises the code that runs it.
struct Check {
    // std::visit picks the overload for the command that was parsed, so a command type added to
    // the variant needs one here, even an empty one, to compile.
    void operator()(const SplitCommand& split) const
    {
        // Only the number that the chosen mode uses is checked; the other is left out of the
        // promise.
        if (split.bySize)
            Expect(split.partBytes > 0, "a part size is above 0");
        else
            Expect(split.partCount >= 2 && split.partCount <= 200, "a part count is from 2 to 200");
        // Reads as an implication: if the source is "-", the split is by size and has a prefix to
        // name its parts.
        Expect(split.source != "-" || (split.bySize && !split.prefix.empty()), "standard input is split by size");
        Expect(split.recoveryParts <= 254, "recovery parts and parts are at most 255");
    }
    void operator()(const JoinCommand& join) const { Expect(!join.inputs.empty(), "a join has an input"); }
    void operator()(const JoinSetCommand&) const {}
    void operator()(const VerifyCommand& verify) const { Expect(!verify.lists.empty(), "a verify has a list"); }
    void operator()(const RepairCommand& repair) const
    {
        Expect(!repair.list.empty() && repair.list != "-", "a repair has a list of a folder");
    }
    void operator()(const CutCommand& cut) const
    {
        // The order of the two is not promised: a backward range such as 20 to 10 passes the
        // parser.
        Expect(cut.firstByte >= 1 && cut.lastByte >= 1, "byte numbers count from 1");
    }
    void operator()(const RestorerCommand&) const {}
    void operator()(const HelpCommand& help) const { Expect(!help.text.empty() && help.text.back() == '\n', "a help ends a line"); }
    void operator()(const VersionCommand&) const {}
    void operator()(const UsageError& error) const
    {
        Expect(!error.message.empty() && !error.usage.empty(), "a usage error says what and how");
        // rfind from position 0 can match only at the start, so this is a prefix test.
        Expect(error.usage.rfind("usage: zintaro-cli ", 0) == 0, "a usage error gives a usage line");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    // "split\na\n" gives two words. An empty line gives an empty word, while a final newline adds
    // none, so empty arguments are tried too.
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        words.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // An exception or a crash here would end zintaro-cli before any message.
    const Command command = ParseArguments(words);
    std::visit(Check{}, command);
    // Compares the kind of command only, not its fields.
    Expect(ParseArguments(words).index() == command.index(), "the same words read as the same command");
    return 0;
}
