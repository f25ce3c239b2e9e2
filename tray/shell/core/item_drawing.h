#pragma once
// How each kind of page item is drawn.

#include "tray/shell/core/draw_ops.h"
#include "tray/shell/core/page_items.h"

namespace tessaron::shell {

struct ItemDrawState {
  bool keyboard_focus = false;  // keyboard mode is on and the item has the focus
  bool under_cursor = false;    // the item's window is the window under the cursor
  bool pressed = false;         // ODS_SELECTED
  bool update_downloading = false;
  int update_percent = 0;
  bool high_contrast = false;  // cards get an outline; marks on highlight fills its text colour
};

// The link that opens the system's taskbar settings shows the open-in-new-window glyph.
inline constexpr int kTaskbarSettingsLinkId = 230;

// The draw list of an item of w x h pixels. A MeterPanel only gets its background: its owner
// draws the meters over it.
DrawList draw_item_ops(const PageItem& item, int w, int h, const ItemDrawState& state, int dpi);

}  // namespace tessaron::shell
