/*
 * Ties the portable page model to real child windows in the popup. The model is given this object
 * as its RowWindows, through which rows get their windows, focus and values. Notifications travel
 * the other way: locate turns a window handle into section, row and control, and the handler then
 * acts on the model's row with the same index, so windows_ has to stay parallel to the model's
 * rows. Change messages do no work themselves but arm a rebuild or refresh timer. start has to
 * succeed before the page callbacks are used, since it sets the shell pointers and the model they
 * dereference.
 */
#include "tray/devices/win/device_area.h"

#include <commctrl.h>

#include "tray/devices/win/core_audio_source.h"
#include "tray/devices/win/control_text.h"
#include "tray/devices/win/volume_slider.h"
#include "tray/shell/core/app_constants.h"
#include "tray/shell/core/popup_layout.h"

namespace tessaron::devices {

namespace {

using shell::AppMessage;
using shell::message_number;
namespace timer = shell::timer;

// The rebuild after a default change waits for the click to finish, so that the clicked
// button is never destroyed inside its own notification.
constexpr UINT kRebuildAfterClickMs = 10;

}  // namespace

DeviceArea::DeviceArea(SourceFactory make_source, SessionArea::SourceFactory make_sessions)
    : make_source_(std::move(make_source)), sessions_(std::move(make_sessions)) {}

DeviceArea::~DeviceArea() = default;

// Returns false when the factory yields no source, before anything is registered with the shell.
// The model is built ahead of the columns and handlers because several of them use it without a
// null check.
bool DeviceArea::start(shell::Shell& shell) {
  routes_ = &shell;
  popup_content_ = &shell;
  popup_state_ = &shell;
  popup_actions_ = &shell;
  status_line_ = &shell;
  source_ = make_source_ ? make_source_(shell.window())
                         : std::make_unique<CoreAudioSource>(shell.window(), message_number(AppMessage::DevicesChanged));
  if (!source_) return false;
  // RowWindows is a private base, so the conversion has to be made here, inside the class;
  // make_unique could not do it from a plain *this.
  RowWindows& windows = *this;
  model_ = std::make_unique<DevicePageModel>(*source_, windows);
  sessions_.start(shell, *model_);
  shell.set_device_columns(*this);
  // The message only arms the timer. While the popup is hidden or on another page it is dropped,
  // as enter rebuilds the rows itself.
  shell.on_message(message_number(AppMessage::DevicesChanged), [this](WPARAM, LPARAM) {
    if (popup_state_->popup_visible() && popup_state_->page() == shell::Page::Devices) {
      routes_->set_timer(timer::kDeviceRebuild, timer::kDeviceRebuildMs);
    }
  });
  // The Voice page counts here too, because on_refresh_timer re-reads the selected microphone for
  // it; other pages ignore the message.
  shell.on_message(message_number(AppMessage::EndpointValuesChanged), [this](WPARAM, LPARAM) {
    const shell::Page page = popup_state_->page();
    if (popup_state_->popup_visible() && (page == shell::Page::Devices || page == shell::Page::Voice)) {
      routes_->set_timer(timer::kDeviceRefresh, timer::kDeviceRefreshMs);
    }
  });
  shell.on_timer(timer::kDeviceRebuild, [this] { on_rebuild_timer(); });
  shell.on_timer(timer::kDeviceRefresh, [this] { on_refresh_timer(); });
  return true;
}

// release runs first because it needs source_ to end the device watch. The model then goes before
// the source, which it was built on.
void DeviceArea::stop() {
  release();
  model_.reset();
  source_.reset();
}

// A window timer repeats until it is killed, so the handler stops it first. The page is checked
// again because the user may have left Devices after the timer was armed.
void DeviceArea::on_rebuild_timer() {
  routes_->kill_timer(timer::kDeviceRebuild);
  if (popup_state_->page() == shell::Page::Devices) rebuild_now();
}

// The order counts: rows first, then the programs that sit under those cards, then the layout that
// has to place both. Without a model, before start or after stop, nothing happens.
void DeviceArea::rebuild_now() {
  if (!model_) return;
  model_->rebuild_rows();
  sessions_.sync();
  popup_actions_->relayout_keep_focus();
}

void DeviceArea::on_refresh_timer() {
  routes_->kill_timer(timer::kDeviceRefresh);
  if (popup_state_->page() == shell::Page::Devices) {
    model_->refresh_values();
    // The values are taken in even when the popup is hidden or in the middle of a rebuild; only
    // the redraw is left out then.
    if (popup_state_->popup_visible() && !popup_state_->rebuilding()) popup_actions_->redraw();
  } else if (popup_state_->page() == shell::Page::Voice) {
    // Re-read before the panel is invalidated, so that its next paint finds the new state.
    refresh_selected();
    // The voice page's meter panel shows the selected microphone's state.
    if (const HWND panel = popup_state_->item_window(410)) InvalidateRect(panel, nullptr, FALSE);
  }
}

// The result holds references into the model's row, so use it at once and do not keep it across a
// rebuild, which can replace the rows.
std::optional<SelectedRow> DeviceArea::selected_row() {
  if (!model_) return std::nullopt;
  DeviceRow* row = model_->find_row(kMicrophones, popup_state_->selected_microphone_id());
  if (!row) return std::nullopt;
  return SelectedRow{row->endpoint, row->state, *row->control};
}

// Writes into the model's own row, so the next selected_row call sees the new state. A microphone
// that is not listed changes nothing.
void DeviceArea::refresh_selected() {
  if (!model_) return;
  if (DeviceRow* row = model_->find_row(kMicrophones, popup_state_->selected_microphone_id())) {
    row->state = row->control->read_state();
  }
}

// Counts live windows and not slots: a card without gain and voice buttons adds 3 when its other
// windows were created.
std::size_t DeviceArea::row_window_count() const {
  std::size_t n = 0;
  for (const auto& section : windows_) {
    for (const auto& row : section) {
      for (HWND w : row) n += w != nullptr;
    }
  }
  return n;
}

// --- the columns -----------------------------------------------------------------------

void DeviceArea::enter() {
  // The watch starts before the rows are read, so a device that arrives during the rebuild is
  // still reported.
  source_->watch_devices();
  model_->rebuild_rows();
  sessions_.sync();
}

// Undoes enter and is also the first step of stop. The checks cover a call before start has set
// routes_ and one where no source or model exists.
void DeviceArea::release() {
  if (!routes_) return;
  // Timers go first, as a pending one could otherwise work on rows that are released below.
  routes_->kill_timer(timer::kDeviceRebuild);
  routes_->kill_timer(timer::kDeviceRefresh);
  if (source_) source_->stop_watching();
  sessions_.release();
  if (model_) model_->release();
}

// The model does not hold the program rows, so the callback lets it ask sessions_, by endpoint id,
// for the space needed below a card.
int DeviceArea::assign_geometry(int section) {
  return model_->assign_geometry(section, popup_state_->dpi(),
                                 [this, section](const DeviceRow& r) { return sessions_.below_dip(section, r.endpoint.id); });
}

// Moves one section's windows to the rectangles computed for this scroll position. The loop ends
// at the shorter of the two lists, so a row without windows is passed over.
void DeviceArea::place_rows(int section, int scroll_position) {
  const HWND pane = popup_content_->pane(section);
  RECT client{};
  GetClientRect(pane, &client);
  const int dpi = popup_state_->dpi();
  const auto& rows = model_->section(section).rows;
  for (std::size_t i = 0; i < rows.size() && i < windows_[section].size(); ++i) {
    const auto rects = row_control_rects(rows[i], client.right - client.left, scroll_position, dpi);
    for (int c = 0; c < kRowControlCount; ++c) {
      const HWND w = windows_[section][i][c];
      // A null window is a button the card lacks or that could not be created. A missing rectangle
      // leaves the window as it is.
      if (!w || !rects[c]) continue;
      const shell::Rect& r = *rects[c];
      SetWindowPos(w, nullptr, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
      // The thumb length is in pixels and follows the dpi, so it is sent with each placement and
      // not just once at creation.
      if (static_cast<RowControl>(c) == RowControl::Volume) SendMessageW(w, TBM_SETTHUMBLENGTH, shell::dip(14, dpi), 0);
      ShowWindow(w, SW_SHOWNA);
    }
  }
  sessions_.place(section, scroll_position);
  // Marks the pane and its children for one later repaint; without RDW_UPDATENOW nothing is forced
  // to paint here.
  RedrawWindow(pane, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// The cards and the programs are drawn from the same SectionPaint, so they agree on scroll
// position and scale. The programs come second and so land on top.
void DeviceArea::paint_section(int section, HDC dc, const RECT& client) {
  SectionPaint p;
  p.section = section;
  p.pane_width = client.right - client.left;
  p.scroll_position = popup_state_->scroll_position(section);
  p.view_height = popup_state_->view_height();
  p.dpi = popup_state_->dpi();
  p.high_contrast = popup_state_->high_contrast();
  popup_state_->draw(dc, section_ops(model_->section(section), p));
  sessions_.paint(section, dc, p);
}

// The order of out is the tab order: card by card, and within a card by slot, with empty slots
// skipped.
void DeviceArea::tab_controls(std::vector<HWND>& out) const {
  for (int s = 0; s < kDeviceSectionCount; ++s) {
    const auto& rows = model_->section(s).rows;
    for (std::size_t i = 0; i < windows_[s].size(); ++i) {
      for (HWND w : windows_[s][i]) {
        if (w) out.push_back(w);
      }
      // A card's programs follow its own controls.
      if (i < rows.size()) sessions_.tab_controls(s, rows[i].endpoint.id, out);
    }
  }
}

// Slot 0 is the select button, as create_row fills it. The result is null when no listed speaker
// is the default or its window is missing.
HWND DeviceArea::default_speaker_select() const {
  const DeviceSection& speakers = model_->section(kSpeakers);
  for (std::size_t i = 0; i < speakers.rows.size() && i < windows_[kSpeakers].size(); ++i) {
    if (speakers.is_default(speakers.rows[i])) return windows_[kSpeakers][i][0];
  }
  return nullptr;
}

// Only the voice buttons of the rows the model returns are invalidated, not the whole pane, which
// keeps a frequent tick cheap.
void DeviceArea::meter_tick() {
  if (!model_) return;
  for (std::size_t i : model_->meter_tick(popup_state_->scroll_position(kMicrophones), popup_state_->view_height())) {
    // A null handle must not get through: InvalidateRect would then invalidate every window on the
    // desktop.
    if (const HWND voice = window_of(kMicrophones, i, RowControl::Voice)) InvalidateRect(voice, nullptr, FALSE);
  }
}

// Tells two cases apart: a default ButtonLookup means the microphone is not listed, while true
// with a null window means it is listed but lacks that button. Every value of which other than
// MicrophoneGainButton asks for the voice button.
shell::DeviceColumns::ButtonLookup DeviceArea::microphone_button(std::wstring_view id, shell::BackFocus which) const {
  const auto& rows = model_->section(kMicrophones).rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].endpoint.id != id) continue;
    const RowControl c = which == shell::BackFocus::MicrophoneGainButton ? RowControl::Gain : RowControl::Voice;
    return {true, window_of(kMicrophones, i, c)};
  }
  return {};
}

// --- the row windows -------------------------------------------------------------------

void DeviceArea::create_row(int section, std::size_t index, const DeviceRow& row) {
  auto& list = windows_[section];
  // With 2 entries and index 4 the list grows to 5, and the added slots hold null. The reference w
  // is taken only afterwards, because resize can move the elements.
  if (list.size() <= index) list.resize(index + 1);
  auto& w = list[index];
  const HWND pane = popup_content_->pane(section);
  const HINSTANCE instance = routes_->instance();
  const RowValues values = row_values(row, model_->section(section).is_default(row));
  // Starts at 1 by 1 and without WS_VISIBLE; place_rows gives the real rectangle. A failed
  // creation is not adopted and leaves null, which the other methods treat as an absent control.
  auto make = [&](const wchar_t* cls, DWORD style, const std::wstring& text) {
    const HWND h = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_TABSTOP | style, 0, 0, 1, 1, pane, nullptr,
                                   instance, nullptr);
    if (h) popup_content_->adopt_control(h, *this);
    return h;
  };
  // Slot numbers have to match the RowControl values, since window_of and locate cast between the
  // two. The mute button starts with no text and gets it from show_values.
  w[0] = make(L"BUTTON", BS_OWNERDRAW, values.select_text);
  w[1] = make(L"BUTTON", BS_OWNERDRAW, L"");
  w[2] = create_volume_slider(instance, *popup_content_, pane, values.volume_text, *this);
  w[3] = row.hasGainButton ? make(L"BUTTON", BS_OWNERDRAW, L"Усиление — " + row.endpoint.friendlyName) : nullptr;
  w[4] = row.hasVoiceButton ? make(L"BUTTON", BS_OWNERDRAW, values.voice_text) : nullptr;
  for (HWND h : w) {
    if (h) ShowWindow(h, SW_SHOWNA);
  }
}

