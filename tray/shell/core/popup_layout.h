#pragma once
// Size, position and inner layout of the popup. Every constant is in DIP at 96 DPI and is
// scaled with the DPI of the popup's monitor.

#include <array>

#include "tray/shell/core/geometry.h"
#include "tray/shell/core/pages.h"

namespace tessaron::shell {

struct PopupBounds {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
  friend bool operator==(const PopupBounds&, const PopupBounds&) = default;
};

// The bottom-right corner of the work area, 10 DIP in from its edges, at most 704 x 506 DIP.
// A work area too small for even the margins still gets a 1 x 1 window rather than a negative size.
PopupBounds place_popup(const Rect& work_area, int dpi);

inline constexpr int kHeaderDip = 60;
inline constexpr int kFooterDip = 54;
inline constexpr int kFooterBandDip = 48;
inline constexpr int kNarrowBelowDip = 536;

// Sections: 0 speakers, 1 microphones, 2 the page pane.
inline constexpr int kSpeakersSection = 0;
inline constexpr int kMicrophonesSection = 1;
inline constexpr int kPageSection = 2;
inline constexpr int kSectionCount = 3;

struct PaneGeometry {
  bool shown = false;
  Rect rect{};  // in the popup's client coordinates; at least 1 x 1 when shown
};

struct PopupLayout {
  int view_height = 1;
  bool narrow = false;  // device panes stacked instead of side by side
  std::array<PaneGeometry, kSectionCount> panes{};
  Rect nav_button{};
};

PopupLayout layout_popup(Page page, int width, int height, int dpi);

// Where a device pane's heading and glyph go: the 60 DIP band that ends at the pane's top.
struct PaneHeading {
  Rect glyph_box{};
  Rect text{};
};
PaneHeading pane_heading(const Rect& pane, int dpi);

}  // namespace tessaron::shell
