#include "tray/voice/core/meter_panel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessaron::voice {
namespace {

using shell::Palette;

TEST(MeterPanel, SegmentCountByPanelWidth) {
  EXPECT_EQ(segment_count(300), 24);
  EXPECT_EQ(segment_count(519), 24);
  EXPECT_EQ(segment_count(520), 48);
  EXPECT_EQ(segment_count(599), 48);
  EXPECT_EQ(segment_count(600), 60);
}

TEST(MeterPanel, SegmentColoursByUpperEdge) {
  // Upper edges of N segments are multiples of 72 / N dB; red from -3 dB, amber from -12 dB.
  const Palette p = shell::light_palette();
  struct Case {
    int segments, red, amber;
  };
  for (const Case c : {Case{24, 2, 3}, Case{48, 3, 6}, Case{60, 3, 8}}) {
    int red = 0, amber = 0, accent = 0;
    for (int k = 0; k < c.segments; ++k) {
      const auto colour = segment_colour(k, c.segments, p, false);
      red += colour == kMeterRed;
      amber += colour == kMeterAmber;
      accent += colour == p.accent;
    }
    EXPECT_EQ(red, c.red) << c.segments;
    EXPECT_EQ(amber, c.amber) << c.segments;
    EXPECT_EQ(accent, c.segments - c.red - c.amber) << c.segments;
    // The top segment is red and the one below the amber range is accent.
    EXPECT_EQ(segment_colour(c.segments - 1, c.segments, p, false), kMeterRed);
    EXPECT_EQ(segment_colour(c.segments - 1 - c.red - c.amber, c.segments, p, false), p.accent);
  }
  const Palette hc = shell::high_contrast_palette({0x000000, 0xFFFFFF, 0x00FFFF});
  EXPECT_EQ(segment_colour(23, 24, hc, true), hc.text);
  EXPECT_EQ(segment_colour(21, 24, hc, true), hc.text);
  EXPECT_EQ(segment_colour(0, 24, hc, true), hc.accent);
}

TEST(MeterPanel, LitSegmentsAndValueTexts) {
  EXPECT_EQ(lit_segments(-72, 60), 0);
  EXPECT_EQ(lit_segments(0, 60), 60);
  EXPECT_EQ(lit_segments(-36, 48), 24);
  EXPECT_EQ(lit_segments(-71, 24), 0);  // 1 * 24 / 72 rounds to 0
  EXPECT_EQ(lit_segments(-70, 24), 1);
  EXPECT_EQ(level_value_text(-71, false), L"-71 dBFS");
  EXPECT_EQ(level_value_text(-72, false), L"≤−72 dBFS");
  EXPECT_EQ(level_value_text(-5, true), L"-5 дБ");
  EXPECT_EQ(level_value_text(0, true), L"0 дБ");
}

TEST(MeterPanel, HintsFirstMatch) {
  using MS = MeterState;
  const VoiceSettings on = kDefaultWord;
  const VoiceSettings off = kDefaultWord & ~voice_bits::noise_suppression;
  const MicrophoneLevelState muted{true, 50};
  const MicrophoneLevelState zero{false, 0};
  const MicrophoneLevelState fine{false, 80};
  struct Case {
    MeterSnapshot s;
    std::optional<MicrophoneLevelState> mic;
    VoiceSettings word;
    std::wstring_view want;
  };
  const Case cases[] = {
      {{MS::Connecting, -72, -72, true}, muted, off, hint::kConnecting},
      {{MS::InputOnly, -20, -72, true}, muted, off, hint::kInputOnly},
      {{MS::WindowsOnly, -20, -72, false}, muted, on, hint::kWindowsOnly},
      {{MS::AccessDenied, -72, -72, false}, zero, on, hint::kAccessDenied},
      {{MS::Unavailable, -72, -72, false}, zero, on, hint::kUnavailable},
      {{MS::MeterOff, -72, -72, true}, muted, off, hint::kMuted},
      {{MS::Processing, -20, -20, true}, zero, off, hint::kVolumeZero},
      {{MS::Processing, -1, -3, true}, fine, off, hint::kOverload},
      {{MS::Processing, -1, -3, false}, std::nullopt, off, hint::kSuppressionOff},
      {{MS::Processing, -65, -72, false}, fine, on, hint::kBelowScale},
      {{MS::Processing, -66, -72, false}, fine, on, hint::kSpeak},
      {{MS::Processing, -30, -71, false}, fine, on, hint::kSpeak},
      {{MS::MeterOff, -30, -72, false}, fine, on, hint::kSpeak},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.s.state));
    EXPECT_EQ(meter_hint(c.s, c.mic, c.word), c.want);
  }
}

