// SHA-256 lists in the format of coreutils sha256sum: their lines, read and
// written.
#include "ChecksumList.h"

#include "FileLayer.h"
#include "Paths.h"

#include <algorithm>
#include <cerrno>

namespace zintaro {
namespace {

// These are the bytes that Escaped rewrites. A line break in a name would end its line early, and
// a carriage return at a name's end would be taken for part of the line break by
// ListReader::EndLine.
bool NeedsEscape(std::string_view name) { return name.find_first_of("\\\n\r") != std::string_view::npos; }

std::string Escaped(std::string_view name)
{
    std::string text;
    for (const char c : name) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text;
}

// Undoes Escaped in one pass. On false, text holds what was decoded up to the bad escape, so the
// caller must drop it.
bool Unescape(std::string_view name, std::string& text)
{
    text.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            text += name[i];
            continue;
        }
        // Steps onto the character after the backslash; a name ending in a lone backslash has
        // none.
        if (++i == name.size())
            return false;
        switch (name[i]) {
        case '\\': text += '\\'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// Plain ranges hold for negative char values and in any locale, which std::isxdigit does not
// promise.
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// May return text.size(), so callers compare the result with the size before they index.
std::size_t SkipBlanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

// The length must match exactly, so even a blank after the digest makes the line bad. Lowercase
// lets digests be compared as plain text. sum is untouched on false.
bool TakeDigest(std::string_view digits, Digest& sum)
{
    if (digits.size() != kDigestDigits || !std::all_of(digits.begin(), digits.end(), IsHex))
        return false;
    sum.assign(digits);
    std::transform(sum.begin(), sum.end(), sum.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return true;
}

bool TakeName(std::string_view name, bool escaped, std::string& text)
{
    if (escaped)
        return Unescape(name, text);
    text.assign(name);
    return true;
}

// Which of the untagged forms a list uses, known from its first such line:
// sha256sum refuses to mix them, so that a name with a leading blank cannot
// pass for a line of the other form.
enum class Form { Unknown, TwoCharacters, OneBlank };

// "NAME) = DIGEST", what follows "SHA256 (".
bool ParseTagged(std::string_view rest, bool escaped, ChecksumEntry& entry)
{
    // A digest holds no ")", so the last one closes the name even when the name has its own: "a
    // (1).txt) = ..." is cut at index 9 and gives "a (1).txt".
    const std::size_t close = rest.rfind(')');
    if (close == std::string_view::npos || !TakeName(rest.substr(0, close), escaped, entry.Name))
        return false;
    std::size_t at = SkipBlanks(rest, close + 1);
    if (at == rest.size() || rest[at] != '=')
        return false;
    at = SkipBlanks(rest, at + 1);
    return TakeDigest(rest.substr(at), entry.Sum);
}

// One line without its line break or a NUL byte, or false when it is bad.
bool ParseLine(std::string_view line, Form& form, ChecksumEntry& entry)
{
    std::size_t at = SkipBlanks(line, 0);
    const bool escaped = at < line.size() && line[at] == '\\';
    // escaped adds 1 to skip the marking backslash itself, so both forms below start at their
    // first real character.
    line.remove_prefix(at + escaped);

    constexpr std::string_view kTag = "SHA256";
    // "S" is no hex digit, so no untagged line is caught here. Once the tag matches there is no
    // second try as an untagged line, and form stays as it was.
    if (line.starts_with(kTag)) {
        at = kTag.size();
        at += at < line.size() && line[at] == ' ';
        return at < line.size() && line[at] == '(' && ParseTagged(line.substr(at + 1), escaped, entry);
    }

    // The least a line can have is the digest, one blank and one byte of name. The size is tested
    // first because the indexing after it relies on it.
    if (line.size() < kDigestDigits + 2 || !IsBlank(line[kDigestDigits]) || !TakeDigest(line.substr(0, kDigestDigits), entry.Sum))
        return false;
    at = kDigestDigits + 1;
    // With a single byte left, that byte must be the name, even if it is a space or "*". With 64
    // digits, at is 65: in "DIGEST  a" it is the second blank and the name starts at 66, while in
    // "DIGEST a" it is the name.
    if (line.size() - at == 1 || (line[at] != ' ' && line[at] != '*')) {
        if (form == Form::TwoCharacters)
            return false;
        form = Form::OneBlank;
    } else if (form != Form::OneBlank) {
        form = Form::TwoCharacters;
        ++at; // the mode character
    }
    return TakeName(line.substr(at), escaped, entry.Name);
}

// Reads a list fed in pieces of any size, holding no more of a line than
// the longest a list may have.
class ListReader {
public:
    // A line may span several calls: Hold keeps its beginning in line_ until a later piece brings
    // the "\n".
    void Add(std::string_view text)
    {
        for (;;) {
            const std::size_t end = text.find('\n');
            Hold(text.substr(0, end));
            if (end == std::string_view::npos)
                return;
            text.remove_prefix(end + 1);
            EndLine();
        }
    }

    // Call it once, after the last Add, since it moves the list out.
    ChecksumList Finish()
    {
        if (started_) // a last line without its line break
            EndLine();
        FindDuplicates();
        return std::move(list_);
    }

private:
    void Hold(std::string_view piece)
    {
        // An empty piece has no front() to look at, and must not mark a line as started, or Finish
        // would count one line too many.
        if (piece.empty())
            return;
        if (!started_)
            comment_ = piece.front() == '#';
        started_ = true;
        if (overlong_ || comment_)
            return;
        // Checked before appending, so line_ never outgrows the bound: 65536 bytes still fit, one
        // more drops the line. Comments have returned above and may be of any length.
        if (line_.size() + piece.size() > kLongestChecksumLine) {
            overlong_ = true;
            line_.clear();
            return;
        }
        line_.append(piece);
    }

    void EndLine()
    {
        ++number_;
        std::string_view line = line_;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // An overlong line has had line_ cleared, so overlong_ must be asked as well or it would
        // pass for an empty line.
        if (!comment_ && (overlong_ || !line.empty())) {
            ChecksumEntry entry;
            entry.Line = number_;
            // ParseLine may leave entry half filled when it fails; entry is then simply dropped.
            if (!overlong_ && line.find('\0') == std::string_view::npos && ParseLine(line, form_, entry))
                list_.Entries.push_back(std::move(entry));
            else
                Bad();
        }
        // number_ and form_ stay, as they belong to the whole list.
        line_.clear();
        started_ = comment_ = overlong_ = false;
    }

    void Bad()
    {
        ++list_.BadLines;
        if (list_.BadLineNumbers.size() < kMostBadLineNumbers)
            list_.BadLineNumbers.push_back(number_);
    }

    void FindDuplicates()
    {
        const std::vector<ChecksumEntry>& entries = list_.Entries;
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return entries[a].Name < entries[b].Name; });
        for (std::size_t k = 1; k < order.size(); ++k)
            if (entries[order[k]].Name == entries[order[k - 1]].Name)
                list_.DuplicateLineNumbers.push_back(entries[order[k]].Line);
        // The lines were gathered by name: b, b, a, a gives 4 before 2.
        std::sort(list_.DuplicateLineNumbers.begin(), list_.DuplicateLineNumbers.end());
    }

    ChecksumList list_;
    std::string line_;
    std::size_t number_ = 0;
    Form form_ = Form::Unknown;
    bool started_ = false;  // some of the line is read
    bool comment_ = false;  // it starts with "#"
    bool overlong_ = false; // it passed kLongestChecksumLine: bad, and no more of it is kept
};

Failure TooLargeForAList(const std::string& path)
{
    return {Step::Inspect, 0, path,
            "is larger than any checksum list (" + std::to_string(kLargestChecksumList >> 20) + " MiB)"};
}

} // namespace

std::string ChecksumLine(const ChecksumEntry& entry)
{
    if (NeedsEscape(entry.Name))
        return "\\" + entry.Sum + "  " + Escaped(entry.Name) + "\n";
    return entry.Sum + "  " + entry.Name + "\n";
}

// A name with a backslash but no line break stays unchanged here, though ChecksumLine escapes it.
std::string CheckedName(const std::string& name)
{
    if (name.find('\n') == std::string::npos)
        return name;
    return "\\" + Escaped(name);
}

ChecksumList ParseChecksumList(std::string_view text)
{
    ListReader reader;
    reader.Add(text);
    return reader.Finish();
}

// list is assigned only once the end of the file is reached; on failure it keeps what it held.
Failure ReadChecksumList(const std::string& path, ChecksumList& list)
{
    fs::OpenResult opened = fs::OpenInput(path, fs::Sharing::Unlocked);
    if (!opened)
        return fs::InputFailure(opened, path);
    const fs::Expected<std::int64_t> size = fs::SizeOf(opened.file);
    if (!size)
        return size.FailureOf(Step::Read, path);
    if (*size > kLargestChecksumList)
        return TooLargeForAList(path);
    ListReader reader;
    std::string buffer(kLongestChecksumLine, '\0');
    // Never more than one byte past the bound, however much the file grows.
    for (std::int64_t offset = 0; offset <= kLargestChecksumList;) {
        // The extra byte tells a full list from one too large: at offset 64 MiB one byte is asked
        // for, and getting none means the file ends just at the bound.
        const auto wanted =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()),
                                                            kLargestChecksumList + 1 - offset));
        const fs::Expected<std::size_t> got = fs::ReadAt(opened.file, offset, buffer.data(), wanted);
        if (!got)
            return got.FailureOf(Step::Read, path);
        if (*got == 0) {
            list = reader.Finish();
            return {};
        }
        reader.Add({buffer.data(), *got});
        offset += static_cast<std::int64_t>(*got);
    }
    return TooLargeForAList(path);
}

