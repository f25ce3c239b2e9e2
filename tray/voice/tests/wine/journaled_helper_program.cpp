// The test build of the application starts the journaled helper beside it in place of itself.

#include <windows.h>

#include "tray/voice/win/helper_program.h"

namespace tessaron::voice {

HelperProgram helper_program() {
  HelperProgram own;
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {kErrorGenFailure, {}};
  own.path.assign(path, length);
  own.path = own.path.substr(0, own.path.find_last_of(L'\\') + 1) + L"journaled_voice_helper.exe";
  return own;
}

}  // namespace tessaron::voice
