// libFuzzer target: the manifest reader on any bytes. It must never crash, and an offer must
// satisfy every rule the reader promises.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tray/update/core/manifest.h"
#include "tray/update/core/update_server.h"
#include "tray/update/core/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaron::update;
  const ManifestVerdict verdict =
      evaluate_manifest(std::span(data, size), "h.test", [](std::uint32_t build) { return build <= 26100; });
  if (verdict.check == ManifestCheck::Offer) {
    const auto version = parse_version(verdict.offer.version_text);
    if (!version || *version <= kCurrentVersion) __builtin_trap();
    if (verdict.offer.bytes == 0 || verdict.offer.bytes > kInstallerLimitBytes) __builtin_trap();
    if (verdict.offer.sha256.size() != 64) __builtin_trap();
    if (verdict.offer.download_path != installer_path(verdict.offer.version_text)) __builtin_trap();
  }
  return 0;
}
