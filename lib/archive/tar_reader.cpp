/*
 * Walks a tar archive held in memory, one 512-byte header at a time, and hands out each entry as a
 * view of its data. The position moves past an entry's padded body before the entry is returned,
 * so each call resumes at the next header. A false result means the end or an error; only an error
 * sets the reason.
 */
#include "lib/archive/tar_reader.h"

#include <algorithm>
#include <cstring>

namespace tessaron::archive {
namespace {

constexpr std::size_t kBlock = 512;

// Octal numeric field (NUL or space terminated); false for anything else.
bool parse_octal(const std::uint8_t* field, std::size_t width, std::uint64_t& out) {
  out = 0;
  std::size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool any = false;
  for (; i < width; ++i) {
    const std::uint8_t c = field[i];
    if (c == 0 || c == ' ') break;
    if (c < '0' || c > '7') return false;
    // Another digit shifts by three bits, so a value above this limit would lose its top bits.
    if (out > (UINT64_MAX >> 3)) return false;
    out = (out << 3) | (c - '0');
    any = true;
  }
  // A field with no digits fails instead of reading as 0.
  return any;
}

std::string field_string(const std::uint8_t* field, std::size_t width) {
  const auto* end = std::find(field, field + width, std::uint8_t{0});
  return std::string(field, end);
}

bool all_zero(const std::uint8_t* block) {
  return std::all_of(block, block + kBlock, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::string TarEntry::file_name() const {
  // Directory paths end in a slash; without this "a/b/" would give an empty name instead of "b".
  std::string p = path;
  while (!p.empty() && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool TarReader::next(TarEntry& entry) {
  std::string long_name;
  while (true) {
    if (pos_ + kBlock > archive_.size()) {
      // Archives end with zero blocks, but a missing trailer after a complete entry is tolerated.
      if (pos_ != archive_.size()) error_ = "truncated tar header";
      return false;
    }
    const std::uint8_t* h = archive_.data() + pos_;
    if (all_zero(h)) return false;

    std::uint64_t checksum = 0;
    if (!parse_octal(h + 148, 8, checksum)) {
      error_ = "bad tar header checksum field";
      return false;
    }
    std::uint64_t sum = 0;
    // The checksum is defined with its own eight bytes counted as spaces, since it cannot include
    // itself.
    for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    if (sum != checksum) {
      error_ = "tar header checksum mismatch";
      return false;
    }
    std::uint64_t size = 0;
    if (!parse_octal(h + 124, 12, size)) {
      error_ = "bad tar size field";
      return false;
    }
    const std::size_t body = pos_ + kBlock;
    // The header test above ensures body is within the archive, so the subtraction cannot wrap;
    // comparing this way also avoids overflow from a huge size.
    if (size > archive_.size() - body) {
      error_ = "truncated tar entry";
      return false;
    }
    // Bodies fill whole blocks: 513 bytes take 1024, and 0 take none.
    const std::size_t padded = static_cast<std::size_t>((size + kBlock - 1) / kBlock * kBlock);
    const char type = static_cast<char>(h[156]);
    // The clamp accepts a last entry whose data is complete but whose padding is cut off.
    pos_ = std::min(archive_.size(), body + padded);

    if (type == 'L') {  // GNU long name for the next entry
      long_name = field_string(archive_.data() + body, static_cast<std::size_t>(size));
      continue;
    }
    // The long name survives this step, so a pax header may stand between it and its entry.
    if (type == 'x' || type == 'g') continue;  // pax headers: nothing we need

    std::string path = field_string(h, 100);
    if (std::memcmp(h + 257, "ustar", 5) == 0) {
      // The ustar format splits longer paths, with the leading directories held in this field.
      const std::string prefix = field_string(h + 345, 155);
      if (!prefix.empty()) path = prefix + "/" + path;
    }
    entry.path = long_name.empty() ? path : long_name;
    entry.type = type;
    // The data is not copied, so the archive's bytes must outlive the entry.
    entry.data = archive_.subspan(body, static_cast<std::size_t>(size));
    return true;
  }
}

}  // namespace tessaron::archive
