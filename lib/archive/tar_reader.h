#pragma once
// Walks the entries of an uncompressed tar archive (ustar and GNU long names) held in memory.

#include <cstdint>
#include <span>
#include <string>

namespace tessaron::archive {

struct TarEntry {
  std::string path;  // full path inside the archive
  char type = '0';   // '0' regular file, '5' directory, ...
  std::span<const std::uint8_t> data;

  bool is_file() const { return type == '0' || type == '\0' || type == '7'; }
  // The last path component.
  std::string file_name() const;
};

class TarReader {
 public:
  explicit TarReader(std::span<const std::uint8_t> archive) : archive_(archive) {}

  // Advances to the next entry. Returns false at the end of the archive or on an error;
  // error() tells which (empty at a clean end).
  bool next(TarEntry& entry);
  const std::string& error() const { return error_; }

 private:
  std::span<const std::uint8_t> archive_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace tessaron::archive
