/*
 * Holds the scroll arithmetic of the panes. wheel_scroll and vscroll_target return raw positions
 * that may lie outside the content, so they need clamp_scroll before use, while scroll_into_view
 * clamps its own result.
 */
#include "tray/shell/core/scrolling.h"

#include <algorithm>

#include "tray/shell/core/popup_layout.h"

namespace tessaron::shell {

int clamp_scroll(int position, int content_height, int view_height) {
  return std::clamp(position, 0, std::max(0, content_height - view_height));
}

ScrollBarInfo scroll_bar_info(int content_height, int view_height) {
  // The maximum is inclusive: content 500 and view 300 give 499 and 300, so the thumb stops at 499
  // - 300 + 1 = 200, the same limit as clamp_scroll.
  return {content_height < 2 ? 0 : content_height - 1, view_height, view_height < content_height};
}

int scroll_into_view(int position, int top, int bottom, int content_height, int view_height) {
  int next = position;
  if (top < position) {
    next = top;
  } else if (bottom > position + view_height) {
    // With position 100 and view 300, an item at 380..420 moves the position to 120.
    next = bottom - view_height;
  }
  return clamp_scroll(next, content_height, view_height);
}

int wheel_scroll(int position, int wheel_delta, int dpi) {
  return position - mul_div(wheel_delta, dip(48, dpi), 120);
}

std::optional<int> vscroll_target(int code, int position, int view_height, int track_position, int dpi) {
  switch (code) {
    case scroll_code::kLineUp: return position - dip(30, dpi);
    case scroll_code::kLineDown: return position + dip(30, dpi);
    case scroll_code::kPageUp: return position - view_height;
    case scroll_code::kPageDown: return position + view_height;
    case scroll_code::kThumbPosition:
    case scroll_code::kThumbTrack: return track_position;
    default: return std::nullopt;
  }
}

int wheel_section(Page page, Point cursor, const Rect& microphones_pane, int dpi) {
  if (page != Page::Devices) return kPageSection;
  // Side by side, the left edge separates the panes; stacked, both share that edge and the
  // heading's top decides.
  const bool over_microphones =
      cursor.x >= microphones_pane.left && cursor.y >= microphones_pane.top - dip(kHeaderDip, dpi);
  return over_microphones ? kMicrophonesSection : kSpeakersSection;
}

}  // namespace tessaron::shell
