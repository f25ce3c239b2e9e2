/*
 * Checks the draw lists built for page items, the popup window and the navigation button, without
 * drawing a pixel. Tests build an item or paint description, call the builder at 96 DPI, where one
 * DIP is one pixel, and look up operations by text with find_text or by full-size rounded
 * rectangle with card_of. Some checks index the list directly, so they also fix the order in which
 * operations are emitted.
 */
#include "tray/shell/core/item_drawing.h"
#include "tray/shell/core/window_drawing.h"

#include <gtest/gtest.h>

#include <optional>

namespace tessaron::shell {
namespace {

using K = PageItemKind;

// Returns the first exact match, or null. The pointer refers into the list, so keep the list alive
// while using it.
const DrawOp* find_text(const DrawList& ops, std::wstring_view text) {
  for (const auto& op : ops) {
    if (op.type == DrawOp::Type::Text && op.text == text) return &op;
  }
  return nullptr;
}

// The card: the first rounded rectangle over the whole item.
std::optional<DrawOp> card_of(const DrawList& ops, int w, int h) {
  // A copy is returned, so the result stays valid when the list was a temporary.
  for (const auto& op : ops) {
    // The exact size tells the card from smaller rounded shapes such as a switch's pill and knob.
    if (op.type == DrawOp::Type::RoundRect && op.rect == Rect{0, 0, w, h}) return op;
  }
  return std::nullopt;
}

// The fixed id suits tests where it does not matter; the link test sets its own.
PageItem item(K kind, bool checked, bool enabled, std::wstring subtitle = L"") {
  return {.id = 500, .kind = kind, .title = L"Заголовок", .subtitle = std::move(subtitle), .checked = checked,
          .enabled = enabled};
}

// Each row gives an item's state and the fill, outline and title colour expected from it. Outside
// high contrast the outline equals the fill unless the item has keyboard focus, so a card at rest
// shows no edge.
TEST(DrawItem, CardFillTable) {
  struct Case {
    K kind;
    bool checked, enabled, hover, pressed, focus;
    Slot fill, outline, text;
  } cases[] = {
      {K::Button, false, true, false, false, false, Slot::cardFill, Slot::cardFill, Slot::text},
      // Text over a hover or selection fill is selectedText (the same as text outside high contrast).
      {K::Button, false, true, true, false, false, Slot::hoverFill, Slot::hoverFill, Slot::selectedText},
      {K::Button, false, true, true, true, false, Slot::selectedFill, Slot::selectedFill, Slot::selectedText},
      {K::Button, false, true, false, false, true, Slot::cardFill, Slot::accent, Slot::text},
      {K::Check, false, true, false, false, false, Slot::background, Slot::background, Slot::text},
      {K::Choice, true, true, false, false, false, Slot::selectedFill, Slot::selectedFill, Slot::text},
      {K::Choice, true, true, true, false, false, Slot::hoverFill, Slot::hoverFill, Slot::selectedText},
      // Disabled items take no hover.
      {K::Switch, true, false, true, false, false, Slot::cardFill, Slot::cardFill, Slot::disabledText},
      {K::UpdateRow, false, false, false, false, false, Slot::cardFill, Slot::cardFill, Slot::text},
      {K::AccentButton, false, true, true, false, false, Slot::accent, Slot::accent, Slot::background},
      {K::AccentButton, false, false, false, false, false, Slot::cardFill, Slot::cardFill, Slot::disabledText},
  };
  for (const auto& k : cases) {
    const PageItem it = item(k.kind, k.checked, k.enabled);
    const ItemDrawState st{.keyboard_focus = k.focus, .under_cursor = k.hover, .pressed = k.pressed};
    const DrawList ops = draw_item_ops(it, 300, 48, st, 96);
    ASSERT_FALSE(ops.empty());
    // The background goes down first, because the rounded card leaves the corners of the item
    // uncovered.
    EXPECT_EQ(ops[0].type, DrawOp::Type::Fill);
    EXPECT_EQ(ops[0].fill, Slot::background);
    const auto card = card_of(ops, 300, 48);
    ASSERT_TRUE(card) << static_cast<int>(k.kind);
    EXPECT_EQ(card->fill, k.fill) << static_cast<int>(k.kind) << " hover=" << k.hover;
    EXPECT_EQ(card->outline, k.outline) << static_cast<int>(k.kind);
    EXPECT_EQ(card->radius, 8);
    const DrawOp* title = find_text(ops, L"Заголовок");
    ASSERT_NE(title, nullptr);
    // A checked choice has its own title colour, accent while at rest, which a separate test
    // covers.
    if (!(k.kind == K::Choice && k.checked)) {
      EXPECT_EQ(title->colour, k.text) << static_cast<int>(k.kind);
    }
  }
}

// In high contrast a card gets a border outline that differs from its fill. Once the fill is a
// highlight, title and subtitle both switch to selectedText, including the title of a checked
// choice that would otherwise be accent.
TEST(DrawItem, HighContrastOutlinesCardsAndKeepsMarksReadableOnTheHighlight) {
  const DrawList plain = draw_item_ops(item(K::Link, false, true, L"Естественный"), 300, 48, {.high_contrast = true}, 96);
  const auto card = card_of(plain, 300, 48);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->fill, Slot::cardFill);
  EXPECT_EQ(card->outline, Slot::border);
  // With a subtitle present, a link's title is only a caption, hence the secondary colour.
  EXPECT_EQ(find_text(plain, L"Заголовок")->colour, Slot::secondaryText);
  const DrawList hovered =
      draw_item_ops(item(K::Link, false, true, L"Естественный"), 300, 48, {.under_cursor = true, .high_contrast = true}, 96);
  EXPECT_EQ(card_of(hovered, 300, 48)->fill, Slot::hoverFill);
  EXPECT_EQ(find_text(hovered, L"Заголовок")->colour, Slot::selectedText);
  EXPECT_EQ(find_text(hovered, L"Естественный")->colour, Slot::selectedText);
  const DrawList chosen = draw_item_ops(item(K::Choice, true, true), 300, 48, {.high_contrast = true}, 96);
  EXPECT_EQ(find_text(chosen, L"Заголовок")->colour, Slot::selectedText);
  // The keyboard focus outline wins over the contrast outline.
  EXPECT_EQ(card_of(draw_item_ops(item(K::Button, false, true), 300, 48, {.keyboard_focus = true, .high_contrast = true},
                                  96), 300, 48)->outline, Slot::accent);
}

TEST(DrawItem, DisabledSwitchDrawsItsTitleInTheDisabledColour) {
  // The cursor is placed over the item to show that hovering does not alter a disabled switch's
  // text colours.
  const DrawList ops = draw_item_ops(item(K::Switch, false, false, L"Сначала подключите оформление."), 400, 48,
                                     {.under_cursor = true}, 96);
  EXPECT_EQ(find_text(ops, L"Заголовок")->colour, Slot::disabledText);
  EXPECT_EQ(find_text(ops, L"Сначала подключите оформление.")->colour, Slot::secondaryText);
  // Title in the upper half, subtitle in the lower, both clear of the 60 DIP switch area.
  EXPECT_EQ(find_text(ops, L"Заголовок")->rect, (Rect{12, 0, 340, 29}));
  // The title's right limit is 400 - 60 = 340. The two text boxes overlap between y = 22 and 29,
  // so they are not strict halves.
  EXPECT_EQ(find_text(ops, L"Сначала подключите оформление.")->rect, (Rect{12, 22, 340, 47}));
}

TEST(DrawItem, SwitchPillAndKnobFollowTheState) {
  // A disabled switch is gray where an enabled one has accent or the secondary text (the
  // track's colour, in high contrast the gray text): it must not pass for an enabled switch
  // that is off.
  struct Case {
    bool on, enabled, high_contrast;
    Slot pill_fill, pill_outline, knob;
  } cases[] = {
      {true, true, false, Slot::accent, Slot::accent, Slot::background},
      {false, true, false, Slot::cardFill, Slot::track, Slot::secondaryText},
      {true, false, false, Slot::track, Slot::track, Slot::background},
      {false, false, false, Slot::cardFill, Slot::track, Slot::track},
      {true, true, true, Slot::accent, Slot::accent, Slot::background},
      {false, true, true, Slot::cardFill, Slot::track, Slot::secondaryText},
      {true, false, true, Slot::disabledText, Slot::disabledText, Slot::background},
      {false, false, true, Slot::cardFill, Slot::disabledText, Slot::disabledText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "on=" << c.on << " enabled=" << c.enabled << " contrast=" << c.high_contrast);
    // Hover is set exactly for the disabled rows, where it must have no effect; enabled rows are
    // checked at rest.
    const DrawList ops = draw_item_ops(item(K::Switch, c.on, c.enabled), 400, 48,
                                       {.under_cursor = !c.enabled, .high_contrast = c.high_contrast}, 96);
    std::vector<DrawOp> rounds;
    for (const auto& op : ops) {
      if (op.type == DrawOp::Type::RoundRect) rounds.push_back(op);
    }
    // The indexes below rely on this count and order, so another rounded shape in a switch has to
    // be reflected here.
    ASSERT_EQ(rounds.size(), 3u);  // card, pill, knob
    // The pill is 40 by 20 and centred vertically: (48 - 20) / 2 = 14.
    EXPECT_EQ(rounds[1].rect, (Rect{348, 14, 388, 34}));
    EXPECT_EQ(rounds[1].fill, c.pill_fill);  // a disabled item takes no hover
    EXPECT_EQ(rounds[1].outline, c.pill_outline);
    // The 12-pixel knob sits 4 pixels from the left end when off and 5 from the right end when on
    // (388 - 383).
    EXPECT_EQ(rounds[2].rect, c.on ? (Rect{371, 18, 383, 30}) : (Rect{352, 18, 364, 30}));
    EXPECT_EQ(rounds[2].fill, c.knob);
    EXPECT_EQ(rounds[2].outline, c.knob);
    // Looks through the whole list, so an accent colour on the card or in the text fails as well
    // as one on the pill. The text colour counts only for text operations.
    if (!c.enabled) {
      for (const auto& op : ops) {
        EXPECT_TRUE(op.fill != Slot::accent && op.outline != Slot::accent &&
                    (op.type != DrawOp::Type::Text || op.colour != Slot::accent))
            << "a disabled switch shows no accent";
      }
    }
  }
}

// The accent title and the mark go together at rest; an unchecked choice has no mark at all.
TEST(DrawItem, CheckedChoiceShowsTheCheckMarkAndAnAccentTitle) {
  const DrawList ops = draw_item_ops(item(K::Choice, true, true), 400, 48, {}, 96);
  EXPECT_EQ(find_text(ops, L"Заголовок")->colour, Slot::accent);
  const DrawOp* mark = find_text(ops, std::wstring(1, glyph::kCheckMark));
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->font, FontRole::iconFont);
  EXPECT_EQ(mark->colour, Slot::accent);
  // The mark's box is 27 pixels wide and ends 6 short of the item's right edge.
  EXPECT_EQ(mark->rect, (Rect{367, 0, 394, 48}));
  EXPECT_EQ(find_text(draw_item_ops(item(K::Choice, false, true), 400, 48, {}, 96), std::wstring(1, glyph::kCheckMark)),
            nullptr);
}

