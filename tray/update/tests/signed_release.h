#pragma once
// A release signed at test time with a key pair made for the test, served by the fake server.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/tessaron-release/release_signing.h"
#include "tools/tessaron-release/release_tree.h"
#include "tray/update/core/base64.h"
#include "tray/update/core/update_check.h"
#include "tray/update/tests/fake_update_server.h"
#include "tray/update/tests/test_image.h"

namespace tessaron::update::testing {

inline std::vector<std::uint8_t> to_bytes(const std::string& s) { return {s.begin(), s.end()}; }

inline const release::SigningKey& test_key() {
  static const release::SigningKey key = *release::SigningKey::generate();
  return key;
}

// An executable of size bytes that declares the version it is published as in these tests.
inline std::vector<std::uint8_t> test_installer(std::size_t size = 100000) {
  auto exe = versioned_image(1, 4, 1, size);
  exe.resize(size);
  return exe;
}

inline constexpr const char* kTestHost = "updates.example.test";

// The manifest the release tool writes for installer as JSON, to change before signing.
inline nlohmann::ordered_json release_json(const std::string& version, const std::vector<std::uint8_t>& installer) {
  release::OpenSslUpdateCrypto crypto;
  release::ReleaseDescription d;
  d.version_text = version;
  d.host = kTestHost;
  d.bytes = static_cast<std::uint32_t>(installer.size());
  d.sha256 = lowercase_hex(*crypto.sha256(installer));
  return nlohmann::ordered_json::parse(release::manifest_text(d));
}

inline std::string sign_text(const std::string& manifest) {
  return encode_base64(*test_key().sign(to_bytes(manifest)));
}

// Serves manifest, its signature (or the one given) and installer at the paths of version.
inline void publish(FakeUpdateServer& server, const std::string& manifest, const std::string& version,
                    const std::vector<std::uint8_t>& installer, const std::string* signature = nullptr) {
  server.serve("/apps/tessaron/updates/stable.json", to_bytes(manifest));
  server.serve("/apps/tessaron/updates/stable.sig", to_bytes(signature ? *signature : sign_text(manifest)));
  server.serve("/apps/tessaron/releases/" + version + "/Tessaron.exe", installer);
}

}  // namespace tessaron::update::testing
