/*
 * Gives the level lock its system side: volume watches that report to the window, the list of
 * active capture endpoints, and the window timer that drives its ticks.
 */
#include "tray/devices/win/level_lock_win.h"

#include "tray/devices/win/watched_volume.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::devices {

std::unique_ptr<MicrophoneLevel> Win32LevelLockPort::open(const Endpoint& endpoint, std::uint32_t cookie) {
  auto level = std::make_unique<LockedLevel>(endpoint.id, window_,
                                             shell::message_number(shell::AppMessage::LevelLockChanged), cookie);
  // An endpoint that could not be opened gives null, so a returned level is one that did open.
  if (!level->opened()) return nullptr;
  return level;
}

std::optional<std::vector<Endpoint>> Win32LevelLockPort::microphones() {
  EndpointList list = enumerate(holder_, Flow::Capture);
  // Empty means the read failed; a system without microphones gives an empty vector instead.
  if (!succeeded(list.result)) return std::nullopt;
  return std::move(list.endpoints);
}

void Win32LevelLockPort::arm_timer(unsigned period_ms) { SetTimer(window_, shell::timer::kLevelLock, period_ms, nullptr); }

void Win32LevelLockPort::kill_timer() { KillTimer(window_, shell::timer::kLevelLock); }

}  // namespace tessaron::devices
