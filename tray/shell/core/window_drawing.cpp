/*
 * Builds the draw lists for the popup's own surface and for its navigation button from plain
 * values, without touching a window or device context. footer_text picks the message that the
 * caller puts into WindowPaint, and window_ops then places it. Both list builders begin with a
 * background fill and append text after the shapes it sits on, so the order of operations matters.
 * Sizes are in DIP and scaled by the DPI given.
 */
#include "tray/shell/core/window_drawing.h"

#include "tray/shell/core/app_constants.h"
#include "tray/shell/core/popup_layout.h"

namespace tessaron::shell {

namespace tf = text_flag;

std::wstring footer_text(std::wstring_view status_line, Page page, bool appearance_setup_running,
                         UpdateState update_state, int update_percent) {
  if (!status_line.empty()) return std::wstring(status_line);
  // Only the status line, tested above, can appear on the settings page; progress of either kind
  // is dropped there.
  if (page == Page::Settings) return {};
  // Appearance setup hides the updater's message while both are running.
  if (appearance_setup_running) return L"Подключаем оформление…";
  if (update_state == UpdateState::Downloading) {
    return L"Загрузка обновления · " + std::to_wstring(update_percent) + L"%";
  }
  if (update_state == UpdateState::ReadyToInstall) return L"Закройте панель для обновления.";
  return {};
}

DrawList window_ops(const WindowPaint& p) {
  auto d = [&p](int v) { return dip(v, p.dpi); };
  const int w = p.width;
  const int h = p.height;
  DrawList ops;
  ops.push_back(fill_op({0, 0, w, h}, Slot::background));
  const int footer_top = h - d(kFooterBandDip);
  // The thickness is one physical pixel at any DPI, since the 1 is not scaled.
  ops.push_back(fill_op({d(16), footer_top, w - d(16), footer_top + 1}, Slot::border));

  // Pages with items get a title and a second text; otherwise the two device columns get their
  // headings.
  if (has_page_items(p.page)) {
    ops.push_back(text_op({d(20), d(5), w - d(20), d(title_band_bottom_dip(p.page))}, std::wstring(page_title(p.page)),
                          FontRole::titleFont, Slot::text, tf::kLine));
    if (p.page == Page::Settings) {
      ops.push_back(text_op({w - d(100), 0, w - d(22), d(58)}, std::wstring(kVersionText), FontRole::smallFont,
                            Slot::secondaryText, tf::kLine | tf::kRight));
    } else {
      ops.push_back(text_op({d(20), d(32), w - d(20), d(52)}, p.microphone_name, FontRole::smallFont,
                            Slot::secondaryText, tf::kLine));
    }
    // The width limit scales too: 414 pixels at 96 DPI, 621 at 144. A narrower window drops the
    // pill instead of letting it run into the title.
    if (p.page == Page::Voice && w >= d(414) && p.pill && !p.pill->text.empty()) {
      const Rect pill{w - d(196), d(8), w - d(16), d(33)};
      const Slot fill = p.pill->active ? Slot::selectedFill : Slot::cardFill;
      ops.push_back(round_op(pill, fill, fill, d(12)));
      ops.push_back(text_op(pill, p.pill->text, FontRole::smallFont,
                            p.pill->active ? Slot::accent : Slot::secondaryText, tf::kLine | tf::kHCenter));
    }
  } else {
    const Rect panes[2] = {p.speakers_pane, p.microphones_pane};
    const wchar_t glyphs[2] = {glyph::kSpeaker, glyph::kMicrophone};
    const std::wstring_view headings[2] = {kSpeakersHeading, kMicrophonesHeading};
    // The three arrays run in parallel: index 0 is speakers, 1 is microphones.
    for (int i = 0; i < 2; ++i) {
      const PaneHeading heading = pane_heading(panes[i], p.dpi);
      ops.push_back(text_op(heading.glyph_box, std::wstring(1, glyphs[i]), FontRole::iconFont, Slot::accent,
                            tf::kLine | tf::kHCenter));
      ops.push_back(text_op(heading.text, std::wstring(headings[i]), FontRole::titleFont, Slot::text, tf::kLine));
    }
  }

  // The text stops 150 DIP before the right edge, leaving that end of the footer free.
  const Rect footer{d(20), footer_top, w - d(150), h};
  if (!p.footer.empty()) {
    ops.push_back(text_op(footer, p.footer, FontRole::smallFont, Slot::text,
                          tf::kWordBreak | tf::kEndEllipsis | tf::kCentreByMeasure));
  } else {
    ops.push_back(text_op(footer, std::wstring(kProductName), FontRole::labelFont, Slot::secondaryText, tf::kLine));
  }
  return ops;
}

DrawList nav_button_ops(const NavButtonPaint& p) {
  auto d = [&p](int v) { return dip(v, p.dpi); };
  const Rect all{0, 0, p.width, p.height};
  DrawList ops;
  ops.push_back(fill_op(all, Slot::background));
  // Hover decides the fill and focus the outline, so both can show at once; with neither, the
  // button is just background.
  if (p.hovered) {
    ops.push_back(round_op(all, Slot::hoverFill, p.keyboard_focus ? Slot::accent : Slot::hoverFill, d(6)));
  } else if (p.keyboard_focus) {
    ops.push_back(round_op(all, Slot::background, Slot::accent, d(6)));
  }
  ops.push_back(text_op({d(10), 0, d(37), p.height}, std::wstring(1, nav_button_glyph(p.page)), FontRole::iconFont,
                        Slot::accent, tf::kLine | tf::kHCenter));
  ops.push_back(text_op({d(39), 0, p.width - d(5), p.height}, std::wstring(nav_button_label(p.page)),
                        FontRole::labelFont, Slot::text, tf::kLine));
  return ops;
}

}  // namespace tessaron::shell
