/*
 * Shows the audio sessions of each device card as rows with a mute button, a volume slider and an
 * icon. SessionPageModel decides which rows exist and calls back here to create, update and
 * destroy their windows, which windows_ keeps by section and endpoint id. Input goes the other
 * way: locate turns a control into its row, and the model applies the change. Session events
 * arrive on system threads, wait in queue_ and are handled in on_events after a posted message;
 * slower rereads go through a timer.
 */
#include "tray/devices/win/session_area.h"

#include <commctrl.h>
#include <shellapi.h>

#include "tray/devices/win/sessions_win.h"
#include "tray/devices/win/control_text.h"
#include "tray/devices/win/volume_slider.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::devices {

namespace {

using shell::AppMessage;
using shell::message_number;
namespace timer = shell::timer;

// "path,index" (the index negative for a resource id) or a plain path, with environment
// variables expanded.
std::pair<std::wstring, int> icon_location(const std::wstring& text) {
  std::wstring path = text;
  int index = 0;
  // A comma counts only when a whole number follows it. "app.dll,-3" gives app.dll and -3, while
  // "app,v2.exe" stops parsing at the v and remains a plain path with index 0.
  if (const std::size_t comma = text.rfind(L','); comma != std::wstring::npos && comma + 1 < text.size()) {
    wchar_t* end = nullptr;
    const long n = std::wcstol(text.c_str() + comma + 1, &end, 10);
    if (end && *end == L'\0') {
      path = text.substr(0, comma);
      index = static_cast<int>(n);
    }
  }
  wchar_t expanded[MAX_PATH] = {};
  const DWORD n = ExpandEnvironmentStringsW(path.c_str(), expanded, MAX_PATH);
  // The returned count includes the terminator. A count above MAX_PATH means the result did not
  // fit, and the unexpanded path is kept.
  if (n > 0 && n <= MAX_PATH) path = expanded;
  return {path, index};
}

}  // namespace

SessionArea::SessionArea(SourceFactory make_source) : make_source_(std::move(make_source)) {}

// stop() released everything while the shell was there; what may be left is only icons.
SessionArea::~SessionArea() {
  for (auto& [path, icon] : icons_) {
    // Null entries are paths that gave no icon.
    if (icon) DestroyIcon(icon);
  }
}

void SessionArea::start(shell::Shell& shell, const DevicePageModel& page) {
  // Both are kept as plain pointers, so the shell and the page model must outlive their use here.
  shell_ = &shell;
  page_ = &page;
  const HWND window = shell.window();
  // The wake runs on the system's threads: it only posts.
  queue_ = std::make_shared<SessionEventQueue>(
      [window] { PostMessageW(window, message_number(AppMessage::SessionEvents), 0, 0); });
  source_ = make_source_ ? make_source_(queue_) : std::make_unique<CoreAudioSessionSource>(queue_);
  SessionWindows& windows = *this;
  model_ = std::make_unique<SessionPageModel>(*source_, windows);
  shell.on_message(message_number(AppMessage::SessionEvents), [this](WPARAM, LPARAM) { on_events(); });
  shell.on_timer(timer::kSessionReread, [this] { on_reread_timer(); });
}

bool SessionArea::sync() {
  if (!model_) return false;
  bool changed = false;
  // The model call stands before the || on purpose: with changed first, the sections after the
  // first change would be skipped.
  for (int s = 0; s < kDeviceSectionCount; ++s) changed = model_->sync(s, page_->section(s).rows) || changed;
  return changed;
}

void SessionArea::release() {
  if (!model_) return;
  // Stopped first, so that no reread is left pending for rows that are about to go.
  shell_->kill_timer(timer::kSessionReread);
  model_->release();
  // Events still waiting refer to the sessions just released, so they are dropped.
  queue_->clear();
  for (auto& [path, icon] : icons_) {
    // Done after the model's release because the rows borrow these handles; the cache owns them.
    if (icon) DestroyIcon(icon);
  }
  icons_.clear();
}

