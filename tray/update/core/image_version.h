#pragma once
// The version a Windows executable declares, read from the file's bytes as they came from
// the update server or the build (the image is not loaded). Everything the reader meets is
// outside input: each offset and size is checked against the bytes before it is followed.

#include <cstdint>
#include <optional>
#include <span>

#include "tray/update/core/version.h"

namespace tessaron::update {

// Resource types as the image's resource directory numbers them.
inline constexpr std::uint16_t kResourceTypeRcdata = 10;
inline constexpr std::uint16_t kResourceTypeVersion = 16;

// The data of resource type/id in the first language the directory lists; null when the
// bytes are not a PE image, the image has no such resource, or any structure on the way lies
// outside the bytes.
std::optional<std::span<const std::uint8_t>> find_image_resource(std::span<const std::uint8_t> image,
                                                                 std::uint16_t type, std::uint16_t id);

enum class ImageVersionError {
  None,
  NoVersionResource,  // not a PE image, or no version resource 1
  Malformed,          // the version resource is not a VS_VERSIONINFO block with its fixed part
  Inconsistent,       // the file and product versions differ, or the fourth number is not 0
};

struct ImageVersion {
  ImageVersionError error = ImageVersionError::None;
  Version version;  // meaningful when error == None
};

// The release version of an image: the fixed part of its version resource, where the file
// version and the product version must be the same X.Y.Z.0.
ImageVersion read_image_version(std::span<const std::uint8_t> image);

}  // namespace tessaron::update
