// The version and resource reader on images made at test time: what it finds in a well-formed
// image, and that a broken field anywhere on the way gives no answer rather than a wrong one.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tray/update/core/image_version.h"
#include "tray/update/tests/test_image.h"

namespace tessaron::update {
namespace {

using testing::make_image;
using testing::put16;
using testing::put32;
using testing::version_block;

// Copies the characters without a terminating zero, so a found resource can be compared with the
// same text.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Two ids under one type and a second type beside it, so a lookup has to match both levels of the
// tree. Without min_size the file ends with the resource section, which the truncation test relies
// on.
testing::TestImage two_resources() {
  return make_image({{{kResourceTypeVersion, 1}, version_block(2, 7, 13)},
                     {{kResourceTypeRcdata, 2}, bytes_of("script text")},
                     {{kResourceTypeRcdata, 3}, bytes_of("key")}});
}

TEST(ImageVersion, ReadsTheVersionAndFindsResourcesById) {
  const auto image = two_resources();
  const ImageVersion v = read_image_version(image.bytes);
  ASSERT_EQ(v.error, ImageVersionError::None);
  // Three different numbers, so that swapped fields would show: 2 and 7 share the first 32-bit
  // word as 0x00020007, and 13 is the upper half of the second.
  EXPECT_EQ(v.version, (Version{2, 7, 13}));
  const auto script = find_image_resource(image.bytes, kResourceTypeRcdata, 2);
  ASSERT_TRUE(script);
  EXPECT_EQ(std::string(script->begin(), script->end()), "script text");
  const auto key = find_image_resource(image.bytes, kResourceTypeRcdata, 3);
  ASSERT_TRUE(key);
  // The builder pads these three bytes to four; the exact match shows that the size comes from the
  // data entry and leaves the padding out.
  EXPECT_EQ(std::string(key->begin(), key->end()), "key");
  // First an id missing under a type that exists, then a missing type with an id that exists under
  // another one.
  EXPECT_FALSE(find_image_resource(image.bytes, kResourceTypeRcdata, 4));
  EXPECT_FALSE(find_image_resource(image.bytes, 3, 2));
}

TEST(ImageVersion, VersionFieldsMustAgree) {
  struct Case {
    std::uint16_t file[4];
    std::uint16_t product[4];
    ImageVersionError error;
  };
  const Case cases[] = {
      {{1, 4, 0, 0}, {1, 4, 0, 0}, ImageVersionError::None},
      {{65535, 65535, 65535, 0}, {65535, 65535, 65535, 0}, ImageVersionError::None},
      {{1, 4, 0, 1}, {1, 4, 0, 1}, ImageVersionError::Inconsistent},
      {{1, 4, 0, 0}, {1, 4, 1, 0}, ImageVersionError::Inconsistent},
      {{1, 4, 0, 0}, {1, 4, 0, 2}, ImageVersionError::Inconsistent},
      {{2, 4, 0, 0}, {1, 4, 0, 0}, ImageVersionError::Inconsistent},
  };
  for (const auto& c : cases) {
    const auto image = make_image({{{kResourceTypeVersion, 1}, version_block(c.file, c.product)}});
    const ImageVersion v = read_image_version(image.bytes);
    EXPECT_EQ(v.error, c.error) << c.file[0] << "." << c.file[1] << "." << c.file[2] << "." << c.file[3];
    // The version is compared only on success; the fourth number has no place in Version and is
    // already known to be 0 here.
    if (c.error == ImageVersionError::None) {
      EXPECT_EQ(v.version, (Version{c.file[0], c.file[1], c.file[2]}));
    }
  }
}

// One field broken each; the reader must neither crash nor read past the bytes (the
// sanitizers of the fuzz run watch the same code).
TEST(ImageVersion, ABrokenFieldOnTheWayGivesNoVersion) {
  using Image = testing::TestImage;
  // Turns an offset within the resource tree into a file offset. The root has its entry count at
  // 14 and its single entry at 16: the type id in bytes 16 to 19, the target in 20 to 23. Both are
  // little-endian, so the top flag bits sit in bytes 19 (named) and 23 (subdirectory).
  const auto tree = [](Image& i, std::size_t offset) { return i.layout.resources + offset; };
  struct Case {
    const char* what;
    std::function<void(Image&)> change;
    ImageVersionError error;
  };
  // Offsets from the optional header: 108 is the number of data directories, which start at 112
  // with 8 bytes each. The resource directory is index 2, so its RVA is at 112 + 16 = 128 and its
  // size at 132. A header size of 112 + 16 therefore ends just before it. The loop case sends the
  // search for id 1 back to the root, whose only entry is the version type.
  const Case cases[] = {
      {"not MZ", [](Image& i) { i.bytes[0] = 'Z'; }, ImageVersionError::NoVersionResource},
      {"PE header beyond the file", [](Image& i) { put32(i.bytes, 0x3c, 0xfffffff0u); }, ImageVersionError::NoVersionResource},
      {"PE signature", [](Image& i) { i.bytes[i.layout.pe_offset + 1] = 'X'; }, ImageVersionError::NoVersionResource},
      {"optional header magic", [](Image& i) { put16(i.bytes, i.layout.optional_header, 0x30b); },
       ImageVersionError::NoVersionResource},
      {"two data directories only", [](Image& i) { put32(i.bytes, i.layout.optional_header + 108, 2); },
       ImageVersionError::NoVersionResource},
      {"optional header too short for the directory",
       [](Image& i) { put16(i.bytes, i.layout.pe_offset + 20, 112 + 16); }, ImageVersionError::NoVersionResource},
      {"65535 sections", [](Image& i) { put16(i.bytes, i.layout.pe_offset + 6, 0xffff); },
       ImageVersionError::NoVersionResource},
      {"resource RVA in no section", [](Image& i) { put32(i.bytes, i.layout.optional_header + 128, 0x9000); },
       ImageVersionError::NoVersionResource},
      {"resource size past the section", [](Image& i) { put32(i.bytes, i.layout.optional_header + 132, 0x7fffffff); },
       ImageVersionError::NoVersionResource},
      {"section raw data past the file", [](Image& i) { put32(i.bytes, i.layout.section_header + 20, 0xfffffff0u); },
       ImageVersionError::NoVersionResource},
      {"entry count past the directory", [&](Image& i) { put16(i.bytes, tree(i, 14), 0xffff); },
       ImageVersionError::NoVersionResource},
      {"type entry is a leaf", [&](Image& i) { i.bytes[tree(i, 23)] &= 0x7f; }, ImageVersionError::NoVersionResource},
      {"type entry points outside", [&](Image& i) { put32(i.bytes, tree(i, 20), 0xffffff00u); },
       ImageVersionError::NoVersionResource},
      {"type entry points at the root (a loop)", [&](Image& i) { put32(i.bytes, tree(i, 20), 0x80000000u); },
       ImageVersionError::NoVersionResource},
      {"type entry is named", [&](Image& i) { i.bytes[tree(i, 19)] |= 0x80; }, ImageVersionError::NoVersionResource},
  };
  for (const auto& c : cases) {
    Image image = make_image({{{kResourceTypeVersion, 1}, version_block(1, 4, 1)}});
    // Proves the untouched image good first, so that the error after the change can only come from
    // that one change. Each case builds its own image, so changes do not add up.
    ASSERT_EQ(read_image_version(image.bytes).error, ImageVersionError::None);
    c.change(image);
    EXPECT_EQ(read_image_version(image.bytes).error, c.error) << c.what;
  }
}

// Here the tree stays intact and the resource is found, so the error is Malformed and not
// NoVersionResource.
TEST(ImageVersion, ABrokenVersionBlockIsMalformed) {
  // The block is changed before the image is built, so the data entry's size follows a resized
  // block and only the block's own contents are wrong.
  const auto with_block = [](const std::function<void(std::vector<std::uint8_t>&)>& change) {
    auto block = version_block(1, 4, 1);
    change(block);
    return read_image_version(make_image({{{kResourceTypeVersion, 1}, block}}).bytes).error;
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
  };
  // The good block is 92 bytes: total length at 0, value length (52) at 2, the 15-character key
  // from 6, its terminator at 36, the fixed part from 40. A length of 93 thus runs past the
  // resource and 60 ends inside the fixed part. The last case sets the length to the cut size of
  // 44, so that only the missing fixed part is left to object to.
  const Case cases[] = {
      {"value length 0", [](auto& b) { put16(b, 2, 0); }},
      {"value length 56", [](auto& b) { put16(b, 2, 56); }},
      {"length past the resource", [](auto& b) { put16(b, 0, static_cast<std::uint32_t>(b.size()) + 1); }},
      {"length short of the fixed part", [](auto& b) { put16(b, 0, 60); }},
      {"other key", [](auto& b) { b[6] = 'W'; }},
      {"key without terminator", [](auto& b) { put16(b, 36, 'X'); }},
      {"fixed part signature", [](auto& b) { b[40] ^= 1; }},
      {"block cut before the fixed part", [](auto& b) { b.resize(44); put16(b, 0, 44); }},
  };
  for (const auto& c : cases) EXPECT_EQ(with_block(c.change), ImageVersionError::Malformed) << c.what;
}

// Every prefix of a good image, cut anywhere: an answer only when the cut leaves all of it.
TEST(ImageVersion, EveryTruncationIsRefused) {
  const auto image = two_resources();
  // Stops one byte short of the full size, since the whole image is valid.
  for (std::size_t size = 0; size < image.bytes.size(); ++size) {
    const std::span<const std::uint8_t> cut(image.bytes.data(), size);
    EXPECT_NE(read_image_version(cut).error, ImageVersionError::None) << size;
    // Even a one-byte cut must hide this resource, wherever its own data lies: the section header
    // still declares raw data up to the old end, which is now past the file.
    EXPECT_FALSE(find_image_resource(cut, kResourceTypeRcdata, 3)) << size;
  }
}

}  // namespace
}  // namespace tessaron::update