void DeviceArea::destroy_rows(int section) {
  for (auto& row : windows_[section]) {
    for (HWND& h : row) {
      if (!h) continue;
      // The popup lets go of the control while its handle is still valid, because Windows may
      // reuse the value once the window is destroyed.
      popup_content_->release_control(h);
      DestroyWindow(h);
      // Destroying the remaining windows can dispatch messages that reach locate, which must not
      // match a handle already gone.
      h = nullptr;
    }
  }
  windows_[section].clear();
}

std::optional<RowWindows::Focus> DeviceArea::focused(int section) const {
  const HWND f = GetFocus();
  // A null focus is turned away here because locate would match it to the first empty slot, such
  // as that of a card without a gain button.
  if (!f) return std::nullopt;
  const auto at = locate(f);
  if (!at || at->section != section) return std::nullopt;
  return Focus{at->index, at->control};
}

void DeviceArea::focus(int section, std::size_t index, RowControl control) {
  if (const HWND w = window_of(section, index, control)) SetFocus(w);
}

// Brings existing windows up to date without recreating them. An absent slider_position leaves the
// thumb alone, yet the enabled state is still set.
void DeviceArea::show_values(int section, std::size_t index, const RowValues& v) {
  const HWND slider = window_of(section, index, RowControl::Volume);
  if (slider && v.slider_position &&
      static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0)) != *v.slider_position) {
    SendMessageW(slider, TBM_SETPOS, TRUE, *v.slider_position);
  }
  if (slider) EnableWindow(slider, v.slider_enabled ? TRUE : FALSE);
  if (const HWND mute = window_of(section, index, RowControl::Mute)) EnableWindow(mute, v.mute_enabled ? TRUE : FALSE);
  set_text_if_different(window_of(section, index, RowControl::Select), v.select_text);
  set_text_if_different(window_of(section, index, RowControl::Mute), v.mute_text);
  set_text_if_different(window_of(section, index, RowControl::Gain), v.gain_text);
}

