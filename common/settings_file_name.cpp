/*
 * Converts an 8-byte class tail to and from hex text, and a settings word to and from four bytes.
 * Formatting and parsing must agree on digit order, high nibble first and bytes in array order, or
 * a name would no longer lead back to its class.
 */
#include "common/settings_file_name.h"

namespace tessaron {

std::string class_tail_hex(const ClassTail& tail) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(16);
  for (std::uint8_t byte : tail) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

std::string settings_file_name(const ClassTail& tail) { return class_tail_hex(tail) + ".bin"; }

std::optional<ClassTail> parse_class_tail_hex(std::string_view digits) {
  if (digits.size() != 16) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // -1 lies outside 0..15, so the sign test below can reject the whole text on one bad
    // character.
    return -1;
  };
  ClassTail tail{};
  for (std::size_t i = 0; i < 8; ++i) {
    const int hi = nibble(digits[2 * i]);
    const int lo = nibble(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    tail[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  return tail;
}

std::array<std::uint8_t, 4> encode_settings_word(std::uint32_t word) {
  // Shifting makes the order independent of the host: 0x7F9 becomes F9 07 00 00.
  return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

std::uint32_t decode_settings_word(const std::array<std::uint8_t, 4>& bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace tessaron