// The row is disabled during a download, yet it must read as active, so its title keeps the normal
// text colour. The percentage text comes from the subtitle, while the bar's length comes from
// update_percent in the draw state.
TEST(DrawItem, UpdateRowInProgressModeKeepsTextColourWhileDisabled) {
  PageItem row = item(K::UpdateRow, false, false, L"37%");
  const ItemDrawState st{.update_downloading = true, .update_percent = 37};
  const DrawList ops = draw_item_ops(row, 424, 52, st, 96);
  const DrawOp* title = find_text(ops, L"Заголовок");
  EXPECT_EQ(title->colour, Slot::text);
  // The title gives up 65 pixels on the right to make room for the percentage.
  EXPECT_EQ(title->rect, (Rect{12, 0, 424 - 65, 52}));
  const DrawOp* percent = find_text(ops, L"37%");
  ASSERT_NE(percent, nullptr);
  EXPECT_EQ(percent->colour, Slot::accent);
  EXPECT_EQ(percent->font, FontRole::labelFont);
  EXPECT_TRUE(percent->flags & text_flag::kRight);
  // Bar: the whole track, then 37 % of its 400 px in accent.
  const DrawOp& track = ops[ops.size() - 2];
  // The filled part must come last, as it lies over the track.
  const DrawOp& done = ops.back();
  EXPECT_EQ(track.rect, (Rect{12, 43, 412, 46}));
  EXPECT_EQ(track.fill, Slot::track);
  // 400 * 37 / 100 = 148 pixels, measured from the track's left end at 12.
  EXPECT_EQ(done.rect, (Rect{12, 43, 12 + 148, 46}));
  EXPECT_EQ(done.fill, Slot::accent);
  // A percentage out of range never draws past the track.
  const DrawList over = draw_item_ops(row, 424, 52, {.update_downloading = true, .update_percent = 250}, 96);
  // Unclamped, 250 percent would reach 12 + 1000 = 1012; the fill stops at the track's end
  // instead.
  EXPECT_EQ(over.back().rect.right, 412);
  // Not downloading: a plain row with the subtitle as a second line, no bar.
  const DrawList idle = draw_item_ops(row, 424, 52, {}, 96);
  EXPECT_EQ(find_text(idle, L"37%")->colour, Slot::secondaryText);
  // The bar would be the last thing drawn, so ending on text shows that there is none.
  EXPECT_EQ(idle.back().type, DrawOp::Type::Text);
}