void SessionArea::on_events() {
  if (!model_) return;
  if (!shell_->popup_visible()) {
    // With the popup hidden there is nothing to update, so the batch is thrown away. The queue is
    // still emptied.
    queue_->clear();
    return;
  }
  bool reread = false;
  bool values = false;
  // The whole batch is handled before anything is shown, so ten value changes cost one redraw and
  // several reread requests arm the timer once.
  for (const SessionEvent& e : queue_->take()) {
    switch (model_->handle(e)) {
      case SessionPageModel::Effect::Reread: reread = true; break;
      case SessionPageModel::Effect::Values: values = true; break;
      case SessionPageModel::Effect::None: break;
    }
  }
  if (reread) shell_->set_timer(timer::kSessionReread, timer::kSessionRereadMs);
  // No redraw is asked for in the middle of a rebuild.
  if (values && !shell_->rebuilding()) shell_->redraw();
}

void SessionArea::on_reread_timer() {
  // Window timers repeat until killed, so this makes it a single shot.
  shell_->kill_timer(timer::kSessionReread);
  if (!shell_->popup_visible() || shell_->page() != shell::Page::Devices) return;
  // A true result leads to a new layout with the focus kept; otherwise the rows stay where they
  // are and a redraw is enough.
  if (model_->reread_stale()) {
    shell_->relayout_keep_focus();
  } else if (!shell_->rebuilding()) {
    shell_->redraw();
  }
}

// --- layout and painting ---------------------------------------------------------------

const DeviceRow* SessionArea::card_of(int section, std::wstring_view endpoint_id) const {
  return page_->find_row(section, endpoint_id);
}

// Moves the existing windows to match the layout and scroll position; it creates none. The
// rectangles come from session_row_rects, which paint also uses, so the controls and the painted
// parts of a row stay aligned.
void SessionArea::place(int section, int scroll_position) {
  const HWND pane = shell_->pane(section);
  RECT client{};
  GetClientRect(pane, &client);
  const int dpi = shell_->dpi();
  for (auto& [key, rows] : windows_) {
    if (key.first != section) continue;
    const DeviceRow* card = card_of(section, key.second);
    // Windows whose card is no longer on the page are left where they are.
    if (!card) continue;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const SessionRowRects r = session_row_rects(*card, i, client.right - client.left, scroll_position, dpi);
      // The order must match the values of SessionControl, because the same index picks the
      // window, its rectangle and its kind.
      const shell::Rect placed[kSessionControlCount] = {r.mute, r.slider};
      for (int c = 0; c < kSessionControlCount; ++c) {
        const HWND w = rows[i].controls[static_cast<std::size_t>(c)];
        if (!w) continue;
        const shell::Rect& p = placed[c];
        // Neither the stacking order nor the activation changes, so placing rows while scrolling
        // does not take the focus.
        SetWindowPos(w, nullptr, p.left, p.top, p.width(), p.height(), SWP_NOZORDER | SWP_NOACTIVATE);
        if (static_cast<SessionControl>(c) == SessionControl::Volume) {
          SendMessageW(w, TBM_SETTHUMBLENGTH, shell::dip(14, dpi), 0);
        }
        ShowWindow(w, SW_SHOWNA);
      }
    }
  }
}

