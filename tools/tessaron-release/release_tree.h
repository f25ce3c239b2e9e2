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
// step fails or the result would not pass the application's own checks.
std::optional<ReleaseFiles> make_release(const SigningKey& key, const std::string& version_text,
                                         const std::string& host, std::uint32_t minimum_windows_build,
                                         std::vector<std::uint8_t> executable, std::string& error);

// Writes updates/stable.json, updates/stable.sig and releases/VERSION/Tessaron.exe under
// out_dir, each through a temporary name that is renamed into place.
bool write_release_tree(const ReleaseFiles& files, const std::filesystem::path& out_dir, std::string& error);

}  // namespace tessaron::release
