#include "tray/shell/win/window_host.h"

#include "tray/shell/core/app_constants.h"
#include "tray/shell/core/mic_key.h"

namespace tessaron::shell {

namespace {

constexpr UINT msg(AppMessage m) { return message_number(m); }

}  // namespace

WindowHost::WindowHost(HINSTANCE instance, AreaList areas)
    : instance_(instance), areas_(std::move(areas)), popup_(instance) {}

// The routes, the popup and the icon go first; the areas, declared first, go last.
WindowHost::~WindowHost() = default;

bool WindowHost::create_window() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DROPSHADOW;
  wc.lpfnWndProc = &WindowHost::window_proc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClassName.data();
  if (!RegisterClassExW(&wc)) return false;
  const HWND created = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT,
                                       kWindowClassName.data(), kWindowTitle.data(), WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                       1, 1, nullptr, nullptr, instance_, this);
  return created != nullptr;
}

void WindowHost::on_message(UINT message, MessageHandler handler) { routes_[message].push_back(std::move(handler)); }

void WindowHost::on_timer(UINT_PTR id, TimerHandler handler) { timers_[id] = std::move(handler); }

LRESULT CALLBACK WindowHost::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* host = static_cast<WindowHost*>(cs->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
    host->hwnd_ = hwnd;
    return host->handle(message, wparam, lparam);
  }
  auto* host = reinterpret_cast<WindowHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!host) return DefWindowProcW(hwnd, message, wparam, lparam);
  return host->handle(message, wparam, lparam);
}

LRESULT WindowHost::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (taskbar_created_ != 0 && message == taskbar_created_) {
    icon_.taskbar_recreated();
    return 0;
  }
  switch (message) {
    case WM_CREATE: return on_create() ? 0 : -1;
    case WM_DESTROY: on_destroy(); return 0;
    case WM_ENDSESSION:
      if (wparam) DestroyWindow(hwnd_);
      return 0;
    case WM_TIMER:
      if (wparam == timer::kIconRetry) {
        icon_.add();
        return 0;
      }
      if (wparam == timer::kIconHover) {
        wheel_hook_.poll();
        return 0;
      }
      if (const auto it = timers_.find(wparam); it != timers_.end()) {
        // The handler may register or arm timers; copy it so that it outlives a re-registration.
        const TimerHandler handler = it->second;
        handler();
        return 0;
      }
      break;
    default: break;
  }

  if (handle_quick_action(message, wparam, lparam)) return 0;
  if (message == msg(AppMessage::TrayCallback)) {
    if (const auto request = icon_.on_callback(wparam, lparam)) {
      popup_.show(request->anchor, request->keyboard, request->page);
    }
    return 0;
  }
  if (message == msg(AppMessage::ShowPopup)) {
    popup_.show(icon_.center(), true, Page::Devices);
    return 0;
  }
  if (message == msg(AppMessage::ExitRequest)) {
    if (!popup_.appearance_setup_running()) DestroyWindow(hwnd_);
    return 0;
  }
  if (const auto it = routes_.find(message); it != routes_.end()) {
    const std::vector<MessageHandler> handlers = it->second;
    for (const MessageHandler& handler : handlers) handler(wparam, lparam);
    if (message == WM_POWERBROADCAST) return TRUE;
    if (message >= kWmApp && message < 0xC000) return 0;
  }

  if (auto handled = popup_.handle(message, wparam, lparam)) return *handled;
  if (message == WM_POWERBROADCAST) return TRUE;
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

bool WindowHost::handle_quick_action(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == msg(AppMessage::TrayCallback)) {
    switch (icon_.action(lparam)) {
      case TrayAction::PointerOver: wheel_hook_.icon_moved(); return true;
      case TrayAction::ToggleSpeakerMute:
        if (quick_) quick_->toggle_speaker_mute();
        return true;
      default: return false;
    }
  }
  if (message == msg(AppMessage::IconPointerMoved)) {
    wheel_hook_.pointer_moved();
    return true;
  }
  if (message == msg(AppMessage::IconWheel)) {
    if (quick_) quick_->wheel(IconWheelHook::wheel_delta(wparam));
    return true;
  }
  if (message == WM_HOTKEY && wparam == kMicKeyHotkeyId) {
    if (quick_) quick_->toggle_microphone_mute();
    return true;
  }
  return false;
}

bool WindowHost::on_create() {
  if (!icon_.create(instance_, hwnd_)) return false;
  wheel_hook_.attach(instance_, hwnd_, [this] { return icon_.rect(); });
  if (!popup_.create(hwnd_)) return false;
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  icon_.add();
  for (const auto& area : areas_) {
    if (!area->start(*this)) return false;
    ++started_;
  }
  return true;
}

void WindowHost::on_destroy() {
  // The popup hides first, so that live parts stop while their areas still run.
  popup_.hide();
  wheel_hook_.window_destroyed();
  while (started_ > 0) areas_[--started_]->stop();
  quick_ = nullptr;
  icon_.remove();
  popup_.destroy();
  PostQuitMessage(0);
}

}  // namespace tessaron::shell
