#pragma once
// Naming of the per-microphone endpoint settings file: the class tail (the last 8 bytes of the
// class identifier, in storage order) as 16 uppercase hex digits, then ".bin".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron {

using ClassTail = std::array<std::uint8_t, 8>;

inline constexpr std::string_view kSettingsFolderName = "Tessaron Voice";

// "DDDDEEEEEEEEEEEE.bin" for the tail bytes DD DD EE EE EE EE EE EE.
std::string settings_file_name(const ClassTail& tail);

// The 16 uppercase hex digits alone.
std::string class_tail_hex(const ClassTail& tail);

// Parses 16 hex digits (either case) into a tail; none for anything else.
std::optional<ClassTail> parse_class_tail_hex(std::string_view digits);

// Stores/loads the word as the file holds it: 4 bytes, little-endian.
std::array<std::uint8_t, 4> encode_settings_word(std::uint32_t word);
std::uint32_t decode_settings_word(const std::array<std::uint8_t, 4>& bytes);

}  // namespace tessaron
