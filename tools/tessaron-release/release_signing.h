#pragma once
// ECDSA P-256 with SHA-256 through OpenSSL: what the release tool signs with, and what the
// native tests verify with (the application itself uses the system's BCrypt).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tray/update/core/release_key.h"
#include "tray/update/core/update_ports.h"

namespace tessaron::release {

// A P-256 key pair held by OpenSSL.
class SigningKey {
 public:
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;
  ~SigningKey();

  // A fresh key pair (tests make theirs at run time).
  static std::optional<SigningKey> generate();
  // A private key in PEM form; null with a one-line reason in error when the text is not a
  // private key or the key is not on the P-256 curve.
  static std::optional<SigningKey> from_private_pem(std::span<const std::uint8_t> pem, std::string& error);

  // The public half as PEM text of its SubjectPublicKeyInfo (resource 3 of the application).
  std::string public_key_pem() const;
  std::string private_key_pem() const;
  // r then s, 32 bytes each, big-endian, over SHA-256 of message.
  std::optional<update::P256Signature> sign(std::span<const std::uint8_t> message) const;

 private:
  struct Key;
  explicit SigningKey(std::unique_ptr<Key> key);
  std::unique_ptr<Key> key_;
};

// The update check's cryptography over OpenSSL.
class OpenSslUpdateCrypto final : public update::UpdateCrypto {
 public:
  std::optional<update::Sha256Digest> sha256(std::span<const std::uint8_t> bytes) override;
  bool verify_p256_sha256(const update::P256PublicKey& key, std::span<const std::uint8_t> message,
                          const update::P256Signature& signature) override;
};

}  // namespace tessaron::release
