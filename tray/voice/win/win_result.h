#pragma once
// The last error of a failed Win32 call as the voice code carries it: a failure that set no
// code still has to stop the helper, so it becomes ERROR_GEN_FAILURE.

#include <windows.h>

#include "tray/voice/core/win_error.h"

namespace tessaron::voice {

inline WinError last_error_code() {
  const DWORD code = GetLastError();
  return code == 0 ? kErrorGenFailure : code;
}

}  // namespace tessaron::voice