void SessionArea::paint(int section, HDC dc, const SectionPaint& p) {
  for (const DeviceRow& card : page_->section(section).rows) {
    const CardSessions* sessions = model_->card(section, card.endpoint.id);
    if (!sessions || sessions->rows.empty()) continue;
    auto it = windows_.find(Key{section, card.endpoint.id});
    // Tells the drawing code which rows have an icon. It stays empty when the card has no windows
    // yet, and the text is still painted.
    std::vector<bool> has_icon;
    if (it != windows_.end()) {
      for (const RowWindowsOf& w : it->second) has_icon.push_back(w.icon != nullptr);
    }
    shell_->draw(dc, session_block_ops(card, *sessions, p, has_icon));
    if (it == windows_.end()) continue;
    const int side = shell::dip(kSessionIconDip, p.dpi);
    for (std::size_t i = 0; i < it->second.size(); ++i) {
      if (!it->second[i].icon) continue;
      const SessionRowRects r = session_row_rects(card, i, p.pane_width, p.scroll_position, p.dpi);
      // Rows wholly outside the view are skipped. With a view height of 400, a row starting at 400
      // is out and one starting at 399 is drawn.
      if (r.row.bottom < 0 || r.row.top >= p.view_height) continue;
      DrawIconEx(dc, r.icon.left, r.icon.top, it->second[i].icon, side, side, 0, nullptr, DI_NORMAL);
    }
  }
}

// Appends to out without clearing it, so that several cards can be gathered in turn. The order is
// row by row, mute before volume, with controls that could not be created left out.
void SessionArea::tab_controls(int section, std::wstring_view endpoint_id, std::vector<HWND>& out) const {
  auto it = windows_.find(Key{section, std::wstring(endpoint_id)});
  if (it == windows_.end()) return;
  for (const RowWindowsOf& row : it->second) {
    for (HWND w : row.controls) {
      if (w) out.push_back(w);
    }
  }
}

std::size_t SessionArea::window_count() const {
  std::size_t n = 0;
  for (const auto& [key, rows] : windows_) {
    for (const RowWindowsOf& row : rows) {
      // The comparison adds 1 for a window that exists and 0 for an empty slot.
      for (HWND w : row.controls) n += w != nullptr;
    }
  }
  return n;
}

// Returns the first icon that any of the paths yields, in their order. The handle belongs to
// icons_, so callers must not destroy it.
HICON SessionArea::load_icon(const std::vector<std::wstring>& paths) {
  for (const std::wstring& text : paths) {
    auto it = icons_.find(text);
    if (it == icons_.end()) {
      const auto [path, index] = icon_location(text);
      HICON small = nullptr;
      if (ExtractIconExW(path.c_str(), index, nullptr, &small, 1) == 0) small = nullptr;
      // Failures are cached as null too, so a path without an icon is not tried again until
      // release empties the cache. The key is the full text, which keeps "a.dll,1" and "a.dll,2"
      // apart.
      it = icons_.emplace(text, small).first;
    }
    if (it->second) return it->second;
  }
  return nullptr;
}

// --- the row windows -------------------------------------------------------------------

void SessionArea::create_row(int section, std::wstring_view endpoint_id, std::size_t index, const SessionRow& row) {
  auto& list = windows_[Key{section, std::wstring(endpoint_id)}];
  // Rows may be created in any order: index 2 in an empty list makes three slots, the first two
  // without windows.
  if (list.size() <= index) list.resize(index + 1);
  // Taken after the resize, which can move the elements and would leave an earlier reference
  // dangling.
  RowWindowsOf& w = list[index];
  const HWND pane = shell_->pane(section);
  const SessionRowValues values = session_row_values(row);
  ControlOwner& owner = *this;
  // The 1 by 1 size is a placeholder; place gives the control its real position and size.
  w.controls[0] = CreateWindowExW(0, L"BUTTON", values.mute_text.c_str(), WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 1,
                                  1, pane, nullptr, shell_->instance(), nullptr);
  if (w.controls[0]) shell_->adopt_control(w.controls[0], owner);
  w.controls[1] = create_volume_slider(shell_->instance(), *shell_, pane, values.volume_text, owner);
  w.icon = load_icon(row.icon_paths);
  for (HWND h : w.controls) {
    if (h) ShowWindow(h, SW_SHOWNA);
  }
}

