/*
 * Checks the hex naming, its parser and the settings word's byte order against literal values. The
 * literals matter because a round trip alone would still pass if both directions changed together,
 * while existing files would no longer match.
 */
#include "common/settings_file_name.h"

#include <gtest/gtest.h>

namespace tessaron {
namespace {

TEST(SettingsFileName, TailBytesInStorageOrderUppercase) {
  EXPECT_EQ(settings_file_name({0, 0, 0, 0, 0, 0, 0, 0}), "0000000000000000.bin");
  EXPECT_EQ(settings_file_name({0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18}), "A1B2C3D4E5F60718.bin");
}

TEST(SettingsFileName, ParseRoundTripsAndRejects) {
  const auto tail = parse_class_tail_hex("a1b2c3d4e5f60718");
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(class_tail_hex(*tail), "A1B2C3D4E5F60718");
  // The 15- and 17-digit texts fail on length; the next two have 16 characters and fail on the
  // digit lookup.
  EXPECT_FALSE(parse_class_tail_hex("A1B2C3D4E5F6071").has_value());
  EXPECT_FALSE(parse_class_tail_hex("A1B2C3D4E5F607189").has_value());
  EXPECT_FALSE(parse_class_tail_hex("A1B2C3D4E5F6071G").has_value());
  EXPECT_FALSE(parse_class_tail_hex("A1B2-3D4E5F60718").has_value());
}

TEST(SettingsFileName, WordIsLittleEndian) {
  const auto bytes = encode_settings_word(0x000007F9);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{0xF9, 0x07, 0x00, 0x00}));
  EXPECT_EQ(decode_settings_word(bytes), 0x7F9u);
  EXPECT_EQ(decode_settings_word({0x78, 0x56, 0x34, 0x12}), 0x12345678u);
}

}  // namespace
}  // namespace tessaron
