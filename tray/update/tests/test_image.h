#pragma once
// Small PE32+ images made at test time: a header, one ".rsrc" section with a resource tree of
// chosen resources, and the version block Windows' resource compiler writes. Each layout
// field is reachable, so that a test can break exactly one of them.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::update::testing {

inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}

// A VS_VERSIONINFO block with its fixed part only (file version a.b.c.d, product version
// e.f.g.h as four 16-bit numbers each).
inline std::vector<std::uint8_t> version_block(const std::uint16_t (&file)[4], const std::uint16_t (&product)[4]) {
  std::vector<std::uint8_t> b;
  const std::u16string_view key = u"VS_VERSION_INFO";
  for (std::size_t i = 0; i <= key.size(); ++i) put16(b, 6 + 2 * i, i < key.size() ? key[i] : 0);
  const std::size_t fixed = 40;
  put32(b, fixed, 0xfeef04bd);
  put32(b, fixed + 4, 0x00010000);
  put32(b, fixed + 8, std::uint32_t{file[0]} << 16 | file[1]);
  put32(b, fixed + 12, std::uint32_t{file[2]} << 16 | file[3]);
  put32(b, fixed + 16, std::uint32_t{product[0]} << 16 | product[1]);
  put32(b, fixed + 20, std::uint32_t{product[2]} << 16 | product[3]);
  put32(b, fixed + 48, 0);  // the last field: the fixed part is 52 bytes
  put16(b, 0, static_cast<std::uint32_t>(b.size()));
  put16(b, 2, 52);
  put16(b, 4, 0);
  return b;
}

inline std::vector<std::uint8_t> version_block(std::uint16_t major, std::uint16_t minor, std::uint16_t patch) {
  return version_block({major, minor, patch, 0}, {major, minor, patch, 0});
}

// Where the builder put things, for tests that break one of them.
struct ImageLayout {
  std::size_t pe_offset = 0x40;
  std::size_t optional_header = 0x40 + 24;
  std::size_t section_header = 0x40 + 24 + 240;
  std::size_t resources = 0x200;  // file offset of the resource directory
  std::uint32_t resource_rva = 0x1000;
};

struct TestImage {
  std::vector<std::uint8_t> bytes;
  ImageLayout layout;
};

// resources: (type, id) -> data, each in language 0x409. The file is padded to at least
// min_size bytes with a fixed pattern after the section.
inline TestImage make_image(const std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<std::uint8_t>>& resources,
                            std::size_t min_size = 0) {
  TestImage image;
  const ImageLayout& l = image.layout;
  std::vector<std::uint8_t>& b = image.bytes;
  b.assign(l.resources, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3c, static_cast<std::uint32_t>(l.pe_offset));
  put32(b, l.pe_offset, 0x00004550);
  put16(b, l.pe_offset + 4, 0x8664);
  put16(b, l.pe_offset + 6, 1);  // one section
  put16(b, l.pe_offset + 20, 240);
  put16(b, l.pe_offset + 22, 0x0022);
  put16(b, l.optional_header, 0x20b);
  put32(b, l.optional_header + 108, 16);

  // The tree: the root, one directory per type, one per name, then the data entries, then
  // the data, each aligned to four bytes.
  std::map<std::uint16_t, std::vector<std::pair<std::uint16_t, const std::vector<std::uint8_t>*>>> types;
  for (const auto& [key, data] : resources) types[key.first].emplace_back(key.second, &data);
  std::vector<std::uint8_t> tree;
  const auto directory_size = [](std::size_t entries) { return 16 + 8 * entries; };
  std::size_t next = directory_size(types.size());
  std::map<std::uint16_t, std::size_t> type_at;
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> name_at;
  for (const auto& [type, names] : types) {
    type_at[type] = next;
    next += directory_size(names.size());
  }
  for (const auto& [type, names] : types) {
    for (const auto& [id, data] : names) {
      name_at[{type, id}] = next;
      next += directory_size(1);
    }
  }
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> entry_at;
  for (const auto& [key, data] : resources) {
    entry_at[key] = next;
    next += 16;
  }
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> data_at;
  for (const auto& [key, data] : resources) {
    data_at[key] = next;
    next = (next + data.size() + 3) & ~std::size_t{3};
  }
  tree.resize(next);
  put16(tree, 14, static_cast<std::uint32_t>(types.size()));
  std::size_t i = 0;
  for (const auto& [type, names] : types) {
    put32(tree, 16 + 8 * i, type);
    put32(tree, 20 + 8 * i, 0x80000000u | static_cast<std::uint32_t>(type_at[type]));
    put16(tree, type_at[type] + 14, static_cast<std::uint32_t>(names.size()));
    std::size_t j = 0;
    for (const auto& [id, data] : names) {
      put32(tree, type_at[type] + 16 + 8 * j, id);
      put32(tree, type_at[type] + 20 + 8 * j, 0x80000000u | static_cast<std::uint32_t>(name_at[{type, id}]));
      const std::size_t lang = name_at[{type, id}];
      put16(tree, lang + 14, 1);
      put32(tree, lang + 16, 0x409);
      put32(tree, lang + 20, static_cast<std::uint32_t>(entry_at[{type, id}]));
      put32(tree, entry_at[{type, id}], l.resource_rva + static_cast<std::uint32_t>(data_at[{type, id}]));
      put32(tree, entry_at[{type, id}] + 4, static_cast<std::uint32_t>(data->size()));
      std::memcpy(tree.data() + data_at[{type, id}], data->data(), data->size());
      ++j;
    }
    ++i;
  }
  put32(b, l.optional_header + 112 + 16, l.resource_rva);
  put32(b, l.optional_header + 112 + 20, static_cast<std::uint32_t>(tree.size()));

  std::memcpy(b.data() + l.section_header, ".rsrc", 5);
  put32(b, l.section_header + 8, static_cast<std::uint32_t>(tree.size()));
  put32(b, l.section_header + 12, l.resource_rva);
  put32(b, l.section_header + 16, static_cast<std::uint32_t>(tree.size()));
  put32(b, l.section_header + 20, static_cast<std::uint32_t>(l.resources));
  b.insert(b.end(), tree.begin(), tree.end());
  for (std::size_t k = b.size(); k < min_size; ++k) b.push_back(static_cast<std::uint8_t>((k * 131 + 7) ^ (k >> 9)));
  return image;
}

// An executable that declares version major.minor.patch, of at least min_size bytes.
inline std::vector<std::uint8_t> versioned_image(std::uint16_t major, std::uint16_t minor, std::uint16_t patch,
                                                 std::size_t min_size = 0) {
  return make_image({{{16, 1}, version_block(major, minor, patch)}}, min_size).bytes;
}

}  // namespace tessaron::update::testing
