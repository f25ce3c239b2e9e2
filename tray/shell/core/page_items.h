#pragma once
// The generic controls of pages 1-4: the item record, the list a page build fills, the
// accessible names, and where each item's window goes in the page pane.

#include <string>
#include <string_view>
#include <vector>

#include "tray/shell/core/geometry.h"

namespace tessaron::shell {

enum class PageItemKind {
  Link = 0,
  Switch = 1,
  Choice = 2,
  Button = 3,
  AccentButton = 4,
  Text = 5,
  Check = 6,
  UpdateRow = 7,
  MeterPanel = 8,
  Heading = 9,
};

struct PageItem {
  int id = 0;
  int top = 0;     // pixels
  int height = 0;  // pixels
  int left_percent = 0;
  int right_percent = 100;
  PageItemKind kind = PageItemKind::Text;
  std::wstring title{};
  std::wstring subtitle{};
  bool checked = false;
  bool enabled = false;
  void* window = nullptr;  // the item's window, filled in by the platform side
};

// Title, " · " and the subtitle when there is one, then the state for switches, checks and
// choices, so that a screen reader hears what the card shows.
std::wstring accessible_name(PageItemKind kind, std::wstring_view title, std::wstring_view subtitle, bool checked);

struct ItemSpec {
  int id = 0;
  int top_dip = 0;
  int height_dip = 0;
  PageItemKind kind = PageItemKind::Text;
  std::wstring title{};
  std::wstring subtitle{};
  bool checked = false;
  bool enabled = false;
  int left_percent = 0;
  int right_percent = 100;
};

enum class AddItemError { None, DuplicateId, BadPercent, BadSize, BadId };

// The items of the page being built, in the order added.
class PageItemList {
 public:
  // Starts a new build at the given DPI: no items, running bottom 0.
  void clear(int dpi);

  // Appends one item. A page owner's mistake (an id used twice, a span outside 0..100, a
  // negative size) is refused with the reason and leaves the list as it was.
  AddItemError add(const ItemSpec& spec);

  const std::vector<PageItem>& items() const { return items_; }
  std::vector<PageItem>& items() { return items_; }
  const PageItem* find(int id) const;
  PageItem* find(int id);
  bool contains(int id) const { return find(id) != nullptr; }

  // The pane's content height in pixels: the lowest item bottom.
  int content_height() const { return dip(running_bottom_dip_, dpi_); }
  int dpi() const { return dpi_; }

 private:
  int dpi_ = 96;
  int running_bottom_dip_ = 0;
  std::vector<PageItem> items_{};
};

std::string_view describe(AddItemError error);

// The window rectangle of an item in the page pane's client area for a scroll position.
Rect item_window_rect(const PageItem& item, int pane_client_width, int scroll_position, int dpi);

}  // namespace tessaron::shell
