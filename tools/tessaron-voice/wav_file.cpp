/*
 * Converts between WAV files and interleaved float samples. Reading goes from read_wav to
 * parse_wav, which walks the chunks, checks the format and decodes the data chunk; encode_wav
 * builds a complete file image in memory. Both directions share the sample sizes, format tags and
 * scale factors defined here, so a new encoding has to be added to each switch as well as to
 * encoding_for.
 */
#include "tools/tessaron-voice/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>


namespace tessaron::tool {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
// Says that the real tag is in the sub-format. parse_wav must swap it for that tag before calling
// encoding_for, which does not know this value.
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The first two bytes of the extensible sub-format GUID carry the format tag; the rest is the
// fixed base GUID 0000xxxx-0000-0010-8000-00AA00389B71.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Putting the value together byte by byte works on any host byte order and needs no alignment.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  // The casts come before the shifts because a top byte of 0x80 or more would not fit a signed int
  // after a shift by 24.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Keeps the low 16 bits of v, low byte first.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Copies exactly four characters, without the terminator, so the tag must have at least four.
void put_tag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// parse_wav divides by this result, so an encoding without a case here would end in a division by
// zero.
unsigned bytes_per_sample(SampleEncoding e) {
  switch (e) {
    case SampleEncoding::Int16: return 2;
    case SampleEncoding::Int24: return 3;
    case SampleEncoding::Int32: return 4;
    case SampleEncoding::Float32: return 4;
  }
  return 0;
}

// Maps a format tag and bit depth to an encoding. On false, out is left as it was.
bool encoding_for(std::uint16_t tag, std::uint16_t bits, SampleEncoding& out) {
  if (tag == kFormatPcm) {
    if (bits == 16) out = SampleEncoding::Int16;
    else if (bits == 24) out = SampleEncoding::Int24;
    else if (bits == 32) out = SampleEncoding::Int32;
    else return false;
    return true;
  }
  if (tag == kFormatFloat && bits == 32) {
    out = SampleEncoding::Float32;
    return true;
  }
  return false;
}

// Integers are divided by 2 to the power of (bits - 1), so the lowest value becomes exactly -1.0.
float decode_sample(const std::uint8_t* p, SampleEncoding e) {
  switch (e) {
    case SampleEncoding::Int16:
      return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
    case SampleEncoding::Int24: {
      std::int32_t v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
      // Extends the sign from 24 to 32 bits: 0xFFFFFF is 16777215, minus 16777216 gives -1.
      if (v & 0x800000) v -= 0x1000000;
      return static_cast<float>(v) / 8388608.0f;
    }
    case SampleEncoding::Int32:
      // The division is done in double, so the value is rounded to float only once.
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(p))) / 2147483648.0);
    case SampleEncoding::Float32: {
      const std::uint32_t bits = le32(p);
      float f;
      // Copies the bit pattern, so infinities and NaN in a float file reach the samples unchanged.
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
  }
  return 0.0f;
}

std::int64_t quantize(float x, double scale, std::int64_t lo, std::int64_t hi) {
  // NaN would pass through the clamp, and converting it to an integer is undefined, so non-finite
  // samples become silence.
  if (!std::isfinite(x)) return 0;
  const double v = std::nearbyint(static_cast<double>(x) * scale);
  // Clamping has to come before the conversion, as a huge double does not fit the integer type.
  // Full scale shows the need: 1.0 times 32768 is 32768, one too many for 16 bits, and becomes
  // 32767.
  return static_cast<std::int64_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

void encode_sample(std::vector<std::uint8_t>& out, float x, SampleEncoding e) {
  switch (e) {
    case SampleEncoding::Int16:
      // The conversion to unsigned wraps, which gives the two's complement bytes: -1 becomes
      // 0xFFFFFFFF and is masked to 0xFFFF.
      put16(out, static_cast<std::uint32_t>(quantize(x, 32768.0, -32768, 32767)) & 0xFFFF);
      return;
    case SampleEncoding::Int24: {
      const auto v = static_cast<std::uint32_t>(quantize(x, 8388608.0, -8388608, 8388607));
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      return;
    }
    case SampleEncoding::Int32:
      put32(out, static_cast<std::uint32_t>(quantize(x, 2147483648.0, INT32_MIN, INT32_MAX)));
      return;
    // Float samples are written bit for bit, so values beyond 1.0 are neither clamped nor rounded.
    case SampleEncoding::Float32: {
      std::uint32_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      put32(out, bits);
      return;
    }
  }
}

}  // namespace

