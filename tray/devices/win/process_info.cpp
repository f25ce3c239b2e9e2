/*
 * Reads a process's state, start time, image path and description in one pass, and watches for its
 * end through a thread pool wait. read_process fills what it can: after the process is opened, a
 * failed step leaves its own field at the default and the rest go on. ProcessExitWatch keeps its
 * own process handle for the wait, separate from the one used for reading.
 */
#include "tray/devices/win/process_info.h"

#include <cstdio>
#include <vector>

namespace tessaron::devices {

ProcessInfo read_process(DWORD process_id) {
  ProcessInfo info;
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return info;
  DWORD code = 0;
  info.running = GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
    // Joins the two halves into one number: high 1 and low 5 give 4294967301.
    info.start_ticks = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  }
  std::wstring path(MAX_PATH, L'\0');
  // The buffer doubles when the path does not fit: 260, 520, 1040, then 2080 characters. Any other
  // error ends the loop with the path left empty.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
      // On success size is the length without the terminator, so this trims the unused tail.
      path.resize(size);
      info.image_path = std::move(path);
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    path.resize(path.size() * 2);
  }
  if (!info.image_path.empty()) info.file_description = file_description(info.image_path);
  return info;
}

std::wstring file_description(const std::wstring& image_path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(image_path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(image_path.c_str(), 0, size, data.data())) return {};
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return {};
  }
  wchar_t query[64];
  // The block name is the language and code page as four hex digits each: 0x0409 and 0x04b0 give
  // 040904b0.
  std::swprintf(query, std::size(query), L"\\StringFileInfo\\%04x%04x\\FileDescription", translations[0].language,
                translations[0].code_page);
  wchar_t* text = nullptr;
  if (!VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&text), &length) || !text || length == 0) return {};
  // Copied because text points into data, which goes away on return.
  std::wstring out(text);
  while (!out.empty() && out.back() == L' ') out.pop_back();
  return out;
}

ProcessExitWatch::ProcessExitWatch(DWORD process_id, std::function<void()> on_exit) : on_exit_(std::move(on_exit)) {
  process_.reset(OpenProcess(SYNCHRONIZE, FALSE, process_id));
  if (!process_) return;
  // A process handle stays signalled after the end, so without the once flag the callback would
  // run again and again.
  if (!RegisterWaitForSingleObject(&wait_, process_.get(), &ProcessExitWatch::exited, this, INFINITE,
                                   WT_EXECUTEONLYONCE | WT_EXECUTEDEFAULT)) {
    wait_ = nullptr;
  }
}

// Must not run from within on_exit: the wait for a running call would then wait for itself.
ProcessExitWatch::~ProcessExitWatch() {
  if (wait_) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);  // returns once no call runs; then process_ closes
}

void CALLBACK ProcessExitWatch::exited(void* self, BOOLEAN) { static_cast<ProcessExitWatch*>(self)->on_exit_(); }

}  // namespace tessaron::devices
