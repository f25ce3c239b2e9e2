#pragma once
// The level lock on the system: locked microphones' volumes watched through Core Audio
// (LevelLockChanged), the capture list from its own enumerator, and window timer kLevelLock.

#include <windows.h>

#include "tray/devices/core/level_lock.h"
#include "tray/devices/win/endpoints_win.h"

namespace tessaron::devices {

class Win32LevelLockPort final : public LevelLockPort {
 public:
  explicit Win32LevelLockPort(HWND window) : window_(window) {}
  std::unique_ptr<MicrophoneLevel> open(const Endpoint& endpoint, std::uint32_t cookie) override;
  std::optional<std::vector<Endpoint>> microphones() override;
  void arm_timer(unsigned period_ms) override;
  void kill_timer() override;

 private:
  HWND window_;
  EnumeratorHolder holder_{};
};

}  // namespace tessaron::devices
