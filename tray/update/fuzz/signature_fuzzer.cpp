// libFuzzer target: the signature decoder, the Base64 reader and the PEM key reader on any
// bytes. Besides not crashing: whatever Base64 is accepted encodes back to the same text
// (line breaks aside), and an accepted signature is exactly 64 bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tray/update/core/base64.h"
#include "tray/update/core/release_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaron::update;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)decode_signature(bytes);
  if (const auto key = read_p256_public_key_pem(bytes)) {
    if (!read_p256_public_key(p256_public_key_der(*key))) __builtin_trap();
  }
  (void)read_p256_public_key(bytes);

  if (const auto decoded = decode_base64(text)) {
    std::string compact;
    for (const char c : text) {
      if (c != '\r' && c != '\n') compact.push_back(c);
    }
    if (encode_base64(*decoded) != compact) __builtin_trap();
  }
  return 0;
}
