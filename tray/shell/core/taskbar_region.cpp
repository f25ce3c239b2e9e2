/*
 * Turns the elements read from a taskbar into bands that stay clickable, and hashes such a band
 * list. compute_region clips elements to the bar, skips plain panes, widens the rest by region_pad
 * and merges what touches. It returns nothing rather than shape a bar from a partial reading. No
 * state is kept between calls.
 */
#include "tray/shell/core/taskbar_region.h"

#include <algorithm>

namespace tessaron::shell {

namespace {

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  // Rectangles that merely share an edge count as not intersecting.
  if (r.left >= r.right || r.top >= r.bottom) return std::nullopt;
  return r;
}

bool is_tray_piece(std::wstring_view class_name) {
  return class_name.substr(0, 11) == L"SystemTray." || class_name == L"TrayNotifyWnd";
}

}  // namespace

int region_pad(int window_height, int dpi) { return std::max(window_height, mul_div(kRegionPadDip, dpi, 96)); }

std::optional<std::vector<Rect>> compute_region(const Rect& window, int dpi, std::span<const TaskbarElement> elements,
                                                const Rect& window_after) {
  if (!shapes_taskbar(window)) return std::nullopt;
  const int w = window.width();
  const int h = window.height();
  const int pad = region_pad(h, dpi);
  std::vector<Rect> bands;
  bool buttons = false;
  bool tray = false;
  for (const TaskbarElement& e : elements) {
    // This comes before clipping, so even an element outside the bar must have a type and a
    // rectangle; its class name may be missing.
    if (!e.control_type || !e.rect) return std::nullopt;
    const auto inside = intersection(*e.rect, window);
    if (!inside) continue;
    if (!e.class_name) return std::nullopt;
    const bool tray_piece = is_tray_piece(*e.class_name);
    // A pane can span the whole bar, and its band would swallow the gaps.
    if (!tray_piece && *e.control_type == kUiaPaneControlType) continue;
    // On a bar 1920 wide at x = 0 with pad 48, a button at 940 to 980 gives 892 to 1028.
    int start = std::max(0, inside->left - window.left - pad);
    int end = std::min(w, inside->right - window.left + pad);
    if (tray_piece) {
      // The notification area reaches to the nearer end of the bar.
      if (start + end < w) {
        start = 0;
      } else {
        end = w;
      }
      tray = true;
    } else if (*e.control_type == kUiaButtonControlType) {
      buttons = true;
    }
    bands.push_back({start, 0, end, h});
  }
  if (!buttons || !tray || window_after != window) return std::nullopt;

  // The union of full-height bands is a set of disjoint intervals.
  std::sort(bands.begin(), bands.end(), [](const Rect& a, const Rect& b) { return a.left < b.left; });
  std::vector<Rect> merged;
  for (const Rect& b : bands) {
    // Bands 0-100, 20-50 and 100-140 become 0-140; max keeps the nested one from shortening the
    // result.
    if (!merged.empty() && b.left <= merged.back().right) {
      merged.back().right = std::max(merged.back().right, b.right);
    } else {
      merged.push_back(b);
    }
  }
  return merged;
}

// Order matters: the same rectangles in another order normally hash differently.
std::uint32_t region_signature(std::span<const Rect> rects) {
  // FNV-1a over the coordinates, with a tag so that the empty list is not 0 either.
  std::uint32_t h = 2166136261u;
  const auto mix = [&h](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFFu;
      h *= 16777619u;
    }
  };
  mix(0x54455353u);
  mix(static_cast<std::uint32_t>(rects.size()));
  for (const Rect& r : rects) {
    for (int v : {r.left, r.top, r.right, r.bottom}) mix(static_cast<std::uint32_t>(v));
  }
  return h == 0 ? 1 : h;
}

}  // namespace tessaron::shell
