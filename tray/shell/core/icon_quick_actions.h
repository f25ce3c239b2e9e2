#pragma once
// Decisions behind the notification icon's quick actions: the wheel over the icon changes the
// default speaker's volume, the middle button mutes it, and the icon and its tooltip show
// what the speaker and the call microphone are doing.
//
// The system sends no wheel message to a notification icon, so the shell takes the wheel with
// a low-level mouse hook that lives only while the pointer is over the icon. IconHover decides
// when that hook goes in and comes out; WheelVolume turns wheel deltas into volume steps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tray/shell/core/geometry.h"

namespace tessaron::shell {

// One notch of a wheel in the platform's units (WHEEL_DELTA); a notch moves the volume 2 %.
inline constexpr int kWheelNotch = 120;
inline constexpr int kWheelNotchPercent = 2;

// Volume steps from wheel deltas. A high-resolution wheel sends fractions of a notch; they add
// up until a whole percent is reached, so 60 units make 1 %. The remainder is dropped when the
// direction turns or the volume hits 0 or 100, so the first notch back always moves it.
class WheelVolume {
 public:
  // The volume after `delta` wheel units (positive away from the user: louder) from `current`
  // percent; clamped to 0..100.
  int apply(int current, int delta);
  void reset() { remainder_ = 0; }
  int remainder() const { return remainder_; }

 private:
  int remainder_ = 0;  // wheel units times kWheelNotchPercent not yet turned into a percent
};

// Milliseconds of a monotonic clock (GetTickCount64 in the product, a counter in the tests).
using TickMs = std::uint64_t;

// How often the shell looks whether the pointer is still over the icon while the hook is in.
inline constexpr unsigned kHoverPollMs = 50;
// Without the icon's rectangle (the shell cannot tell it), the pointer counts as gone once it
// moved and no mouse-move callback of the icon answered for this long.
inline constexpr unsigned kHoverLeaveMs = 150;
// The hook is out at the latest this long after the pointer left.
inline constexpr unsigned kHoverRemoveLimitMs = 250;

enum class HookChange { None, Install, Remove };

// The hook's lifetime: installed on the icon's mouse-move callback, removed after the pointer
// left the icon's rectangle, and never left behind when the window goes.
class IconHover {
 public:
  // The icon reported a mouse move over it.
  HookChange icon_moved(TickMs now);
  // The hook saw the pointer move somewhere on the screen.
  void pointer_moved(TickMs now);
  // The poll timer. inside: whether the cursor is in the icon's rectangle, none when the shell
  // cannot give the rectangle.
  HookChange poll(TickMs now, std::optional<bool> inside);
  // The window is being destroyed.
  HookChange window_destroyed();
  bool installed() const { return installed_; }

 private:
  bool installed_ = false;
  std::optional<TickMs> unanswered_since_;  // first pointer move no icon callback followed
};

// Whether a wheel event at `point` belongs to the icon: inside its rectangle, or anywhere
// while the hook is in when the rectangle is unknown (the hook lives only over the icon).
bool wheel_over_icon(std::optional<Rect> icon, Point point);

// The default speaker as the icon shows it.
struct SpeakerStatus {
  int volume_percent = -1;  // -1 when the volume cannot be read
  bool muted = false;
};

// What the notification icon shows: the plain icon or the one with a slash, and its tooltip.
struct IconStatus {
  bool muted_icon = false;
  std::wstring tip;
  friend bool operator==(const IconStatus&, const IconStatus&) = default;
};

inline constexpr std::wstring_view kTipSpeakerMuted = L"Tessaron — звук выключен";
inline constexpr std::wstring_view kTipMicrophoneMuted = L"Tessaron — микрофон выключен";

// "Tessaron — громкость N %".
std::wstring volume_tip(int percent);

// The icon for the default speaker (none without one) and the call microphone's mute. A muted
// microphone is named first: during a call that is what the user checks. Without a speaker or
// a readable volume the tooltip is the application's plain one.
IconStatus icon_status(const std::optional<SpeakerStatus>& speaker, bool microphone_muted);

}  // namespace tessaron::shell
