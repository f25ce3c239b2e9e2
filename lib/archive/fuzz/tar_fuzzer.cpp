// libFuzzer target: arbitrary bytes as a tar archive. Every entry the reader hands out must
// lie inside the archive, and the walk must end, cleanly or with a reason.
#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/archive/tar_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaron::archive::TarReader reader(std::span<const uint8_t>(data, size));
  tessaron::archive::TarEntry entry;
  unsigned sum = 0;
  size_t entries = 0;
  while (reader.next(entry)) {
    // Reading every byte lets AddressSanitizer see an entry that reaches past the archive.
    if (!entry.data.empty() && (entry.data.data() < data || entry.data.data() + entry.data.size() > data + size)) {
      __builtin_trap();
    }
    for (uint8_t b : entry.data) sum += b;
    sum += static_cast<unsigned>(entry.file_name().size());
    if (++entries > size) __builtin_trap();  // each entry takes at least one header block
  }
  volatile unsigned sink = sum;
  (void)sink;
  return 0;
}
