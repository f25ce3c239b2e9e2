#pragma once
// What the program rows need to know about a process: whether it still runs, when it
// started, its image and the description in the image's version resource (the process is
// opened for the read and closed before returning), and a watch for its end while its row
// is shown.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tray/shell/win/unique_handle.h"

namespace tessaron::devices {

struct ProcessInfo {
  bool running = false;
  std::uint64_t start_ticks = 0;  // creation time, 100 ns ticks since 1601
  std::wstring image_path{};
  std::wstring file_description{};
};

// Empty (not running, no names) when the process cannot be opened.
ProcessInfo read_process(DWORD process_id);

// The FileDescription of the image's version resource in its first listed language; empty
// when there is none.
std::wstring file_description(const std::wstring& image_path);

// Calls on_exit once, on a thread of the system's pool, when the process ends (at once when it
// already has). The only handle kept is the process's, for as long as the watch lives; the
// destructor waits for a call under way. on_exit must do no more than post.
class ProcessExitWatch {
 public:
  ProcessExitWatch(DWORD process_id, std::function<void()> on_exit);
  ~ProcessExitWatch();
  ProcessExitWatch(const ProcessExitWatch&) = delete;
  ProcessExitWatch& operator=(const ProcessExitWatch&) = delete;
  bool armed() const { return wait_ != nullptr; }

 private:
  static void CALLBACK exited(void* self, BOOLEAN timed_out);
  std::function<void()> on_exit_;
  UniqueHandle process_;
  HANDLE wait_ = nullptr;
};

}  // namespace tessaron::devices
