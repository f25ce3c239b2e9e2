#pragma once
// The Updater's platform in the application: timer 12 on the application window, the tick
// count, files, the detached check thread and the executable swap.

#include <windows.h>

#include "tray/update/core/updater.h"

namespace tessaron::update {

class ImageLock;

class Win32UpdaterPlatform final : public UpdaterPlatform {
 public:
  // image_lock, when given, holds the running executable; it is released only while the
  // executable is replaced or moved back, and taken again on the file then in place.
  Win32UpdaterPlatform(HWND window, UINT_PTR timer_id, ImageLock* image_lock = nullptr)
      : window_(window), timer_id_(timer_id), image_lock_(image_lock) {}

  void set_timer(std::uint32_t period_ms) override;
  void stop_timer() override;
  void destroy_window() override;
  std::uint64_t now_ms() override;
  bool delete_file(const std::wstring& path) override;
  std::vector<std::wstring> backup_candidates(const std::wstring& exe_path) override;
  std::optional<std::shared_future<CheckOutcome>> start_check(std::shared_ptr<std::atomic<int>> progress) override;
  std::optional<std::wstring> install(const std::wstring& exe_path, std::span<const std::uint8_t> installer) override;
  bool launch(const std::wstring& path, const std::wstring& arguments,
              std::optional<std::span<const std::uint8_t>> expected) override;
  bool move_replacing(const std::wstring& from, const std::wstring& to) override;

 private:
  HWND window_;
  UINT_PTR timer_id_;
  ImageLock* image_lock_;
};

}  // namespace tessaron::update