const PanelOp* find_text(const std::vector<PanelOp>& ops, std::wstring_view text) {
  auto it = std::find_if(ops.begin(), ops.end(),
                         [&](const PanelOp& op) { return op.type == PanelOp::Type::Text && op.text == text; });
  return it == ops.end() ? nullptr : &*it;
}

TEST(MeterPanel, WidePanelHasLongLabelsScaleAndLitSegments) {
  const Palette p = shell::dark_palette();
  MeterPanelInput in;
  in.width = 616;
  in.height = 110;
  in.snapshot = {MeterState::Processing, -12, -71, false};
  in.hint = hint::kSpeak;
  const auto ops = meter_panel_ops(in, p);
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops[0].type, PanelOp::Type::RoundRect);
  EXPECT_EQ(ops[0].fill, p.cardFill);
  EXPECT_EQ(ops[0].radius, 10);
  EXPECT_NE(find_text(ops, L"До обработки"), nullptr);
  EXPECT_NE(find_text(ops, L"После обработки"), nullptr);
  EXPECT_NE(find_text(ops, L"-12 dBFS"), nullptr);
  EXPECT_NE(find_text(ops, L"-71 dBFS"), nullptr);
  for (const wchar_t* label : {L"-72", L"-60", L"-48", L"-36", L"-24", L"-12", L"0"})
    EXPECT_NE(find_text(ops, label), nullptr) << label;
  const PanelOp* hint_op = find_text(ops, hint::kSpeak);
  ASSERT_NE(hint_op, nullptr);
  EXPECT_EQ(hint_op->rect, (shell::Rect{12, 79, 606, 107}));
  // 60 segments per row: -12 dB lights 50, -71 dB lights 1 (MulDiv(1, 60, 72) = 1).
  int fills = 0, lit = 0;
  for (const auto& op : ops) {
    if (op.type != PanelOp::Type::Fill) continue;
    ++fills;
    lit += op.fill != p.track;
  }
  EXPECT_EQ(fills, 120);
  EXPECT_EQ(lit, 51);
}

TEST(MeterPanel, NarrowPanelAndRowsWithoutValues) {
  const Palette p = shell::light_palette();
  MeterPanelInput in;
  in.width = 400;
  in.height = 110;
  in.snapshot = {MeterState::WindowsOnly, -20, -20, false};
  in.hint = hint::kWindowsOnly;
  const auto ops = meter_panel_ops(in, p);
  EXPECT_NE(find_text(ops, L"Windows"), nullptr);
  EXPECT_NE(find_text(ops, L"После"), nullptr);
  EXPECT_NE(find_text(ops, L"-20 дБ"), nullptr);
  EXPECT_NE(find_text(ops, L"\u2014"), nullptr);  // the after row has no value
  EXPECT_EQ(find_text(ops, L"-72"), nullptr);     // no scale when narrow
  const PanelOp* hint_op = find_text(ops, hint::kWindowsOnly);
  ASSERT_NE(hint_op, nullptr);
  EXPECT_EQ(hint_op->rect.top, 66);
  EXPECT_TRUE(hint_op->flags & shell::text_flag::kWordBreak);
  int fills = 0;
  for (const auto& op : ops) fills += op.type == PanelOp::Type::Fill;
  EXPECT_EQ(fills, 48);
  // At 144 DPI the same DIP width is the same panel.
  in.width = 600;
  in.height = 165;
  in.dpi = 144;
  const auto scaled = meter_panel_ops(in, p);
  fills = 0;
  for (const auto& op : scaled) fills += op.type == PanelOp::Type::Fill;
  EXPECT_EQ(fills, 48);
}

}  // namespace
}  // namespace tessaron::voice
