// The icon font's stand-ins: which face draws the glyphs, and that every glyph the popup
// draws has a shape of its own inside its box, so that a system without the icon fonts
// shows no box.

#include "tray/shell/core/glyph_shapes.h"

#include <gtest/gtest.h>

#include "tray/shell/core/item_drawing.h"
#include "tray/shell/core/pages.h"
#include "tray/shell/core/window_drawing.h"

namespace tessaron::shell {
namespace {

constexpr wchar_t kGlyphs[] = {glyph::kGear,      glyph::kBack,          glyph::kMicrophone,      glyph::kSpeaker,
                               glyph::kCheckMark, glyph::kChevronRight, glyph::kOpenInNewWindow};

TEST(IconFace, FluentFirstThenMdl2ThenShapes) {
  EXPECT_EQ(pick_icon_face(true, true), IconFace::FluentIcons);
  EXPECT_EQ(pick_icon_face(true, false), IconFace::FluentIcons);
  EXPECT_EQ(pick_icon_face(false, true), IconFace::Mdl2Assets);
  EXPECT_EQ(pick_icon_face(false, false), IconFace::Shapes);
  EXPECT_EQ(icon_face_name(IconFace::Mdl2Assets), L"Segoe MDL2 Assets");
  EXPECT_EQ(icon_face_name(IconFace::FluentIcons), L"Segoe Fluent Icons");
}

// Every point and rectangle of the shapes, for the bounds check.
void extend(Rect& bounds, const Point& p) {
  bounds.left = std::min(bounds.left, p.x);
  bounds.top = std::min(bounds.top, p.y);
  bounds.right = std::max(bounds.right, p.x);
  bounds.bottom = std::max(bounds.bottom, p.y);
}

TEST(GlyphShapes, EachGlyphIsDrawnInsideItsBoxInItsColour) {
  for (int dpi : {96, 120, 144, 192}) {
    for (const Rect box : {Rect{100, 40, 124, 80}, Rect{7, 15, 25, 33}, Rect{0, 0, 32, 30}}) {
      for (wchar_t g : kGlyphs) {
        SCOPED_TRACE(testing::Message() << "glyph " << std::hex << static_cast<int>(g) << std::dec << " dpi " << dpi
                                        << " box " << box.left << "," << box.top);
        const auto shapes = glyph_shape_ops(g, box, Slot::accent, dpi);
        ASSERT_TRUE(shapes.has_value());
        ASSERT_FALSE(shapes->empty());
        Rect bounds{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
        for (const DrawOp& op : *shapes) {
          EXPECT_NE(op.type, DrawOp::Type::Text);
          EXPECT_EQ(op.fill, Slot::accent);
          if (op.type == DrawOp::Type::RoundRect) {
            EXPECT_EQ(op.outline, Slot::accent);
            extend(bounds, {op.rect.left, op.rect.top});
            extend(bounds, {op.rect.right, op.rect.bottom});
          } else {
            ASSERT_GE(op.points.size(), 2u);
            for (const Point& p : op.points) extend(bounds, p);
          }
        }
        const int size = std::min({dip(16, dpi), box.width(), box.height()});
        EXPECT_GE(bounds.left, box.left);
        EXPECT_LE(bounds.right, box.right);
        EXPECT_GE(bounds.top, box.top);
        EXPECT_LE(bounds.bottom, box.bottom);
        // Not a dot: the shape spans most of the glyph's square, centred in the box.
        EXPECT_GE(std::max(bounds.width(), bounds.height()), size / 2);
        EXPECT_GE(std::min(bounds.width(), bounds.height()), size / 4);
        const int centre_x = (box.left + box.right) / 2;
        const int centre_y = (box.top + box.bottom) / 2;
        EXPECT_LE(std::abs((bounds.left + bounds.right) / 2 - centre_x), size / 4);
        EXPECT_LE(std::abs((bounds.top + bounds.bottom) / 2 - centre_y), size / 4);
      }
    }
  }
  // The seven are told apart: no two glyphs share their shapes.
  for (wchar_t a : kGlyphs) {
    for (wchar_t b : kGlyphs) {
      if (a == b) continue;
      const auto sa = glyph_shape_ops(a, {0, 0, 24, 24}, Slot::text, 96);
      const auto sb = glyph_shape_ops(b, {0, 0, 24, 24}, Slot::text, 96);
      bool same = sa->size() == sb->size();
      for (std::size_t i = 0; same && i < sa->size(); ++i) {
        same = (*sa)[i].points == (*sb)[i].points && (*sa)[i].rect == (*sb)[i].rect;
      }
      EXPECT_FALSE(same) << std::hex << static_cast<int>(a) << " and " << static_cast<int>(b);
    }
  }
  EXPECT_FALSE(glyph_shape_ops(L'A', {0, 0, 24, 24}, Slot::text, 96).has_value());
  EXPECT_FALSE(glyph_shape_ops(glyph::kEmDash, {0, 0, 24, 24}, Slot::text, 96).has_value());
}

// Icon-font texts left in a list: what a system without the fonts would show as boxes.
int icon_texts(const DrawList& ops) {
  int n = 0;
  for (const DrawOp& op : ops) n += op.type == DrawOp::Type::Text && op.font == FontRole::iconFont;
  return n;
}

TEST(GlyphShapes, WithoutAnIconFontThePopupDrawsNoIconText) {
  // What the shell itself paints with glyphs: the Devices headings, the navigation button on
  // each page, and the items with check marks, chevrons and the external link.
  std::vector<DrawList> lists;
  for (Page page : {Page::Devices, Page::Settings, Page::Voice, Page::ProfileChoice, Page::MicrophoneGain}) {
    WindowPaint paint;
    paint.page = page;
    paint.width = 704;
    paint.height = 506;
    paint.speakers_pane = {12, 60, 346, 452};
    paint.microphones_pane = {358, 60, 692, 452};
    lists.push_back(window_ops(paint));
    lists.push_back(nav_button_ops({.page = page, .width = 133, .height = 38, .dpi = 96}));
  }
  for (const PageItem& item : {PageItem{.id = 230, .kind = PageItemKind::Link, .title = L"Ссылка", .enabled = true},
                               PageItem{.id = 412, .kind = PageItemKind::Link, .title = L"Профиль", .enabled = true},
                               PageItem{.id = 430, .kind = PageItemKind::Choice, .title = L"Выбор", .checked = true,
                                        .enabled = true},
                               PageItem{.id = 440, .kind = PageItemKind::Check, .title = L"Галочка", .checked = true,
                                        .enabled = true}}) {
    lists.push_back(draw_item_ops(item, 400, 48, {}, 96));
  }
  int glyphs = 0;
  for (const DrawList& ops : lists) {
    glyphs += icon_texts(ops);
    EXPECT_EQ(resolve_glyphs(ops, IconFace::FluentIcons, 96), ops);
    EXPECT_EQ(resolve_glyphs(ops, IconFace::Mdl2Assets, 96), ops);
    EXPECT_EQ(icon_texts(resolve_glyphs(ops, IconFace::Shapes, 96)), 0);
  }
  EXPECT_EQ(glyphs, 11) << "two headings, five navigation buttons, four items";
}

TEST(GlyphShapes, OtherTextsStayAsTheyAre) {
  const DrawList ops = {text_op({0, 0, 50, 20}, L"—", FontRole::smallFont, Slot::secondaryText, text_flag::kLine),
                        text_op({0, 0, 50, 20}, std::wstring(1, glyph::kGear), FontRole::labelFont, Slot::text,
                                text_flag::kLine),
                        text_op({0, 0, 50, 20}, L"ab", FontRole::iconFont, Slot::text, text_flag::kLine)};
  EXPECT_EQ(resolve_glyphs(ops, IconFace::Shapes, 96), ops);
}

}  // namespace
}  // namespace tessaron::shell
