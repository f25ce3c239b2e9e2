#pragma once
// Where the update server keeps a release, and the limits the application puts on its answers.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaron::update {

inline constexpr std::wstring_view kUserAgent = L"Tessaron/1.4.0";
inline constexpr std::uint16_t kServerPort = 443;
inline constexpr std::string_view kPathPrefix = "/apps/tessaron/";
inline constexpr std::string_view kManifestPath = "updates/stable.json";
inline constexpr std::string_view kSignaturePath = "updates/stable.sig";
inline constexpr std::size_t kManifestLimitBytes = 65536;
inline constexpr std::size_t kSignatureLimitBytes = 256;
inline constexpr std::uint32_t kInstallerLimitBytes = 33554432;  // 32 MiB

// "releases/" + version + "/Tessaron.exe": below the path prefix, as the server stores it.
std::string installer_path(std::string_view version_text);

// "https://" + host + the path prefix + the installer path: the manifest's "url" must be
// exactly this text.
std::string installer_url(std::string_view host, std::string_view version_text);

// A host name the application may connect to: 1 to 253 characters of ASCII letters, digits,
// "-" and ".", no empty label, no label that starts or ends with "-". The host also lands in
// the URL the manifest must name, so nothing that could change that URL's meaning (a port,
// a path, credentials, blanks) gets through.
bool valid_host_name(std::string_view host);

}  // namespace tessaron::update
