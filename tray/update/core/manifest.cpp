/*
 * Turns signed manifest bytes into either an offer to download or the first rule that was broken.
 * The bytes are parsed once without exceptions, and small typed readers then fetch each field,
 * giving null both for a missing key and for a wrong type, so each rule needs only one test. The
 * version comparison sits between the identity fields and the Windows and installer rules. The
 * readers return pointers and views into the parsed document, so whatever leaves with the verdict
 * is copied first.
 */
#include "tray/update/core/manifest.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "tray/update/core/update_server.h"
#include "tray/update/core/version.h"

namespace tessaron::update {

namespace {

using Json = nlohmann::json;

// The pointer refers into object and is good only while that document lives. Null means the key is
// absent; a JSON null gives a real pointer to a null value, which the typed readers then refuse.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The view borrows the string held by the document, so nothing is copied; a caller that outlives
// the document has to copy it.
std::optional<std::string_view> string_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

bool string_equals(const Json& object, const char* key, std::string_view expected) {
  const auto value = string_member(object, key);
  return value && *value == expected;
}

// A JSON number that is a whole value within [low, high]. The parser keeps 26100 as an
// integer and 26100.0, 2.61e4 or 26100.5 as a double: a double counts when it has no
// fraction. The range is checked before any conversion, so nothing wraps.
std::optional<std::uint32_t> integral_member(const Json& object, const char* key, std::uint32_t low,
                                             std::uint32_t high) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto v = value->get<std::uint64_t>();
    if (v < low || v > high) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  // The parser stores whole numbers without a minus sign as unsigned, so from parsed text only a
  // negative such as -5 gets here. It is below any low, because low is unsigned.
  if (value->is_number_integer()) {
    const auto v = value->get<std::int64_t>();
    if (v < static_cast<std::int64_t>(low) || v > static_cast<std::int64_t>(high)) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  if (value->is_number_float()) {
    const double v = value->get<double>();
    // 26100.0 equals its floor and passes, 26100.5 does not. The range test has to stay ahead of
    // the cast, since converting an out-of-range double to an integer is undefined.
    if (!std::isfinite(v) || std::floor(v) != v || v < low || v > high) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

// Upper case is refused because run_update_check compares this text character by character with
// the output of lowercase_hex.
bool lowercase_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

ManifestVerdict fail(ManifestCheck check) { return ManifestVerdict{check, {}}; }

}  // namespace

ManifestVerdict evaluate_manifest(std::span<const std::uint8_t> verified_manifest, std::string_view host,
                                  const std::function<bool(std::uint32_t)>& windows_build_at_least) {
  // No exceptions: a parse error gives a discarded value; invalid UTF-8 in a string is one.
  const Json root = Json::parse(verified_manifest.begin(), verified_manifest.end(), nullptr, false);
  if (!root.is_object()) return fail(ManifestCheck::NotJson);

  // With both bounds at 1, the numbers 1 and 1.0 pass while the string "1" does not.
  const auto schema = integral_member(root, "schemaVersion", 1, 1);
  if (!schema) return fail(ManifestCheck::SchemaVersion);
  if (!string_equals(root, "appId", "tessaron")) return fail(ManifestCheck::AppId);
  if (!string_equals(root, "channel", "stable")) return fail(ManifestCheck::Channel);
  if (!string_equals(root, "platform", "windows-x64")) return fail(ManifestCheck::Platform);

  const auto version_text = string_member(root, "version");
  const auto version = version_text ? parse_version(*version_text) : std::nullopt;
  if (!version) return fail(ManifestCheck::VersionText);
  // An equal version counts as not newer as well. Returning here means that the Windows and
  // installer fields of a release already running are not looked at.
  if (*version <= kCurrentVersion) return fail(ManifestCheck::NotNewer);

  const auto minimum_build = integral_member(root, "minimumWindowsBuild", 22000, 100000);
  if (!minimum_build) return fail(ManifestCheck::MinimumWindowsBuild);
  if (!windows_build_at_least(*minimum_build)) return fail(ManifestCheck::WindowsTooOld);

  const Json* installer = member(root, "installer");
  if (!installer || !installer->is_object()) return fail(ManifestCheck::InstallerObject);
  // The accepted size later becomes the read limit of the download, so the upper bound here also
  // bounds what the check will fetch.
  const auto bytes = integral_member(*installer, "bytes", 1, kInstallerLimitBytes);
  if (!bytes) return fail(ManifestCheck::InstallerBytes);
  if (!string_equals(*installer, "name", "Tessaron.exe")) return fail(ManifestCheck::InstallerName);
  // The URL is only compared, never followed: the download path below is built from the version
  // text by the same installer_path that installer_url uses.
  if (!string_equals(*installer, "url", installer_url(host, *version_text))) return fail(ManifestCheck::InstallerUrl);
  // Held for the comparison after the download; its form is checked now so that a manifest
  // that can never match costs no download.
  const auto sha256 = string_member(*installer, "sha256");
  if (!sha256 || !lowercase_sha256_text(*sha256)) return fail(ManifestCheck::InstallerHash);

  ManifestVerdict verdict;
  verdict.check = ManifestCheck::Offer;
  // version_text and sha256 are views into root, which is destroyed on return, so the offer takes
  // its own copies.
  verdict.offer.version_text = std::string(*version_text);
  verdict.offer.download_path = installer_path(*version_text);
  verdict.offer.bytes = *bytes;
  verdict.offer.sha256 = std::string(*sha256);
  return verdict;
}

}  // namespace tessaron::update
