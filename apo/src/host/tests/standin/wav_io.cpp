/*
 * Decodes a RIFF/WAVE file, loaded whole into memory, into interleaved float samples, and encodes
 * such samples back into a 32-bit float file. Reading walks the chunks behind the 12-byte header;
 * the format chunk has to come before the data chunk, because it decides how the data bytes are
 * decoded. Both directions assemble integers byte by byte in little-endian order, so the host's
 * own byte order and alignment rules don't matter.
 */
#include "apo/src/host/tests/standin/wav_io.h"

#include <cstdio>
#include <cstring>

namespace standin {
namespace {

// The top byte is widened to unsigned before its shift: as a promoted int, 0x80 or more shifted by
// 24 would run into the sign bit.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

bool read_wav(const std::string& path, Recording& out, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = path + " is not a RIFF/WAVE file";
    return false;
  }
  std::uint16_t tag = 0;
  std::uint16_t bits = 0;
  bool have_format = false;
  for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
    const std::uint32_t size = le32(&bytes[pos + 4]);
    const std::uint8_t* body = &bytes[pos + 8];
    // A chunk that claims more bytes than remain ends the walk, so the sample loops below can rely
    // on `size` bytes being present.
    if (pos + 8 + size > bytes.size()) break;
    if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && size >= 16) {
      tag = le16(body);
      out.channels = le16(body + 2);
      out.rate = le32(body + 4);
      bits = le16(body + 14);
      if (tag == 0xFFFE && size >= 40) tag = le16(body + 24);  // the sub-format's first two bytes
      have_format = true;
    } else if (std::memcmp(&bytes[pos], "data", 4) == 0 && have_format) {
      out.samples.clear();
      if (tag == 1 && bits == 16) {
        for (std::uint32_t i = 0; i + 2 <= size; i += 2) {
          // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
          out.samples.push_back(static_cast<float>(static_cast<std::int16_t>(le16(body + i))) / 32768.0f);
        }
      } else if (tag == 3 && bits == 32) {
        for (std::uint32_t i = 0; i + 4 <= size; i += 4) {
          const std::uint32_t v = le32(body + i);
          float x;
          std::memcpy(&x, &v, 4);
          out.samples.push_back(x);
        }
      } else {
        error = path + ": only 16-bit PCM and 32-bit float are read here";
        return false;
      }
      return out.channels > 0;
    }
    // Chunks start on even offsets and the pad byte is not part of the size: a body of 5 bytes
    // advances by 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1u);
  }
  error = path + " has no format or no data chunk";
  return false;
}

bool write_wav_float(const std::string& path, const Recording& r) {
  const auto data_bytes = static_cast<std::uint32_t>(r.samples.size() * 4);
  std::vector<std::uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte header: 4 bytes of WAVE, 24 of format chunk and 8 of
  // data header make the 36.
  put32(out, 36 + data_bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, 3);
  put16(out, static_cast<std::uint16_t>(r.channels));
  put32(out, r.rate);
  put32(out, r.rate * r.channels * 4);
  put16(out, static_cast<std::uint16_t>(r.channels * 4));
  put16(out, 32);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, data_bytes);
  for (float x : r.samples) {
    std::uint32_t v;
    std::memcpy(&v, &x, 4);
    put32(out, v);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The file is closed even after a short write, and a failing close counts as a failed write
  // because buffered bytes may only reach the disk there.
  return std::fclose(f) == 0 && ok;
}

}  // namespace standin
