#pragma once
// Which parts of a horizontal taskbar keep taking clicks while the taskbar is transparent:
// a band around every button and other element, and the notification area out to the
// nearer screen edge. Everything else is left out of the window region, so clicks there
// reach the windows behind the bar.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tray/shell/core/geometry.h"

namespace tessaron::shell {

// One element under a taskbar, as UI Automation's cache reports it; a field that could not
// be read is empty.
struct TaskbarElement {
  std::optional<int> control_type;
  std::optional<Rect> rect;  // screen coordinates
  std::optional<std::wstring> class_name;
};

inline constexpr int kUiaButtonControlType = 50000;
inline constexpr int kUiaPaneControlType = 50033;
inline constexpr int kRegionPadDip = 48;

// Only horizontal bars are shaped.
constexpr bool shapes_taskbar(const Rect& window) { return window.height() > 0 && window.height() < window.width(); }

// The band kept around every element: at least 48 DIP and at least the bar's height.
int region_pad(int window_height, int dpi);

// The window region for the taskbar at `window` (screen coordinates) as disjoint full-height
// bands in window coordinates, left to right; empty when the bar must keep its own shape: a
// vertical bar, an element that could not be read, no button or no tray piece found, or a bar
// that moved while it was read (`window_after` differs from `window`).
std::optional<std::vector<Rect>> compute_region(const Rect& window, int dpi, std::span<const TaskbarElement> elements,
                                                const Rect& window_after);

// A fingerprint of a region's rectangles, never 0. The worker leaves it on each taskbar it
// shapes, so that a later run recognises a shape this application set (after a crash, say)
// and can give the bar its full shape back.
std::uint32_t region_signature(std::span<const Rect> rects);

}  // namespace tessaron::shell