const char* encoding_name(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::Int16: return "16-bit PCM";
    case SampleEncoding::Int24: return "24-bit PCM";
    case SampleEncoding::Int32: return "32-bit PCM";
    case SampleEncoding::Float32: return "32-bit float";
  }
  return "?";
}

// Walks the chunks until the first data chunk and returns from there. out is written only after
// the checks have passed; on failure it stays untouched and error holds the reason. The size in
// the RIFF header is not checked.
bool parse_wav(const std::vector<std::uint8_t>& bytes, WavAudio& out, std::string& error) {
  const std::size_t size = bytes.size();
  const std::uint8_t* base = bytes.data();
  // The length test comes first, so the comparisons never read past the end of a short file.
  if (size < 12 || std::memcmp(base, "RIFF", 4) != 0 || std::memcmp(base + 8, "WAVE", 4) != 0) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  bool have_format = false;
  WavFormat format;
  std::size_t pos = 12;
  // A chunk header takes 8 bytes; fewer than that at the end of the file are ignored.
  while (pos + 8 <= size) {
    const std::uint8_t* chunk = base + pos;
    const std::uint32_t chunk_size = le32(chunk + 4);
    const std::size_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (chunk_size < 16 || body + chunk_size > size) {
        error = "truncated format chunk";
        return false;
      }
      const std::uint8_t* f = base + body;
      std::uint16_t tag = le16(f);
      const std::uint16_t channels = le16(f + 2);
      const std::uint32_t rate = le32(f + 4);
      const std::uint16_t block_align = le16(f + 12);
      const std::uint16_t bits = le16(f + 14);
      if (tag == kFormatExtensible) {
        // The extensible body is 40 bytes: the 16 common ones, then the channel mask at offset 20
        // and the sub-format GUID at 24.
        if (chunk_size < 40) {
          error = "truncated extensible format chunk";
          return false;
        }
        format.extensible = true;
        format.channel_mask = le32(f + 20);
        if (std::memcmp(f + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
          error = "unsupported encoding: unknown extensible sub-format";
          return false;
        }
        // From here the file is treated like a plain one with this tag, so both forms pass the
        // same checks.
        tag = le16(f + 24);
      }
      if (!encoding_for(tag, bits, format.encoding)) {
        error = "unsupported encoding: format tag " + std::to_string(tag) + " with " + std::to_string(bits) +
                " bits per sample (16, 24 or 32-bit PCM, or 32-bit float)";
        return false;
      }
      if (channels == 0) {
        error = "zero channels";
        return false;
      }
      if (channels > kMaxChannels) {
        error = "unsupported channel count " + std::to_string(channels) + " (1 to 8)";
        return false;
      }
      if (rate < kMinRate || rate > kMaxRate) {
        error = "sample rate " + std::to_string(rate) + " Hz out of range (8000 to 384000)";
        return false;
      }
      // The encoding must be known by now. Stereo 24-bit needs 2 * 3 = 6; another value would mean
      // padded samples, which the decoding loop cannot step over.
      if (block_align != channels * bytes_per_sample(format.encoding)) {
        error = "inconsistent block alignment " + std::to_string(block_align);
        return false;
      }
      format.channels = channels;
      format.rate = rate;
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The samples cannot be decoded without a format, so the order of the two chunks matters.
      if (!have_format) {
        error = "data chunk before the format chunk";
        return false;
      }
      if (body + chunk_size > size) {
        error = "truncated data: the data chunk declares " + std::to_string(chunk_size) + " bytes, " +
                std::to_string(size - body) + " present";
        return false;
      }
      const unsigned frame_bytes = format.channels * bytes_per_sample(format.encoding);
      // A stereo 16-bit frame is 4 bytes, so a data size of 10 is refused with 2 bytes left over.
      if (chunk_size % frame_bytes != 0) {
        error = "truncated data: " + std::to_string(chunk_size % frame_bytes) + " bytes of a partial frame";
        return false;
      }
      // Counts samples over all channels, not frames.
      const std::size_t count = chunk_size / bytes_per_sample(format.encoding);
      out.format = format;
      out.samples.resize(count);
      const unsigned step = bytes_per_sample(format.encoding);
      for (std::size_t i = 0; i < count; ++i) out.samples[i] = decode_sample(base + body + i * step, format.encoding);
      return true;
    }
    // Chunks are padded to an even size.
    pos = body + chunk_size + (chunk_size & 1u);
  }
  error = have_format ? "no data chunk" : "no format chunk";
  return false;
}