// Takes down all rows of a card at once. Their icons stay in the cache, where other rows may share
// them.
void SessionArea::destroy_rows(int section, std::wstring_view endpoint_id) {
  auto it = windows_.find(Key{section, std::wstring(endpoint_id)});
  if (it == windows_.end()) return;
  for (RowWindowsOf& row : it->second) {
    for (HWND& h : row.controls) {
      if (!h) continue;
      // The shell lets go of the control while its handle is still valid, before the window is
      // destroyed.
      shell_->release_control(h);
      DestroyWindow(h);
      h = nullptr;
    }
  }
  windows_.erase(it);
}

std::optional<SessionWindows::Focus> SessionArea::focused(int section) const {
  const HWND f = GetFocus();
  // The test is needed: locate with a null handle would match a slot whose window could not be
  // created.
  if (!f) return std::nullopt;
  const auto at = locate(f);
  if (!at || at->section != section) return std::nullopt;
  return Focus{at->endpoint_id, at->index, at->control};
}

// Does nothing when the row or its window no longer exists, so a focus remembered before a rebuild
// can be passed in unchecked.
void SessionArea::focus(int section, std::wstring_view endpoint_id, std::size_t index, SessionControl control) {
  auto it = windows_.find(Key{section, std::wstring(endpoint_id)});
  if (it == windows_.end() || index >= it->second.size()) return;
  if (const HWND w = it->second[index].controls[static_cast<std::size_t>(control)]) SetFocus(w);
}

void SessionArea::show_values(int section, std::wstring_view endpoint_id, std::size_t index,
                              const SessionRowValues& v) {
  auto it = windows_.find(Key{section, std::wstring(endpoint_id)});
  if (it == windows_.end() || index >= it->second.size()) return;
  const auto& controls = it->second[index].controls;
  if (const HWND slider = controls[static_cast<std::size_t>(SessionControl::Volume)]) {
    // The position is set only when it differs, which spares the slider needless updates.
    if (static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0)) != v.slider_position) {
      SendMessageW(slider, TBM_SETPOS, TRUE, v.slider_position);
    }
    InvalidateRect(slider, nullptr, FALSE);  // the filled part follows the mute state
  }
  if (const HWND mute = controls[static_cast<std::size_t>(SessionControl::Mute)]) {
    set_text_if_different(mute, v.mute_text);
    // Redrawn even if the text is the same, as the button's picture also follows the mute state.
    InvalidateRect(mute, nullptr, FALSE);
  }
}

// Searches all rows for the window and so also tells whether a control belongs to this area. The
// notification handlers begin with it and ignore foreign controls.
std::optional<SessionArea::Where> SessionArea::locate(HWND control) const {
  for (const auto& [key, rows] : windows_) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (int c = 0; c < kSessionControlCount; ++c) {
        if (rows[i].controls[static_cast<std::size_t>(c)] == control) {
          return Where{key.first, key.second, i, static_cast<SessionControl>(c)};
        }
      }
    }
  }
  return std::nullopt;
}

const SessionRow* SessionArea::row_at(const Where& at) const {
  const CardSessions* c = model_->card(at.section, at.endpoint_id);
  // The windows and the model's rows are separate lists, so the index is checked against the model
  // before use. The pointer is good only until the model changes its rows.
  return c && at.index < c->rows.size() ? &c->rows[at.index] : nullptr;
}

// --- the controls' notifications -------------------------------------------------------

void SessionArea::report(const SessionPageModel::Outcome& outcome) {
  // When the model did nothing, the status line keeps what it shows. A success passes an empty
  // text.
  if (!outcome.acted) return;
  shell_->set_status(!outcome.failure, outcome.failure.value_or(std::wstring_view{}));
}

void SessionArea::clicked(HWND control) {
  const auto at = locate(control);
  if (!at || at->control != SessionControl::Mute) return;
  report(model_->toggle_mute(at->section, at->endpoint_id, at->index));
}

