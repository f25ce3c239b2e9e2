#pragma once
// What the program rows need to know about a process: whether it still runs, when it
// started, its image and the description in the image's version resource. The process is
// opened for the read and closed before returning; no handle is kept.

#include <windows.h>

#include <cstdint>
#include <string>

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

}  // namespace tessaron::devices
