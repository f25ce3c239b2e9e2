#pragma once
// Strict Base64 (the standard alphabet, "=" padding) for the update key and signature.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::update {

// Decodes Base64 text. Line breaks (CR, LF) may sit anywhere between characters, as in a PEM
// body or a signature file that ends with a newline; nothing else outside the alphabet is
// accepted. The padded length must be a multiple of four, "=" may only end the text, and the
// bits the padding leaves over must be zero, so every byte string has exactly one accepted
// text apart from its line breaks.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Base64 text of bytes without line breaks (the release tool writes signatures with it).
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace tessaron::update
