#pragma once
// The microphone level lock: call programs with automatic gain move the microphone's level;
// a locked microphone gets its held level back. The lock answers a burst of changes once,
// after 300 ms of quiet, and at most once a second, so a program that fights back meets one
// restore per burst instead of a loop. A change made on the device page's own slider is the
// user's: it becomes the new held level.
//
// The held level is remembered per microphone beside the boost memory (HKCU
// "Software\Tessaron\MicrophoneLevel", one REG_DWORD per endpoint id, the level in hundredths
// of a percent); a microphone without a value is not locked. It is put back at start and after
// device changes, as the boost is. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/devices/core/endpoint.h"
#include "tray/devices/core/gain_memory.h"
#include "tray/shell/core/page_items.h"

namespace tessaron::devices {

inline constexpr unsigned kLevelQuietMs = 300;
inline constexpr unsigned kLevelRestoreGapMs = 1000;
inline constexpr std::uint32_t kLevelFullScale = 10000;  // 100 % in hundredths

inline constexpr int kLevelLockId = 453;
inline constexpr wchar_t kLevelLockTitle[] = L"Не давать программам менять громкость";
inline constexpr wchar_t kLevelLockFailed[] = L"Не удалось применить настройку.";

// Who made a volume change, from the event context the system reports with it.
enum class VolumeChangeBy {
  Other,        // another program, the system's settings, a driver
  DevicePage,   // this application's device page (its slider and mute button)
  QuickAction,  // this application's icon wheel, middle click and microphone key
  LevelLock,    // this lock's own restore
};

using LockTickMs = std::uint64_t;

// One microphone's master level, opened for the lock. Its changes reach the store through
// changed() with the cookie it was opened with.
class MicrophoneLevel {
 public:
  virtual ~MicrophoneLevel() = default;
  // The level in hundredths of a percent; none when it cannot be read.
  virtual std::optional<std::uint32_t> hundredths() const = 0;
  // Sets the level with the lock's own event context.
  virtual HResult restore(std::uint32_t hundredths) = 0;
};

class LevelLockPort {
 public:
  virtual ~LevelLockPort() = default;
  // Null when the endpoint's volume cannot be opened.
  virtual std::unique_ptr<MicrophoneLevel> open(const Endpoint& endpoint, std::uint32_t cookie) = 0;
  // The capture endpoints listed now; none when the list cannot be read.
  virtual std::optional<std::vector<Endpoint>> microphones() = 0;
  // The store's one timer; arming again replaces the period.
  virtual void arm_timer(unsigned period_ms) = 0;
  virtual void kill_timer() = 0;
};

// The gain page's switch for the selected microphone, at `top` DIP: `level` is the held level
// when locked, else the current one (what switching on would hold).
shell::ItemSpec level_lock_item(int top_dip, bool locked, std::uint32_t level_hundredths);

// The scalar 0..1 as hundredths of a percent, rounded; clamped.
std::uint32_t level_hundredths(float scalar);

class LevelLockStore {
 public:
  // registry: the held levels, in hundredths of a percent.
  LevelLockStore(LevelLockPort& port, GainRegistry& registry) : port_(port), registry_(registry) {}
  LevelLockStore(const LevelLockStore&) = delete;
  LevelLockStore& operator=(const LevelLockStore&) = delete;

  // At start and after device changes: every listed microphone with a held level is watched
  // and set to it; the others are let go.
  void apply(const std::vector<Endpoint>& microphones, LockTickMs now);
  // The switch on the gain page. lock() holds the microphone's current level; false when it
  // cannot be read or stored. unlock() forgets it; false when the value cannot be removed.
  bool lock(const Endpoint& microphone);
  bool unlock(std::wstring_view id);
  // A watched level changed (the cookie of its open()).
  void changed(std::uint32_t cookie, VolumeChangeBy by, LockTickMs now);
  // The store's timer.
  void tick(LockTickMs now);
  // At window destruction.
  void stop();

  std::optional<std::uint32_t> held(std::wstring_view id) const;
  std::size_t watched_count() const { return locked_.size(); }

 private:
  struct Locked {
    std::wstring id;
    std::uint32_t cookie = 0;
    std::unique_ptr<MicrophoneLevel> level;
    std::uint32_t held = 0;
    std::optional<LockTickMs> last_change;   // an outside change waits for quiet
    std::optional<LockTickMs> last_restore;
  };
  Locked* watch(const Endpoint& microphone, std::uint32_t held);
  // Puts the held level back when it moved; true when it did.
  static bool put_back(Locked& l, LockTickMs now);
  void schedule(LockTickMs now);

  LevelLockPort& port_;
  GainRegistry& registry_;
  std::vector<Locked> locked_;
  std::uint32_t next_cookie_ = 1;
};

}  // namespace tessaron::devices
