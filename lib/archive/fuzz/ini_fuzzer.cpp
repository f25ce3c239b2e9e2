// libFuzzer target: arbitrary bytes as INI text. Parsing must succeed or fail with a line and
// a reason; text that is not UTF-8 must be refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/archive/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tessaron::archive::IniFile ini;
  std::string error;
  const bool parsed = ini.parse(text, error);
  if (!parsed && error.empty()) __builtin_trap();
  if (parsed && !tessaron::archive::is_valid_utf8(text)) __builtin_trap();
  if (parsed) (void)ini.get("deepfilternet", "sr");
  return 0;
}