// The reverse of window_of: the slot where the handle is found gives section, row and control. An
// empty result is how the handlers recognise a window that is not a card's control.
std::optional<DeviceArea::Where> DeviceArea::locate(HWND control) const {
  for (int s = 0; s < kDeviceSectionCount; ++s) {
    for (std::size_t i = 0; i < windows_[s].size(); ++i) {
      for (int c = 0; c < kRowControlCount; ++c) {
        if (windows_[s][i][c] == control) return Where{s, i, static_cast<RowControl>(c)};
      }
    }
  }
  return std::nullopt;
}

// Null covers both an index past the list and an empty slot. The section is not checked, so it
// must be a valid one.
HWND DeviceArea::window_of(int section, std::size_t index, RowControl control) const {
  const auto& list = windows_[section];
  return index < list.size() ? list[index][static_cast<std::size_t>(control)] : nullptr;
}

// --- the controls' notifications -------------------------------------------------------

void DeviceArea::report(const DevicePageModel::Outcome& outcome) {
  // An outcome that did not act leaves the earlier status text standing; one that acted without a
  // failure reports success with empty text.
  if (!outcome.acted) return;
  status_line_->set_status(!outcome.failure, outcome.failure.value_or(std::wstring_view{}));
}

void DeviceArea::clicked(HWND control) {
  const auto at = locate(control);
  if (!at) return;
  const DeviceRow& row = model_->section(at->section).rows[at->index];
  switch (at->control) {
    case RowControl::Select:
      report(model_->select(at->section, at->index));
      // Armed whatever select reported, so after a failure too the cards are built again from the
      // current devices.
      routes_->set_timer(timer::kDeviceRebuild, kRebuildAfterClickMs);
      break;
    case RowControl::Mute:
      report(model_->toggle_mute(at->section, at->index));
      if (popup_state_->popup_visible() && !popup_state_->rebuilding()) popup_actions_->redraw();
      break;
    case RowControl::Gain: {
      popup_actions_->select_microphone(row.endpoint.id, row.endpoint.friendlyName);
      // Worked out before switch_page, because leaving the page may release the rows that row
      // refers to, while entry is a value of its own.
      const auto entry = gain_page_entry(row.state);
      if (entry && gain_opened_) gain_opened_(*entry);
      popup_actions_->switch_page(shell::Page::MicrophoneGain, nullptr);
      if (entry) {
        // Looked up after the switch, when the gain page is the current one. A hidden or disabled
        // control is not given the focus.
        const HWND level = popup_state_->item_window(entry->focus_item);
        if (level && IsWindowVisible(level) && IsWindowEnabled(level)) SetFocus(level);
      }
      break;
    }
    case RowControl::Voice:
      popup_actions_->select_microphone(row.endpoint.id, row.endpoint.friendlyName);
      popup_actions_->switch_page(shell::Page::Voice, nullptr);
      break;
    // A click on the slider means nothing here; its changes come in through scrolled and pressed.
    case RowControl::Volume: break;
  }
}

