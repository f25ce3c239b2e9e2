// libFuzzer target: arbitrary bytes as a gzip stream. Inflating must succeed or fail with a
// reason, leaving nothing behind on failure; the stored name is read without overrunning.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/archive/gzip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  std::vector<uint8_t> out;
  std::string error;
  if (!tessaron::archive::gunzip(bytes, out, error) && (error.empty() || !out.empty())) {
    __builtin_trap();  // a failure says why and hands back no partial output
  }
  (void)tessaron::archive::gzip_stored_name(bytes);
  return 0;
}
