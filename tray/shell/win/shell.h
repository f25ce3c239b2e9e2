#pragma once
// What an area of the tray application (devices, voice, appearance, update) sees of the shell.
// An area is started once when the window is created; in start() it registers what it needs:
// page owners for the item pages, the device columns, message routes and timers. Nothing here
// is a placeholder for an area that is not built: each seam has a user.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/shell/core/draw_ops.h"
#include "tray/shell/core/icon_quick_actions.h"
#include "tray/shell/core/page_items.h"
#include "tray/shell/core/pages.h"
#include "tray/shell/core/palette.h"
#include "tray/shell/core/update_state.h"
#include "tray/shell/core/window_drawing.h"

namespace tessaron::shell {

// Adds the items of a page during a page build.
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

// Fills one or more of pages 1-4 with items. A click on an item goes to the owner that added
// it, so owners of one page need no agreement on id ranges beyond not sharing an id.
class PageOwner {
 public:
  virtual ~PageOwner() = default;
  virtual bool builds(Page page) const = 0;
  virtual void build(Page page, PageBuilder& builder) = 0;
  // Runs the command of one of this owner's items (the status line is already cleared).
  // Returns whether the shell should lay the page out again afterwards.
  virtual bool command(int id) = 0;
  // A page switch entered one of this owner's pages (before the page is built).
  virtual void enter_page(Page page) { (void)page; }
  // The popup hides or the page is left for Devices: meters and capture stop.
  virtual void stop_live_parts() {}
  // Timer 6 while one of this owner's pages is shown.
  virtual void meter_tick(Page page) { (void)page; }
  // Draws over a MeterPanel item's background (client coordinates of the item's window).
  virtual void draw_meter_panel(const PageItem& item, HDC dc, const RECT& rect) { (void)item, (void)dc, (void)rect; }
  // The pill beside the voice page's title.
  virtual std::optional<StatusPill> status_pill() const { return std::nullopt; }
};

// An owner of child windows that are not page items (the device cards' buttons and sliders).
// The shell subclasses each adopted control with its own control procedure (Tab ring, Escape,
// hover tracking, keyboard mode) and forwards the control's notifications here.
class ControlOwner {
 public:
  virtual ~ControlOwner() = default;
  virtual void clicked(HWND control) = 0;  // BN_CLICKED, or Enter when enter_clicks()
  virtual bool draw(const DRAWITEMSTRUCT& item) = 0;
  virtual bool enter_clicks(HWND control) const { (void)control; return true; }
  virtual std::optional<LRESULT> notify(const NMHDR& header) { (void)header; return std::nullopt; }
  virtual void scrolled(HWND control) { (void)control; }              // WM_HSCROLL from a trackbar
  virtual void pressed(HWND control, int x) { (void)control, (void)x; }  // left button down, before the control's own handling
  virtual void focused(HWND control) { (void)control; }               // scroll it into view
};

// The content of the Devices page's two panes (section 0 speakers, 1 microphones).
class DeviceColumns {
 public:
  virtual ~DeviceColumns() = default;
  // Devices is entered: notifications start and the rows are rebuilt (the layout pass follows).
  virtual void enter() = 0;
  // The popup hides or the window goes: rows, controls and notifications are released.
  virtual void release() = 0;
  // The cards' geometry for the section; returns the content height in pixels.
  virtual int assign_geometry(int section) = 0;
  virtual void place_rows(int section, int scroll_position) = 0;
  virtual void paint_section(int section, HDC dc, const RECT& client) = 0;
  // Every row's controls, speakers first, in the Tab order of a card.
  virtual void tab_controls(std::vector<HWND>& out) const = 0;
  virtual HWND default_speaker_select() const = 0;
  virtual void meter_tick() = 0;
  // The selected microphone's voice or gain button, after the back step from those pages.
  struct ButtonLookup {
    bool row_exists = false;
    HWND button = nullptr;
  };
  virtual ButtonLookup microphone_button(std::wstring_view endpoint_id, BackFocus which) const = 0;
};

// The exit code of the process, when an area decides it (the updater's relaunch).
class ExitHook {
 public:
  virtual ~ExitHook() = default;
  virtual bool restart_pending() const = 0;
  virtual int relaunch_at_exit() = 0;
};

// What the notification icon's quick actions do: the wheel over the icon and its middle
// button, and the microphone key (Ctrl+Alt+M, while its switch is on).
class QuickActions {
 public:
  virtual ~QuickActions() = default;
  virtual void wheel(int delta) = 0;  // wheel units, positive away from the user
  virtual void toggle_speaker_mute() = 0;
  virtual void toggle_microphone_mute() = 0;
};

using MessageHandler = std::function<void(WPARAM, LPARAM)>;
using TimerHandler = std::function<void()>;

// The shell's side of an area is split by role, so that each part of an area holds only the
// roles it calls; Area::start() receives the whole Shell once to take them from.

// The window and its routes: messages, timers, style changes and the process's exit.
class WindowRoutes {
 public:
  virtual ~WindowRoutes() = default;
  virtual HWND window() const = 0;
  virtual HINSTANCE instance() const = 0;
  // Every handler registered for a message runs, in registration order. Meant for the private
  // messages an area owns (DevicesChanged, UpdateAction, ...) and for broadcasts such as
  // WM_POWERBROADCAST; the shell answers the message itself.
  virtual void on_message(UINT message, MessageHandler handler) = 0;
  // One handler per timer id; the area arms and kills its timers through set/kill_timer.
  virtual void on_timer(UINT_PTR id, TimerHandler handler) = 0;
  virtual void set_timer(UINT_PTR id, UINT period_ms) = 0;
  virtual void kill_timer(UINT_PTR id) = 0;
  virtual void set_exit_hook(ExitHook& hook) = 0;
  // Theme, palette, fonts or DPI changed: GDI objects that depend on them are made again.
  virtual void on_style_changed(std::function<void()> handler) = 0;
};

// The notification icon.
class IconControls {
 public:
  virtual ~IconControls() = default;
  virtual void set_quick_actions(QuickActions& actions) = 0;
  // The icon with a slash while the speaker is muted, and the tooltip.
  virtual void set_icon_status(const IconStatus& status) = 0;
};

// What fills the popup.
class PopupContent {
 public:
  virtual ~PopupContent() = default;
  virtual void add_page_owner(PageOwner& owner) = 0;
  virtual void set_device_columns(DeviceColumns& columns) = 0;
  virtual void adopt_control(HWND control, ControlOwner& owner) = 0;
  // Before the control is destroyed. Never destroy a control inside its own notification:
  // post or time the rebuild instead.
  virtual void release_control(HWND control) = 0;
  // The pane window of a section (parent of that section's controls).
  virtual HWND pane(int section) const = 0;
};

// The popup's state and look, read.
class PopupQueries {
 public:
  virtual ~PopupQueries() = default;
  virtual Page page() const = 0;
  virtual int dpi() const = 0;
  virtual bool popup_visible() const = 0;
  virtual bool keyboard_mode() const = 0;
  virtual bool rebuilding() const = 0;
  virtual bool busy() const = 0;
  // The popup is visible, busy or being rebuilt, or the appearance setup runs: the updater
  // does not replace the executable then.
  virtual bool popup_in_use() const = 0;
  virtual int popup_width() const = 0;
  virtual int view_height() const = 0;
  virtual int scroll_position(int section) const = 0;
  virtual bool high_contrast() const = 0;
  virtual const Palette& palette() const = 0;
  virtual HFONT font(FontRole role) const = 0;
  // Replays a draw list on a DC with the popup's palette and fonts (no GDI object is made).
  virtual void draw(HDC dc, const DrawList& ops) const = 0;
  // The window of a page item id; null before its first build.
  virtual HWND item_window(int id) const = 0;
  // The microphone whose gain or voice page is open.
  virtual const std::wstring& selected_microphone_id() const = 0;
};

// What an area makes the popup do.
class PopupActions {
 public:
  virtual ~PopupActions() = default;
  virtual void set_keyboard_mode(bool on) = 0;
  virtual void set_busy(bool busy) = 0;
  virtual void switch_page(Page page, HWND focus) = 0;
  virtual void go_back() = 0;
  virtual void relayout_keep_focus() = 0;
  // Repaints the popup and all its children now.
  virtual void redraw() = 0;
  virtual void hide_popup() = 0;
  // Changes one item of the page being shown in place (title, subtitle, checked, enabled;
  // its place stays) and repaints just that item. False when the page has no such item.
  virtual bool update_item(const ItemSpec& spec) = 0;
  // Scrolls the section so that [top, bottom) of its content is in view.
  virtual void scroll_into_view(int section, int top, int bottom) = 0;
  virtual void select_microphone(std::wstring_view endpoint_id, std::wstring_view friendly_name) = 0;
};

// The footer's status line, and what it and the update row show while nothing else is said
// there.
class StatusLine {
 public:
  virtual ~StatusLine() = default;
  // Success clears the status line; failure shows the message in the footer.
  virtual void set_status(bool ok, std::wstring_view message) = 0;
  virtual void set_update_progress(UpdateState state, int percent) = 0;
  virtual void set_appearance_setup_running(bool running) = 0;
};

// Everything an area sees of the shell, given to it once at start.
class Shell : public WindowRoutes,
              public IconControls,
              public PopupContent,
              public PopupQueries,
              public PopupActions,
              public StatusLine {};

// One area of the application. start() runs at window creation in the order the areas were
// given and may refuse (the window is then not created); stop() runs at window destruction in
// reverse order, after the popup has hidden.
class Area {
 public:
  virtual ~Area() = default;
  virtual bool start(Shell& shell) = 0;
  virtual void stop() {}
};

using AreaList = std::vector<std::unique_ptr<Area>>;

}  // namespace tessaron::shell
