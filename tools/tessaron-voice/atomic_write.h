#pragma once
// Replacing an output file whole: the bytes go to a file beside the target, which is renamed
// over it only when complete. POSIX only (the offline processor is a native tool).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaron::tool {

// An existing file at `path` is either left as it was or replaced whole, and no partial file
// is left behind. False with `error` set on failure.
bool write_file_atomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                           std::string& error);

}  // namespace tessaron::tool
