#pragma once
// What a release puts on the update server: the manifest text, its signature file and the
// executable, at the paths the application fetches below the server's path prefix.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/tessaron-release/release_signing.h"

namespace tessaron::release {

struct ReleaseDescription {
  std::string version_text;
  std::string host;
  std::uint32_t minimum_windows_build = 22000;
  std::uint32_t bytes = 0;
  std::string sha256;  // lowercase hexadecimal
};

// The manifest as UTF-8 JSON, keys in the documented order, ending with a newline.
std::string manifest_text(const ReleaseDescription& release);

struct ReleaseFiles {
  std::string manifest;
  std::string signature;  // Base64 of r || s
  std::vector<std::uint8_t> executable;
  std::string version_text;
};

// Describes, hashes and signs a release of executable; null with a one-line reason when a
// step fails, the executable does not declare version_text in its version resource, or the
// result would not pass the application's own checks.
std::optional<ReleaseFiles> make_release(const SigningKey& key, const std::string& version_text,
                                         const std::string& host, std::uint32_t minimum_windows_build,
                                         std::vector<std::uint8_t> executable, std::string& error);

// The version of the release already published in out_dir (its updates/stable.json): empty
// when there is none, null with a one-line reason when the manifest there cannot be read or
// names no valid version.
std::optional<std::string> published_version(const std::filesystem::path& out_dir, std::string& error);

// How many digests the appearance setup script inside executable (resource RCDATA 2) still
// leaves at their placeholder; 0 when it has none or the executable carries no script.
std::size_t placeholder_digests(std::span<const std::uint8_t> executable);

// Writes releases/VERSION/Tessaron.exe, updates/stable.sig and updates/stable.json under
// out_dir. All three are written to temporary names first; only when all are complete are
// they renamed into place, the executable first, then the signature, then the manifest, so a
// client never sees a signature beside a manifest it does not belong to. On failure the tree
// is as it was (a signature already renamed is put back) and no temporary name is left.
bool write_release_tree(const ReleaseFiles& files, const std::filesystem::path& out_dir, std::string& error);

}  // namespace tessaron::release
