/*
 * Inflates gzip data from memory through a fixed buffer, appending each chunk to the output, and
 * separately reads the file name from the first header without inflating anything. Both check the
 * two magic bytes first.
 */
#include "lib/archive/gzip_reader.h"

#include <zlib.h>

#include <array>

namespace tessaron::archive {
namespace {

constexpr std::size_t kChunkBytes = 32 * 1024;  // inflate output buffer
constexpr int kGzipWindowBits = 15 + 16;        // 32 KiB window, gzip wrapper only

}  // namespace

bool gunzip(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& out, std::string& error) {
  out.clear();
  // 18 bytes is the least a member can take: a 10-byte header and an 8-byte trailer.
  if (compressed.size() < 18 || compressed[0] != 0x1F || compressed[1] != 0x8B) {
    error = "not a gzip stream";
    return false;
  }
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
    error = "cannot start the inflater";
    return false;
  }
  std::array<std::uint8_t, kChunkBytes> buffer;
  // zlib declares the input pointer non-const in its default build, but inflate only reads through
  // it.
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  int rc = Z_OK;
  while (true) {
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = buffer.size() - stream.avail_out;
    out.insert(out.end(), buffer.data(), buffer.data() + produced);
    if (rc == Z_STREAM_END) {
      if (stream.avail_in == 0) break;
      // Another member follows (concatenated gzip files).
      if (inflateReset(&stream) != Z_OK) break;
      continue;
    }
    if (rc != Z_OK) break;
    // Nothing left to read and nothing written means the stream stopped short of its end. If
    // output was produced, the loop goes round again, since the inflater may still hold more.
    if (stream.avail_in == 0 && produced == 0) {
      rc = Z_BUF_ERROR;
      break;
    }
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) {
    error = rc == Z_BUF_ERROR ? "truncated gzip stream" : "corrupt gzip stream";
    // Chunks were appended before the error showed, so they are dropped here.
    out.clear();
    return false;
  }
  return true;
}

std::string gzip_stored_name(std::span<const std::uint8_t> compressed) {
  constexpr std::uint8_t kFlagExtra = 4, kFlagName = 8;
  if (compressed.size() < 10 || compressed[0] != 0x1F || compressed[1] != 0x8B) return {};
  const std::uint8_t flags = compressed[3];
  std::size_t pos = 10;
  if (flags & kFlagExtra) {
    if (pos + 2 > compressed.size()) return {};
    // Skips the two little-endian length bytes and the field itself: 05 00 moves on by 7. A length
    // past the end is caught by the bounds tests below.
    pos += 2 + (compressed[pos] | (compressed[pos + 1] << 8));
  }
  if (!(flags & kFlagName)) return {};
  std::string name;
  while (pos < compressed.size() && compressed[pos] != 0) name.push_back(static_cast<char>(compressed[pos++]));
  // A name without its terminating NUL counts as absent.
  return pos < compressed.size() ? name : std::string();
}

}  // namespace tessaron::archive
