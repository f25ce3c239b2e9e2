#include "tray/devices/core/device_drawing.h"

#include <algorithm>
#include <string>

#include "tray/devices/core/endpoint_state.h"
#include "tray/shell/core/pages.h"

namespace tessaron::devices {

using shell::dip;
using shell::DrawList;
using shell::FontRole;
using shell::Rect;
using shell::Slot;
namespace tf = shell::text_flag;

namespace {

Slot card_slot(bool is_default) { return is_default ? Slot::selectedFill : Slot::cardFill; }

// In high contrast the hover and default fills are the system's highlight, so what is drawn
// over them takes the highlight's text colour; elsewhere the colour stays as asked.
Slot over(bool highlighted, bool high_contrast, Slot wanted) {
  return highlighted && high_contrast ? Slot::selectedText : wanted;
}

std::wstring glyph_text(wchar_t g) { return std::wstring(1, g); }

}  // namespace

std::array<std::optional<Rect>, kRowControlCount> row_control_rects(const DeviceRow& row, int w, int scroll, int dpi) {
  auto d = [dpi](int v) { return dip(v, dpi); };
  const int y = row.top - scroll;
  std::array<std::optional<Rect>, kRowControlCount> r{};
  auto box = [](int x, int top, int width, int height) { return at_least_one_pixel({x, top, x + width, top + height}); };
  r[0] = box(d(9), y + d(4), w - d(58), d(40));
  r[1] = box(w - d(43), y + d(9), d(32), d(30));
  r[2] = box(d(11), y + d(45), w - d(68), d(26));
  if (row.hasGainButton) r[3] = box(d(11), y + d(72), w - d(24), d(28));
  if (row.hasVoiceButton) r[4] = box(d(11), y + d(row.hasGainButton ? 100 : 72), w - d(24), d(30));
  return r;
}

DrawList section_ops(const DeviceSection& section, const SectionPaint& p) {
  auto d = [&p](int v) { return dip(v, p.dpi); };
  const int w = p.pane_width;
  DrawList ops;
  if (section.rows.empty()) {
    ops.push_back(shell::text_op({d(12), 0, w, d(54)}, std::wstring(empty_section_text(p.section, section.list.result)),
                                 FontRole::smallFont, Slot::secondaryText, tf::kLine));
    return ops;
  }
  for (const DeviceRow& row : section.rows) {
    const int y = row.top - p.scroll_position;
    if (y + row.height < 0 || y >= p.view_height) continue;
    const bool is_default = section.is_default(row);
    const Slot card = card_slot(is_default);
    ops.push_back(shell::round_op({0, y, w, y + row.height}, card, p.high_contrast ? Slot::border : card, d(9)));
    const std::wstring volume = row.state.volumePercent < 0 ? glyph_text(shell::glyph::kEmDash)
                                                            : std::to_wstring(row.state.volumePercent) + L"%";
    ops.push_back(shell::text_op({w - d(54), y + d(44), w - d(11), y + d(72)}, volume, FontRole::smallFont,
                                 over(is_default, p.high_contrast, Slot::secondaryText), tf::kLine | tf::kRight));
  }
  return ops;
}

namespace {

// The card colour under a button, then its hover and focus treatment.
DrawList button_base(const ControlPaint& p) {
  const Slot card = card_slot(p.is_default);
  DrawList ops;
  ops.push_back(shell::fill_op({0, 0, p.width, p.height}, card));
  if (p.hovered || p.focused) {
    ops.push_back(shell::round_op({0, 0, p.width, p.height}, p.hovered ? Slot::hoverFill : card,
                                  p.focused ? Slot::accent : Slot::hoverFill, dip(6, p.dpi)));
  }
  return ops;
}

}  // namespace

DrawList mute_button_ops(bool muted, const ControlPaint& p) {
  auto d = [&p](int v) { return dip(v, p.dpi); };
  const int w = p.width;
  const int h = p.height;
  DrawList ops = button_base(p);
  if (muted) ops.push_back(shell::round_op({d(1), d(1), w - d(1), h - d(1)}, Slot::hoverFill, Slot::track, d(7)));
  const wchar_t g = p.section == kMicrophones ? shell::glyph::kMicrophone : shell::glyph::kSpeaker;
  // The muted backing is the hover fill too.
  const bool backed = p.hovered || p.is_default || muted;
  ops.push_back(shell::text_op({0, 0, w, h}, glyph_text(g), FontRole::iconFont,
                               over(backed, p.high_contrast, muted ? Slot::accent : Slot::secondaryText),
                               tf::kLine | tf::kHCenter));
  if (muted) {
    ops.push_back(shell::line_op({w / 2 - d(8), h / 2 + d(8)}, {w / 2 + d(9), h / 2 - d(9)}, std::max(2, d(2)),
                                 over(backed, p.high_contrast, Slot::accent)));
  }
  return ops;
}

DrawList row_button_ops(RowControl control, const DeviceRow& row, const ControlPaint& p) {
  if (control == RowControl::Mute) return mute_button_ops(row.state.muted, p);
  auto d = [&p](int v) { return dip(v, p.dpi); };
  const int w = p.width;
  const int h = p.height;
  DrawList ops = button_base(p);
  // What the text sits on: the hover fill, or the default card's.
  const bool highlighted = p.hovered || p.is_default;
  auto colour = [&](Slot wanted) { return over(highlighted, p.high_contrast, wanted); };

  switch (control) {
    case RowControl::Select: {
      const int r = d(p.is_default ? 23 : 4);
      const Endpoint& e = row.endpoint;
      if (e.secondaryName.empty()) {
        ops.push_back(shell::text_op({d(3), 0, w - r, h}, e.displayName, FontRole::labelFont, colour(Slot::text), tf::kLine));
      } else {
        ops.push_back(
            shell::text_op({d(3), 0, w - r, d(23)}, e.displayName, FontRole::labelFont, colour(Slot::text), tf::kLine));
        ops.push_back(shell::text_op({d(3), d(21), w - r, h}, e.secondaryName, FontRole::smallFont,
                                     colour(Slot::secondaryText), tf::kLine));
      }
      if (p.is_default) {
        ops.push_back(shell::text_op({w - d(23), 0, w, h}, glyph_text(shell::glyph::kCheckMark), FontRole::iconFont,
                                     colour(Slot::accent), tf::kLine | tf::kHCenter));
      }
      break;
    }
    case RowControl::Gain:
      ops.push_back(shell::text_op({d(3), 0, w - d(92), h}, L"Усиление", FontRole::smallFont,
                                   colour(Slot::secondaryText), tf::kLine));
      ops.push_back(shell::text_op({w - d(108), 0, w - d(21), h}, format_gain(row.state.gainDb), FontRole::labelFont,
                                   colour(Slot::accent), tf::kLine | tf::kRight));
      ops.push_back(shell::text_op({w - d(17), 0, w, h}, glyph_text(shell::glyph::kChevronRight), FontRole::iconFont,
                                   colour(Slot::secondaryText), tf::kLine | tf::kHCenter));
      break;
    case RowControl::Voice:
      ops.push_back(shell::text_op({d(3), 0, w - d(21), h}, L"Улучшение голоса", FontRole::labelFont,
                                   colour(Slot::accent), tf::kLine));
      if (w >= d(256)) {
        for (int j = 0; j < 16; ++j) {
          const int x = w - d(108 - 5 * j);
          ops.push_back(shell::fill_op({x, h / 2 - d(5), x + d(3), h / 2 + d(5)},
                                       j < row.meterLevel ? colour(Slot::accent) : Slot::track));
        }
      }
      ops.push_back(shell::text_op({w - d(21), 0, w, h}, glyph_text(shell::glyph::kChevronRight), FontRole::iconFont,
                                   colour(Slot::secondaryText), tf::kLine | tf::kHCenter));
      break;
    case RowControl::Mute:    // mute_button_ops
    case RowControl::Volume:  // slider_ops
      break;
  }
  return ops;
}

DrawList slider_ops(const DeviceRow& row, int position, const ControlPaint& p) {
  return volume_slider_ops(row.state.muted, position, p);
}

DrawList volume_slider_ops(bool muted, int position, const ControlPaint& p) {
  auto d = [&p](int v) { return dip(v, p.dpi); };
  const int w = p.width;
  const int h = p.height;
  DrawList ops;
  ops.push_back(shell::fill_op({0, 0, w, h}, card_slot(p.is_default)));
  const int left = d(8);
  const int right = std::max(left + 1, w - d(8));
  const int cy = h / 2;
  const int x = left + shell::mul_div(std::clamp(position, 0, 100), right - left, 100);
  const Slot filled = muted ? Slot::secondaryText : Slot::accent;
  ops.push_back(shell::round_op({left, cy - d(2), right, cy + d(2)}, Slot::track, Slot::track, d(2)));
  ops.push_back(shell::round_op({left, cy - d(2), x, cy + d(2)}, filled, filled, d(2)));
  const int r = d(p.hovered ? 6 : 5);
  ops.push_back(shell::round_op({x - r, cy - r, x + r, cy + r}, filled, filled, r));
  if (p.focused) ops.push_back(shell::focus_rect_op({0, 0, w, h}));
  return ops;
}

Rect at_least_one_pixel(Rect r) {
  r.right = std::max(r.right, r.left + 1);
  r.bottom = std::max(r.bottom, r.top + 1);
  return r;
}

int slider_jump_position(int x, int width, int dpi) {
  return std::clamp(shell::mul_div(x - dip(8, dpi), 100, std::max(1, width - dip(16, dpi))), 0, 100);
}

}  // namespace tessaron::devices
