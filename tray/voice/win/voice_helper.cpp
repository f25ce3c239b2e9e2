#include "tray/voice/win/voice_helper.h"

#include "tray/voice/core/helper_command.h"
#include "tray/voice/win/win32_install_files.h"
#include "tray/voice/win/win32_registry.h"

namespace tessaron::voice {

int run_voice_helper(std::wstring_view arguments) {
  Win32TransactionalRegistry registry;
  Win32InstallFiles files;
  const WinError code = voice::run_voice_helper(arguments, registry, files);
  return static_cast<int>(code);
}

}  // namespace tessaron::voice
