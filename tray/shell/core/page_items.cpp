/*
 * Turns the item specs of a page build into pixel records and later into window rectangles. A
 * build starts with clear, which fixes the DPI that add uses to scale every item. add keeps the
 * tallest extent in DIP for the content height, and item_window_rect applies the pane width and
 * scroll position, which the records don't hold.
 */
#include "tray/shell/core/page_items.h"

#include <algorithm>

namespace tessaron::shell {

std::wstring accessible_name(PageItemKind kind, std::wstring_view title, std::wstring_view subtitle, bool checked) {
  std::wstring name(title);
  if (!subtitle.empty()) {
    name += L" · ";
    name += subtitle;
  }
  if (kind == PageItemKind::Switch || kind == PageItemKind::Check) {
    name += checked ? L" — включено" : L" — выключено";
  } else if (kind == PageItemKind::Choice && checked) {
    // An unselected choice gets no suffix, unlike a switch or check that is off.
    name += L" — выбрано";
  }
  return name;
}

void PageItemList::clear(int dpi) {
  dpi_ = dpi;
  running_bottom_dip_ = 0;
  items_.clear();
}

AddItemError PageItemList::add(const ItemSpec& s) {
  // Item ids are control ids; 0 and the 16-bit overflow would not come back in WM_COMMAND.
  if (s.id <= 0 || s.id > 0xFFFF) return AddItemError::BadId;
  if (contains(s.id)) return AddItemError::DuplicateId;
  if (s.left_percent < 0 || s.right_percent > 100 || s.left_percent >= s.right_percent) {
    return AddItemError::BadPercent;
  }
  if (s.top_dip < 0 || s.height_dip < 0) return AddItemError::BadSize;

  PageItem item;
  item.id = s.id;
  item.top = dip(s.top_dip, dpi_);
  // Scaled bottom minus scaled top, not a scaled height, so an item that starts where this one
  // ends shares its pixel edge whatever the rounding.
  item.height = dip(s.top_dip + s.height_dip, dpi_) - item.top;
  item.left_percent = s.left_percent;
  item.right_percent = s.right_percent;
  item.kind = s.kind;
  item.title = s.title;
  item.subtitle = s.subtitle;
  item.checked = s.checked;
  item.enabled = s.enabled;
  items_.push_back(std::move(item));
  running_bottom_dip_ = std::max(running_bottom_dip_, s.top_dip + s.height_dip);
  return AddItemError::None;
}

const PageItem* PageItemList::find(int id) const {
  // The pointer refers into the vector, so a later add or clear can leave it dangling.
  for (const auto& item : items_) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

PageItem* PageItemList::find(int id) {
  for (auto& item : items_) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

std::string_view describe(AddItemError error) {
  switch (error) {
    case AddItemError::None: return "added";
    case AddItemError::DuplicateId: return "the id is already on this page";
    case AddItemError::BadPercent: return "the span must satisfy 0 <= left < right <= 100 percent";
    case AddItemError::BadSize: return "top and height must not be negative";
    case AddItemError::BadId: return "the id must be a control id from 1 to 65535";
  }
  return "unknown";
}

Rect item_window_rect(const PageItem& item, int w, int scroll_position, int dpi) {
  // Only edges inside the pane get a gap. At 96 DPI and width 400, spans 0-50 and 50-100 become
  // 0..198 and 202..400.
  const int left_gap = item.left_percent > 0 ? dip(2, dpi) : 0;
  const int right_gap = item.right_percent <= 99 ? dip(2, dpi) : 0;
  const int x = left_gap + mul_div(w, item.left_percent, 100);
  const int width = mul_div(w, item.right_percent, 100) - right_gap - x;
  const int y = item.top - scroll_position;
  return {x, y, x + std::max(1, width), y + std::max(1, item.height)};
}

}  // namespace tessaron::shell