// Covers two links: one without a subtitle that shows the new-window glyph, and one with a value
// as its subtitle that shows a chevron.
TEST(DrawItem, LinkGlyphAndRows) {
  PageItem link = item(K::Link, false, true);
  link.id = 230;
  EXPECT_NE(find_text(draw_item_ops(link, 300, 36, {}, 96), std::wstring(1, glyph::kOpenInNewWindow)), nullptr);
  link.id = 451;
  link.subtitle = L"+6 дБ";
  const DrawList ops = draw_item_ops(link, 300, 48, {}, 96);
  EXPECT_NE(find_text(ops, std::wstring(1, glyph::kChevronRight)), nullptr);
  EXPECT_EQ(find_text(ops, L"Заголовок")->font, FontRole::smallFont);  // caption above the value
  // In this layout the subtitle holds the value and takes the larger role, while the title is the
  // caption.
  EXPECT_EQ(find_text(ops, L"+6 дБ")->font, FontRole::labelFont);
  // The value ends at 264, leaving 36 pixels of the 300 on the right.
  EXPECT_EQ(find_text(ops, L"+6 дБ")->rect, (Rect{12, 20, 264, 46}));
}

// Index 0 is the background, 1 the card and 2 the first shape on the card: the box of a check
// item, or the focus ring of an accent button.
TEST(DrawItem, CheckBoxAndAccentButtonInnerRing) {
  const DrawList on = draw_item_ops(item(K::Check, true, true), 300, 40, {}, 96);
  // card, then the box with accent fill and the check mark in the background colour
  EXPECT_EQ(on[2].rect, (Rect{7, 11, 25, 29}));
  // The box is 18 pixels square and centred: (40 - 18) / 2 = 11.
  EXPECT_EQ(on[2].fill, Slot::accent);
  EXPECT_EQ(find_text(on, std::wstring(1, glyph::kCheckMark))->colour, Slot::background);
  // This item is checked but disabled, so the box stays filled, in the track colour instead of
  // accent.
  const DrawList off_disabled = draw_item_ops(item(K::Check, true, false), 300, 40, {}, 96);
  EXPECT_EQ(off_disabled[2].fill, Slot::track);

  const DrawList rest = draw_item_ops(item(K::AccentButton, false, true), 300, 40, {}, 96);
  const DrawList hot = draw_item_ops(item(K::AccentButton, false, true), 300, 40, {.keyboard_focus = true}, 96);
  // Focus adds exactly one operation, the ring, and leaves the rest of the button's list the same
  // length.
  EXPECT_EQ(hot.size(), rest.size() + 1);
  EXPECT_EQ(hot[2].rect, (Rect{3, 3, 297, 37}));
  // The button itself is filled with accent, so an accent outline would not stand out; the ring is
  // inset by 3 pixels and uses the background colour.
  EXPECT_EQ(hot[2].outline, Slot::background);
}