ControlPaint SessionArea::paint_state(const Where& at, HWND control, int w, int h) const {
  ControlPaint p;
  p.section = at.section;
  p.width = w;
  p.height = h;
  p.dpi = shell_->dpi();
  p.hovered = under_cursor(control);
  // The focus mark appears only in keyboard mode, so a mouse click does not bring it up.
  p.focused = shell_->keyboard_mode() && GetFocus() == control;
  p.high_contrast = shell_->high_contrast();
  return p;
}

bool SessionArea::draw(const DRAWITEMSTRUCT& item) {
  const auto at = locate(item.hwndItem);
  const SessionRow* row = at ? row_at(*at) : nullptr;
  if (!row) return false;
  const int w = item.rcItem.right - item.rcItem.left;
  const int h = item.rcItem.bottom - item.rcItem.top;
  const int saved = SaveDC(item.hDC);
  // Moves the origin to the item's corner so that the drawing can start at 0,0. SaveDC and
  // RestoreDC keep the shift from leaking into later drawing on the same context.
  SetViewportOrgEx(item.hDC, item.rcItem.left, item.rcItem.top, nullptr);
  shell_->draw(item.hDC, mute_button_ops(row->muted, paint_state(*at, item.hwndItem, w, h)));
  RestoreDC(item.hDC, saved);
  return true;
}

// Enter does not click a slider. Controls that are not in this area get true.
bool SessionArea::enter_clicks(HWND control) const {
  const auto at = locate(control);
  return !at || at->control != SessionControl::Volume;
}

std::optional<LRESULT> SessionArea::notify(const NMHDR& header) {
  // An empty result means the notification was not handled here; a value is the answer to the
  // slider.
  if (header.code != static_cast<UINT>(NM_CUSTOMDRAW)) return std::nullopt;
  const auto at = locate(header.hwndFrom);
  const SessionRow* row = at && at->control == SessionControl::Volume ? row_at(*at) : nullptr;
  if (!row) return std::nullopt;
  const auto& draw = reinterpret_cast<const NMCUSTOMDRAW&>(header);
  // Everything is painted in the first stage, so the other stages need no work of their own.
  if (draw.dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
  RECT client{};
  GetClientRect(header.hwndFrom, &client);
  const int position = static_cast<int>(SendMessageW(header.hwndFrom, TBM_GETPOS, 0, 0));
  shell_->draw(draw.hdc,
               volume_slider_ops(row->muted, position, paint_state(*at, header.hwndFrom, client.right, client.bottom)));
  // Keeps the slider from painting its standard look over what was just drawn.
  return CDRF_SKIPDEFAULT;
}

void SessionArea::apply_slider(const Where& at, HWND slider) {
  const int position = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
  report(model_->apply_slider(at.section, at.endpoint_id, at.index, position));
}

void SessionArea::scrolled(HWND control) {
  if (const auto at = locate(control); at && at->control == SessionControl::Volume) apply_slider(*at, control);
}

// Makes a press on the slider jump straight to the pressed point, where x is measured in the
// slider's client area.
void SessionArea::pressed(HWND control, int x) {
  const auto at = locate(control);
  if (!at || at->control != SessionControl::Volume) return;
  RECT client{};
  GetClientRect(control, &client);
  SendMessageW(control, TBM_SETPOS, TRUE, slider_jump_position(x, client.right, shell_->dpi()));
  // Called directly because TBM_SETPOS moves the thumb without sending the parent a scroll
  // message.
  apply_slider(*at, control);
}

void SessionArea::focused(HWND control) {
  const auto at = locate(control);
  if (!at) return;
  const DeviceRow* card = card_of(at->section, at->endpoint_id);
  if (!card) return;
  // Only the top and bottom are read, so a width of 1 will do. Scroll position 0 gives the row's
  // place in the unscrolled content.
  const SessionRowRects r = session_row_rects(*card, at->index, 1, 0, shell_->dpi());
  shell_->scroll_into_view(at->section, r.row.top, r.row.bottom);
}

}  // namespace tessaron::devices
