/*
 * Computes where the program rows below a device card go and builds the drawing operations for
 * them. Both functions start from block_top and scale row offsets the same way, so the background
 * block and the rows placed on it agree at any DPI. Positions are in client pixels with the scroll
 * position already taken off.
 */
#include "tray/devices/core/session_drawing.h"

#include <algorithm>

namespace tessaron::devices {

using shell::dip;
using shell::Rect;
using shell::Slot;

namespace {

// Where the block of a card's rows begins, in content pixels.
int block_top(const DeviceRow& card, int dpi) { return card.top + card.height + dip(kSessionGapDip, dpi); }

}  // namespace

SessionRowRects session_row_rects(const DeviceRow& card, std::size_t index, int w, int scroll, int dpi) {
  auto d = [dpi](int v) { return dip(v, dpi); };
  // The whole offset is scaled at once instead of adding up scaled rows, so rounding does not
  // build up down the list.
  const int y = block_top(card, dpi) + d(kSessionRowDip * static_cast<int>(index)) - scroll;
  const int h = d(kSessionRowDip);
  SessionRowRects r;
  r.row = at_least_one_pixel({d(kSessionIndentDip), y, w, y + h});
  const int icon_left = d(kSessionIndentDip + 8);
  const int icon_top = y + (h - d(kSessionIconDip)) / 2;
  r.icon = {icon_left, icon_top, icon_left + d(kSessionIconDip), icon_top + d(kSessionIconDip)};
  // The mute button lines up with the card's; the name takes two fifths of what is left.
  const int name_left = icon_left + d(kSessionIconDip + 6);
  const int mute_left = w - d(43);
  // At 96 DPI and w = 300, name_left is 46 and mute_left 257, which leaves 207; the name gets 82
  // of it and ends at 128, and the slider runs from 128 to 253. In a very narrow pane the
  // remainder is held at 0, so the name never gets a negative width.
  const int name_right = name_left + std::max(0, mute_left - d(4) - name_left) * 2 / 5;
  r.name = at_least_one_pixel({name_left, y, name_right, y + h});
  r.mute = at_least_one_pixel({mute_left, y + d(2), mute_left + d(32), y + d(30)});
  r.slider = at_least_one_pixel({name_right, y + d(3), mute_left - d(4), y + d(29)});
  return r;
}

shell::DrawList session_block_ops(const DeviceRow& card, const CardSessions& sessions, const SectionPaint& p,
                           const std::vector<bool>& has_icon) {
  shell::DrawList ops;
  if (sessions.rows.empty()) return ops;
  auto d = [&p](int v) { return dip(v, p.dpi); };
  const int w = p.pane_width;
  const int top = block_top(card, p.dpi) - p.scroll_position;
  const int bottom = top + d(kSessionRowDip * static_cast<int>(sessions.rows.size()));
  // A block wholly out of view costs no operations; one that is partly visible goes on to the
  // check for each row.
  if (bottom < 0 || top >= p.view_height) return ops;
  // Comes first so that the glyphs and names are drawn over it. The outline has the fill's own
  // colour except in high contrast, where it has to be seen.
  ops.push_back(shell::round_op({d(kSessionIndentDip), top, w, bottom}, Slot::cardFill,
                                p.high_contrast ? Slot::border : Slot::cardFill, d(9)));
  for (std::size_t i = 0; i < sessions.rows.size(); ++i) {
    const SessionRowRects r = session_row_rects(card, i, w, p.scroll_position, p.dpi);
    if (r.row.bottom < 0 || r.row.top >= p.view_height) continue;
    // A has_icon list shorter than the rows counts as no icon for the rest, so those rows get the
    // glyph.
    if (i >= has_icon.size() || !has_icon[i]) {
      // The generic program glyph: a window frame with its title bar, in the muted grey.
      const Rect g = r.icon;
      ops.push_back(shell::round_op({g.left + d(1), g.top + d(2), g.right - d(1), g.bottom - d(2)}, Slot::cardFill,
                                    Slot::secondaryText, d(2)));
      ops.push_back(shell::fill_op({g.left + d(1), g.top + d(2), g.right - d(1), g.top + d(5)}, Slot::secondaryText));
    }
    ops.push_back(
        shell::text_op(r.name, sessions.rows[i].name, shell::FontRole::smallFont, Slot::text, shell::text_flag::kLine));
  }
  return ops;
}

}  // namespace tessaron::devices
