#include "tray/update/core/image_version.h"

#include <string_view>

namespace tessaron::update {

namespace {

// Little-endian fields at checked offsets: every read names its offset, and one that would
// pass the end of the bytes yields nothing.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::optional<std::uint16_t> u16(std::uint64_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
  }
  std::optional<std::uint32_t> u32(std::uint64_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    return static_cast<std::uint32_t>(bytes_[offset]) | static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
  }
  std::span<const std::uint8_t> slice(std::uint64_t offset, std::uint64_t length) const {
    return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kNamedEntryBit = 0x80000000u;

struct Section {
  std::uint32_t virtual_address;
  std::uint32_t virtual_size;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
};

// The image's section table and the resource directory's place in it.
struct ImageLayout {
  std::uint64_t sections_offset = 0;
  std::uint16_t section_count = 0;
  std::uint32_t resource_rva = 0;
  std::uint32_t resource_size = 0;
};

std::optional<ImageLayout> read_layout(const Bytes& image) {
  if (image.u16(0) != 0x5a4d) return std::nullopt;  // "MZ"
  const auto pe = image.u32(0x3c);
  if (!pe || image.u32(*pe) != kPeSignature) return std::nullopt;
  const std::uint64_t coff = std::uint64_t{*pe} + 4;
  const auto section_count = image.u16(coff + 2);
  const auto optional_size = image.u16(coff + 16);
  if (!section_count || !optional_size) return std::nullopt;
  const std::uint64_t optional = coff + 20;
  const auto magic = image.u16(optional);
  if (!magic) return std::nullopt;
  // Where the count of data directories and the directories themselves lie depends on the
  // header's width.
  std::uint64_t count_at = 0;
  if (*magic == kPe32PlusMagic) {
    count_at = 108;
  } else if (*magic == kPe32Magic) {
    count_at = 92;
  } else {
    return std::nullopt;
  }
  const auto directory_count = image.u32(optional + count_at);
  if (!directory_count || *directory_count <= kResourceDirectoryIndex) return std::nullopt;
  const std::uint64_t directory = count_at + 4 + 8 * std::uint64_t{kResourceDirectoryIndex};
  if (directory + 8 > *optional_size) return std::nullopt;
  ImageLayout layout;
  const auto rva = image.u32(optional + directory);
  const auto size = image.u32(optional + directory + 4);
  if (!rva || !size) return std::nullopt;
  layout.resource_rva = *rva;
  layout.resource_size = *size;
  layout.sections_offset = optional + *optional_size;
  layout.section_count = *section_count;
  if (!image.has(layout.sections_offset, 40 * std::uint64_t{layout.section_count})) return std::nullopt;
  return layout;
}

// The file offset of length bytes at rva, when a section holds all of them in the file.
std::optional<std::uint64_t> file_offset(const Bytes& image, const ImageLayout& layout, std::uint32_t rva,
                                         std::uint32_t length) {
  for (std::uint16_t i = 0; i < layout.section_count; ++i) {
    const std::uint64_t at = layout.sections_offset + 40 * std::uint64_t{i};
    const Section s{*image.u32(at + 12), *image.u32(at + 8), *image.u32(at + 16), *image.u32(at + 20)};
    if (rva < s.virtual_address) continue;
    const std::uint64_t into = rva - s.virtual_address;
    if (into + length > s.raw_size) continue;
    const std::uint64_t offset = s.raw_offset + into;
    if (!image.has(offset, length)) return std::nullopt;
    return offset;
  }
  return std::nullopt;
}

// One level of the resource tree: the offset (within the resource directory) that the entry
// with this numeric id points to, with whether it is a subdirectory.
struct Entry {
  std::uint32_t offset;
  bool subdirectory;
};

std::optional<Entry> find_entry(const Bytes& resources, std::uint32_t directory, std::optional<std::uint16_t> id) {
  const auto named = resources.u16(std::uint64_t{directory} + 12);
  const auto numbered = resources.u16(std::uint64_t{directory} + 14);
  if (!named || !numbered) return std::nullopt;
  const std::uint64_t first = std::uint64_t{directory} + 16;
  const std::uint32_t count = std::uint32_t{*named} + *numbered;
  if (!resources.has(first, 8 * std::uint64_t{count})) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t name = *resources.u32(first + 8 * std::uint64_t{i});
    const std::uint32_t target = *resources.u32(first + 8 * std::uint64_t{i} + 4);
    if (name & kNamedEntryBit) continue;
    if (id && name != *id) continue;
    return Entry{target & ~kSubdirectoryBit, (target & kSubdirectoryBit) != 0};
  }
  return std::nullopt;
}

constexpr std::uint32_t kFixedInfoSignature = 0xfeef04bd;
constexpr std::uint16_t kFixedInfoBytes = 52;
constexpr std::u16string_view kVersionKey = u"VS_VERSION_INFO";

}  // namespace

