/*
 * Lays out the level panel as a flat list of drawing operations in pixels, background first so
 * that the rest lands on top of it. The width in DIP picks the narrow or wide layout and the
 * segment count; the DPI then scales the fixed distances. The meter state decides which rows carry
 * a number and lit segments. The hint is chosen separately by meter_hint and reaches
 * meter_panel_ops as finished text in its input.
 */
#include "tray/voice/core/meter_panel.h"

namespace tessaron::voice {

namespace {

using shell::dip;
using shell::mul_div;
using shell::Rect;

constexpr int kScaleLabels[] = {-72, -60, -48, -36, -24, -12, 0};

// The After row has a value only while Processing, as no other state yields a processed level to
// compare. A row without a value gets a dash and an unlit bar.
bool row_has_value(int row, MeterState s) {
  if (row == 0) return s == MeterState::Processing || s == MeterState::InputOnly || s == MeterState::WindowsOnly;
  return s == MeterState::Processing;
}

std::wstring row_label(int row, MeterState s, bool narrow) {
  if (row == 0) {
    if (s == MeterState::WindowsOnly) return L"Windows";
    return narrow ? L"До" : L"До обработки";
  }
  return narrow ? L"После" : L"После обработки";
}

PanelOp text_op(Rect r, std::wstring text, shell::FontRole font, shell::Colour colour, unsigned flags) {
  PanelOp op;
  op.type = PanelOp::Type::Text;
  op.rect = r;
  op.text = std::move(text);
  op.font = font;
  op.colour = colour;
  op.flags = flags;
  return op;
}

PanelOp fill_op(Rect r, shell::Colour c) {
  PanelOp op;
  op.type = PanelOp::Type::Fill;
  op.rect = r;
  op.fill = c;
  return op;
}

}  // namespace

std::wstring_view meter_hint(const MeterSnapshot& s, const std::optional<MicrophoneLevelState>& microphone,
                             VoiceSettings word) {
  // States that explain a missing or partial signal win outright. MeterOff and Processing go on to
  // the checks of the microphone and settings below.
  switch (s.state) {
    case MeterState::Connecting: return hint::kConnecting;
    case MeterState::InputOnly: return hint::kInputOnly;
    case MeterState::WindowsOnly: return hint::kWindowsOnly;
    case MeterState::AccessDenied: return hint::kAccessDenied;
    case MeterState::Unavailable: return hint::kUnavailable;
    case MeterState::MeterOff:
    case MeterState::Processing: break;
  }
  // An absent microphone state skips both checks. Mute and zero volume come before overload,
  // because the user must undo them first to hear anything.
  if (microphone && microphone->muted) return hint::kMuted;
  if (microphone && microphone->volume_percent == 0) return hint::kVolumeZero;
  if (s.overload) return hint::kOverload;
  if ((word & voice_bits::noise_suppression) == 0) return hint::kSuppressionOff;
  // Suppression is known to be on here. The input must be at -65 dB or more, so plain silence does
  // not trigger this hint.
  if (s.state == MeterState::Processing && s.after_db < -71 && s.before_db >= -65) return hint::kBelowScale;
  return hint::kSpeak;
}

int segment_count(int panel_width_dip) {
  if (panel_width_dip < kNarrowPanelDip) return 24;
  return panel_width_dip < 600 ? 48 : 60;
}

// Level -36 with 48 segments gives 36 * 48 / 72 = 24 lit, half the bar; -72 lights none and 0
// lights them all.
int lit_segments(int level_db, int segments) { return mul_div(level_db - kFloorDb, segments, -kFloorDb); }

shell::Colour segment_colour(int k, int segments, const shell::Palette& palette, bool high_contrast) {
  // With 24 segments one step is 3 dB: segment 18 ends at -15 (accent), 19 at -12 (amber) and 22
  // at -3 (red). High contrast replaces both fixed colours with the text colour.
  const int edge = mul_div(-kFloorDb, k + 1, segments) + kFloorDb;
  if (edge >= -3) return high_contrast ? palette.text : kMeterRed;
  if (edge >= -12) return high_contrast ? palette.text : kMeterAmber;
  return palette.accent;
}

std::wstring level_value_text(int level_db, bool narrow) {
  std::wstring value = level_db < -71 ? std::wstring(L"≤−72") : std::to_wstring(level_db);
  return value + (narrow ? L" дБ" : L" dBFS");
}

std::vector<PanelOp> meter_panel_ops(const MeterPanelInput& in, const shell::Palette& palette) {
  using namespace shell::text_flag;
  const int d = in.dpi;
  const int w = in.width;
  const int h = in.height;
  // Compared in DIP so that the layout does not depend on the display scale: 780 pixels at 144 DPI
  // are 520 DIP, just wide enough for the wide layout.
  const int width_dip = mul_div(w, 96, d);
  const bool narrow = width_dip < kNarrowPanelDip;
  const int segments = segment_count(width_dip);
  std::vector<PanelOp> ops;

  PanelOp background;
  background.type = PanelOp::Type::RoundRect;
  background.rect = {0, 0, w, h};
  background.fill = palette.cardFill;
  background.outline = palette.cardFill;
  background.radius = dip(10, d);
  ops.push_back(background);

  const int label_left = dip(12, d);
  const int label_width = dip(narrow ? 79 : 164, d);
  const int value_right = w - dip(10, d);
  const int value_width = dip(narrow ? 76 : 102, d);
  const int bar_left = label_left + label_width;
  const int bar_right = value_right - value_width;
  // The bar takes what the label and value columns leave. At 96 DPI and width 600 it runs from 176
  // to 488, so 312 pixels.
  const int bar_width = bar_right - bar_left;
  const MeterState state = in.snapshot.state;

  for (int row = 0; row < 2; ++row) {
    const int centre = dip(row == 0 ? 24 : 52, d);
    const int half_line = dip(11, d);
    ops.push_back(text_op({label_left, centre - half_line, bar_left, centre + half_line}, row_label(row, state, narrow),
                          shell::FontRole::labelFont, palette.text, kLine));
    const bool has_value = row_has_value(row, state);
    const int level = row == 0 ? in.snapshot.before_db : in.snapshot.after_db;
    ops.push_back(text_op({value_right - value_width, centre - half_line, value_right, centre + half_line},
                          has_value ? level_value_text(level, narrow) : std::wstring(1, L'\u2014'),
                          shell::FontRole::labelFont, palette.text, kLine | kRight));
    const int lit = has_value ? lit_segments(level, segments) : 0;
    const int top = centre - dip(6, d);
    const int bottom = centre + dip(6, d);
    for (int k = 0; k < segments; ++k) {
      // Both edges are computed from the full bar width, not by adding up a rounded segment width,
      // so rounding errors do not accumulate and the last segment ends at bar_right less the gap.
      const int left = bar_left + mul_div(bar_width, k, segments);
      const int right = bar_left + mul_div(bar_width, k + 1, segments) - dip(2, d);
      const shell::Colour c = k < lit ? segment_colour(k, segments, palette, in.high_contrast) : palette.track;
      ops.push_back(fill_op({left, top, right, bottom}, c));
    }
  }

  if (!narrow) {
    const int half = dip(18, d);
    for (int label : kScaleLabels) {
      // Same mapping as lit_segments, so the label -36 stands under the middle of the bar. Keep
      // the two in step.
      const int x = bar_left + mul_div(bar_width, label - kFloorDb, -kFloorDb);
      ops.push_back(text_op({x - half, dip(61, d), x + half, dip(78, d)}, std::to_wstring(label),
                            shell::FontRole::smallFont, palette.secondaryText, kLine | kHCenter));
    }
  }

  // Without the scale the narrow hint starts higher, which leaves it room to wrap over several
  // lines.
  const Rect hint_rect{dip(12, d), dip(narrow ? 66 : 79, d), w - dip(10, d), h - dip(3, d)};
  ops.push_back(text_op(hint_rect, std::wstring(in.hint), shell::FontRole::smallFont, palette.secondaryText,
                        narrow ? (kWordBreak | kEndEllipsis) : kLine));
  return ops;
}

}  // namespace tessaron::voice
