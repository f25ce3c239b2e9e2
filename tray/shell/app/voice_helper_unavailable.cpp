// This build carries no voice helper yet: every helper command is refused with
// ERROR_INVALID_PARAMETER, the code the helper gives for a command it cannot run.

#include <windows.h>

#include "tray/shell/app/voice_helper_entry.h"

namespace tessaron {

int run_voice_helper(std::wstring_view arguments) {
  (void)arguments;
  return ERROR_INVALID_PARAMETER;
}

}  // namespace tessaron