std::optional<std::span<const std::uint8_t>> find_image_resource(std::span<const std::uint8_t> bytes,
                                                                 std::uint16_t type, std::uint16_t id) {
  const Bytes image(bytes);
  const auto layout = read_layout(image);
  if (!layout) return std::nullopt;
  const auto directory_at = file_offset(image, *layout, layout->resource_rva, layout->resource_size);
  if (!directory_at) return std::nullopt;
  const Bytes resources(image.slice(*directory_at, layout->resource_size));

  // Type, then name, then the first language: exactly three levels, so a directory that
  // points back at itself ends at a leaf that is not one.
  const auto by_type = find_entry(resources, 0, type);
  if (!by_type || !by_type->subdirectory) return std::nullopt;
  const auto by_id = find_entry(resources, by_type->offset, id);
  if (!by_id || !by_id->subdirectory) return std::nullopt;
  const auto by_language = find_entry(resources, by_id->offset, std::nullopt);
  if (!by_language || by_language->subdirectory) return std::nullopt;
  const auto data_rva = resources.u32(by_language->offset);
  const auto data_size = resources.u32(std::uint64_t{by_language->offset} + 4);
  if (!data_rva || !data_size) return std::nullopt;
  const auto data_at = file_offset(image, *layout, *data_rva, *data_size);
  if (!data_at) return std::nullopt;
  return image.slice(*data_at, *data_size);
}

ImageVersion read_image_version(std::span<const std::uint8_t> image) {
  const auto resource = find_image_resource(image, kResourceTypeVersion, 1);
  if (!resource) return {ImageVersionError::NoVersionResource, {}};
  const Bytes block(*resource);
  // VS_VERSIONINFO: its length, the length of its value (the fixed part), its type, the key
  // in UTF-16 with its terminator, padding to four bytes, then the fixed part.
  const auto length = block.u16(0);
  const auto value_length = block.u16(2);
  if (!length || !value_length || *length > block.size() || *value_length != kFixedInfoBytes) {
    return {ImageVersionError::Malformed, {}};
  }
  for (std::size_t i = 0; i <= kVersionKey.size(); ++i) {
    const auto c = block.u16(6 + 2 * i);
    const char16_t expected = i < kVersionKey.size() ? kVersionKey[i] : u'\0';
    if (!c || *c != expected) return {ImageVersionError::Malformed, {}};
  }
  const std::uint64_t fixed = (6 + 2 * (kVersionKey.size() + 1) + 3) & ~std::uint64_t{3};
  if (fixed + kFixedInfoBytes > *length || block.u32(fixed) != kFixedInfoSignature) {
    return {ImageVersionError::Malformed, {}};
  }
  const std::uint32_t file_ms = *block.u32(fixed + 8);
  const std::uint32_t file_ls = *block.u32(fixed + 12);
  const std::uint32_t product_ms = *block.u32(fixed + 16);
  const std::uint32_t product_ls = *block.u32(fixed + 20);
  if (file_ms != product_ms || file_ls != product_ls || (file_ls & 0xffff) != 0) {
    return {ImageVersionError::Inconsistent, {}};
  }
  return {ImageVersionError::None,
          Version{static_cast<std::uint16_t>(file_ms >> 16), static_cast<std::uint16_t>(file_ms & 0xffff),
                  static_cast<std::uint16_t>(file_ls >> 16)}};
}

}  // namespace tessaron::update
