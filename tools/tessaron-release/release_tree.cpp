/*
 * Builds a signed release in memory and then moves its files into an output folder, undoing the
 * moves when one fails. Making a release checks the inputs, hashes the executable, signs the
 * manifest's exact bytes and reads the result back through the update core before handing it over.
 * Writing puts each file beside its target first and renames only once all of them are written.
 * Two further functions inspect what exists already: the version published in the folder, and the
 * digests still unset in an executable's embedded script.
 */
#include "tools/tessaron-release/release_tree.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

#include "tray/update/core/base64.h"
#include "tray/update/core/image_version.h"
#include "tray/update/core/manifest.h"
#include "tray/update/core/update_check.h"
#include "tray/update/core/update_server.h"
#include "tray/update/core/version.h"

namespace tessaron::release {

namespace {

// Only a view: the string must outlive it and stay unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

namespace fs = std::filesystem;

// Writes bytes to path, creating the folders it needs; those it made join created (deepest
// last) so that a failure can take them away again.
bool write_temporary(const fs::path& path, std::span<const std::uint8_t> bytes, std::vector<fs::path>& created,
                     std::string& error) {
  std::error_code ec;
  std::vector<fs::path> missing;
  // Climbs from the file's folder to the first one that exists. If OUTDIR exists but is empty, the
  // executable gives releases/X.Y.Z and then releases; the reversed insert below records releases
  // first.
  for (fs::path folder = path.parent_path(); !folder.empty() && !fs::exists(folder, ec); folder = folder.parent_path()) {
    missing.push_back(folder);
    // A root is its own parent, so without this a root that does not exist would keep the loop
    // running forever.
    if (folder == folder.parent_path()) break;
  }
  fs::create_directories(path.parent_path(), ec);
  // Recorded before ec is tested, so that folders made ahead of a failure are removed by undo as
  // well.
  created.insert(created.end(), missing.rbegin(), missing.rend());
  if (ec) {
    error = "cannot create " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows in the test below. A file that could
  // not be opened also fails there.
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// One output file on its way into place: written to temporary first; a file that was at
// target before is copied to kept, so that a later failure can bring it back.
struct Placement {
  fs::path target;
  // Borrowed from the ReleaseFiles being written, which must outlive the placement.
  std::span<const std::uint8_t> bytes;
  fs::path temporary;
  fs::path kept;
  // Tells undo whether to bring back the kept copy or to delete the target.
  bool existed = false;
  // Set only after the rename succeeded; while it is false, undo leaves the target alone.
  bool placed = false;
};

// Appends to the whole name, giving Tessaron.exe.partial. The result stays in the target's folder,
// so the rename does not have to cross file systems.
fs::path with_suffix(const fs::path& path, const char* suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

// Puts back what was there before every placed file, newest first, and removes every
// temporary, kept copy and folder made on the way.
void undo(std::vector<Placement>& parts, const std::vector<fs::path>& created) {
  // Errors are collected but not looked at, so one failed step does not stop the rest of the
  // cleanup. Removing a file that was never made is harmless.
  std::error_code ec;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->placed) {
      if (it->existed) {
        fs::rename(it->kept, it->target, ec);
      } else {
        fs::remove(it->target, ec);
      }
    }
    fs::remove(it->temporary, ec);
    fs::remove(it->kept, ec);
  }
  // Deepest folder first, because fs::remove deletes a folder only when it is empty. One that
  // holds anything else stays.
  for (auto it = created.rbegin(); it != created.rend(); ++it) fs::remove(*it, ec);
}

bool place(Placement& part, std::string& error) {
  std::error_code ec;
  part.existed = fs::exists(part.target, ec);
  if (part.existed) {
    // Copied rather than moved, so the old file stays at the target until the rename replaces it.
    fs::copy_file(part.target, part.kept, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "cannot keep a copy of " + part.target.string() + ": " + ec.message();
      return false;
    }
  }
  fs::rename(part.temporary, part.target, ec);
  if (ec) {
    error = "cannot rename " + part.temporary.string() + ": " + ec.message();
    return false;
  }
  part.placed = true;
  return true;
}

}  // namespace

std::string manifest_text(const ReleaseDescription& release) {
  nlohmann::ordered_json manifest;
  // The ordered JSON type keeps the keys in the order they are set here, where the default one
  // would sort them. The signature covers this exact text, including the two-space indent and the
  // final newline, so it must be written out byte for byte.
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
  // main skips its newer-than test when the version does not parse, so this is where such a
  // version is refused. It also makes the dereference in the comparison further down valid.
  if (!update::parse_version(version_text)) {
    error = "the version '" + version_text + "' is not three numbers X.Y.Z (0..65535, no leading zeros)";
    return std::nullopt;
  }
  if (!update::valid_host_name(host)) {
    error = "the host '" + host + "' is not a plain host name";
    return std::nullopt;
  }
  // Both ends are allowed. The tool's option parser takes up to six digits, so a value such as
  // 999999 gets as far as this check.
  if (minimum_windows_build < 22000 || minimum_windows_build > 100000) {
    error = "the minimum Windows build must lie within 22000 .. 100000";
    return std::nullopt;
  }
  if (executable.empty() || executable.size() > update::kInstallerLimitBytes) {
    // The limit is spelled out in the message, so a change to kInstallerLimitBytes has to be made
    // here too.
    error = "the executable must hold 1 to 33554432 bytes";
    return std::nullopt;
  }
  // A build that is not the version it is published as would be offered to itself again
  // after every update.
  const update::ImageVersion declared = update::read_image_version(executable);
  if (declared.error != update::ImageVersionError::None) {
    error = declared.error == update::ImageVersionError::NoVersionResource
                ? "the executable has no version resource"
                : "the executable's version resource is not one X.Y.Z.0 for file and product";
    return std::nullopt;
  }
  if (declared.version != *update::parse_version(version_text)) {
    const update::Version& v = declared.version;
    error = "the executable is version " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
            std::to_string(v.patch) + ", not " + version_text;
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
  // Moved only now, because the version check, the hash and the size above all read the
  // executable.
  files.executable = std::move(executable);

  // What goes out must pass the application's own reading of it.
  const std::string public_pem = key.public_key_pem();
  const auto public_key = update::read_p256_public_key_pem(bytes_of(public_pem));
  const auto decoded = update::decode_signature(bytes_of(files.signature));
  // The callback accepts whatever number it is given, so the verdict does not depend on the
  // machine running the tool.
  const auto verdict = update::evaluate_manifest(bytes_of(files.manifest), host, [](std::uint32_t) { return true; });
  // The null tests come first because the verification dereferences both values. NotNewer passes
  // as well as Offer: whether the version is newer than the published one is settled by the caller
  // beforehand, as main does.
  if (!public_key || !decoded || !crypto.verify_p256_sha256(*public_key, bytes_of(files.manifest), *decoded) ||
      (verdict.check != update::ManifestCheck::Offer && verdict.check != update::ManifestCheck::NotNewer)) {
    error = "the signed manifest does not pass the application's checks";
    return std::nullopt;
  }
  return files;
}

bool write_release_tree(const ReleaseFiles& files, const std::filesystem::path& out_dir, std::string& error) {
  std::vector<Placement> parts;
  // This is also the order of renaming. The manifest goes last, so it does not appear before the
  // executable and the signature that belong to it.
  for (const auto& [target, bytes] :
       {std::pair{out_dir / "releases" / files.version_text / "Tessaron.exe", std::span<const std::uint8_t>(files.executable)},
        std::pair{out_dir / "updates" / "stable.sig", bytes_of(files.signature)},
        std::pair{out_dir / "updates" / "stable.json", bytes_of(files.manifest)}}) {
    parts.push_back({target, bytes, with_suffix(target, ".partial"), with_suffix(target, ".replaced")});
  }
  std::vector<fs::path> created;
  // All the writing happens before the first rename, so running out of disk space here leaves the
  // published files as they were.
  for (auto& part : parts) {
    if (!write_temporary(part.temporary, part.bytes, created, error)) {
      undo(parts, created);
      return false;
    }
  }
  for (auto& part : parts) {
    if (!place(part, error)) {
      undo(parts, created);
      return false;
    }
  }
  std::error_code ec;
  // The kept copies can go only once every file is in place, since undo needs them until then. A
  // copy that cannot be deleted does not fail the release.
  for (const auto& part : parts) fs::remove(part.kept, ec);
  return true;
}

// Has three outcomes: a version that parses, an empty string when nothing is published yet, or
// null with a reason. Callers must rule out the empty string before they parse the result.
std::optional<std::string> published_version(const std::filesystem::path& out_dir, std::string& error) {
  const fs::path manifest = out_dir / "updates" / "stable.json";
  std::error_code ec;
  // Does not follow links, so a link is refused below as not a plain file, even a dangling one
  // that would otherwise look like an empty folder.
  const auto status = fs::symlink_status(manifest, ec);
  // Tested before ec, because a missing file can set ec too.
  if (status.type() == fs::file_type::not_found) return std::string();
  const auto unreadable = [&](const std::string& why) -> std::optional<std::string> {
    error = "cannot read the version already published in " + manifest.string() + ": " + why;
    return std::nullopt;
  };
  if (ec || status.type() != fs::file_type::regular) return unreadable("not a plain file");
  std::ifstream in(manifest, std::ios::binary);
  // One byte more than allowed: a file at the limit leaves that byte unread, while a larger one
  // fills it and is refused without being read further.
  std::string text(update::kManifestLimitBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Only bad() counts, since a file shorter than the buffer sets the fail bit in normal use. A
  // file that could not be opened yields no text and is refused at the JSON check.
  if (in.bad()) return unreadable("read error");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > update::kManifestLimitBytes) return unreadable("larger than a manifest may be");
  // The false turns exceptions off; broken JSON comes back as a discarded value instead.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("version") || !json["version"].is_string()) {
    return unreadable("no \"version\" text");
  }
  const std::string version = json["version"].get<std::string>();
  if (!update::parse_version(version)) return unreadable("\"" + version + "\" is not a version");
  return version;
}

// Zero can also mean that the executable has no such resource. main calls this before
// make_release, which takes the bytes away.
std::size_t placeholder_digests(std::span<const std::uint8_t> executable) {
  const auto script = update::find_image_resource(executable, update::kResourceTypeRcdata, 2);
  if (!script) return 0;
  // A digest setting is a name ending in "Sha256"; the placeholder's own definition is not one.
  static constexpr std::string_view kUnset = "Sha256 = 'sha256-not-yet-known'";
  const std::string_view text(reinterpret_cast<const char*>(script->data()), script->size());
  std::size_t count = 0;
  // Searching resumes after the whole match, so each setting counts once. The comparison is byte
  // for byte, including the single spaces around the equals sign.
  for (std::size_t at = text.find(kUnset); at != std::string_view::npos; at = text.find(kUnset, at + kUnset.size())) {
    ++count;
  }
  return count;
}

}  // namespace tessaron::release
