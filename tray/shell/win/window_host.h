#pragma once
// The application's one top-level window (class "Tessaron.EndpointPicker.1"), which is both
// the hidden message window and the popup. The host owns the window procedure and routes each
// message: the notification icon's events, the popup's share, and the messages and timers the
// areas registered. It starts the areas at window creation and stops them in reverse order.
// Main thread only.

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tray/shell/win/icon_wheel_hook.h"
#include "tray/shell/win/notify_icon.h"
#include "tray/shell/win/popup_controller.h"
#include "tray/shell/win/shell.h"

namespace tessaron::shell {

class WindowHost final : public Shell {
 public:
  WindowHost(HINSTANCE instance, AreaList areas);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Registers the window class and creates the hidden 1 x 1 window.
  bool create_window();
  bool restart_pending() const { return exit_hook_ && exit_hook_->restart_pending(); }
  int relaunch_at_exit() { return exit_hook_ ? exit_hook_->relaunch_at_exit() : 0; }
  int live_gdi_objects() const { return popup_.live_gdi_objects(); }
  const std::wstring& status_line() const { return popup_.status_line(); }

  // WindowRoutes.
  HWND window() const override { return hwnd_; }
  HINSTANCE instance() const override { return instance_; }
  void on_message(UINT message, MessageHandler handler) override;
  void on_timer(UINT_PTR id, TimerHandler handler) override;
  void set_timer(UINT_PTR id, UINT period_ms) override { SetTimer(hwnd_, id, period_ms, nullptr); }
  void kill_timer(UINT_PTR id) override { KillTimer(hwnd_, id); }
  void set_exit_hook(ExitHook& hook) override { exit_hook_ = &hook; }
  void on_style_changed(std::function<void()> handler) override { popup_.on_style_changed(std::move(handler)); }

  // IconControls.
  void set_quick_actions(QuickActions& actions) override { quick_ = &actions; }
  void set_icon_status(const IconStatus& status) override { icon_.set_status(status); }
  // Whether the wheel hook is in (the pointer is over the icon).
  bool wheel_hook_installed() const { return wheel_hook_.installed(); }

  // PopupContent.
  void add_page_owner(PageOwner& owner) override { popup_.add_page_owner(owner); }
  void set_device_columns(DeviceColumns& columns) override { popup_.set_device_columns(columns); }
  void adopt_control(HWND control, ControlOwner& owner) override { popup_.adopt_control(control, owner); }
  void release_control(HWND control) override { popup_.release_control(control); }
  HWND pane(int section) const override { return popup_.pane(section); }

  // PopupQueries.
  Page page() const override { return popup_.page(); }
  int dpi() const override { return popup_.dpi(); }
  bool popup_visible() const override { return popup_.visible(); }
  bool keyboard_mode() const override { return popup_.keyboard_mode(); }
  bool rebuilding() const override { return popup_.rebuilding(); }
  bool busy() const override { return popup_.busy(); }
  bool popup_in_use() const override { return popup_.in_use(); }
  int popup_width() const override { return popup_.width(); }
  int view_height() const override { return popup_.view_height(); }
  int scroll_position(int section) const override { return popup_.scroll_position(section); }
  bool high_contrast() const override { return popup_.high_contrast(); }
  const Palette& palette() const override { return popup_.palette(); }
  HFONT font(FontRole role) const override { return popup_.font(role); }
  void draw(HDC dc, const DrawList& ops) const override { popup_.draw_ops(dc, ops); }
  HWND item_window(int id) const override { return popup_.item_window(id); }
  const std::wstring& selected_microphone_id() const override { return popup_.selected_microphone_id(); }

  // PopupActions.
  void set_keyboard_mode(bool on) override { popup_.set_keyboard_mode(on); }
  void set_busy(bool busy) override { popup_.set_busy(busy); }
  void switch_page(Page page, HWND focus) override { popup_.switch_page(page, focus); }
  void go_back() override { popup_.go_back(); }
  void relayout_keep_focus() override { popup_.relayout_keep_focus(); }
  void redraw() override { popup_.redraw_all(); }
  void hide_popup() override { popup_.hide(); }
  bool update_item(const ItemSpec& spec) override { return popup_.update_item(spec); }
  void scroll_into_view(int section, int top, int bottom) override { popup_.scroll_into_view(section, top, bottom); }
  void select_microphone(std::wstring_view endpoint_id, std::wstring_view friendly_name) override {
    popup_.select_microphone(endpoint_id, friendly_name);
  }

  // StatusLine.
  void set_status(bool ok, std::wstring_view message) override { popup_.set_status(ok, message); }
  void set_update_progress(UpdateState state, int percent) override { popup_.set_update_progress(state, percent); }
  void set_appearance_setup_running(bool running) override { popup_.set_appearance_setup_running(running); }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool on_create();
  void on_destroy();
  // The icon's quick actions and the wheel hook's messages; false for other messages.
  bool handle_quick_action(UINT message, WPARAM wparam, LPARAM lparam);

  HINSTANCE instance_;
  AreaList areas_;
  std::size_t started_ = 0;  // areas whose start() ran, for the reverse stop
  HWND hwnd_ = nullptr;
  UINT taskbar_created_ = 0;
  NotifyIcon icon_;
  IconWheelHook wheel_hook_;
  QuickActions* quick_ = nullptr;
  PopupController popup_;
  ExitHook* exit_hook_ = nullptr;
  std::map<UINT, std::vector<MessageHandler>> routes_;
  std::map<UINT_PTR, TimerHandler> timers_;
};

}  // namespace tessaron::shell
