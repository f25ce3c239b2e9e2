#pragma once
// How the programs' rows under a card look: where a row and its parts go in the pane, and
// what the pane draws under the row's two windows (the indented block, the icon's place or
// the generic glyph, the name). The mute button and the slider draw as the card's do
// (mute_button_ops, volume_slider_ops).

#include <optional>

#include "tray/devices/core/device_drawing.h"
#include "tray/devices/core/session_rows.h"

namespace tessaron::devices {

// Indent of the block from the pane's left edge, DIP; the icon's side, DIP.
inline constexpr int kSessionIndentDip = 16;
inline constexpr int kSessionIconDip = 16;

struct SessionRowRects {
  shell::Rect row{};     // the whole row
  shell::Rect icon{};    // kSessionIconDip square
  shell::Rect name{};
  shell::Rect mute{};    // the mute button's window
  shell::Rect slider{};  // the slider's window
};

// The row index under the card, in the pane's client pixels for a scroll position. Every
// size is at least 1 pixel.
SessionRowRects session_row_rects(const DeviceRow& card, std::size_t index, int pane_width, int scroll_position,
                                  int dpi);

// The block behind a card's rows, and for each row in view its name and, where no icon could
// be loaded (has_icon false), the generic glyph.
shell::DrawList session_block_ops(const DeviceRow& card, const CardSessions& sessions, const SectionPaint& paint,
                                  const std::vector<bool>& has_icon);

}  // namespace tessaron::devices
