#pragma once
// Encoding of registry strings as the registry stores them: UTF-16 LE, each string with its
// NUL, a list (REG_MULTI_SZ) closed by one more NUL.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::voice {

std::vector<std::uint8_t> string_bytes(std::wstring_view text);  // REG_SZ with its NUL
std::vector<std::uint8_t> multi_string_bytes(std::span<const std::wstring> list);
std::vector<std::uint8_t> dword_bytes(std::uint32_t value);

// The UTF-16 units of a value, with trailing NULs of a REG_SZ removed.
std::wstring string_of(std::span<const std::uint8_t> bytes);
// Splits at NULs until the first empty string (or the end of the data).
std::vector<std::wstring> multi_string_of(std::span<const std::uint8_t> bytes);

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b);

}  // namespace tessaron::voice
