/*
 * Runs one complete update check in a straight line and stops at the first failure, returning its
 * reason. The manifest and its signature are fetched and verified first, and the manifest's
 * content is then evaluated. An offer leads to the download, whose size, hash and declared version
 * must all agree with the signed manifest. Trust passes along that chain, so the order of the
 * steps is part of the check. Nothing is written to disk here: the installer is returned in
 * memory.
 */
#include "tray/update/core/update_check.h"

#include <string_view>

#include "tray/update/core/http_body.h"
#include "tray/update/core/image_version.h"
#include "tray/update/core/update_server.h"

namespace tessaron::update {

namespace {

CheckOutcome failed(CheckFailure failure) {
  CheckOutcome outcome;
  outcome.failure = failure;
  return outcome;
}

// Keeps two failures apart: a request without a usable answer leaves answered false, while a fault
// during reading is recorded in body.error.
struct Fetch {
  bool answered = false;
  BodyResult body;
};

// The path is given below the server's prefix, which is added here. progress may be null, as for
// the two small files, whose download is not shown.
Fetch fetch(CheckEnvironment& env, std::string_view path, std::size_t limit, std::uint32_t deadline_ms,
            std::atomic<int>* progress) {
  std::string full_path(kPathPrefix);
  full_path += path;
  Fetch f;
  auto body = env.transport.get(full_path, deadline_ms);
  if (!body) return f;
  f.answered = true;
  f.body = read_body(*body, limit, env.clock, progress);
  return f;
}

}  // namespace

std::string lowercase_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

CheckOutcome run_update_check(CheckEnvironment& env, std::atomic<int>& progress) {
  if (!env.transport.connect()) return failed(CheckFailure::Connect);

  const Fetch manifest = fetch(env, kManifestPath, kManifestLimitBytes, env.deadlines.manifest_ms, nullptr);
  if (!manifest.answered) return failed(CheckFailure::ManifestRequest);
  if (manifest.body.error != BodyError::None) return failed(CheckFailure::ManifestBody);
  const Fetch signature_file = fetch(env, kSignaturePath, kSignatureLimitBytes, env.deadlines.manifest_ms, nullptr);
  if (!signature_file.answered) return failed(CheckFailure::SignatureRequest);
  if (signature_file.body.error != BodyError::None) return failed(CheckFailure::SignatureBody);

  // The signature holds over the exact bytes before the JSON parser sees any of them.
  const auto key = read_p256_public_key_pem(env.key_pem);
  if (!key) return failed(CheckFailure::KeyResource);
  const auto signature = decode_signature(signature_file.body.bytes);
  if (!signature) return failed(CheckFailure::SignatureFormat);
  // The verification takes the bytes as received; parsing and writing the JSON again could change
  // blanks or key order and break the signature.
  if (!env.crypto.verify_p256_sha256(*key, manifest.body.bytes, *signature)) {
    return failed(CheckFailure::SignatureInvalid);
  }

  const ManifestVerdict verdict = evaluate_manifest(manifest.body.bytes, env.host, env.windows_build_at_least);
  // A default outcome has no failure and an empty installer, which Updater::collect reads as being
  // up to date.
  if (verdict.check == ManifestCheck::NotNewer) return CheckOutcome{};
  if (verdict.check != ManifestCheck::Offer) {
    CheckOutcome outcome = failed(CheckFailure::Manifest);
    outcome.manifest_check = verdict.check;
    return outcome;
  }

  // The signed size serves as the read limit. This is the only request that reports progress.
  Fetch installer = fetch(env, verdict.offer.download_path, verdict.offer.bytes, env.deadlines.installer_ms, &progress);
  if (!installer.answered) return failed(CheckFailure::InstallerRequest);
  if (installer.body.error != BodyError::None) return failed(CheckFailure::InstallerBody);
  // The limit alone would let a body that ended early through, so the exact size is required too.
  if (installer.body.bytes.size() != verdict.offer.bytes) return failed(CheckFailure::InstallerSize);
  const auto digest = env.crypto.sha256(installer.body.bytes);
  if (!digest) return failed(CheckFailure::Crypto);
  // The expected hash comes from the verified manifest, so this comparison extends the signature
  // to the executable, which has no signature check of its own here.
  if (lowercase_hex(*digest) != verdict.offer.sha256) return failed(CheckFailure::InstallerHash);
  // An executable that is not the version it was published as would be offered again after
  // its own start, and installed again, forever.
  const ImageVersion declared = read_image_version(installer.body.bytes);
  // parse_version has already accepted this text in evaluate_manifest, so the right side holds a
  // value.
  if (declared.error != ImageVersionError::None || declared.version != parse_version(verdict.offer.version_text)) {
    return failed(CheckFailure::InstallerVersion);
  }

  CheckOutcome outcome;
  // Each character is widened on its own, which is enough for the ASCII digits and dots of a
  // version.
  outcome.result.new_version.assign(verdict.offer.version_text.begin(), verdict.offer.version_text.end());
  // Moved because the executable can be as large as 32 MiB; this is why installer, unlike the
  // other two fetches, is not const.
  outcome.result.installer = std::move(installer.body.bytes);
  return outcome;
}

}  // namespace tessaron::update
