#pragma once
// Command line of tessaron-voice: input, output, the settings word (as a number or built from
// readable flags on top of the default word) and the output encoding.

#include <cstdint>
#include <string>
#include <vector>

namespace tessaron::tool {

struct Options {
  std::string input;
  std::string output;
  std::uint32_t word = 0x7F9;
  bool float_output = false;
  bool help = false;
};

// Parses argv[1..]. On failure returns false with a one-line reason in `error`.
bool parse_options(const std::vector<std::string>& args, Options& out, std::string& error);

std::string usage_text();

// "Communication, Economy, suppression on, ..." for the report.
std::string describe_word(std::uint32_t word);

}  // namespace tessaron::tool
