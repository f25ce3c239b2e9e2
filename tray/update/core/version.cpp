/*
 * Turns a version text into three numbers, or into null at the first part that breaks the rules:
 * parse_version cuts at the dots and parse_field judges each piece.
 */
#include "tray/update/core/version.h"

namespace tessaron::update {

namespace {

std::optional<std::uint16_t> parse_field(std::string_view field) {
  // Five digits give at most 99999, so value cannot overflow before the 65535 check.
  if (field.empty() || field.size() > 5) return std::nullopt;
  if (field.size() > 1 && field[0] == '0') return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  std::uint16_t fields[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    const bool last = i == 2;
    // The last field runs to the end; the others end at a dot that must be there.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto value = parse_field(last ? text : text.substr(0, dot));
    if (!value) return std::nullopt;
    fields[i] = *value;
    if (!last) text.remove_prefix(dot + 1);
  }
  return Version{fields[0], fields[1], fields[2]};
}

}  // namespace tessaron::update
