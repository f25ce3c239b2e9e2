// Showing, hiding and placing the popup; page switching, back navigation, focus and the
// click dispatcher; the popup's share of the window's messages.

#include "tray/shell/win/popup_controller.h"

#include <commctrl.h>
#include <windowsx.h>
#include <shellscalingapi.h>

#include "tray/shell/core/app_constants.h"
#include "tray/shell/core/focus_order.h"
#include "tray/shell/core/scrolling.h"

namespace tessaron::shell {

namespace {

// Takes the popup from a request to open it through to hiding, and routes the window's messages.
// show() settles anchor, dpi, theme and fonts, then switch_page() lets the page's owners prepare
// and layout() places the panes; the window appears and takes focus last. handle() passes clicks,
// notifications, scrolls and timer ticks to page owners, the device columns or the owner
// registered for a control. visible_, busy_ and rebuilding_ steer these paths: a busy popup
// ignores show requests, clicks and loss of activation. create() has to succeed before show(),
// which works on the panes and button made there.
FocusCandidate candidate(HWND window) {
  // The null test comes first, so a missing window yields false for both flags without asking the
  // system.
  return {window, window && IsWindowVisible(window) != FALSE, window && IsWindowEnabled(window) != FALSE};
}

bool usable(HWND window) { return candidate(window).usable(); }

}  // namespace

PopupController::PopupController(HINSTANCE instance) : instance_(instance) { items_.clear(dpi_); }

// Harmless after destroy(): delete_fonts() nulls each handle, so a second pass finds nothing to
// delete.
PopupController::~PopupController() { delete_fonts(); }

bool PopupController::create(HWND window) {
  // Must be set before create_children(), which parents the panes and the button to hwnd_.
  hwnd_ = window;
  return create_children();
}

void PopupController::destroy() {
  hide();
  // hide() returns early when the popup is already hidden, so the columns are released here as
  // well. With the popup open this is the second release() in a row, which the columns must
  // accept.
  if (columns_) columns_->release();
  delete_fonts();
}

void PopupController::show(POINT anchor, bool keyboard, Page page) {
  // The request is dropped, not queued: neither the anchor nor the page is remembered for later.
  if (busy_) return;
  // Opened again while open: everything is read and built anew, but the window stays on the
  // screen. Hiding and showing it would flicker, and the window system may not hand the
  // keyboard back to a window unmapped and mapped again within a moment (under Wine the keys
  // then went nowhere).
  if (visible_) release_contents();
  anchor_ = anchor;
  keyboard_mode_ = keyboard;
  // Set before switch_page() so that the switch takes its focus branch.
  visible_ = true;

  UINT dpi_x = 96;
  UINT dpi_y = 96;
  const HMONITOR monitor = MonitorFromPoint(anchor_, MONITOR_DEFAULTTONEAREST);
  // The dpi comes from the anchor's monitor, not from where the window last stood, and must be
  // known before fonts and layout, which scale with it. If the query fails, 96 means no scaling.
  dpi_ = SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x > 0
             ? static_cast<int>(dpi_x)
             : 96;
  read_theme();
  make_fonts();
  // Runs after make_fonts(), which deletes the old handles, so that a handler asking for font()
  // gets the new ones.
  style_changed();
  switch_page(page, nullptr);

  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  // Repeated after ShowWindow() because children of a hidden window do not count as visible, so on
  // a first opening the attempt inside switch_page() sees no usable candidate.
  apply_default_focus();
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_NOERASE);
}

void PopupController::hide() {
  if (!visible_) return;
  // Cleared before the window is hidden: hiding the active window sends WM_ACTIVATE, whose handler
  // calls hide() again, and that nested call must return at the check above.
  visible_ = false;
  ShowWindow(hwnd_, SW_HIDE);
  release_contents();
}

