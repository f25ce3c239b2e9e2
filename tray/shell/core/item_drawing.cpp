/*
 * Builds the ops that paint one page item, in pixels from the item's own top left corner.
 * draw_item_ops fills the background, returns early for meter panels, headings and plain text, and
 * treats the rest as a card: it first settles the card, text, secondary, mark and outline colours
 * from the item and its state, then adds the content of the kind on top. Ops are appended back to
 * front, so their order matters. Switches, choices and the update row share draw_title_rows for a
 * title with an optional second row.
 */
#include "tray/shell/core/item_drawing.h"

#include <algorithm>

#include "tray/shell/core/pages.h"

namespace tessaron::shell {

namespace {

using K = PageItemKind;
namespace tf = text_flag;

void draw_title_rows(DrawList& ops, const PageItem& item, int w, int h, int reserve, bool progress, Slot title_colour,
                     Slot secondary, int dpi) {
  auto d = [dpi](int v) { return dip(v, dpi); };
  const int half = h / 2;
  if (item.subtitle.empty() || progress) {
    // During a download the subtitle moves to the right edge, so the title takes the full height
    // and leaves 65 DIP free for it.
    const int right = progress ? w - d(65) : w - d(reserve);
    ops.push_back(text_op({d(12), 0, right, h}, item.title, FontRole::labelFont, title_colour, tf::kLine));
  } else {
    // The two row rectangles overlap by 7 DIP: at 96 DPI and h = 48 the title spans 0 to 29 and
    // the subtitle 22 to 47.
    ops.push_back(text_op({d(12), 0, w - d(reserve), half + d(5)}, item.title, FontRole::labelFont, title_colour,
                          tf::kLine));
    ops.push_back(text_op({d(12), half - d(2), w - d(reserve), h - d(1)}, item.subtitle, FontRole::smallFont,
                          secondary, tf::kLine));
  }
}

}  // namespace

DrawList draw_item_ops(const PageItem& item, int w, int h, const ItemDrawState& state, int dpi) {
  auto d = [dpi](int v) { return dip(v, dpi); };
  const int half = h / 2;
  DrawList ops;
  ops.push_back(fill_op({0, 0, w, h}, Slot::background));

  switch (item.kind) {
    case K::MeterPanel: return ops;
    case K::Heading:
      ops.push_back(text_op({d(7), 0, w - d(4), d(25)}, item.title, FontRole::labelFont, Slot::text, tf::kLine));
      if (!item.subtitle.empty()) {
        ops.push_back(text_op({d(7), d(21), w - d(4), h}, item.subtitle, FontRole::smallFont, Slot::secondaryText,
                              tf::kLine));
      }
      return ops;
    case K::Text:
      ops.push_back(text_op({d(7), 0, w - d(7), h}, item.title, FontRole::smallFont, Slot::secondaryText,
                            tf::kWordBreak | tf::kEndEllipsis | tf::kCentreByMeasure));
      return ops;
    default: break;
  }

  // Everything else is a card.
  const bool focused = state.keyboard_focus;
  // A disabled item gets no hover look; focus and press are taken as given.
  const bool hovered = item.enabled && state.under_cursor;
  const bool pressed = state.pressed;
  const bool selected = item.kind == K::Choice && item.checked;
  const bool accent_card = item.kind == K::AccentButton && item.enabled;

  Slot card = Slot::cardFill;
  Slot text_colour = Slot::text;
  if (accent_card) {
    card = Slot::accent;
    text_colour = Slot::background;
  } else {
    // Hover wins over selection, and press wins over both: a selected choice under the cursor
    // shows hoverFill until it is pressed.
    if (hovered && !pressed) {
      card = Slot::hoverFill;
    } else if (pressed || (selected && !hovered)) {
      card = Slot::selectedFill;
    } else {
      // A check row at rest takes the background colour, so its card shows only through an outline
      // in another colour.
      card = item.kind == K::Check ? Slot::background : Slot::cardFill;
    }
    const bool on_highlight = card == Slot::hoverFill || card == Slot::selectedFill;
    // The update row keeps its normal text colour even when it is disabled.
    text_colour = (item.enabled || item.kind == K::UpdateRow) ? (on_highlight ? Slot::selectedText : Slot::text)
                                                              : Slot::disabledText;
  }
  // In high contrast the fills are the system's highlight, so secondary texts and marks on
  // them take its text colour, and every card gets a window-text outline to stand out.
  const bool contrast_on_highlight =
      state.high_contrast && !accent_card && (card == Slot::hoverFill || card == Slot::selectedFill);
  const Slot secondary = contrast_on_highlight ? Slot::selectedText : Slot::secondaryText;
  const Slot mark = contrast_on_highlight ? Slot::selectedText : Slot::accent;
  // Focus comes before high contrast; with neither, the outline takes the card's own colour and
  // disappears into it.
  const Slot outline = focused ? Slot::accent : (state.high_contrast ? Slot::border : card);
  ops.push_back(round_op({0, 0, w, h}, card, outline, d(8)));
  // The outer focus outline is accent on accent here, so an inset line in the background colour
  // marks the state instead.
  if (accent_card && (hovered || focused || pressed)) {
    ops.push_back(round_op({d(3), d(3), w - d(3), h - d(3)}, Slot::accent, Slot::background, d(6)));
  }

  switch (item.kind) {
    case K::Button:
    case K::AccentButton:
      ops.push_back(text_op({0, 0, w, h}, item.title, FontRole::labelFont, text_colour, tf::kLine | tf::kHCenter));
      break;

    case K::Check: {
      const Rect box{d(7), half - d(9), d(25), half + d(9)};
      // A checked but disabled box is filled with the track colour instead of the accent.
      const Slot c = item.enabled && item.checked ? Slot::accent : Slot::track;
      ops.push_back(round_op(box, item.checked ? c : card, c, d(5)));
      if (item.checked) {
        ops.push_back(text_op(box, std::wstring(1, glyph::kCheckMark), FontRole::iconFont, Slot::background,
                              tf::kLine | tf::kHCenter));
      }
      ops.push_back(text_op({d(33), 0, w - d(2), h}, item.title, FontRole::labelFont, text_colour, tf::kLine));
      break;
    }

    case K::Link: {
      // With a subtitle the roles swap: the title is the small caption and the subtitle below it
      // is the main text.
      if (!item.subtitle.empty()) {
        ops.push_back(text_op({d(12), d(2), w - d(36), half}, item.title, FontRole::smallFont, secondary, tf::kLine));
        ops.push_back(text_op({d(12), half - d(4), w - d(36), h - d(2)}, item.subtitle, FontRole::labelFont,
                              text_colour, tf::kLine));
      } else {
        ops.push_back(text_op({d(12), 0, w - d(36), h}, item.title, FontRole::labelFont, text_colour, tf::kLine));
      }
      const wchar_t g = item.id == kTaskbarSettingsLinkId ? glyph::kOpenInNewWindow : glyph::kChevronRight;
      ops.push_back(
          text_op({w - d(32), 0, w - d(6), h}, std::wstring(1, g), FontRole::iconFont, secondary, tf::kLine | tf::kHCenter));
      break;
    }

    case K::Switch: {
      draw_title_rows(ops, item, w, h, 60, false, text_colour, secondary, dpi);
      const Rect pill{w - d(52), half - d(10), w - d(12), half + d(10)};
      // A disabled switch is gray throughout, on or off, so that it never passes for an
      // enabled one that is off: the track's gray, or high contrast's gray text.
      const Slot gray = state.high_contrast ? Slot::disabledText : Slot::track;
      if (item.checked) {
        const Slot on_colour = item.enabled ? Slot::accent : gray;
        ops.push_back(round_op(pill, on_colour, on_colour, d(10)));
      } else {
        ops.push_back(round_op(pill, card, item.enabled ? Slot::track : gray, d(10)));
      }
      // At 96 DPI the pill spans w - 52 to w - 12; the 12-pixel knob sits 5 from the right end
      // when on and 4 from the left end when off.
      const int knob_x = item.checked ? w - d(29) : w - d(48);
      const Slot knob = item.checked ? Slot::background : (item.enabled ? Slot::secondaryText : gray);
      ops.push_back(round_op({knob_x, half - d(6), knob_x + d(12), half + d(6)}, knob, knob, d(6)));
      break;
    }

    case K::Choice:
      draw_title_rows(ops, item, w, h, 34, false, selected ? mark : text_colour, secondary, dpi);
      if (selected) {
        ops.push_back(text_op({w - d(33), 0, w - d(6), h}, std::wstring(1, glyph::kCheckMark), FontRole::iconFont,
                              mark, tf::kLine | tf::kHCenter));
      }
      break;

    case K::UpdateRow: {
      const bool progress = state.update_downloading;
      draw_title_rows(ops, item, w, h, 10, progress, text_colour, secondary, dpi);
      if (progress) {
        // Clamping keeps the bar inside its track. At 96 DPI, w = 324 and 40 percent give 12 + 300
        // * 40 / 100 = 132 as its right edge.
        const int percent = std::clamp(state.update_percent, 0, 100);
        ops.push_back(text_op({w - d(70), 0, w - d(12), h}, item.subtitle, FontRole::labelFont, Slot::accent,
                              tf::kLine | tf::kRight));
        ops.push_back(fill_op({d(12), h - d(9), w - d(12), h - d(6)}, Slot::track));
        ops.push_back(fill_op({d(12), h - d(9), d(12) + (w - d(24)) * percent / 100, h - d(6)}, Slot::accent));
      }
      break;
    }

    default: break;
  }
  return ops;
}

}  // namespace tessaron::shell
