#pragma once
// Decompresses a whole gzip stream (one or more members) held in memory.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessaron::archive {

// Inflates `compressed` into `out`. On failure returns false with a reason in `error`.
bool gunzip(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& out, std::string& error);

// The original file name stored in the first member's header (FNAME), empty when absent.
std::string gzip_stored_name(std::span<const std::uint8_t> compressed);

}  // namespace tessaron::archive
