#pragma once
// What kind of process a start is, decided from the text after the program name.

#include <string_view>

namespace tessaron::shell {

// The text after the program name in a full process command line, as the system's own rules
// delimit the program name: a leading quoted part runs to the next quote, otherwise the name
// runs to the first blank or tab. The blanks that separate it from the arguments are skipped;
// everything after them, trailing blanks included, is kept.
std::wstring_view arguments_of(std::wstring_view full_command_line);

// "--voice " (with the blank) as a case-sensitive prefix: the elevated voice helper.
bool is_voice_helper_command(std::wstring_view arguments);

// The whole argument text equals "--background", ignoring ASCII case: the autostart at logon.
bool is_background_command(std::wstring_view arguments);

}  // namespace tessaron::shell
