#pragma once
// The release manifest's rules. Only bytes whose signature has already been verified may be
// passed in here: the JSON parser never sees unsigned input.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tessaron::update {

// The outcome of the manifest checks, named by the first check that did not hold; the checks
// run in this order.
enum class ManifestCheck {
  Offer,                // a newer release that passed every check
  NotNewer,             // a valid manifest whose version is not above the running one
  NotJson,              // not a JSON object (also: not UTF-8)
  SchemaVersion,        // "schemaVersion" is not the number 1
  AppId,                // "appId" is not "tessaron"
  Channel,              // "channel" is not "stable"
  Platform,             // "platform" is not "windows-x64"
  VersionText,          // "version" is not a string of three numbers
  MinimumWindowsBuild,  // not an integral number within 22000 .. 100000
  WindowsTooOld,        // the running Windows build is below "minimumWindowsBuild"
  InstallerObject,      // "installer" is not an object
  InstallerBytes,       // not an integral number within 1 .. 32 MiB
  InstallerName,        // not "Tessaron.exe"
  InstallerUrl,         // not exactly the URL of the release on this host
  InstallerHash,        // not 64 lowercase hexadecimal digits
};

struct ReleaseOffer {
  std::string version_text;
  std::string download_path;  // below the server's path prefix
  std::uint32_t bytes = 0;
  std::string sha256;  // 64 lowercase hexadecimal digits
};

struct ManifestVerdict {
  ManifestCheck check = ManifestCheck::NotJson;
  ReleaseOffer offer;  // filled for Offer only
};

// windows_build_at_least(n) answers whether the running Windows build is n or later.
ManifestVerdict evaluate_manifest(std::span<const std::uint8_t> verified_manifest, std::string_view host,
                                  const std::function<bool(std::uint32_t)>& windows_build_at_least);

}  // namespace tessaron::update