// These kinds have no card, so their lists are shorter and their text starts at x = 7 instead of
// 12.
TEST(DrawItem, NonCardKinds) {
  const DrawList meter = draw_item_ops(item(K::MeterPanel, false, false), 300, 80, {}, 96);
  ASSERT_EQ(meter.size(), 1u);
  const DrawList text = draw_item_ops(item(K::Text, false, false), 300, 38, {}, 96);
  // The background and one text are all that a plain text item needs.
  ASSERT_EQ(text.size(), 2u);
  EXPECT_TRUE(text[1].flags & text_flag::kCentreByMeasure);
  EXPECT_EQ(text[1].rect, (Rect{7, 0, 293, 38}));
  const DrawList heading = draw_item_ops(item(K::Heading, false, false, L"Все виды"), 300, 44, {}, 96);
  EXPECT_EQ(find_text(heading, L"Заголовок")->rect, (Rect{7, 0, 296, 25}));
  // As in switch rows, the two line boxes overlap slightly, here from y = 21 to 25.
  EXPECT_EQ(find_text(heading, L"Все виды")->rect, (Rect{7, 21, 296, 44}));
}

// The rows follow the order of precedence. The first has every source active and the status line
// wins, even on the settings page; removing the status silences that page; elsewhere setup comes
// before the download. Checking and Failed produce no text.
TEST(Footer, TextByStatusPageAndProgress) {
  struct Case {
    const wchar_t* status;
    Page page;
    bool setup;
    UpdateState state;
    const wchar_t* want;
  } cases[] = {
      {L"Не удалось применить настройку.", Page::Settings, true, UpdateState::Downloading,
       L"Не удалось применить настройку."},
      {L"", Page::Settings, true, UpdateState::Downloading, L""},
      {L"", Page::Devices, true, UpdateState::Downloading, L"Подключаем оформление…"},
      {L"", Page::Voice, false, UpdateState::Downloading, L"Загрузка обновления · 42%"},
      {L"", Page::Devices, false, UpdateState::ReadyToInstall, L"Закройте панель для обновления."},
      {L"", Page::Devices, false, UpdateState::Checking, L""},
      {L"", Page::Devices, false, UpdateState::Failed, L""},
  };
  // The percentage 42 is passed in every row but may appear only while downloading.
  for (const auto& k : cases) EXPECT_EQ(footer_text(k.status, k.page, k.setup, k.state, 42), k.want);
}

