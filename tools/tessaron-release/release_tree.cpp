#include "tools/tessaron-release/release_tree.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "tray/update/core/base64.h"
#include "tray/update/core/manifest.h"
#include "tray/update/core/update_check.h"
#include "tray/update/core/update_server.h"
#include "tray/update/core/version.h"

namespace tessaron::release {

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    error = "cannot create " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  std::filesystem::path partial = path;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      error = "cannot write " + partial.string();
      std::filesystem::remove(partial, ec);
      return false;
    }
  }
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    error = "cannot rename " + partial.string() + ": " + ec.message();
    std::filesystem::remove(partial, ec);
    return false;
  }
  return true;
}

}  // namespace

std::string manifest_text(const ReleaseDescription& release) {
  nlohmann::ordered_json manifest;
  manifest["schemaVersion"] = 1;
  manifest["appId"] = "tessaron";
  manifest["channel"] = "stable";
  manifest["platform"] = "windows-x64";
  manifest["version"] = release.version_text;
  manifest["minimumWindowsBuild"] = release.minimum_windows_build;
  manifest["installer"]["name"] = "Tessaron.exe";
  manifest["installer"]["url"] = update::installer_url(release.host, release.version_text);
  manifest["installer"]["bytes"] = release.bytes;
  manifest["installer"]["sha256"] = release.sha256;
  return manifest.dump(2) + "\n";
}

std::optional<ReleaseFiles> make_release(const SigningKey& key, const std::string& version_text,
                                         const std::string& host, std::uint32_t minimum_windows_build,
                                         std::vector<std::uint8_t> executable, std::string& error) {
  if (!update::parse_version(version_text)) {
    error = "the version '" + version_text + "' is not three numbers X.Y.Z (0..65535, no leading zeros)";
    return std::nullopt;
  }
  if (!update::valid_host_name(host)) {
    error = "the host '" + host + "' is not a plain host name";
    return std::nullopt;
  }
  if (minimum_windows_build < 22000 || minimum_windows_build > 100000) {
    error = "the minimum Windows build must lie within 22000 .. 100000";
    return std::nullopt;
  }
  if (executable.empty() || executable.size() > update::kInstallerLimitBytes) {
    error = "the executable must hold 1 to 33554432 bytes";
    return std::nullopt;
  }
  OpenSslUpdateCrypto crypto;
  const auto digest = crypto.sha256(executable);
  if (!digest) {
    error = "hashing the executable failed";
    return std::nullopt;
  }

  ReleaseDescription description;
  description.version_text = version_text;
  description.host = host;
  description.minimum_windows_build = minimum_windows_build;
  description.bytes = static_cast<std::uint32_t>(executable.size());
  description.sha256 = update::lowercase_hex(*digest);

  ReleaseFiles files;
  files.version_text = version_text;
  files.manifest = manifest_text(description);
  const auto signature = key.sign(bytes_of(files.manifest));
  if (!signature) {
    error = "signing the manifest failed";
    return std::nullopt;
  }
  files.signature = update::encode_base64(*signature);
  files.executable = std::move(executable);

  // What goes out must pass the application's own reading of it.
  const std::string public_pem = key.public_key_pem();
  const auto public_key = update::read_p256_public_key_pem(bytes_of(public_pem));
  const auto decoded = update::decode_signature(bytes_of(files.signature));
  const auto verdict = update::evaluate_manifest(bytes_of(files.manifest), host, [](std::uint32_t) { return true; });
  if (!public_key || !decoded || !crypto.verify_p256_sha256(*public_key, bytes_of(files.manifest), *decoded) ||
      (verdict.check != update::ManifestCheck::Offer && verdict.check != update::ManifestCheck::NotNewer)) {
    error = "the signed manifest does not pass the application's checks";
    return std::nullopt;
  }
  return files;
}

bool write_release_tree(const ReleaseFiles& files, const std::filesystem::path& out_dir, std::string& error) {
  return write_file(out_dir / "releases" / files.version_text / "Tessaron.exe", files.executable, error) &&
         write_file(out_dir / "updates" / "stable.sig", bytes_of(files.signature), error) &&
         write_file(out_dir / "updates" / "stable.json", bytes_of(files.manifest), error);
}

}  // namespace tessaron::release
