/*
 * Computes the popup's place on the work area and the rectangles inside it, all scaled from DIP.
 * The size from place_popup feeds layout_popup, and a device pane from that layout feeds
 * pane_heading, which works back up from the pane's top.
 */
#include "tray/shell/core/popup_layout.h"

#include <algorithm>

namespace tessaron::shell {

PopupBounds place_popup(const Rect& work, int dpi) {
  const int margin = dip(10, dpi);
  // With a 1920 x 1040 work area at 0,0 and 96 DPI, the popup is 704 x 506 at 1206,524.
  const int width = std::max(1, std::min(dip(704, dpi), work.width() - 2 * margin));
  const int height = std::max(1, std::min(dip(506, dpi), work.height() - 2 * margin));
  return {work.right - width - margin, work.bottom - height - margin, width, height};
}

PopupLayout layout_popup(Page page, int width, int height, int dpi) {
  PopupLayout out;
  const int header = dip(kHeaderDip, dpi);
  const int footer = dip(kFooterDip, dpi);
  const int side = dip(12, dpi);
  out.view_height = std::max(1, height - header - footer);
  const bool devices = page == Page::Devices;
  out.narrow = devices && width < dip(kNarrowBelowDip, dpi);
  // Stacked panes each need a header but share one footer. At 500 x 506 and 96 DPI each view is
  // (506 - 120 - 54) / 2 = 166 high, with tops at 60 and 286.
  if (out.narrow) out.view_height = std::max(1, (height - 2 * header - footer) / 2);

  auto pane = [&](int left, int top, int right) {
    return Rect{left, top, std::max(left + 1, right), top + std::max(1, out.view_height)};
  };
  if (devices) {
    if (out.narrow) {
      // The index doubles as the section number, so speakers (0) come above microphones (1).
      for (int i = 0; i < 2; ++i) {
        out.panes[i] = {true, pane(side, header + i * (header + out.view_height), width - side)};
      }
    } else {
      const int gutter = dip(6, dpi);
      out.panes[kSpeakersSection] = {true, pane(side, header, width / 2 - gutter)};
      out.panes[kMicrophonesSection] = {true, pane(width / 2 + gutter, header, width - side)};
    }
  } else {
    out.panes[kPageSection] = {true, pane(side, header, width - side)};
  }

  // 145 less the 133 width leaves the same 12 DIP side margin as the panes.
  const int nav_x = width - dip(145, dpi);
  const int nav_y = height - dip(kFooterBandDip, dpi) + dip(5, dpi);
  out.nav_button = {nav_x, nav_y, nav_x + dip(133, dpi), nav_y + dip(38, dpi)};
  return out;
}

PaneHeading pane_heading(const Rect& pane, int dpi) {
  const int band_top = pane.top - dip(kHeaderDip, dpi);
  const int box_left = pane.left + dip(10, dpi);
  PaneHeading h;
  h.glyph_box = {box_left, band_top, box_left + dip(24, dpi), pane.top};
  h.text = {box_left + dip(32, dpi), band_top, pane.right, pane.top};
  return h;
}

}  // namespace tessaron::shell
