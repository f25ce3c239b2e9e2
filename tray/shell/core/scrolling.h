#pragma once
// Scroll positions of the popup's panes: clamping, the scroll bar's range, keeping a focused
// control in view, and the steps of the wheel and the scroll bar.

#include <optional>

#include "tray/shell/core/geometry.h"
#include "tray/shell/core/pages.h"

namespace tessaron::shell {

// [0, max(0, content - view)].
int clamp_scroll(int position, int content_height, int view_height);

struct ScrollBarInfo {
  int max = 0;         // content height - 1, 0 below 2
  int page = 1;        // the view height
  bool visible = false;
};
ScrollBarInfo scroll_bar_info(int content_height, int view_height);

// The position that brings [top, bottom) into view with as little movement as possible.
int scroll_into_view(int position, int top, int bottom, int content_height, int view_height);

// One wheel notch (120) moves 48 DIP; the sign follows the system's: forward scrolls up.
int wheel_scroll(int position, int wheel_delta, int dpi);

// Scroll bar request codes (the platform's SB_* values).
namespace scroll_code {
inline constexpr int kLineUp = 0;
inline constexpr int kLineDown = 1;
inline constexpr int kPageUp = 2;
inline constexpr int kPageDown = 3;
inline constexpr int kThumbPosition = 4;
inline constexpr int kThumbTrack = 5;
}  // namespace scroll_code

// The new position for a WM_VSCROLL request (a line is 30 DIP, a page the view height);
// none for codes that do not move.
std::optional<int> vscroll_target(int code, int position, int view_height, int track_position, int dpi);

// Which section a wheel over the main window scrolls: the page pane on pages 1-4; on Devices
// the microphones pane when the cursor is at or right of its left edge and not above its
// heading band, otherwise the speakers pane.
int wheel_section(Page page, Point cursor_in_client, const Rect& microphones_pane, int dpi);

}  // namespace tessaron::shell
