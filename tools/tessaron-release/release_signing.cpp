/*
 * Turns PEM text into a P-256 key that can sign, and checks signatures from raw key and signature
 * bytes, all through OpenSSL. OpenSSL's signing and verifying calls speak DER, while callers see
 * 64 bytes of r followed by s, so signing unpacks DER and verifying packs it again. Failures come
 * back as null, false or empty text; only loading a PEM key also gives a reason.
 */
#include "tools/tessaron-release/release_signing.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>

namespace tessaron::release {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Sig = std::unique_ptr<ECDSA_SIG, SigFree>;

// OpenSSL reports this curve as prime256v1 even when the key was requested as P-256, so that is
// the name to compare with.
bool is_p256(EVP_PKEY* key) {
  if (!EVP_PKEY_is_a(key, "EC")) return false;
  char group[64] = {};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &length) != 1) {
    return false;
  }
  return std::strcmp(group, "prime256v1") == 0;
}

// The bytes belong to the BIO, so they are copied out before the caller's Bio frees them.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

struct SigningKey::Key {
  Pkey pkey;
};

// The moves and the destructor are defined here because unique_ptr can delete a Key only where the
// struct is complete. A moved-from SigningKey holds a null key_, which the other methods
// dereference unchecked, so it may only be assigned to or destroyed.
SigningKey::SigningKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

std::optional<SigningKey> SigningKey::generate() {
  Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!pkey) return std::nullopt;
  auto key = std::make_unique<Key>();
  key->pkey = std::move(pkey);
  return SigningKey(std::move(key));
}

std::optional<SigningKey> SigningKey::from_private_pem(std::span<const std::uint8_t> pem, std::string& error) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // With no passphrase callback given, OpenSSL falls back to its own, which asks on the terminal
  // when the key is encrypted.
  Pkey pkey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!pkey) {
    error = "the key file holds no PEM private key";
    return std::nullopt;
  }
  // sign relies on this check: it expects an ECDSA signature whose r and s each fit in 32 bytes.
  if (!is_p256(pkey.get())) {
    error = "the key is not an ECDSA key on the P-256 curve (prime256v1)";
    return std::nullopt;
  }
  auto key = std::make_unique<Key>();
  key->pkey = std::move(pkey);
  return SigningKey(std::move(key));
}

std::string SigningKey::public_key_pem() const {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_->pkey.get()) != 1) return {};
  return bio_text(bio.get());
}

std::string SigningKey::private_key_pem() const {
  Bio bio(BIO_new(BIO_s_mem()));
  // The null cipher means that the private key is written unencrypted.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  return bio_text(bio.get());
}

std::optional<update::P256Signature> SigningKey::sign(std::span<const std::uint8_t> message) const {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_->pkey.get()) != 1) {
    return std::nullopt;
  }
  std::size_t der_size = 0;
  // A null buffer asks only for the largest possible size. The second call stores the real one in
  // der_size, which can be smaller because DER integers vary in length.
  if (EVP_DigestSign(ctx.get(), nullptr, &der_size, message.data(), message.size()) != 1) return std::nullopt;
  std::vector<unsigned char> der(der_size);
  if (EVP_DigestSign(ctx.get(), der.data(), &der_size, message.data(), message.size()) != 1) return std::nullopt;
  // OpenSSL writes the DER sequence of r and s; the update server carries the fixed-size form.
  const unsigned char* p = der.data();
  Sig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_size)));
  if (!sig) return std::nullopt;
  update::P256Signature out{};
  // Pads with zeros on the left: an r of 31 significant bytes still fills 32, so s starts at
  // offset 32.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32) != 32) {
    return std::nullopt;
  }
  return out;
}

std::optional<update::Sha256Digest> OpenSslUpdateCrypto::sha256(std::span<const std::uint8_t> bytes) {
  update::Sha256Digest digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32) {
    return std::nullopt;
  }
  return digest;
}

bool OpenSslUpdateCrypto::verify_p256_sha256(const update::P256PublicKey& key, std::span<const std::uint8_t> message,
                                             const update::P256Signature& signature) {
  const std::vector<std::uint8_t> spki = update::p256_public_key_der(key);
  const unsigned char* p = spki.data();
  Pkey pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  if (!pkey) return false;
  Sig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. Until then they must be freed
  // by hand, and BN_free accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer itself, so no return may come between here and
  // OPENSSL_free.
  const int der_size = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_size <= 0) return false;
  MdCtx ctx(EVP_MD_CTX_new());
  // Compared with 1 because OpenSSL can report errors as negative numbers, which would convert to
  // true.
  const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), der, static_cast<std::size_t>(der_size), message.data(),
                                   message.size()) == 1;
  OPENSSL_free(der);
  return ok;
}

}  // namespace tessaron::release
