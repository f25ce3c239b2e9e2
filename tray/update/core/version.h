#pragma once
// Release version texts: exactly three decimal fields joined by ".", as releases are named.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaron::update {

struct Version {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Each field is 1 to 5 digits, no leading zero unless the field is "0", value at most 65535.
// Anything else (blanks, signs, a fourth field, an empty field) is not a version.
std::optional<Version> parse_version(std::string_view text);

// The running application's version.
inline constexpr std::string_view kCurrentVersionText = "1.4.0";
inline constexpr Version kCurrentVersion{1, 4, 0};

}  // namespace tessaron::update
