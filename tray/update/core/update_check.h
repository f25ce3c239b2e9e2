#pragma once
// One update check, as the background thread runs it: the manifest and its signature, the
// verification, the version comparison, the release checks and the download.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tray/update/core/manifest.h"
#include "tray/update/core/update_ports.h"

namespace tessaron::update {

// What a finished check found: both empty when the server offers nothing newer.
struct UpdateCheckResult {
  std::wstring new_version;
  std::vector<std::uint8_t> installer;
};

// Why a check failed. Every reason has the same effect on the application; the reason tells
// the tests which rule caught the fault.
enum class CheckFailure {
  None,
  Connect,
  ManifestRequest,   // no 200 answer (redirects are answers too, and are not followed)
  ManifestBody,
  SignatureRequest,
  SignatureBody,
  KeyResource,       // the built-in public key is missing or not a P-256 key
  SignatureFormat,   // not Base64 of exactly 64 bytes
  SignatureInvalid,
  Manifest,          // see manifest_check
  InstallerRequest,
  InstallerBody,
  InstallerSize,
  InstallerHash,
  InstallerVersion,  // the executable does not declare the manifest's version
  Crypto,            // the platform's hashing failed
  NoExecutablePath,  // set by the Updater, not by the check
  ThreadStart,       // likewise
  Install,           // the replacement of the executable failed (set by the Updater)
  Internal,          // the check ran out of memory or met another fault of its own
};

struct CheckOutcome {
  CheckFailure failure = CheckFailure::None;
  ManifestCheck manifest_check = ManifestCheck::NotJson;  // meaningful when failure == Manifest
  UpdateCheckResult result;
};

// How long each request may take in all, from its start to the end of its body.
struct RequestDeadlines {
  std::uint32_t manifest_ms = 60000;    // the manifest and the signature, each
  std::uint32_t installer_ms = 900000;  // the executable: the download's 15 minutes
};

struct CheckEnvironment {
  UpdateTransport& transport;
  UpdateCrypto& crypto;
  MonotonicClock& clock;
  std::string host;
  std::span<const std::uint8_t> key_pem;  // resource 3 of the executable
  std::function<bool(std::uint32_t)> windows_build_at_least;
  RequestDeadlines deadlines = {};
};

CheckOutcome run_update_check(CheckEnvironment& env, std::atomic<int>& progress);

// Lowercase hexadecimal text of bytes.
std::string lowercase_hex(std::span<const std::uint8_t> bytes);

}  // namespace tessaron::update
