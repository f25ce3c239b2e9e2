#include "tray/voice/win/helper_program.h"

#include <windows.h>

#include <vector>

#include "tray/voice/win/win_result.h"

namespace tessaron::voice {

namespace {
constexpr DWORD kModulePathLength = 32768;
}  // namespace

HelperProgram helper_program() {
  std::vector<wchar_t> path(kModulePathLength);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), kModulePathLength);
  if (length == 0 || length >= kModulePathLength) return {last_error_code(), {}};
  return {kSuccess, std::wstring(path.data(), length)};
}

}  // namespace tessaron::voice
