#pragma once
// The popup: showing, hiding and placing it; its panes, navigation button and page items;
// theme, fonts, layout, scrolling, focus and painting. It lives in the application's one
// top-level window, whose host forwards the popup's share of the messages here. Main thread only.

#include <windows.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tray/shell/core/glyph_shapes.h"
#include "tray/shell/core/palette.h"
#include "tray/shell/core/popup_layout.h"
#include "tray/shell/win/shell.h"

namespace tessaron::shell {

class PopupController final : private PageBuilder {
 public:
  explicit PopupController(HINSTANCE instance);
  ~PopupController() override;
  PopupController(const PopupController&) = delete;
  PopupController& operator=(const PopupController&) = delete;

  // Creates the panes and the navigation button in the (hidden) window.
  bool create(HWND window);
  // The window goes: the popup hides, the device columns let go, fonts are freed.
  void destroy();
  void show(POINT anchor, bool keyboard, Page page);
  // The popup's share of the window's messages; none when the popup does not take it.
  std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam);

  // Whether something is going on that a restart or a download must not interrupt.
  bool in_use() const { return visible_ || busy_ || rebuilding_ || appearance_setup_running_; }
  bool appearance_setup_running() const { return appearance_setup_running_; }

  // Registrations (see Shell).
  void add_page_owner(PageOwner& owner) { owners_.push_back(&owner); }
  void set_device_columns(DeviceColumns& columns) { columns_ = &columns; }
  void adopt_control(HWND control, ControlOwner& owner);
  void release_control(HWND control);
  void on_style_changed(std::function<void()> handler) { style_handlers_.push_back(std::move(handler)); }

  // State and actions (see Shell).
  HWND pane(int section) const { return panes_[static_cast<std::size_t>(section)]; }
  Page page() const { return page_; }
  int dpi() const { return dpi_; }
  bool visible() const { return visible_; }
  bool keyboard_mode() const { return keyboard_mode_; }
  void set_keyboard_mode(bool on) { keyboard_mode_ = on; }
  bool rebuilding() const { return rebuilding_; }
  bool busy() const { return busy_; }
  void set_busy(bool busy) { busy_ = busy; }
  int width() const { return width_; }
  int view_height() const { return view_height_; }
  int scroll_position(int section) const { return scroll_[static_cast<std::size_t>(section)]; }
  bool high_contrast() const { return theme_.high_contrast; }
  const Palette& palette() const { return palette_; }
  HFONT font(FontRole role) const { return fonts_[static_cast<std::size_t>(role)]; }
  void draw_ops(HDC dc, const DrawList& ops) const;
  // The GDI objects the popup holds (its fonts; painting uses the DC's stock brush and pen),
  // for checks where the system cannot count a process's objects.
  int live_gdi_objects() const { return live_gdi_objects_; }
  // The footer's status message (empty when none), for the in-process checks.
  const std::wstring& status_line() const { return status_line_; }
  void switch_page(Page page, HWND focus);
  void go_back();
  void relayout_keep_focus();
  void redraw_all();
  void set_status(bool ok, std::wstring_view message);
  void hide();
  // What an open popup holds for its page: the meter timer, the live parts, the device area.
  void release_contents();
  HWND item_window(int id) const;
  bool update_item(const ItemSpec& spec);
  void scroll_into_view(int section, int top, int bottom);
  void select_microphone(std::wstring_view endpoint_id, std::wstring_view friendly_name);
  const std::wstring& selected_microphone_id() const { return microphone_id_; }
  void set_update_progress(UpdateState state, int percent);
  void set_appearance_setup_running(bool running);

 private:
  static LRESULT CALLBACK control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                       DWORD_PTR ref);
  static LRESULT CALLBACK pane_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR section,
                                    DWORD_PTR ref);

  // Popup (popup.cpp).
  void place();
  void apply_default_focus();
  void focus_or_nav(HWND focus);
  void dispatch_click(HWND control);
  void move_tab(HWND from, bool backwards);
  ControlOwner* owner_of_control(HWND control) const;

  // Children, theme and layout (popup_layout.cpp).
  bool create_children();
  void read_theme();
  void apply_scroll_bar_theme();
  void make_fonts();
  void delete_fonts();
  void style_changed();
  void layout();
  void scroll_to(int section, int position);
  void scroll_control_into_view(HWND control);
  void on_main_wheel(WPARAM wparam, LPARAM lparam);

  // Page items (page_items_win.cpp).
  void build_page();
  AddItemError add_item(const ItemSpec& spec) override;
  void set_item_window_state(HWND window, const ItemSpec& spec);
  void place_items();
  const PageItem* item_for(HWND window) const;

  // Painting (popup_paint.cpp).
  void paint_window(HDC dc);
  void paint_pane(int section, HDC dc);
  bool draw_control(const DRAWITEMSTRUCT& item);
  bool under_cursor(HWND window) const;

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;

  std::vector<PageOwner*> owners_;
  DeviceColumns* columns_ = nullptr;
  std::map<HWND, ControlOwner*> controls_;
  std::vector<std::function<void()>> style_handlers_;

  POINT anchor_{};
  int dpi_ = 96;
  int width_ = 1;
  int height_ = 1;
  int view_height_ = 1;
  bool visible_ = false;
  bool keyboard_mode_ = false;
  bool busy_ = false;
  bool rebuilding_ = false;
  bool appearance_setup_running_ = false;
  HWND pressed_control_ = nullptr;  // a control whose mouse press is being handled
  UpdateState update_state_ = UpdateState::Idle;
  int update_percent_ = 0;
  Page page_ = Page::Devices;
  std::wstring status_line_;
  std::wstring microphone_id_;
  std::wstring microphone_name_;

  Theme theme_{};
  Palette palette_ = light_palette();
  std::array<HFONT, 4> fonts_{};
  IconFace icon_face_ = IconFace::FluentIcons;  // found again whenever the fonts are made
  int live_gdi_objects_ = 0;

  std::array<HWND, kSectionCount> panes_{};
  std::array<int, kSectionCount> scroll_{};
  std::array<int, kSectionCount> content_{};
  HWND nav_button_ = nullptr;
  PopupLayout layout_{};

  PageItemList items_;
  std::map<int, HWND> item_windows_;
  std::map<int, PageOwner*> item_owners_;  // who added each item of the page being shown
  PageOwner* building_owner_ = nullptr;
};

}  // namespace tessaron::shell
