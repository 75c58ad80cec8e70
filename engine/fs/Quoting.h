// File names in messages, quoted so that a terminal shows them and never
// obeys them: a name may hold escape sequences that would rewrite the
// screen or the window's title.
#pragma once

#include <string>
#include <string_view>

namespace zintaro {

// The name as coreutils quotes names in its messages (its shell-escape-always
// style, `rm: cannot remove 'a b'`), so that a shell reads the text back as
// the same name: in single quotes, each ' as '\''; control characters,
// invalid UTF-8 and characters that are not printable outside the quotes as
// $'...' escapes ('a'$'\033''b', ''$'\377'); valid printable UTF-8 such as
// Cyrillic as it is. A name whose only special characters are apostrophes
// and blanks is put in double quotes instead ("it's"), as coreutils does.
// The result holds no byte below 0x20, no DEL and no C1 control.
std::string QuotedName(std::string_view name);

} // namespace zintaro
