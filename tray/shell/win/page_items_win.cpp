// Windows of the page items: one owner-drawn button per id, kept for the window's lifetime.

#include "tray/shell/win/popup_controller.h"

#include <commctrl.h>

#include "tray/shell/core/popup_layout.h"

namespace tessaron::shell {

void PopupController::build_page() {
  items_.clear(dpi_);
  item_owners_.clear();
  for (PageOwner* owner : owners_) {
    if (!owner->builds(page_)) continue;
    building_owner_ = owner;
    owner->build(page_, *this);
  }
  building_owner_ = nullptr;
  for (const auto& [id, window] : item_windows_) {
    if (!items_.contains(id)) ShowWindow(window, SW_HIDE);
  }
}

AddItemError PopupController::add_item(const ItemSpec& spec) {
  // The record is checked first, so that a refused item leaves no window behind.
  const AddItemError error = items_.add(spec);
  if (error != AddItemError::None) return error;
  PageItem& item = items_.items().back();
  if (building_owner_) item_owners_[spec.id] = building_owner_;

  HWND window = item_window(spec.id);
  if (!window) {
    window = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 1, 1, panes_[kPageSection],
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance_, nullptr);
    if (window) {
      SetWindowSubclass(window, &PopupController::control_proc, 0, reinterpret_cast<DWORD_PTR>(this));
      item_windows_[spec.id] = window;
    }
  }
  if (window) set_item_window_state(window, spec);
  item.window = window;
  return AddItemError::None;
}

void PopupController::set_item_window_state(HWND window, const ItemSpec& spec) {
  const std::wstring name = accessible_name(spec.kind, spec.title, spec.subtitle, spec.checked);
  const int length = GetWindowTextLengthW(window);
  std::wstring current(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(window, current.data(), length + 1);
  current.resize(static_cast<std::size_t>(length));
  if (current != name) SetWindowTextW(window, name.c_str());
  EnableWindow(window, spec.enabled ? TRUE : FALSE);
}

bool PopupController::update_item(const ItemSpec& spec) {
  PageItem* item = items_.find(spec.id);
  if (!item || page_ == Page::Devices) return false;
  item->title = spec.title;
  item->subtitle = spec.subtitle;
  item->checked = spec.checked;
  item->enabled = spec.enabled;
  if (const auto window = static_cast<HWND>(item->window)) {
    ItemSpec state = spec;
    state.kind = item->kind;
    set_item_window_state(window, state);
    InvalidateRect(window, nullptr, FALSE);
  }
  return true;
}

void PopupController::place_items() {
  RECT client{};
  GetClientRect(panes_[kPageSection], &client);
  const int w = client.right - client.left;
  for (const auto& item : items_.items()) {
    const auto window = static_cast<HWND>(item.window);
    if (!window) continue;
    const Rect r = item_window_rect(item, w, scroll_[kPageSection], dpi_);
    SetWindowPos(window, nullptr, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, SW_SHOWNA);
  }
  RedrawWindow(panes_[kPageSection], nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

const PageItem* PopupController::item_for(HWND window) const {
  for (const auto& item : items_.items()) {
    if (item.window == window) return &item;
  }
  return nullptr;
}

}  // namespace tessaron::shell
