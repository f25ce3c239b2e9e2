#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Folder of the archives made by GNU tar and gzip, and a source file packed into them.
extern std::string g_fixture_dir;
extern std::string g_source_file;

std::vector<std::uint8_t> read_fixture(const std::string& path);
