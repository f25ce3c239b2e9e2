#include "tray/voice/core/registry_values.h"

namespace tessaron::voice {

namespace {

void append_units(std::vector<std::uint8_t>& out, std::wstring_view text) {
  for (wchar_t c : text) {
    const auto unit = static_cast<std::uint16_t>(c);
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

std::wstring units_of(std::span<const std::uint8_t> bytes) {
  std::wstring out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8)));
  return out;
}

wchar_t fold(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

}  // namespace

std::vector<std::uint8_t> string_bytes(std::wstring_view text) {
  std::vector<std::uint8_t> out;
  append_units(out, text);
  return out;
}

std::vector<std::uint8_t> multi_string_bytes(std::span<const std::wstring> list) {
  std::vector<std::uint8_t> out;
  for (const std::wstring& entry : list) append_units(out, entry);
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::vector<std::uint8_t> dword_bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::wstring string_of(std::span<const std::uint8_t> bytes) {
  std::wstring text = units_of(bytes);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::vector<std::wstring> multi_string_of(std::span<const std::uint8_t> bytes) {
  const std::wstring units = units_of(bytes);
  std::vector<std::wstring> list;
  std::size_t start = 0;
  while (start < units.size()) {
    const std::size_t end = units.find(L'\0', start);
    const std::size_t stop = end == std::wstring::npos ? units.size() : end;
    if (stop == start) break;
    list.emplace_back(units.substr(start, stop - start));
    start = stop + 1;
  }
  return list;
}

// Class identifiers and value names are ASCII; folding ASCII letters is the comparison the
// registry and the GUID texts need.
bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace tessaron::voice
