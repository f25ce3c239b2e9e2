#pragma once
// What the update check needs from the platform: an HTTPS connection to the update server,
// SHA-256 and ECDSA P-256 verification, and a millisecond clock. WinHTTP and BCrypt serve them
// in the application; the native tests use a fake server and OpenSSL.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "tray/update/core/release_key.h"

namespace tessaron::update {

// The body of one answered request.
class HttpBody {
 public:
  virtual ~HttpBody() = default;
  // Reads up to into.size() bytes: the count read (0 at the end of the body), or null when
  // the read failed.
  virtual std::optional<std::size_t> read(std::span<std::uint8_t> into) = 0;
};

class UpdateTransport {
 public:
  virtual ~UpdateTransport() = default;
  // Opens the connection to the update server; false when that is impossible.
  virtual bool connect() = 0;
  // A GET of the full path (the server's path prefix included) without following redirects.
  // Null unless the server answered with status 200. The request, its body included, ends
  // deadline_ms after it started whatever the server does: a server that answers slowly or
  // not at all then makes the request fail, or a later read of its body.
  virtual std::unique_ptr<HttpBody> get(std::string_view full_path, std::uint32_t deadline_ms) = 0;
};

using Sha256Digest = std::array<std::uint8_t, 32>;

class UpdateCrypto {
 public:
  virtual ~UpdateCrypto() = default;
  virtual std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) = 0;
  // Whether signature is a valid ECDSA P-256 signature with SHA-256 over message under key.
  virtual bool verify_p256_sha256(const P256PublicKey& key, std::span<const std::uint8_t> message,
                                  const P256Signature& signature) = 0;
};

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::uint64_t now_ms() = 0;
};

}  // namespace tessaron::update