// Walks one window size through the settings, voice and device pages. At 96 DPI the expected edges
// can be read straight from the margins, for example 704 - 20 = 684 for the title's right side.
TEST(WindowPaint, HeaderFooterAndHeadings) {
  WindowPaint p{.page = Page::Settings, .width = 704, .height = 506, .dpi = 96};
  DrawList ops = window_ops(p);
  EXPECT_EQ(find_text(ops, L"Настройки")->rect, (Rect{20, 5, 684, 53}));
  EXPECT_EQ(find_text(ops, L"1.4.0")->rect, (Rect{604, 0, 682, 58}));
  // The footer band is 48 high, so it starts at 506 - 48 = 458. The separator is the second
  // operation, right after the background.
  EXPECT_EQ(ops[1].rect, (Rect{16, 458, 688, 459}));  // footer separator, one pixel
  EXPECT_EQ(ops[1].fill, Slot::border);
  const DrawOp* name = find_text(ops, L"Tessaron");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->font, FontRole::labelFont);
  // With no message the product name fills the footer, ending at 704 - 150 = 554.
  EXPECT_EQ(name->rect, (Rect{20, 458, 554, 506}));

  // The same description is reused, so only the fields set here differ from the settings page.
  p.page = Page::Voice;
  p.microphone_name = L"Микрофон (USB)";
  p.pill = StatusPill{L"Включено для звонков", true};
  ops = window_ops(p);
  // The title box ends at 34 here instead of 53, since the microphone name takes a line of its own
  // below it.
  EXPECT_EQ(find_text(ops, L"Улучшение голоса")->rect.bottom, 34);
  EXPECT_EQ(find_text(ops, L"Микрофон (USB)")->rect, (Rect{20, 32, 684, 52}));
  EXPECT_EQ(find_text(ops, L"Включено для звонков")->colour, Slot::accent);
  p.width = 413;  // below 414 DIP the pill does not fit beside the title
  EXPECT_EQ(find_text(window_ops(p), L"Включено для звонков"), nullptr);

  WindowPaint d{.page = Page::Devices, .width = 704, .height = 506, .dpi = 96, .footer = L"Микрофон отключён."};
  d.speakers_pane = {12, 60, 346, 452};
  d.microphones_pane = {358, 60, 692, 452};
  ops = window_ops(d);
  // A heading spans from the window's top to its pane's top at 60, and its text starts 42 pixels
  // inside the pane: 12 + 42 = 54, and 358 + 42 = 400 for the other column.
  EXPECT_EQ(find_text(ops, L"Динамики")->rect, (Rect{54, 0, 346, 60}));
  EXPECT_EQ(find_text(ops, L"Микрофоны")->rect, (Rect{400, 0, 692, 60}));
  EXPECT_EQ(find_text(ops, std::wstring(1, glyph::kMicrophone))->colour, Slot::accent);
  const DrawOp* status = find_text(ops, L"Микрофон отключён.");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->flags & text_flag::kWordBreak);
  // A message replaces the product name; the two never share the footer.
  EXPECT_EQ(find_text(ops, L"Tessaron"), nullptr);
}

