/*
 * Computes SHA-256 digests and checks ECDSA P-256 signatures through Windows CNG, whose functions
 * are looked up at run time. The constructor resolves them and records in ready_ whether all were
 * found; both operations refuse to run otherwise. Verification hashes the message with sha256
 * first and then checks the signature over that digest. Each call opens and closes its own
 * algorithm provider, so no CNG handle outlives it.
 */
#include "tray/update/win/bcrypt_crypto.h"

#include <algorithm>
#include <vector>

namespace tessaron::update {

namespace {

constexpr NTSTATUS kSuccess = 0;

}  // namespace

// The && chain stops at the first name that fails to resolve, leaving later pointers unset, so
// they may be called only when ready_ is true.
BcryptUpdateCrypto::BcryptUpdateCrypto() {
  ready_ = library_.resolve("BCryptOpenAlgorithmProvider", open_) &&
           library_.resolve("BCryptCloseAlgorithmProvider", close_) &&
           library_.resolve("BCryptCreateHash", create_hash_) && library_.resolve("BCryptHashData", hash_data_) &&
           library_.resolve("BCryptFinishHash", finish_hash_) && library_.resolve("BCryptDestroyHash", destroy_hash_) &&
           library_.resolve("BCryptImportKeyPair", import_key_pair_) &&
           library_.resolve("BCryptDestroyKey", destroy_key_) &&
           library_.resolve("BCryptVerifySignature", verify_signature_);
}

std::optional<Sha256Digest> BcryptUpdateCrypto::sha256(std::span<const std::uint8_t> bytes) {
  if (!ready_) return std::nullopt;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (open_(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != kSuccess) return std::nullopt;
  std::optional<Sha256Digest> result;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The provider keeps the hash object itself when no buffer is passed.
  if (create_hash_(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == kSuccess) {
    bool ok = true;
    std::size_t offset = 0;
    while (ok && offset < bytes.size()) {
      // BCryptHashData takes a 32-bit length, so larger input is fed in pieces of at most 1 GiB:
      // 2.5 GiB goes as 1, 1 and 0.5. Empty input skips the loop and still gets a digest.
      const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
      ok = hash_data_(hash, const_cast<PUCHAR>(bytes.data() + offset), piece, 0) == kSuccess;
      offset += piece;
    }
    Sha256Digest digest{};
    if (ok && finish_hash_(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == kSuccess) result = digest;
    destroy_hash_(hash);
  }
  close_(algorithm, 0);
  return result;
}

// False means either a bad signature or a CNG failure; callers cannot tell which.
bool BcryptUpdateCrypto::verify_p256_sha256(const P256PublicKey& key, std::span<const std::uint8_t> message,
                                            const P256Signature& signature) {
  if (!ready_) return false;
  const auto digest = sha256(message);
  if (!digest) return false;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (open_(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) != kSuccess) return false;
  // CNG takes the point as its own blob: header, then X and Y.
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
  BCRYPT_ECCKEY_BLOB header{};
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = 32;
  std::copy_n(reinterpret_cast<const UCHAR*>(&header), sizeof(header), blob.begin());
  std::copy(key.x.begin(), key.x.end(), blob.begin() + sizeof(header));
  std::copy(key.y.begin(), key.y.end(), blob.begin() + sizeof(header) + 32);
  BCRYPT_KEY_HANDLE handle = nullptr;
  bool valid = false;
  if (import_key_pair_(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle, blob.data(), static_cast<ULONG>(blob.size()),
                       0) == kSuccess) {
    // CNG expects the signature as raw r and s, 32 bytes each, not DER.
    valid = verify_signature_(handle, nullptr, const_cast<PUCHAR>(digest->data()), static_cast<ULONG>(digest->size()),
                              const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()),
                              0) == kSuccess;
    destroy_key_(handle);
  }
  close_(algorithm, 0);
  return valid;
}

}  // namespace tessaron::update
