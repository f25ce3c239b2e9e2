/*
 * Converts between the encoded forms of a P-256 key or signature and fixed-size arrays. A key
 * travels from PEM text through Base64 to DER, where a constant prefix is compared and the two
 * coordinates are cut out at fixed offsets; there is no general ASN.1 parser. Writing a key uses
 * the same prefix and offsets, so both directions must change together. Only the form is checked
 * here, not whether the point lies on the curve.
 */
#include "tray/update/core/release_key.h"

#include <algorithm>
#include <string_view>

#include "tray/update/core/base64.h"

namespace tessaron::update {

namespace {

// SEQUENCE { SEQUENCE { OID 1.2.840.10045.2.1, OID 1.2.840.10045.3.1.7 }, BIT STRING (0 unused
// bits) 0x04 ... }: everything of the 91-byte structure up to the two coordinates.
constexpr std::array<std::uint8_t, 27> kSpkiPrefix = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06,
    0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
// 27 prefix bytes and two 32-byte coordinates make 91.
constexpr std::size_t kSpkiSize = kSpkiPrefix.size() + 64;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> pem_body(std::span<const std::uint8_t> pem) {
  if (pem.size() < 8) return std::nullopt;
  const std::string_view text = as_text(pem);
  const std::size_t line_end = text.find('\n');
  const std::size_t footer = text.find("-----END");
  // A footer at or before the first line break would make the length below wrap around, as it is
  // unsigned.
  if (line_end == std::string_view::npos || footer == std::string_view::npos || footer <= line_end) {
    return std::nullopt;
  }
  return decode_base64(text.substr(line_end + 1, footer - line_end - 1));
}

std::optional<P256PublicKey> read_p256_public_key(std::span<const std::uint8_t> der) {
  // The size is compared first, so that std::equal cannot read past the end of a short input.
  if (der.size() != kSpkiSize || !std::equal(kSpkiPrefix.begin(), kSpkiPrefix.end(), der.begin())) {
    return std::nullopt;
  }
  P256PublicKey key;
  // x takes bytes 27 to 58 and y bytes 59 to 90, which ends exactly at kSpkiSize.
  std::copy_n(der.begin() + kSpkiPrefix.size(), 32, key.x.begin());
  std::copy_n(der.begin() + kSpkiPrefix.size() + 32, 32, key.y.begin());
  return key;
}

std::optional<P256PublicKey> read_p256_public_key_pem(std::span<const std::uint8_t> pem) {
  const auto der = pem_body(pem);
  if (!der) return std::nullopt;
  return read_p256_public_key(*der);
}

std::vector<std::uint8_t> p256_public_key_der(const P256PublicKey& key) {
  std::vector<std::uint8_t> der(kSpkiSize);
  std::copy(kSpkiPrefix.begin(), kSpkiPrefix.end(), der.begin());
  std::copy(key.x.begin(), key.x.end(), der.begin() + kSpkiPrefix.size());
  std::copy(key.y.begin(), key.y.end(), der.begin() + kSpkiPrefix.size() + 32);
  return der;
}

std::optional<P256Signature> decode_signature(std::span<const std::uint8_t> file) {
  const auto bytes = decode_base64(as_text(file));
  // The length test also protects the copy below, which writes as many bytes as were decoded into
  // an array of 64.
  if (!bytes || bytes->size() != 64) return std::nullopt;
  P256Signature signature;
  std::copy(bytes->begin(), bytes->end(), signature.begin());
  return signature;
}

}  // namespace tessaron::update
