/*
 * Writes the buffer to a new file in the target's folder, syncs and closes it, then renames it
 * over the target. A failure after the temporary file is opened removes that file before
 * returning.
 */
#include "tools/tessaron-voice/atomic_write.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tessaron::tool {

bool write_file_atomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                           std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error = "output " + path.string() + " is a directory";
    return false;
  }
  // A bare file name has no parent, so the current folder is used. Staying in the target's folder
  // keeps the rename within one filesystem.
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::random_device seed;
  const fs::path temp =
      dir / ("." + path.filename().string() + ".part-" + std::to_string(getpid()) + "-" + std::to_string(seed()));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  // A write may take only part of the data, so the next one resumes at done; an interrupted call
  // is simply repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot write " + path.string() + ": " + std::strerror(errno);
      ::close(fd);
      fs::remove(temp, ec);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Synced before the rename, or a crash could leave the final name on incomplete data.
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, path, ec);
  if (ec) {
    error = "cannot replace " + path.string() + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace tessaron::tool