// Shared by the buttons and the slider. The index goes into the model's rows unchecked, so at has
// to come fresh from locate.
ControlPaint DeviceArea::paint_state(const Where& at, HWND control, int w, int h) const {
  const DeviceSection& section = model_->section(at.section);
  ControlPaint p;
  p.section = at.section;
  p.width = w;
  p.height = h;
  p.dpi = popup_state_->dpi();
  p.is_default = section.is_default(section.rows[at.index]);
  p.hovered = under_cursor(control);
  // The focus mark needs keyboard mode as well as focus, so a mouse click does not leave one
  // behind.
  p.focused = popup_state_->keyboard_mode() && GetFocus() == control;
  p.high_contrast = popup_state_->high_contrast();
  return p;
}

bool DeviceArea::draw(const DRAWITEMSTRUCT& item) {
  const auto at = locate(item.hwndItem);
  if (!at) return false;
  const int w = item.rcItem.right - item.rcItem.left;
  const int h = item.rcItem.bottom - item.rcItem.top;
  const DeviceRow& row = model_->section(at->section).rows[at->index];
  const int saved = SaveDC(item.hDC);
  // Drawing is relative to the control's own corner. An item rectangle from (10, 20) to (110, 50)
  // gives w = 100 and h = 30, painted from (0, 0); RestoreDC later puts the caller's origin back.
  SetViewportOrgEx(item.hDC, item.rcItem.left, item.rcItem.top, nullptr);
  popup_state_->draw(item.hDC, row_button_ops(at->control, row, paint_state(*at, item.hwndItem, w, h)));
  RestoreDC(item.hDC, saved);
  return true;
}

