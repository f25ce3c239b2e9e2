#pragma once
// The forms the update verification reads before any cryptography runs: the public key that
// the executable carries (PEM text of an X.509 SubjectPublicKeyInfo for a P-256 key) and the
// signature file (Base64 of r then s, 32 bytes each, big-endian).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessaron::update {

// The uncompressed point of a P-256 public key, both coordinates big-endian.
struct P256PublicKey {
  std::array<std::uint8_t, 32> x{};
  std::array<std::uint8_t, 32> y{};
};

using P256Signature = std::array<std::uint8_t, 64>;

// The DER body of a PEM text: what lies between the end of the first line and the first
// "-----END", decoded from Base64. Null when the text is shorter than 8 bytes, either mark is
// missing, they are out of order or the body is not Base64.
std::optional<std::vector<std::uint8_t>> pem_body(std::span<const std::uint8_t> pem);

// A SubjectPublicKeyInfo of exactly the one form a P-256 key has: the id-ecPublicKey and
// prime256v1 identifiers, followed by an uncompressed point. Any other key type, curve,
// encoding or trailing byte is refused.
std::optional<P256PublicKey> read_p256_public_key(std::span<const std::uint8_t> der);

// pem_body followed by read_p256_public_key.
std::optional<P256PublicKey> read_p256_public_key_pem(std::span<const std::uint8_t> pem);

// The DER SubjectPublicKeyInfo of a key (the inverse of read_p256_public_key).
std::vector<std::uint8_t> p256_public_key_der(const P256PublicKey& key);

// The signature file's bytes: Base64 (line breaks allowed) that decodes to exactly 64 bytes.
std::optional<P256Signature> decode_signature(std::span<const std::uint8_t> file);

}  // namespace tessaron::update
