#include "tray/shell/core/command_line.h"

namespace tessaron::shell {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

wchar_t ascii_lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

std::wstring_view arguments_of(std::wstring_view line) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == L'"') {
    const std::size_t close = line.find(L'"', 1);
    i = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !is_blank(line[i])) ++i;
  }
  while (i < line.size() && is_blank(line[i])) ++i;
  return line.substr(i);
}

bool is_voice_helper_command(std::wstring_view arguments) { return arguments.starts_with(L"--voice "); }

bool is_background_command(std::wstring_view arguments) {
  constexpr std::wstring_view kSwitch = L"--background";
  if (arguments.size() != kSwitch.size()) return false;
  for (std::size_t i = 0; i < kSwitch.size(); ++i) {
    if (ascii_lower(arguments[i]) != kSwitch[i]) return false;
  }
  return true;
}

}  // namespace tessaron::shell