// Also true for a window that is not a card's control; only a volume slider refuses, as clicked
// has no action for it.
bool DeviceArea::enter_clicks(HWND control) const {
  const auto at = locate(control);
  return !at || at->control != RowControl::Volume;
}

std::optional<LRESULT> DeviceArea::notify(const NMHDR& header) {
  if (header.code != static_cast<UINT>(NM_CUSTOMDRAW)) return std::nullopt;
  const auto at = locate(header.hwndFrom);
  if (!at || at->control != RowControl::Volume) return std::nullopt;
  // The cast holds only after the checks above: a slider's NM_CUSTOMDRAW carries an NMCUSTOMDRAW
  // that begins with this header.
  const auto& draw = reinterpret_cast<const NMCUSTOMDRAW&>(header);
  if (draw.dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
  RECT client{};
  GetClientRect(header.hwndFrom, &client);
  const DeviceRow& row = model_->section(at->section).rows[at->index];
  // Read from the control and not from the row's state, so the drawing follows the thumb during a
  // drag.
  const int position = static_cast<int>(SendMessageW(header.hwndFrom, TBM_GETPOS, 0, 0));
  popup_state_->draw(draw.hdc, slider_ops(row, position, paint_state(*at, header.hwndFrom, client.right, client.bottom)));
  // The whole slider was drawn at the prepaint stage, so the trackbar is told not to paint its own
  // parts over it.
  return CDRF_SKIPDEFAULT;
}

// Expects the slider to stand at its new position already, so that scrolled and pressed can share
// this path.
void DeviceArea::apply_slider(const Where& at, HWND slider) {
  const int position = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
  const auto outcome = model_->apply_slider(at.section, at.index, position);
  report(outcome);
  if (outcome.acted && popup_state_->popup_visible() && !popup_state_->rebuilding()) popup_actions_->redraw();
}

void DeviceArea::scrolled(HWND control) {
  if (const auto at = locate(control); at && at->control == RowControl::Volume) apply_slider(*at, control);
}

void DeviceArea::pressed(HWND control, int x) {
  const auto at = locate(control);
  if (!at || at->control != RowControl::Volume) return;
  RECT client{};
  GetClientRect(control, &client);
  // TBM_SETPOS moves the thumb without sending a scroll notification, so the new position has to
  // be applied explicitly afterwards.
  SendMessageW(control, TBM_SETPOS, TRUE, slider_jump_position(x, client.right, popup_state_->dpi()));
  apply_slider(*at, control);
}

void DeviceArea::focused(HWND control) {
  const auto at = locate(control);
  if (!at) return;
  const DeviceRow& row = model_->section(at->section).rows[at->index];
  // Tabbing can reach a card outside the view. The whole card is brought in, not just the control:
  // top 200 and height 120 pass 200 and 320.
  popup_actions_->scroll_into_view(at->section, row.top, row.top + row.height);
}

}  // namespace tessaron::devices
