#include "tray/update/win/win32_updater_platform.h"

#include "tray/update/win/executable_swap.h"
#include "tray/update/win/image_lock.h"
#include "tray/update/win/update_environment.h"

namespace tessaron::update {

void Win32UpdaterPlatform::set_timer(std::uint32_t period_ms) { SetTimer(window_, timer_id_, period_ms, nullptr); }

void Win32UpdaterPlatform::stop_timer() { KillTimer(window_, timer_id_); }

void Win32UpdaterPlatform::destroy_window() { DestroyWindow(window_); }

std::uint64_t Win32UpdaterPlatform::now_ms() { return GetTickCount64(); }

bool Win32UpdaterPlatform::delete_file(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

std::vector<std::wstring> Win32UpdaterPlatform::backup_candidates(const std::wstring& exe_path) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = exe_path + L"*.previous";
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    // Only plain files: never a folder, nor a link that leads somewhere else.
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    names.emplace_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

std::optional<std::shared_future<CheckOutcome>> Win32UpdaterPlatform::start_check(
    std::shared_ptr<std::atomic<int>> progress) {
  // The host is read per check, so a changed setting counts from the next check on. The key
  // lives in the executable's image for the life of the process.
  std::wstring host = update_host();
  const std::span<const std::uint8_t> key = release_key_resource(nullptr);
  return start_detached_check(
      [host = std::move(host), key](std::atomic<int>& p) { return run_windows_update_check(host, key, p); },
      std::move(progress));
}

namespace {

// Runs a step that replaces the running executable with the lock on it released, and takes
// the lock again afterwards, on whichever file is then in place.
template <typename Step>
auto unlocked(ImageLock* lock, Step step) {
  if (lock) lock->release();
  auto result = step();
  if (lock) lock->acquire();
  return result;
}

}  // namespace

std::optional<std::wstring> Win32UpdaterPlatform::install(const std::wstring& exe_path,
                                                          std::span<const std::uint8_t> installer) {
  return unlocked(image_lock_, [&] { return install_executable(exe_path, installer); });
}

bool Win32UpdaterPlatform::launch(const std::wstring& path, const std::wstring& arguments,
                                  std::optional<std::span<const std::uint8_t>> expected) {
  return launch_executable(path, arguments, expected);
}

bool Win32UpdaterPlatform::move_replacing(const std::wstring& from, const std::wstring& to) {
  // The rollback: the old executable goes back over the new one.
  return unlocked(image_lock_, [&] { return update::move_replacing(from, to); });
}

}  // namespace tessaron::update
