#pragma once
// The program that the launcher starts elevated as the voice helper.

#include <string>

#include "tray/voice/core/win_error.h"

namespace tessaron::voice {

struct HelperProgram {
  WinError status = kSuccess;
  std::wstring path;
};

// The product: the running executable itself. Alone in its source file, so that a test build
// of the application can link its own definition in place of this one.
HelperProgram helper_program();

}  // namespace tessaron::voice