// Shared by hide() and by show() on an open popup, so it leaves visible_, page_ and the window
// itself alone.
void PopupController::release_contents() {
  KillTimer(hwnd_, timer::kMeters);
  for (PageOwner* owner : owners_) owner->stop_live_parts();
  if (columns_) columns_->release();
  // The page pane's position is not reset here; switch_page() does that.
  scroll_[kSpeakersSection] = 0;
  scroll_[kMicrophonesSection] = 0;
}

void PopupController::place() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  const HMONITOR monitor = MonitorFromPoint(anchor_, MONITOR_DEFAULTTONEAREST);
  Rect work{0, 0, 1, 1};
  if (GetMonitorInfoW(monitor, &info)) {
    work = {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  } else {
    RECT r{};
    // Without monitor information, the primary monitor's work area is used.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    work = {r.left, r.top, r.right, r.bottom};
  }
  const PopupBounds b = place_popup(work, dpi_);
  width_ = b.width;
  height_ = b.height;
  RECT now{};
  GetWindowRect(hwnd_, &now);
  // layout() comes here on every pass, so an unchanged position and size skips SetWindowPos() and
  // the messages it sends.
  if (now.left != b.x || now.top != b.y || now.right - now.left != b.width || now.bottom - now.top != b.height) {
    SetWindowPos(hwnd_, HWND_TOPMOST, b.x, b.y, b.width, b.height, SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }
}

void PopupController::switch_page(Page page, HWND focus) {
  // The old value is put back at the end rather than false, so a switch made inside another
  // rebuild does not end the outer one early.
  const bool was_rebuilding = rebuilding_;
  rebuilding_ = true;
  page_ = page;
  // Cleared before the pages' entries, so that an entry can report its own failure.
  status_line_.clear();
  if (page != Page::Devices) {
    for (PageOwner* owner : owners_) {
      if (owner->builds(page)) owner->enter_page(page);
    }
  }
  // Stopped first because the new page may have no meter period, and the old timer would then keep
  // ticking.
  KillTimer(hwnd_, timer::kMeters);
  if (const auto period = meter_period_ms(page)) SetTimer(hwnd_, timer::kMeters, *period, nullptr);
  scroll_[kPageSection] = 0;
  if (page == Page::Devices && columns_) columns_->enter();
  const std::wstring_view name = nav_button_name(page);
  wchar_t current[64] = {};
  // The buffer takes 63 characters and a terminator; a longer name would compare as different and
  // be written again on each switch.
  GetWindowTextW(nav_button_, current, 64);
  if (name != current) SetWindowTextW(nav_button_, std::wstring(name).c_str());
  layout();
  rebuilding_ = was_rebuilding;

  // Focus is chosen after layout(), since a control has to be visible and enabled to be usable.
  if (visible_) {
    if (focus) {
      focus_or_nav(focus);
    } else {
      apply_default_focus();
    }
  }
  if (visible_ && !rebuilding_) RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void PopupController::focus_or_nav(HWND focus) { SetFocus(usable(focus) ? focus : nav_button_); }

void PopupController::apply_default_focus() {
  DefaultFocusInput in;
  in.page = page_;
  in.keyboard_mode = keyboard_mode_;
  in.default_speaker_select = candidate(columns_ ? columns_->default_speaker_select() : nullptr);
  // Disabled items are passed along with their flag, so default_focus() sees the whole list;
  // move_tab() leaves them out instead.
  for (const auto& item : items_.items()) {
    in.items.push_back({item.enabled, candidate(static_cast<HWND>(item.window))});
  }
  in.nav_button = candidate(nav_button_);
  // A null answer leaves the focus where it is.
  if (void* target = default_focus(in)) SetFocus(static_cast<HWND>(target));
}

void PopupController::go_back() {
  const BackStep step = back_step(page_);
  if (step.hide_popup) {
    hide();
    return;
  }
  // switch_page() replaces the timer but does not stop the owners' live parts, so leaving such a
  // page has to do it here.
  if (step.stop_voice_live) {
    KillTimer(hwnd_, timer::kMeters);
    for (PageOwner* owner : owners_) owner->stop_live_parts();
  }
  const HWND focus = step.focus == BackFocus::ProfileItem ? item_window(kProfileItemId) : nav_button_;
  switch_page(step.target, focus);
  if (step.focus != BackFocus::MicrophoneVoiceButton && step.focus != BackFocus::MicrophoneGainButton) return;

  // Looked up after the switch, when the columns have entered and been laid out again. Three
  // outcomes follow: the microphone is gone, its button can take the focus, or the row exists but
  // the button cannot.
  const DeviceColumns::ButtonLookup found =
      columns_ ? columns_->microphone_button(microphone_id_, step.focus) : DeviceColumns::ButtonLookup{};
  if (!found.row_exists) {
    // Has to follow switch_page(), which clears the status line.
    set_status(false, kMicrophoneGoneMessage);
    SetFocus(nav_button_);
  } else if (usable(found.button)) {
    SetFocus(found.button);
  } else {
    apply_default_focus();
  }
}

void PopupController::relayout_keep_focus() {
  if (!visible_) return;
  // Taken before layout(), which can hide or rebuild the focused control. Focus moves only if that
  // window is no longer usable afterwards, and a null focus counts as unusable.
  const HWND focused = GetFocus();
  const bool was_rebuilding = rebuilding_;
  rebuilding_ = true;
  layout();
  rebuilding_ = was_rebuilding;
  if (!usable(focused)) apply_default_focus();
  if (!rebuilding_) RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void PopupController::set_status(bool ok, std::wstring_view message) {
  // Success clears the footer message and ignores the text, so set_status(true, {}) is the way to
  // remove an old message.
  status_line_ = ok ? std::wstring() : std::wstring(message);
  // InvalidateRect() with a null window would repaint every window on the desktop, hence the check
  // for calls before create().
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void PopupController::set_update_progress(UpdateState state, int percent) {
  if (state == update_state_ && percent == update_percent_) return;
  update_state_ = state;
  update_percent_ = percent;
  if (visible_) redraw_all();
}

void PopupController::set_appearance_setup_running(bool running) {
  if (running == appearance_setup_running_) return;
  appearance_setup_running_ = running;
  if (visible_) InvalidateRect(hwnd_, nullptr, FALSE);
}

HWND PopupController::item_window(int id) const {
  const auto it = item_windows_.find(id);
  return it == item_windows_.end() ? nullptr : it->second;
}

void PopupController::select_microphone(std::wstring_view endpoint_id, std::wstring_view friendly_name) {
  microphone_id_ = endpoint_id;
  microphone_name_ = friendly_name;
}

void PopupController::adopt_control(HWND control, ControlOwner& owner) {
  if (!control) return;
  // The map holds a plain pointer, so the owner must outlive the registration or call
  // release_control() first.
  controls_[control] = &owner;
  SetWindowSubclass(control, &PopupController::control_proc, 0, reinterpret_cast<DWORD_PTR>(this));
}

void PopupController::release_control(HWND control) {
  controls_.erase(control);
  // The procedure and id 0 must match those given in adopt_control(), as the pair identifies the
  // subclass.
  RemoveWindowSubclass(control, &PopupController::control_proc, 0);
}

ControlOwner* PopupController::owner_of_control(HWND control) const {
  const auto it = controls_.find(control);
  return it == controls_.end() ? nullptr : it->second;
}

void PopupController::dispatch_click(HWND control) {
  if (!visible_ || !usable(control) || busy_) return;
  if (control == nav_button_) {
    if (page_ == Page::Devices) {
      switch_page(Page::Settings, nav_button_);
    } else {
      go_back();
    }
    return;
  }
  // Items of the current page are recognised by their parent pane and then found by control id;
  // other controls go by the registration in controls_.
  if (GetParent(control) == panes_[kPageSection]) {
    const int id = GetDlgCtrlID(control);
    if (!items_.contains(id)) return;
    // Cleared before the command runs, so that a message the command sets stays in the footer.
    set_status(true, {});
    const auto owner = item_owners_.find(id);
    // An item without an owner gets a relayout; otherwise the owner's return value decides.
    const bool relayout = owner == item_owners_.end() || owner->second->command(id);
    if (relayout) relayout_keep_focus();
    return;
  }
  if (ControlOwner* owner = owner_of_control(control)) owner->clicked(control);
}

void PopupController::move_tab(HWND from, bool backwards) {
  std::vector<FocusCandidate> ring;
  if (page_ == Page::Devices) {
    std::vector<HWND> controls;
    if (columns_) columns_->tab_controls(controls);
    for (HWND c : controls) ring.push_back(candidate(c));
  } else {
    for (const auto& item : items_.items()) {
      if (item.enabled) ring.push_back(candidate(static_cast<HWND>(item.window)));
    }
  }
  // The navigation button closes the ring on each page, so the ring is never empty.
  ring.push_back(candidate(nav_button_));
  if (void* next = next_in_tab_order(ring, from, backwards)) SetFocus(static_cast<HWND>(next));
}

void PopupController::redraw_all() {
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// An empty result tells the host that the popup did not take the message; a value is the answer to
// return.
std::optional<LRESULT> PopupController::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE && !busy_) hide();
      return 0;
    case WM_CLOSE:
      if (!busy_) hide();
      return 0;
    // Claims the erase as done, so that no background is drawn ahead of WM_PAINT.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(hwnd_, &ps);
      paint_window(dc);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: paint_window(reinterpret_cast<HDC>(wparam)); return 0;
    case WM_DRAWITEM: draw_control(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)); return TRUE;
    case WM_COMMAND:
      // Owner-drawn buttons report the second click of a quick pair as a double click; it is
      // a click all the same.
      if ((HIWORD(wparam) == BN_CLICKED || HIWORD(wparam) == BN_DOUBLECLICKED) && lparam != 0) {
        dispatch_click(reinterpret_cast<HWND>(lparam));
        return 0;
      }
      return std::nullopt;
    case WM_NOTIFY:
      if (const auto* header = reinterpret_cast<const NMHDR*>(lparam)) {
        if (ControlOwner* owner = owner_of_control(header->hwndFrom)) return owner->notify(*header);
      }
      return std::nullopt;
    case WM_HSCROLL:
      if (ControlOwner* owner = owner_of_control(reinterpret_cast<HWND>(lparam))) {
        owner->scrolled(reinterpret_cast<HWND>(lparam));
      }
      return 0;
    case WM_MOUSEWHEEL: on_main_wheel(wparam, lparam); return 0;
    case WM_TIMER:
      if (wparam != timer::kMeters) return std::nullopt;
      if (page_ == Page::Devices) {
        if (columns_) columns_->meter_tick();
      } else {
        for (PageOwner* owner : owners_) {
          if (owner->builds(page_)) owner->meter_tick(page_);
        }
      }
      return 0;
    case WM_WININICHANGE:
    case WM_DISPLAYCHANGE:
    case WM_THEMECHANGED:
      if (visible_) {
        read_theme();
        style_changed();
        layout();
        redraw_all();
      }
      // Reported as not taken even after the restyle, so the host can react as well. The layout
      // also calls place(), which moves the popup if the work area changed.
      return std::nullopt;
    case WM_DPICHANGED:
      // Moving the window in place() can itself raise this message. During show() dpi_ already
      // holds the new monitor's value and a rebuild is running, so the layout is not entered a
      // second time.
      if (visible_ && !rebuilding_ && static_cast<int>(HIWORD(wparam)) != dpi_) {
        dpi_ = HIWORD(wparam);
        make_fonts();
        style_changed();
        layout();
        redraw_all();
      }
      return 0;
    default: return std::nullopt;
  }
}

}  // namespace tessaron::shell
