// libFuzzer target: the resource and version reader on any bytes. It must never crash or read
// outside them, and a resource it finds must lie within the input.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tray/update/core/image_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaron::update;
  const std::span<const std::uint8_t> image(data, size);
  for (const auto& [type, id] : {std::pair{kResourceTypeRcdata, std::uint16_t{2}}, std::pair{kResourceTypeVersion, std::uint16_t{1}}}) {
    const auto found = find_image_resource(image, type, id);
    if (found && (found->data() < data || found->data() + found->size() > data + size)) __builtin_trap();
  }
  const ImageVersion version = read_image_version(image);
  if (version.error == ImageVersionError::None && !find_image_resource(image, kResourceTypeVersion, 1)) __builtin_trap();
  return 0;
}
