#include "tray/shell/win/icon_wheel_hook.h"

#include "tray/shell/core/app_constants.h"

namespace tessaron::shell {

namespace {

// The hook procedure has no context argument: it finds the one hook that is in here.
IconWheelHook* g_installed = nullptr;

}  // namespace

void IconWheelHook::attach(HINSTANCE instance, HWND window, RectSource icon_rect) {
  instance_ = instance;
  window_ = window;
  icon_rect_ = std::move(icon_rect);
}

void IconWheelHook::read_rect() {
  rect_.reset();
  if (!icon_rect_) return;
  if (const auto r = icon_rect_()) rect_ = Rect{r->left, r->top, r->right, r->bottom};
}

void IconWheelHook::icon_moved() { apply(hover_.icon_moved(GetTickCount64())); }

void IconWheelHook::pointer_moved() {
  move_posted_ = false;
  hover_.pointer_moved(GetTickCount64());
}

void IconWheelHook::poll() {
  read_rect();
  std::optional<bool> inside;
  POINT cursor{};
  if (rect_ && GetCursorPos(&cursor)) inside = wheel_over_icon(rect_, Point{cursor.x, cursor.y});
  apply(hover_.poll(GetTickCount64(), inside));
}

void IconWheelHook::window_destroyed() { apply(hover_.window_destroyed()); }

void IconWheelHook::apply(HookChange change) {
  switch (change) {
    case HookChange::None: return;
    case HookChange::Install:
      read_rect();
      move_posted_ = false;
      hook_ = SetWindowsHookExW(WH_MOUSE_LL, &IconWheelHook::procedure, instance_, 0);
      if (hook_) {
        g_installed = this;
        SetTimer(window_, timer::kIconHover, kHoverPollMs, nullptr);
      } else {
        // Without the hook the next mouse move over the icon tries again.
        hover_.window_destroyed();
      }
      return;
    case HookChange::Remove:
      if (window_) KillTimer(window_, timer::kIconHover);
      if (hook_) UnhookWindowsHookEx(hook_);
      hook_ = nullptr;
      if (g_installed == this) g_installed = nullptr;
      return;
  }
}

LRESULT CALLBACK IconWheelHook::procedure(int code, WPARAM wparam, LPARAM lparam) {
  IconWheelHook* self = g_installed;
  if (code == HC_ACTION && self) {
    const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    const Point at{event->pt.x, event->pt.y};
    if (wparam == WM_MOUSEWHEEL && wheel_over_icon(self->rect_, at)) {
      PostMessageW(self->window_, message_number(AppMessage::IconWheel), HIWORD(event->mouseData), 0);
      return 1;
    }
    if (wparam == WM_MOUSEMOVE && !self->move_posted_) {
      self->move_posted_ = true;
      PostMessageW(self->window_, message_number(AppMessage::IconPointerMoved), 0, 0);
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace tessaron::shell
