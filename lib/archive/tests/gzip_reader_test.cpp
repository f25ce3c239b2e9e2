/*
 * Checks gzip decompression against an archive and its compressed form read from the fixture
 * folder. Whole and doubled inputs must inflate to the plain tar, while altered copies must fail
 * with a message and no output.
 */
#include "lib/archive/gzip_reader.h"

#include <gtest/gtest.h>

#include "lib/archive/tests/fixture_files.h"

namespace tessaron::archive {
namespace {

TEST(Gzip, InflatesWhatGzipMadeAndReadsTheStoredName) {
  const auto gz = read_fixture(g_fixture_dir + "/gnu.tar.gz");
  const auto tar = read_fixture(g_fixture_dir + "/gnu.tar");
  ASSERT_FALSE(gz.empty());
  std::vector<std::uint8_t> out;
  std::string error;
  ASSERT_TRUE(gunzip(gz, out, error)) << error;
  EXPECT_EQ(out, tar);
  // The name comes from the gzip header, so it differs from the file's name on disk.
  EXPECT_EQ(gzip_stored_name(gz), "fixture.tar");
}

TEST(Gzip, ConcatenatedMembersFollowEachOther) {
  auto gz = read_fixture(g_fixture_dir + "/gnu.tar.gz");
  const auto tar = read_fixture(g_fixture_dir + "/gnu.tar");
  // A separate copy is needed because inserting a vector's own range into itself is undefined.
  const auto once = gz;
  gz.insert(gz.end(), once.begin(), once.end());
  std::vector<std::uint8_t> out;
  std::string error;
  ASSERT_TRUE(gunzip(gz, out, error)) << error;
  EXPECT_EQ(out.size(), 2 * tar.size());
}

TEST(Gzip, DamagedStreamsAreRefused) {
  const auto gz = read_fixture(g_fixture_dir + "/gnu.tar.gz");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  auto truncated = gz;
  truncated.resize(gz.size() / 2);
  auto no_trailer = gz;
  // The trailer is a four-byte CRC-32, then a four-byte length, so this drops the length and the
  // flip at size - 8 hits the CRC.
  no_trailer.resize(gz.size() - 4);
  auto flipped = gz;
  flipped[gz.size() / 2] ^= 0x55;
  auto bad_crc = gz;
  bad_crc[gz.size() - 8] ^= 0x01;
  const Case cases[] = {
      {"empty", {}},
      {"not gzip", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"truncated", truncated},
      {"no trailer", no_trailer},
      {"flipped byte", flipped},
      {"bad crc", bad_crc},
  };
  for (const Case& c : cases) {
    // Starts non-empty so that the check below proves a failed call clears old output.
    std::vector<std::uint8_t> out = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(gunzip(c.bytes, out, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

}  // namespace
}  // namespace tessaron::archive
