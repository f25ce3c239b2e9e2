/*
 * Checks the geometry and the drawing of the device cards without a window. The code under test
 * returns rectangles or a list of drawing operations, and the tests look into these for texts,
 * colours, counts and exact pixels. row() makes the card that most tests start from and then
 * adjust, while count() and text() search the list. Where a test uses a fixed index such as
 * ops[2], the order of the operations is part of what it checks, so a new operation in front
 * shifts it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tray/devices/core/device_drawing.h"
#include "tray/devices/core/endpoint_naming.h"
#include "tray/shell/core/pages.h"

namespace tessaron::devices {
namespace {

using shell::DrawOp;
using shell::Rect;
using shell::Slot;

// A capture endpoint whichever buttons are asked for; "speakers" in the tests below means a row
// with neither of them. The position stays at its default until a test sets it.
DeviceRow row(bool gain, bool voice) {
  DeviceRow r;
  r.endpoint = name_endpoint(L"id", L"Микрофон (USB Audio Device)", L"USB Audio Device", Flow::Capture);
  r.hasGainButton = gain;
  r.hasVoiceButton = voice;
  r.state.volumePercent = 42;
  return r;
}

int count(const shell::DrawList& ops, DrawOp::Type type) {
  return static_cast<int>(std::count_if(ops.begin(), ops.end(), [type](const DrawOp& op) { return op.type == type; }));
}

// Finds the first text operation that matches the whole string, or null, so the tests use it both
// for presence and for absence. The pointer leads into ops and must not outlive the list.
const DrawOp* text(const shell::DrawList& ops, std::wstring_view t) {
  for (const DrawOp& op : ops) {
    if (op.type == DrawOp::Type::Text && op.text == t) return &op;
  }
  return nullptr;
}

TEST(DeviceGeometry, ControlsOfAMicrophoneCardWithBoost) {
  DeviceRow r = row(true, true);
  r.top = 200;
  // Top 200 less the scroll of 50 puts the card at 150, and the first control starts 4 below that,
  // at 154. The gain button lies at 222 - 150 = 72 within the card, which is the place the voice
  // button takes in a card without gain.
  const auto rects = row_control_rects(r, 320, 50, 96);
  EXPECT_EQ(rects[0], (Rect{9, 154, 9 + 262, 194}));
  EXPECT_EQ(rects[1], (Rect{277, 159, 309, 189}));
  EXPECT_EQ(rects[2], (Rect{11, 195, 11 + 252, 221}));
  EXPECT_EQ(rects[3], (Rect{11, 222, 11 + 296, 250}));
  EXPECT_EQ(rects[4], (Rect{11, 250, 11 + 296, 280}));
  // Without boost the voice button moves up; speakers have neither.
  EXPECT_EQ(row_control_rects(row(false, true), 320, 0, 96)[4]->top, 72);
  const auto speaker = row_control_rects(row(false, false), 320, 0, 96);
  EXPECT_FALSE(speaker[3].has_value());
  EXPECT_FALSE(speaker[4].has_value());
  // A pane narrower than the margins still gives 1-pixel controls.
  EXPECT_EQ(row_control_rects(row(false, false), 20, 0, 96)[0]->width(), 1);
}

TEST(DeviceDrawing, EmptyColumnsSayWhy) {
  DeviceSection empty;
  SectionPaint p{.section = kMicrophones, .pane_width = 300};
  EXPECT_NE(text(section_ops(empty, p), L"Нет подключённых микрофонов"), nullptr);
  // Both columns have no rows; the failed result alone changes the message.
  empty.list.result = kFail;
  EXPECT_NE(text(section_ops(empty, p), L"Не удалось получить устройства"), nullptr);
}

TEST(DeviceDrawing, CardsMarkTheDefaultAndShowTheVolume) {
  DeviceSection s;
  s.list.defaultId = L"b";
  s.rows.push_back(row(false, false));
  s.rows.back().endpoint.id = L"a";
  s.rows.push_back(row(false, false));
  s.rows.back().endpoint.id = L"b";
  // A volume of -1 means that it is unknown, and the card shows a dash in place of a percentage.
  s.rows.back().state.volumePercent = -1;
  s.rows[0].top = 0;
  s.rows[0].height = 75;
  s.rows[1].top = 79;
  s.rows[1].height = 75;
  const auto ops = section_ops(s, {.pane_width = 300, .view_height = 400});
  ASSERT_EQ(count(ops, DrawOp::Type::RoundRect), 2);
  // Indexes 0 and 2 are the backgrounds of the two cards. The second one is the default by its id,
  // so it has the selected fill.
  EXPECT_EQ(ops[0].fill, Slot::cardFill);
  EXPECT_EQ(ops[0].outline, Slot::cardFill);
  EXPECT_EQ(ops[2].fill, Slot::selectedFill);
  EXPECT_NE(text(ops, L"42%"), nullptr);
  EXPECT_NE(text(ops, std::wstring(1, shell::glyph::kEmDash)), nullptr);
  // High contrast outlines every card in the window-text colour.
  const auto hc = section_ops(s, {.pane_width = 300, .view_height = 400, .high_contrast = true});
  EXPECT_EQ(hc[0].outline, Slot::border);
  EXPECT_EQ(hc[2].outline, Slot::border);
  // A card scrolled out of view is not drawn.
  EXPECT_EQ(count(section_ops(s, {.pane_width = 300, .scroll_position = 76, .view_height = 400}),
                  DrawOp::Type::RoundRect), 1);
}

TEST(DeviceDrawing, SelectButtonShowsBothNamesAndTheDefaultMark) {
  const DeviceRow r = row(false, true);
  const auto plain = row_button_ops(RowControl::Select, r, {.width = 250, .height = 40});
  ASSERT_NE(text(plain, L"USB Audio Device"), nullptr);
  // Without the mark the name runs to 246; with it the text has to end at 250 - 23 = 227 to leave
  // room for the mark.
  EXPECT_EQ(text(plain, L"USB Audio Device")->rect, (Rect{3, 0, 246, 23}));
  EXPECT_NE(text(plain, L"Микрофон"), nullptr);
  EXPECT_EQ(text(plain, std::wstring(1, shell::glyph::kCheckMark)), nullptr);
  const auto marked = row_button_ops(RowControl::Select, r, {.width = 250, .height = 40, .is_default = true});
  EXPECT_EQ(text(marked, L"USB Audio Device")->rect.right, 250 - 23);
  EXPECT_NE(text(marked, std::wstring(1, shell::glyph::kCheckMark)), nullptr);
  EXPECT_EQ(marked[0].fill, Slot::selectedFill);
  // In high contrast what sits on the highlight takes its text colour.
  const auto hc = row_button_ops(RowControl::Select, r,
                                 {.width = 250, .height = 40, .is_default = true, .high_contrast = true});
  EXPECT_EQ(text(hc, L"USB Audio Device")->colour, Slot::selectedText);
  EXPECT_EQ(text(marked, L"USB Audio Device")->colour, Slot::text);
}

TEST(DeviceDrawing, MuteButtonSlashAndHoverFocus) {
  DeviceRow r = row(false, false);
  EXPECT_EQ(count(row_button_ops(RowControl::Mute, r, {.width = 32, .height = 30}), DrawOp::Type::Line), 0);
  r.state.muted = true;
  const auto ops = row_button_ops(RowControl::Mute, r, {.width = 32, .height = 30, .dpi = 192});
  ASSERT_EQ(count(ops, DrawOp::Type::Line), 1);
  const auto slash = std::find_if(ops.begin(), ops.end(), [](const DrawOp& op) { return op.type == DrawOp::Type::Line; });
  EXPECT_EQ(slash->pen_width, 4);
  // The rectangle of a line holds its two ends, not a box, so top may exceed bottom. Around the
  // button's centre (16, 15) the slash goes from (0, 31) at the lower left to (34, -3) at the
  // upper right.
  EXPECT_EQ(slash->rect, (Rect{16 - 16, 15 + 16, 16 + 18, 15 - 18}));
  EXPECT_EQ(text(ops, std::wstring(1, shell::glyph::kSpeaker))->colour, Slot::accent);
  const auto hovered = row_button_ops(RowControl::Mute, row(false, false), {.width = 32, .height = 30, .hovered = true,
                                                                             .focused = true});
  // Index 0 is the card's own fill; the hover fill and the focus outline share the one shape drawn
  // over it.
  EXPECT_EQ(hovered[1].fill, Slot::hoverFill);
  EXPECT_EQ(hovered[1].outline, Slot::accent);
}

TEST(DeviceDrawing, VoiceButtonMeterOnlyWhenWide) {
  DeviceRow r = row(false, true);
  r.meterLevel = 5;
  const auto wide = row_button_ops(RowControl::Voice, r, {.section = kMicrophones, .width = 256, .height = 30});
  // One fill is the card behind the button and 16 are the meter's bars, lit or not. At 255 pixels,
  // one fewer, only the card fill is left.
  EXPECT_EQ(count(wide, DrawOp::Type::Fill), 1 + 16);
  int lit = 0;
  // Each comparison adds 0 or 1, so lit counts the bars in the accent colour and has to equal
  // meterLevel.
  for (const DrawOp& op : wide) lit += op.type == DrawOp::Type::Fill && op.fill == Slot::accent;
  EXPECT_EQ(lit, 5);
  EXPECT_EQ(wide[2].rect, (Rect{256 - 108, 10, 256 - 105, 20}));  // after the card fill and the label
  const auto narrow = row_button_ops(RowControl::Voice, r, {.section = kMicrophones, .width = 255, .height = 30});
  EXPECT_EQ(count(narrow, DrawOp::Type::Fill), 1);
}

TEST(DeviceDrawing, GainButtonShowsTheLevel) {
  DeviceRow r = row(true, true);
  r.state.gainDb = 24;
  const auto ops = row_button_ops(RowControl::Gain, r, {.width = 300, .height = 28});
  EXPECT_NE(text(ops, L"Усиление"), nullptr);
  EXPECT_EQ(text(ops, L"+24 дБ")->colour, Slot::accent);
}

TEST(DeviceSlider, TrackThumbAndJump) {
  DeviceRow r = row(false, false);
  // The margins of 8 on both sides leave 216 - 16 = 200 pixels of track, so position 50 lies at 8
  // + 100 = 108. The second bar is the filled part and ends there, under the centre of the thumb.
  const auto ops = slider_ops(r, 50, {.width = 216, .height = 26});
  // Track 8..208, half way at 108; thumb radius 5 without hover.
  ASSERT_EQ(count(ops, DrawOp::Type::RoundRect), 3);
  EXPECT_EQ(ops[1].rect, (Rect{8, 11, 208, 15}));
  EXPECT_EQ(ops[2].rect, (Rect{8, 11, 108, 15}));
  EXPECT_EQ(ops[3].rect, (Rect{103, 8, 113, 18}));
  EXPECT_EQ(ops[3].fill, Slot::accent);
  r.state.muted = true;
  const auto muted = slider_ops(r, 50, {.width = 216, .height = 26, .hovered = true, .focused = true});
  EXPECT_EQ(muted[3].fill, Slot::secondaryText);
  // Hover widens the thumb's radius from 5 to 6 about the same centre, 108: 102 to 114. Mute
  // changes only its colour.
  EXPECT_EQ(muted[3].rect, (Rect{102, 7, 114, 19}));
  EXPECT_EQ(count(muted, DrawOp::Type::FocusRect), 1);

  EXPECT_EQ(slider_jump_position(8, 216, 96), 0);
  // The reverse of the drawing: (108 - 8) / 200 is half, so 50. Clicks outside the track are
  // clamped, 300 to 100 and 0 to 0.
  EXPECT_EQ(slider_jump_position(108, 216, 96), 50);
  EXPECT_EQ(slider_jump_position(300, 216, 96), 100);
  EXPECT_EQ(slider_jump_position(0, 216, 96), 0);
  EXPECT_EQ(slider_jump_position(5, 10, 96), 0);  // narrower than the margins: no division by zero
}

}  // namespace
}  // namespace tessaron::devices
