/*
 * Creates the application's window, routes its messages and runs the startup and shutdown steps.
 * window_proc finds the object through the window's user data and passes messages to handle(),
 * which deals with the icon, timers, power events and application messages itself, offers the rest
 * to popup_handle() and finally to the system default. Work behind the popup is passed on to
 * background_, and update progress is sent from there to the page owners.
 */
#include "tray/shell/win/tray_app.h"

#include <commctrl.h>

#include "tray/shell/core/app_constants.h"

namespace tessaron::shell {

namespace {

constexpr UINT msg(AppMessage m) { return message_number(m); }

}  // namespace

// A part that was not supplied is replaced by its do-nothing base object, so the other methods
// need no null checks. The attach calls come last, when the members are ready, but there is no
// window yet: window() still returns null during them.
TrayApp::TrayApp(HINSTANCE instance, std::wstring arguments, TrayParts parts)
    : instance_(instance),
      arguments_(std::move(arguments)),
      parts_(std::move(parts)),
      devices_(parts_.devices ? *parts_.devices : no_devices_),
      background_(parts_.background ? *parts_.background : no_background_) {
  items_.clear(dpi_);
  devices_.attach(*this);
  background_.attach(*this);
  for (auto& owner : parts_.page_owners) owner->attach(*this);
}

TrayApp::~TrayApp() { delete_fonts(); }

bool TrayApp::create_window() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DROPSHADOW;
  wc.lpfnWndProc = &TrayApp::window_proc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClassName.data();
  if (!RegisterClassExW(&wc)) return false;
  // The last argument carries this object to window_proc. WM_CREATE runs inside this call, so
  // on_create() has finished by the time it returns.
  const HWND created = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT,
                                       kWindowClassName.data(), kWindowTitle.data(), WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                       1, 1, nullptr, nullptr, instance_, this);
  return created != nullptr;
}

bool TrayApp::restart_pending() const { return background_.restart_pending(); }

int TrayApp::relaunch_at_exit() { return background_.relaunch_at_exit(); }

LRESULT CALLBACK TrayApp::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // hwnd_ is stored here because handlers need it before CreateWindowExW returns. Messages that
  // arrive earlier still find no object and go to the default procedure.
  if (message == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* app = static_cast<TrayApp*>(cs->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app));
    app->hwnd_ = hwnd;
    return app->handle(message, wparam, lparam);
  }
  auto* app = reinterpret_cast<TrayApp*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!app) return DefWindowProcW(hwnd, message, wparam, lparam);
  return app->handle(message, wparam, lparam);
}

LRESULT TrayApp::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // Zero means the message is not registered yet; without that test WM_NULL, which is 0, would
  // match.
  if (taskbar_created_ != 0 && message == taskbar_created_) {
    // Explorer restarted: the old icon is gone with it.
    icon_state_.retry_count = 0;
    add_icon();
    return 0;
  }
  switch (message) {
    // Returning -1 makes CreateWindowExW fail, so a failed on_create() reaches the caller as false
    // from create_window().
    case WM_CREATE: return on_create() ? 0 : -1;
    case WM_DESTROY: on_destroy(); return 0;
    case WM_ENDSESSION:
      // wparam is zero when the session is not ending after all. DestroyWindow runs on_destroy()
      // before it returns, so the cleanup is done before Windows gets its answer.
      if (wparam) DestroyWindow(hwnd_);
      return 0;
    case WM_TIMER:
      if (wparam == timer::kIconRetry) {
        add_icon();
        return 0;
      }
      if (wparam == timer::kUpdater) {
        // Any one of the four conditions counts as the popup being in use.
        background_.updater_tick(visible_ || busy_ || rebuilding_ || background_.appearance_setup_running());
        if (!background_.restart_pending()) tell_update_state();
        return 0;
      }
      if (wparam == timer::kGainRestore || wparam == timer::kGainRemember) {
        background_.gain_timer(wparam);
        return 0;
      }
      // Other timer ids fall through to popup_handle().
      break;
    case WM_POWERBROADCAST:
      if (wparam == PBT_APMRESUMEAUTOMATIC) background_.restart_gain_restore();
      return TRUE;
    default: break;
  }

  if (message == msg(AppMessage::TrayCallback)) {
    on_tray_callback(wparam, lparam);
    return 0;
  }
  if (message == msg(AppMessage::ShowPopup)) {
    show_popup(icon_center(), true, Page::Devices);
    return 0;
  }
  if (message == msg(AppMessage::ClickThroughSwitch)) {
    background_.set_click_through(wparam != 0);
    return 0;
  }
  if (message == msg(AppMessage::GainDevicesChanged) || message == msg(AppMessage::GainLevelChanged)) {
    background_.gain_message(message);
    return 0;
  }
  if (message == msg(AppMessage::UpdateAction)) {
    background_.check_now();
    tell_update_state();
    return 0;
  }
  if (message == msg(AppMessage::ExitRequest)) {
    // An exit request is dropped, not queued, while the appearance setup runs.
    if (!background_.appearance_setup_running()) DestroyWindow(hwnd_);
    return 0;
  }

  if (auto handled = popup_handle(message, wparam, lparam)) return *handled;
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

// The icon and the children come first, since failing there ends the creation before any
// background work starts. The TaskbarCreated message is registered before the icon is added, so a
// later Explorer restart is noticed.
bool TrayApp::on_create() {
  if (FAILED(LoadIconMetric(instance_, MAKEINTRESOURCEW(kIconResourceId), LIM_SMALL, &icon_))) {
    icon_ = nullptr;
    return false;
  }
  if (!create_children()) return false;
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  background_.start_gain_store();
  add_icon();
  background_.start_updater(arguments_);
  if (background_.click_through_at_start()) background_.set_click_through(true);
  return true;
}

// Background work stops first, while hwnd_ is still valid for the timers and the icon. The
// notification icon is removed before its HICON is destroyed, and the quit message that ends the
// message loop comes last.
void TrayApp::on_destroy() {
  background_.stop_gain_store();
  background_.set_click_through(false);
  KillTimer(hwnd_, timer::kIconRetry);
  remove_icon();
  hide_popup();
  devices_.release();
  delete_fonts();
  KillTimer(hwnd_, timer::kAppearanceSetup);
  if (icon_) {
    DestroyIcon(icon_);
    icon_ = nullptr;
  }
  PostQuitMessage(0);
}

void TrayApp::tell_update_state() {
  // State and percentage are read once, so the owners are all told the same pair.
  const UpdateState state = background_.update_state();
  const int percent = background_.update_percent();
  for (auto& owner : parts_.page_owners) owner->update_state_changed(state, percent);
}

}  // namespace tessaron::shell
