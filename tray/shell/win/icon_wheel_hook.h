#pragma once
// The wheel over the notification icon. The system sends the icon no wheel message, so a
// low-level mouse hook takes it, and only while the pointer is over the icon: the hook goes in
// on the icon's mouse-move callback and comes out soon after the pointer left (IconHover). The
// hook procedure only posts to the window and returns at once: IconWheel for a wheel event
// over the icon, which it swallows, and IconPointerMoved (once until the window has seen it)
// for a move. Every other event passes on. Main thread only: a low-level hook is called on
// the thread that installed it, between that thread's messages.

#include <windows.h>

#include <functional>
#include <optional>

#include "tray/shell/core/icon_quick_actions.h"

namespace tessaron::shell {

class IconWheelHook {
 public:
  // icon_rect: the icon's rectangle on the screen, none when the shell cannot tell it.
  using RectSource = std::function<std::optional<RECT>()>;
  IconWheelHook() = default;
  ~IconWheelHook() { window_destroyed(); }
  IconWheelHook(const IconWheelHook&) = delete;
  IconWheelHook& operator=(const IconWheelHook&) = delete;

  void attach(HINSTANCE instance, HWND window, RectSource icon_rect);
  // The icon's WM_MOUSEMOVE callback.
  void icon_moved();
  // IconPointerMoved.
  void pointer_moved();
  // Timer kIconHover.
  void poll();
  void window_destroyed();
  bool installed() const { return hook_ != nullptr; }

  // IconWheel's wParam back to the wheel delta.
  static int wheel_delta(WPARAM wparam) { return static_cast<short>(static_cast<unsigned short>(wparam & 0xFFFF)); }

 private:
  static LRESULT CALLBACK procedure(int code, WPARAM wparam, LPARAM lparam);
  void apply(HookChange change);
  void read_rect();

  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  RectSource icon_rect_;
  IconHover hover_;
  HHOOK hook_ = nullptr;
  std::optional<Rect> rect_;  // what the procedure compares wheel events with
  bool move_posted_ = false;
};

}  // namespace tessaron::shell
