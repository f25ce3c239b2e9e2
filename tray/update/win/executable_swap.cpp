/*
 * Swaps a new executable in for an existing one, and starts an executable while watching its first
 * seconds. Both paths use the same byte comparison: the install checks what reached the disk
 * before the swap, the launch checks the file it is about to run when expected bytes are given. No
 * state is kept between calls, so the returned backup path is what a caller needs to move the old
 * executable back. Failures come back as an empty result or false, without the Windows error.
 */
#include "tray/update/win/executable_swap.h"

#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tray/shell/core/app_constants.h"
#include "tray/shell/win/unique_handle.h"
#include "tray/update/core/restart_names.h"

namespace tessaron::update {

namespace {

constexpr DWORD kPieceBytes = 32768;
// 100 waits of 50 ms make the 5 s the header promises; change either constant and that limit
// moves.
constexpr int kWatchSteps = 100;
constexpr DWORD kWatchStepMs = 50;

bool write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    // Pieces of at most 1 MiB keep the cast to DWORD from truncating a large size: 2.5 MiB goes
    // out as 1, 1 and 0.5 MiB. A short write counts as a failure.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - offset, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + offset, piece, &written, nullptr) || written != piece) return false;
    offset += piece;
  }
  return true;
}

// Reads the file from its current position and compares it piece by piece with expected;
// the file must end exactly where expected does.
bool read_back_equals(HANDLE file, std::span<const std::uint8_t> expected) {
  std::vector<std::uint8_t> piece(kPieceBytes);
  std::size_t offset = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, piece.data(), kPieceBytes, &got, nullptr)) return false;
    // Zero bytes read means the end of the file, so a file shorter than expected fails here.
    if (got == 0) return offset == expected.size();
    // Refuses a longer file before memcmp could read past expected. With 40000 bytes expected and
    // 40001 in the file, the second read gets 7233 where 7232 remain. The offset never passes the
    // size, so the subtraction cannot wrap.
    if (got > expected.size() - offset) return false;
    if (std::memcmp(piece.data(), expected.data() + offset, got) != 0) return false;
    offset += got;
  }
}

bool window_of_process_exists(DWORD process_id) {
  HWND window = nullptr;
  // Passing the last hit back in continues the search after it, so windows of the same class that
  // belong to other processes are stepped over.
  while ((window = FindWindowExW(nullptr, window, shell::kWindowClassName.data(), nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process_id) return true;
  }
  return false;
}

}  // namespace

std::optional<std::wstring> install_executable(const std::wstring& exe_path, std::span<const std::uint8_t> installer) {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return std::nullopt;
  Guid portable;
  portable.data1 = guid.Data1;
  portable.data2 = guid.Data2;
  portable.data3 = guid.Data3;
  std::copy(std::begin(guid.Data4), std::end(guid.Data4), portable.data4.begin());
  const std::wstring text = guid_text(portable);
  const std::wstring temporary = temporary_file_name(exe_path, text);
  const std::wstring backup = backup_file_name(exe_path, text);

  // CREATE_NEW fails if the name is already taken, so no existing file is overwritten.
  UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  // The order matters: without the rewind the read would start at the end of the file and a
  // non-empty installer would never match. SetFilePointer returns the new position, hence the
  // comparison with 0.
  const bool written = write_all(file.get(), installer) && FlushFileBuffers(file.get()) &&
                       SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) == 0 &&
                       read_back_equals(file.get(), installer);
  file.reset();
  if (!written) {
    DeleteFileW(temporary.c_str());
    return std::nullopt;
  }
  if (!ReplaceFileW(exe_path.c_str(), temporary.c_str(), backup.c_str(), 0, nullptr, nullptr)) {
    // ReplaceFileW can fail after it has moved the old executable aside: put it back.
    if (GetFileAttributesW(exe_path.c_str()) == INVALID_FILE_ATTRIBUTES) MoveFileW(backup.c_str(), exe_path.c_str());
    DeleteFileW(temporary.c_str());
    return std::nullopt;
  }
  DeleteFileW(temporary.c_str());
  return backup;
}

bool launch_executable(const std::wstring& path, const std::wstring& arguments,
                       std::optional<std::span<const std::uint8_t>> expected) {
  // Held open, sharing only reading, until the process runs: nobody can change the checked
  // file in between.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  if (expected) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) != expected->size()) return false;
    if (!read_back_equals(file.get(), *expected)) return false;
  }

  // The quotes keep a path with spaces together as the program name. CreateProcessW may write into
  // this buffer, so it has to be a modifiable string.
  std::wstring command_line = L"\"" + path + L"\" " + arguments;
  const std::size_t last_backslash = path.rfind(L'\\');
  // A path without a backslash gives an empty directory, passed as null below, and the new process
  // then inherits the current one.
  const std::wstring directory = last_backslash == std::wstring::npos ? std::wstring() : path.substr(0, last_backslash);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
    return false;
  }
  file.reset();
  CloseHandle(info.hThread);
  // Holding the process handle also keeps Windows from reusing the process id, which the window
  // search below relies on.
  const UniqueHandle process(info.hProcess);
  for (int i = 0; i < kWatchSteps; ++i) {
    const DWORD wait = WaitForSingleObject(process.get(), kWatchStepMs);
    if (wait == WAIT_OBJECT_0) {
      DWORD code = 1;
      return GetExitCodeProcess(process.get(), &code) && code == 0;
    }
    // A failed wait ends the watch as a failure; only a timeout leads to another round.
    if (wait != WAIT_TIMEOUT) return false;
    if (window_of_process_exists(info.dwProcessId)) return true;
  }
  return true;
}

// Copying is not allowed by the flags, so a move to another volume fails.
bool move_replacing(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace tessaron::update
