#pragma once
// The seams between the shell and the areas that fill it: the page owners (settings, voice,
// gain), the device page, and the background parts (gain memory, updater, appearance,
// click-through). Each base class describes the application without that area, which is
// what the shell runs with until the area is built in.

#include <windows.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tray/shell/core/page_items.h"
#include "tray/shell/core/pages.h"
#include "tray/shell/core/update_state.h"
#include "tray/shell/core/window_drawing.h"

namespace tessaron::shell {

// What the areas may ask of the shell.
class ShellControl {
 public:
  virtual ~ShellControl() = default;
  virtual HWND window() const = 0;
  virtual Page page() const = 0;
  virtual int dpi() const = 0;
  virtual bool popup_visible() const = 0;
  virtual bool keyboard_mode() const = 0;
  virtual void set_busy(bool busy) = 0;
  virtual void switch_page(Page page, HWND focus) = 0;
  virtual void relayout_keep_focus() = 0;
  virtual void set_status(bool ok, std::wstring_view message) = 0;
  virtual void hide_popup() = 0;
  // The window of a page item id, created on first use; null before the first build.
  virtual HWND item_window(int id) const = 0;
  // The microphone whose gain or voice page is open.
  virtual void select_microphone(std::wstring_view endpoint_id, std::wstring_view friendly_name) = 0;
  virtual HFONT font(FontRole role) const = 0;
  virtual const Palette& palette() const = 0;
};

// Adds the items of a page during build_page.
class PageBuilder {
 public:
  virtual ~PageBuilder() = default;
  virtual AddItemError add_item(const ItemSpec& spec) = 0;
  AddItemError add_text(int id, int top_dip, int height_dip, std::wstring title) {
    ItemSpec s;
    s.id = id;
    s.top_dip = top_dip;
    s.height_dip = height_dip;
    s.kind = PageItemKind::Text;
    s.title = std::move(title);
    return add_item(s);
  }
};

// An area that owns pages 1-4 (or some of them) and the commands of its item ids.
class PageOwner {
 public:
  virtual ~PageOwner() = default;
  virtual void attach(ShellControl& shell) { (void)shell; }
  virtual bool builds(Page page) const = 0;
  virtual void build(Page page, PageBuilder& builder) = 0;
  virtual bool owns_command(int id) const = 0;
  // Runs a command (the status line is already cleared). Returns whether the shell should
  // relay the page out afterwards.
  virtual bool command(int id) = 0;
  // A page switch entered one of this owner's pages.
  virtual void enter_page(Page page) { (void)page; }
  // The popup hides or the voice page is left: meters and capture stop.
  virtual void stop_live_parts() {}
  virtual void timer(UINT_PTR id) { (void)id; }
  virtual void draw_meter_panel(const PageItem& item, HDC dc, const RECT& rect) {
    (void)item, (void)dc, (void)rect;
  }
  virtual std::optional<StatusPill> status_pill() const { return std::nullopt; }
  virtual void update_state_changed(UpdateState state, int percent) { (void)state, (void)percent; }
};

// The Devices page's cards. The base class has no devices: two empty panes.
class DevicePage {
 public:
  virtual ~DevicePage() = default;
  virtual void attach(ShellControl& shell) { (void)shell; }
  virtual void start_notifications() {}
  virtual void rebuild_rows() {}
  // Releases notifications, rows and stored lists; the popup hides or the window goes.
  virtual void release() {}
  // Lays out the cards of section 0 or 1 for the pane's width; returns the content height.
  virtual int layout_section(int section, HWND pane, int dpi) {
    (void)section, (void)pane, (void)dpi;
    return 0;
  }
  virtual void place_rows(int section, int scroll_position) { (void)section, (void)scroll_position; }
  virtual void paint_section(int section, HDC dc, const RECT& client) { (void)section, (void)dc, (void)client; }
  // The controls of every row, speakers first, each row as select, mute, volume, gain, voice.
  virtual void tab_controls(std::vector<HWND>& out) const { (void)out; }
  virtual HWND default_speaker_select() const { return nullptr; }
  enum class MicrophoneButton { Voice, Gain };
  struct ButtonLookup {
    bool row_exists = false;
    HWND button = nullptr;
  };
  virtual ButtonLookup microphone_button(std::wstring_view endpoint_id, MicrophoneButton which) const {
    (void)endpoint_id, (void)which;
    return {};
  }
  virtual bool owns_control(HWND control) const {
    (void)control;
    return false;
  }
  virtual void click(HWND control) { (void)control; }
  virtual bool is_volume_slider(HWND control) const {
    (void)control;
    return false;
  }
  virtual void slider_button_down(HWND control) { (void)control; }
  virtual void make_visible(HWND control) { (void)control; }
  virtual bool draw_control(const DRAWITEMSTRUCT& item) {
    (void)item;
    return false;
  }
  virtual std::optional<LRESULT> notify(const NMHDR& header) {
    (void)header;
    return std::nullopt;
  }
  virtual void hscroll(WPARAM wparam, HWND control) { (void)wparam, (void)control; }
  virtual void timer(UINT_PTR id) { (void)id; }
};

// The parts that work behind the popup.
class BackgroundParts {
 public:
  virtual ~BackgroundParts() = default;
  virtual void attach(ShellControl& shell) { (void)shell; }
  virtual void start_gain_store() {}
  virtual void stop_gain_store() {}
  virtual void gain_timer(UINT_PTR id) { (void)id; }
  virtual void gain_message(UINT message) { (void)message; }
  virtual void restart_gain_restore() {}
  virtual void start_updater(std::wstring_view arguments) { (void)arguments; }
  virtual void updater_tick(bool popup_in_use) { (void)popup_in_use; }
  virtual void check_now() {}
  virtual UpdateState update_state() const { return UpdateState::Idle; }
  virtual int update_percent() const { return 0; }
  virtual bool restart_pending() const { return false; }
  virtual int relaunch_at_exit() { return 0; }
  virtual bool appearance_setup_running() const { return false; }
  virtual void appearance_timer() {}
  // Whether the click-through worker should run from the start (appearance installed and
  // the transparent-taskbar switch on).
  virtual bool click_through_at_start() const { return false; }
  virtual void set_click_through(bool on) { (void)on; }
};

struct TrayParts {
  std::vector<std::unique_ptr<PageOwner>> page_owners;
  std::unique_ptr<DevicePage> devices;
  std::unique_ptr<BackgroundParts> background;
};

}  // namespace tessaron::shell