Failure WriteChecksumList(const std::string& path, const std::vector<ChecksumEntry>& entries, unsigned mode)
{
    std::string text;
    for (const ChecksumEntry& entry : entries)
        text += ChecksumLine(entry);
    std::string temporary;
    fs::OpenResult created = fs::CreateBeside(path, temporary, mode);
    if (!created)
        return {Step::Create, created.error, path, {}};
    // Failures name path, the file the caller asked for, not the temporary one.
    Failure failure = fs::WriteAll(created.file, text.data(), text.size()).FailureOf(Step::Write, path);
    // On the disk before its name replaces an older list: a power cut must
    // leave the one or the other, never an empty file.
    if (!failure)
        failure = fs::Sync(created.file).FailureOf(Step::Write, path);
    // The file is closed whatever happened before, but an earlier failure is the one reported.
    if (Failure closed = created.file.Close().FailureOf(Step::Close, path); closed && !failure)
        failure = std::move(closed);
    if (!failure)
        failure = fs::PutInPlace(temporary, path);
    if (failure) {
        (void)fs::DeleteFile(temporary); // ours alone, and of no use
        return failure;
    }
    // The rename changed the folder, not the file, so the new name needs a sync of its own to
    // outlast a power cut.
    return fs::SyncFolderOf(path).FailureOf(Step::Write, path);
}

} // namespace zintaro
