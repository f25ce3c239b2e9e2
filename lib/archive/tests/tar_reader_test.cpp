/*
 * Reads whole tar fixtures through a helper that drains the reader into a map, then compares paths
 * and contents. Damaged copies of the ustar fixture must each stop with an error naming their own
 * cause. The checksum is repaired where a later check is the target.
 */
#include "lib/archive/tar_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "lib/archive/tests/fixture_files.h"

namespace tessaron::archive {
namespace {

// At 128 characters this exceeds the 100-byte name field, so both formats must store it in more
// than that field.
const std::string kDeep =
    "pkg/a_folder_name_that_is_long_enough/to_push_the_whole_path_past/one_hundred_characters_of_ustar/"
    "deep_file_with_a_long_name.txt";

std::map<std::string, std::string> files_of(const std::vector<std::uint8_t>& tar, std::string& error) {
  std::map<std::string, std::string> files;
  TarReader reader(tar);
  TarEntry e;
  while (reader.next(e)) {
    // The bytes are copied because data points into the archive buffer; a repeated path keeps its
    // last content.
    if (e.is_file()) files[e.path] = std::string(e.data.begin(), e.data.end());
  }
  // next() returns false for both a clean end and a failure, so the error is read after the loop.
  error = reader.error();
  return files;
}

TEST(Tar, ReadsGnuAndUstarArchives) {
  const auto source = read_fixture(g_source_file);
  for (const char* name : {"/gnu.tar", "/ustar.tar"}) {
    SCOPED_TRACE(name);
    std::string error;
    const auto files = files_of(read_fixture(g_fixture_dir + name), error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.at("pkg/hello.txt"), "hello");
    EXPECT_EQ(files.at("pkg/empty"), "");
    EXPECT_EQ(files.at("pkg/source.bin"), std::string(source.begin(), source.end()));
    EXPECT_EQ(files.at(kDeep), "deep");
  }
}

TEST(Tar, FileNameIsTheLastComponent) {
  TarEntry e;
  e.path = kDeep;
  EXPECT_EQ(e.file_name(), "deep_file_with_a_long_name.txt");
  e.path = "pkg/dir/";
  EXPECT_EQ(e.file_name(), "dir");
  e.path = "plain";
  EXPECT_EQ(e.file_name(), "plain");
}

// Rewrites a header's checksum field after a deliberate change.
void reseal(std::uint8_t* header) {
  unsigned sum = 0;
  // The checksum field, bytes 148 to 155, counts as eight spaces.
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
  // Six octal digits and a NUL fill bytes 148 to 154, leaving 155 for the space; the largest sum,
  // 504 * 255 + 8 * 32 = 128776, still fits six digits.
  std::snprintf(reinterpret_cast<char*>(header + 148), 8, "%06o", sum);
  header[155] = ' ';
}

TEST(Tar, DamagedArchivesStopWithAnError) {
  const auto tar = read_fixture(g_fixture_dir + "/ustar.tar");
  ASSERT_GT(tar.size(), 2048u);
  auto bad_sum = tar;
  bad_sum[10] ^= 0x20;  // inside the first header's name
  auto bad_size = tar;
  bad_size[124] = '9';  // not octal; the checksum is made valid again so the size is what fails
  reseal(bad_size.data());
  auto cut = tar;
  cut.resize(512 + 256);  // header of a directory then a partial block
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"checksum", bad_sum, "checksum"},
      {"size field", bad_size, "size"},
      {"truncated", cut, "truncated"},
  };
  for (const Case& c : cases) {
    std::string error;
    files_of(c.bytes, error);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  // An entry whose data runs past the end.
  std::string error;
  auto short_data = tar;
  TarReader reader(short_data);
  TarEntry e;
  std::size_t offset = 0;
  while (reader.next(e)) {
    // The pointer difference gives the data's offset in the archive; zero means the entry was not
    // found, since a header precedes any data.
    if (e.path == "pkg/source.bin") offset = static_cast<std::size_t>(e.data.data() - short_data.data());
  }
  ASSERT_GT(offset, 0u);
  // Keeps the entry's header whole and ten bytes of its data.
  short_data.resize(offset + 10);
  files_of(short_data, error);
  EXPECT_NE(error.find("truncated tar entry"), std::string::npos) << error;
}

}  // namespace
}  // namespace tessaron::archive
