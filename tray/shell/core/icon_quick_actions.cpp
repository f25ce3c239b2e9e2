/*
 * Works out volume steps, the mouse hook's lifetime and the icon's tooltip without calling the
 * system. IconHover returns the change the caller has to carry out and already counts it as done;
 * icon_moved cancels the leave timeout that pointer_moved starts and poll checks. WheelVolume
 * separately carries unused wheel units from one call to the next.
 */
#include "tray/shell/core/icon_quick_actions.h"

#include <algorithm>

#include "tray/shell/core/app_constants.h"

namespace tessaron::shell {

int WheelVolume::apply(int current, int delta) {
  if ((delta > 0 && remainder_ < 0) || (delta < 0 && remainder_ > 0)) remainder_ = 0;
  // In units of 1/kWheelNotch percent: a notch is kWheelNotchPercent whole percents.
  const std::int64_t total = static_cast<std::int64_t>(remainder_) + static_cast<std::int64_t>(delta) * kWheelNotchPercent;
  // From 50 with delta 50 twice: total 100 gives no step and keeps 100; then 200 gives 1, keeps
  // 80, and returns 51.
  const std::int64_t whole = total / kWheelNotch;  // towards zero: a fraction waits for more
  remainder_ = static_cast<int>(total - whole * kWheelNotch);
  const std::int64_t wanted = static_cast<std::int64_t>(std::clamp(current, 0, 100)) + whole;
  if (wanted <= 0 || wanted >= 100) remainder_ = 0;
  return static_cast<int>(std::clamp<std::int64_t>(wanted, 0, 100));
}

HookChange IconHover::icon_moved(TickMs) {
  unanswered_since_.reset();
  if (installed_) return HookChange::None;
  installed_ = true;
  return HookChange::Install;
}

void IconHover::pointer_moved(TickMs now) {
  // Only the first unanswered move sets the time; later ones must not push the timeout back.
  if (installed_ && !unanswered_since_) unanswered_since_ = now;
}

HookChange IconHover::poll(TickMs now, std::optional<bool> inside) {
  if (!installed_) return HookChange::None;
  // A known rectangle decides alone; the timeout counts only without one.
  const bool gone = inside ? !*inside : (unanswered_since_ && now - *unanswered_since_ >= kHoverLeaveMs);
  if (!gone) return HookChange::None;
  installed_ = false;
  unanswered_since_.reset();
  return HookChange::Remove;
}

HookChange IconHover::window_destroyed() {
  unanswered_since_.reset();
  if (!installed_) return HookChange::None;
  installed_ = false;
  return HookChange::Remove;
}

bool wheel_over_icon(std::optional<Rect> icon, Point p) {
  if (!icon) return true;
  // The right and bottom edges are outside.
  return p.x >= icon->left && p.x < icon->right && p.y >= icon->top && p.y < icon->bottom;
}

std::wstring volume_tip(int percent) { return L"Tessaron — громкость " + std::to_wstring(percent) + L" %"; }

IconStatus icon_status(const std::optional<SpeakerStatus>& speaker, bool microphone_muted) {
  IconStatus s;
  s.muted_icon = speaker && speaker->muted;
  if (microphone_muted) {
    s.tip = kTipMicrophoneMuted;
  } else if (s.muted_icon) {
    s.tip = kTipSpeakerMuted;
  } else if (speaker && speaker->volume_percent >= 0) {
    s.tip = volume_tip(std::clamp(speaker->volume_percent, 0, 100));
  } else {
    s.tip = kIconTip;
  }
  return s;
}

}  // namespace tessaron::shell
