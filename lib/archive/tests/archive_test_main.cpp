/*
 * Stores two command-line paths in globals the tests read, then runs them; InitGoogleTest comes
 * first because it removes its own flags from argv, so argc then counts the positional arguments.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "lib/archive/tests/fixture_files.h"

std::string g_fixture_dir;
std::string g_source_file;

std::vector<std::uint8_t> read_fixture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FIXTURE_DIR SOURCE_FILE\n", argv[0]);
    return 2;
  }
  g_fixture_dir = argv[1];
  g_source_file = argv[2];
  return RUN_ALL_TESTS();
}