// Loads the whole file into memory and hands it to parse_wav. Parser errors get the path put in
// front, as the parser knows only bytes.
bool read_wav(const std::filesystem::path& path, WavAudio& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + path.string();
    return false;
  }
  if (!parse_wav(bytes, out, error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

// The encoding argument decides the sample format; the one stored in audio.format is not looked
// at. Rate, channels, mask and the extensible flag do come from audio.format.
std::vector<std::uint8_t> encode_wav(const WavAudio& audio, SampleEncoding encoding) {
  const WavFormat& f = audio.format;
  const unsigned sample_bytes = bytes_per_sample(encoding);
  const auto data_bytes = static_cast<std::uint32_t>(audio.samples.size() * sample_bytes);
  const std::uint16_t tag = encoding == SampleEncoding::Float32 ? kFormatFloat : kFormatPcm;
  const std::uint32_t fmt_size = f.extensible ? 40 : 16;
  std::vector<std::uint8_t> out;
  // Room for the plain 44-byte header, the 24 extra bytes of the extensible form, the data and one
  // pad byte.
  out.reserve(44 + 24 + data_bytes + 1);
  put_tag(out, "RIFF");
  // Counts what follows the first 8 bytes, pad included. Ten stereo 16-bit frames give 4 + 24 + 48
  // = 76 in a file of 84 bytes.
  put32(out, 4 + (8 + fmt_size) + (8 + data_bytes + (data_bytes & 1u)));
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put32(out, fmt_size);
  put16(out, f.extensible ? kFormatExtensible : tag);
  put16(out, f.channels);
  put32(out, f.rate);
  put32(out, f.rate * f.channels * sample_bytes);
  put16(out, f.channels * sample_bytes);
  put16(out, sample_bytes * 8);
  if (f.extensible) {
    // Size of the extension: 2 bytes of valid bits, 4 of mask and 16 of GUID. With its own 2 bytes
    // it brings the chunk from 16 to 40.
    put16(out, 22);
    put16(out, sample_bytes * 8);
    put32(out, f.channel_mask);
    // The real tag and the fixed tail together form the 16-byte GUID that parse_wav takes apart
    // again.
    put16(out, tag);
    out.insert(out.end(), kSubFormatTail, kSubFormatTail + sizeof kSubFormatTail);
  }
  put_tag(out, "data");
  // The chunk size leaves out the pad byte, so a reader does not take it for sample data.
  put32(out, data_bytes);
  for (float x : audio.samples) encode_sample(out, x, encoding);
  // Needed for an odd number of 24-bit samples: 3 mono samples are 9 bytes, and the pad makes the
  // chunk even.
  if (data_bytes & 1u) out.push_back(0);
  return out;
}

}  // namespace tessaron::tool
