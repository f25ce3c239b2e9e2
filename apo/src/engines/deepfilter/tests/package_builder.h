/*
 * Lays out the whole tar image in memory, a header block and padded content per entry, in the
 * order given. A single deflate call then compresses it. The returned bytes are the complete
 * archive.
 */
#pragma once
// Model packages for tests: a gzip'd ustar archive of (name, content) entries, made with zlib's
// own deflate.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tessaron::deepfilter {

inline std::vector<std::uint8_t> make_package(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::uint8_t> tar;
  for (const auto& [name, content] : entries) {
    std::uint8_t h[512] = {};
    // Copying at most 99 bytes keeps a NUL at the end of the zeroed 100-byte field.
    std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 99));
    std::snprintf(reinterpret_cast<char*>(h + 100), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char*>(h + 108), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(h + 116), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(h + 124), 12, "%011o", static_cast<unsigned>(content.size()));
    std::snprintf(reinterpret_cast<char*>(h + 136), 12, "%011o", 0);
    h[156] = '0';
    // The literal is split because "\000" would read as one octal escape.
    std::memcpy(h + 257, "ustar\0" "00", 8);
    unsigned sum = 0;
    // The checksum counts its own eight bytes as spaces.
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    std::snprintf(reinterpret_cast<char*>(h + 148), 8, "%06o", sum);
    h[155] = ' ';
    tar.insert(tar.end(), h, h + 512);
    tar.insert(tar.end(), content.begin(), content.end());
    // Pads to a whole block: 512 + 5 bytes grow to 1024.
    tar.resize((tar.size() + 511) / 512 * 512, 0);
  }
  // Two zero blocks end the archive.
  tar.resize(tar.size() + 1024, 0);
  z_stream z{};
  // Adding 16 to the window bits selects the gzip wrapper.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Sized so that one Z_FINISH call can complete.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(tar.size())) + 64);
  z.next_in = tar.data();
  z.avail_in = static_cast<uInt>(tar.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}


}  // namespace tessaron::deepfilter
