/*
 * Declares the object that ties window messages, popup pages and background parts together. The
 * areas see it as ShellControl, through which they ask for the window, fonts, page changes or the
 * busy state, and while a page is built as PageBuilder, through which they add items. The static
 * procedures lead from Win32 callbacks back to the object, and the remaining methods are grouped
 * by the source file that holds them.
 */
#pragma once
// The application object: owns the one top-level window (message window and popup at once),
// the notification icon, the popup's panes, items, palette and fonts, and the areas that
// fill the pages. Main thread only.

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <map>
#include <optional>
#include <string>

#include "tray/shell/core/notify_icon_logic.h"
#include "tray/shell/core/palette.h"
#include "tray/shell/core/popup_layout.h"
#include "tray/shell/win/tray_parts.h"

namespace tessaron::shell {

// PageBuilder is a private base, so outside code cannot turn a TrayApp into one; an area can add
// items only through a reference that this class hands out.
class TrayApp final : public ShellControl, private PageBuilder {
 public:
  TrayApp(HINSTANCE instance, std::wstring arguments, TrayParts parts);
  ~TrayApp() override;
  // The window's user data holds this object's address and two members are references that may
  // point into the object itself, so a copy would be wrong. The object must also outlive its
  // window.
  TrayApp(const TrayApp&) = delete;
  TrayApp& operator=(const TrayApp&) = delete;

  // Registers the window class and creates the hidden 1 x 1 window.
  bool create_window();
  bool restart_pending() const;
  int relaunch_at_exit();

  // ShellControl
  HWND window() const override { return hwnd_; }
  Page page() const override { return page_; }
  int dpi() const override { return dpi_; }
  bool popup_visible() const override { return visible_; }
  bool keyboard_mode() const override { return keyboard_mode_; }
  // Besides the popup's own use, a busy state tells the updater on its next tick that the popup is
  // in use.
  void set_busy(bool busy) override { busy_ = busy; }
  void switch_page(Page page, HWND focus) override;
  void relayout_keep_focus() override;
  void set_status(bool ok, std::wstring_view message) override;
  void hide_popup() override;
  HWND item_window(int id) const override;
  void select_microphone(std::wstring_view endpoint_id, std::wstring_view friendly_name) override;
  // The role is used directly as an index without a check, so the FontRole values must stay below
  // the four slots of fonts_. The handle still belongs to this object and the caller must not
  // delete it.
  HFONT font(FontRole role) const override { return fonts_[static_cast<std::size_t>(role)]; }
  const Palette& palette() const override { return palette_; }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Has the form of a comctl32 subclass procedure: id and ref are the values given when the
  // subclass was set.
  static LRESULT CALLBACK control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                       DWORD_PTR ref);
  static LRESULT CALLBACK pane_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR section,
                                    DWORD_PTR ref);

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  // An empty result means not handled and leads to DefWindowProcW; a result of 0 is an answer in
  // its own right.
  std::optional<LRESULT> popup_handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool on_create();
  void on_destroy();
  void tell_update_state();

  // Notification icon (notify_icon.cpp).
  void add_icon();
  void remove_icon();
  void on_tray_callback(WPARAM wparam, LPARAM lparam);
  POINT click_point(WPARAM wparam, bool keyboard);
  POINT icon_center();
  NOTIFYICONDATAW icon_data(bool with_guid) const;

  // Popup (popup.cpp).
  void show_popup(POINT anchor, bool keyboard, Page page);
  void place_popup();
  void go_back();
  void apply_default_focus();
  void focus_or_nav(HWND focus);
  void dispatch_click(HWND control);
  void move_tab(HWND from, bool backwards);
  PageOwner* owner_of_command(int id) const;
  void redraw_all();

  // Children, theme and layout (popup_layout.cpp).
  bool create_children();
  void read_theme();
  void make_fonts();
  void delete_fonts();
  void layout();
  void scroll_to(int section, int position);
  void scroll_item_into_view(HWND control);
  void on_main_wheel(WPARAM wparam, LPARAM lparam);

  // Page items (page_items_win.cpp).
  void build_page();
  AddItemError add_item(const ItemSpec& spec) override;
  void place_items();
  const PageItem* item_for(HWND window) const;

  // Painting (popup_paint.cpp).
  void paint_window(HDC dc);
  void paint_pane(int section, HDC dc);
  bool draw_control(const DRAWITEMSTRUCT& item);
  void draw_ops(HDC dc, const DrawList& ops) const;
  bool under_cursor(HWND window) const;

  HINSTANCE instance_;
  std::wstring arguments_;
  // Owns the areas. It has to be declared before devices_ and background_, which are bound to its
  // contents in the constructor.
  TrayParts parts_;
  DevicePage no_devices_;
  BackgroundParts no_background_;
  DevicePage& devices_;
  BackgroundParts& background_;

  // Set during WM_NCCREATE, and null before that.
  HWND hwnd_ = nullptr;
  // Zero until on_create() registers the message.
  UINT taskbar_created_ = 0;
  // Loaded in on_create() and owned here; on_destroy() destroys it and sets it back to null.
  HICON icon_ = nullptr;
  NotifyIconState icon_state_{};

  POINT anchor_{};
  // 96 is the Windows DPI for 100 percent scaling.
  int dpi_ = 96;
  int width_ = 1;
  int height_ = 1;
  int view_height_ = 1;
  bool visible_ = false;
  bool keyboard_mode_ = false;
  bool busy_ = false;
  // Counts as popup use for the updater, even while visible_ is false.
  bool rebuilding_ = false;
  Page page_ = Page::Devices;
  std::wstring status_line_;
  std::wstring microphone_id_;
  std::wstring microphone_name_;

  Theme theme_{};
  Palette palette_ = light_palette();
  std::array<HFONT, 4> fonts_{};

  std::array<HWND, kSectionCount> panes_{};
  std::array<int, kSectionCount> scroll_{};
  std::array<int, kSectionCount> content_{};
  HWND nav_button_ = nullptr;
  PopupLayout layout_{};

  PageItemList items_;
  std::map<int, HWND> item_windows_;
};

}  // namespace tessaron::shell
