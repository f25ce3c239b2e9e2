/*
 * Offers the update code a hash and a signature check through function pointers, each typed from
 * its bcrypt.h declaration. The library member is declared first, so the DLL is loaded before the
 * constructor's body runs and the functions can be resolved there.
 */
#pragma once
// SHA-256 and ECDSA P-256 verification with the system's CNG (bcrypt.dll).

#include <windows.h>

#include <bcrypt.h>

#include "tray/update/core/update_ports.h"
#include "tray/update/win/system_library.h"

namespace tessaron::update {

class BcryptUpdateCrypto final : public UpdateCrypto {
 public:
  BcryptUpdateCrypto();
  std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) override;
  bool verify_p256_sha256(const P256PublicKey& key, std::span<const std::uint8_t> message,
                          const P256Signature& signature) override;

 private:
  SystemLibrary library_{L"bcrypt.dll"};
  bool ready_ = false;
  // This and the pointers below start null, so calling one before it is resolved would crash.
  decltype(&BCryptOpenAlgorithmProvider) open_ = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) close_ = nullptr;
  decltype(&BCryptCreateHash) create_hash_ = nullptr;
  decltype(&BCryptHashData) hash_data_ = nullptr;
  decltype(&BCryptFinishHash) finish_hash_ = nullptr;
  decltype(&BCryptDestroyHash) destroy_hash_ = nullptr;
  decltype(&BCryptImportKeyPair) import_key_pair_ = nullptr;
  decltype(&BCryptDestroyKey) destroy_key_ = nullptr;
  decltype(&BCryptVerifySignature) verify_signature_ = nullptr;
};

}  // namespace tessaron::update