// An empty fill and outline mean that no rounded rectangle is expected, because the plain
// background is enough without hover or focus.
TEST(NavButton, HoverAndFocusOutlines) {
  struct Case {
    bool hover, focus;
    std::optional<Slot> fill, outline;
  } cases[] = {
      {false, false, std::nullopt, std::nullopt},
      {true, false, Slot::hoverFill, Slot::hoverFill},
      {true, true, Slot::hoverFill, Slot::accent},
      {false, true, Slot::background, Slot::accent},
  };
  for (const auto& k : cases) {
    const DrawList ops = nav_button_ops({.page = Page::Devices, .width = 133, .height = 38, .dpi = 96,
                                         .hovered = k.hover, .keyboard_focus = k.focus});
    const auto round = card_of(ops, 133, 38);
    // Stops the test on a mismatch, so the optional values below are read only when both sides
    // have one.
    ASSERT_EQ(round.has_value(), k.fill.has_value());
    if (round) {
      EXPECT_EQ(round->fill, *k.fill);
      EXPECT_EQ(round->outline, *k.outline);
      EXPECT_EQ(round->radius, 6);
    }
    // The page passed in is the one being shown, so the button on the devices page offers the
    // settings.
    EXPECT_NE(find_text(ops, L"Настройки"), nullptr);
    EXPECT_NE(find_text(ops, std::wstring(1, glyph::kGear)), nullptr);
  }
  // On the profile choice page the same button leads back, with a different label and glyph.
  const DrawList back = nav_button_ops({.page = Page::ProfileChoice, .width = 133, .height = 38, .dpi = 96});
  EXPECT_NE(find_text(back, L"Назад"), nullptr);
  EXPECT_NE(find_text(back, std::wstring(1, glyph::kBack)), nullptr);
}

}  // namespace
}  // namespace tessaron::shell
