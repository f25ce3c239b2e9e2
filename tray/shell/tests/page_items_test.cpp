/*
 * Checks how a page's items are named, collected and placed. PageItemList takes specifications in
 * DIPs, refuses bad ones and keeps pixel positions for the DPI given to clear, which therefore
 * comes before the adds. item_window_rect then turns such a pixel item into a window rectangle for
 * a pane width, scroll position and DPI. accessible_name is tested apart from the list, with one
 * fixed title.
 */
#include "tray/shell/core/page_items.h"

#include <gtest/gtest.h>

namespace tessaron::shell {
namespace {

// The subtitle follows the title after a dot only when it is not empty. Switch and Check speak
// both states, Choice speaks only the chosen one, and the other kinds ignore the checked flag.
TEST(AccessibleName, EveryKind) {
  using K = PageItemKind;
  struct Case {
    K kind;
    const wchar_t* subtitle;
    bool checked;
    const wchar_t* want;
  } cases[] = {
      {K::Switch, L"Значок Tessaron появляется при входе.", true,
       L"Запуск · Значок Tessaron появляется при входе. — включено"},
      {K::Switch, L"", false, L"Запуск — выключено"},
      {K::Check, L"", true, L"Запуск — включено"},
      {K::Check, L"подпись", false, L"Запуск · подпись — выключено"},
      {K::Choice, L"", true, L"Запуск — выбрано"},
      {K::Choice, L"подпись", false, L"Запуск · подпись"},
      {K::Link, L"значение", true, L"Запуск · значение"},
      {K::Button, L"", true, L"Запуск"},
      {K::AccentButton, L"", false, L"Запуск"},
      {K::Text, L"", true, L"Запуск"},
      {K::UpdateRow, L"42%", false, L"Запуск · 42%"},
      {K::MeterPanel, L"", true, L"Запуск"},
      {K::Heading, L"Все", true, L"Запуск · Все"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(accessible_name(k.kind, L"Запуск", k.subtitle, k.checked), k.want) << static_cast<int>(k.kind);
  }
}

TEST(PageItemList, ConvertsDipEdgesSoNeighboursNeverOverlap) {
  PageItemList list;
  // 120 DPI makes one DIP 1.25 px, so edges can fall on half pixels and the rounding matters.
  list.clear(120);
  ASSERT_EQ(list.add({.id = 220, .top_dip = 0, .height_dip = 48, .kind = PageItemKind::Switch}), AddItemError::None);
  ASSERT_EQ(list.add({.id = 221, .top_dip = 50, .height_dip = 48, .kind = PageItemKind::Switch}), AddItemError::None);
  const auto& items = list.items();
  // 50 DIP at 120 DPI is 62.5 -> 63; 98 DIP is 122.5 -> 123: the height follows the edges.
  EXPECT_EQ(items[1].top, 63);
  // The height is the difference of the rounded edges, 123 - 63.
  EXPECT_EQ(items[1].height, 60);
  // The first item ends at 48 * 1.25 = 60, which leaves 3 px of the 2 DIP gap before the next top
  // at 63.
  EXPECT_EQ(items[0].top + items[0].height, 60);
  EXPECT_LE(items[0].top + items[0].height, items[1].top);
  EXPECT_EQ(list.content_height(), 123);
}

TEST(PageItemList, ContentHeightIsTheLowestBottomNotTheLastItem) {
  PageItemList list;
  list.clear(96);
  // The lower item goes in first: its bottom is 100 + 40 = 140, while the last one added ends at
  // 20.
  list.add({.id = 1, .top_dip = 100, .height_dip = 40});
  list.add({.id = 2, .top_dip = 0, .height_dip = 20});
  EXPECT_EQ(list.content_height(), 140);
  // Clearing has to drop the remembered height along with the items, or an empty page would still
  // scroll.
  list.clear(96);
  EXPECT_EQ(list.content_height(), 0);
  EXPECT_TRUE(list.items().empty());
}

// Each refused specification breaks one rule beside an item that is already in the list. Equal
// left and right percents count as bad because the item would have no width.
TEST(PageItemList, RefusesBadItemsAndKeepsTheRest) {
  PageItemList list;
  list.clear(96);
  ASSERT_EQ(list.add({.id = 231, .top_dip = 0, .height_dip = 40, .title = L"first"}), AddItemError::None);
  struct Case {
    ItemSpec spec;
    AddItemError want;
  } cases[] = {
      {{.id = 231, .top_dip = 50, .height_dip = 40}, AddItemError::DuplicateId},
      {{.id = 300, .height_dip = 40, .left_percent = 50, .right_percent = 50}, AddItemError::BadPercent},
      {{.id = 301, .height_dip = 40, .left_percent = -1}, AddItemError::BadPercent},
      {{.id = 302, .height_dip = 40, .right_percent = 101}, AddItemError::BadPercent},
      {{.id = 303, .top_dip = -1, .height_dip = 40}, AddItemError::BadSize},
      {{.id = 304, .height_dip = -2}, AddItemError::BadSize},
      {{.id = 0, .height_dip = 40}, AddItemError::BadId},
      {{.id = 70000, .height_dip = 40}, AddItemError::BadId},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(list.add(k.spec), k.want) << k.spec.id;
    // A refusal must not be described with the text of a success.
    EXPECT_NE(describe(k.want), "added");
  }
  ASSERT_EQ(list.items().size(), 1u);
  EXPECT_EQ(list.items()[0].title, L"first");
  // Still the first item's bottom. Had the duplicate at 50 DIP been counted, this would be 90.
  EXPECT_EQ(list.content_height(), 40);
}

TEST(ItemWindowRect, SideBySideItemsHaveAFourDipGutter) {
  // Top and height are pixels already, so the DPI passed below scales only the gutter.
  PageItem left{.id = 1, .top = 100, .height = 40, .left_percent = 0, .right_percent = 50};
  PageItem right{.id = 2, .top = 100, .height = 40, .left_percent = 50, .right_percent = 100};
  // Half of 680 is 340, and each item gives up 2 px at the shared edge: 338 on the left, 342 on
  // the right. The pane's outer edges keep no gap.
  const Rect l = item_window_rect(left, 680, 0, 96);
  const Rect r = item_window_rect(right, 680, 0, 96);
  EXPECT_EQ(l, (Rect{0, 100, 338, 140}));
  EXPECT_EQ(r, (Rect{342, 100, 680, 140}));
  EXPECT_EQ(r.left - l.right, 4);
  // At 144 DPI the gutter is 6 px, and the scroll position moves items up.
  const Rect l144 = item_window_rect(left, 1020, 30, 144);
  // 2 DIP are 3 px here, so the edges at 510 become 507 and 513.
  const Rect r144 = item_window_rect(right, 1020, 30, 144);
  EXPECT_EQ(r144.left - l144.right, 6);
  // The item's top of 100 less the scroll position of 30.
  EXPECT_EQ(l144.top, 70);
  // Full width: no gaps at all.
  PageItem full{.id = 3, .top = 0, .height = 48};
  EXPECT_EQ(item_window_rect(full, 680, 0, 96), (Rect{0, 0, 680, 48}));
  // A pane too narrow for its gaps still gets a 1 px window.
  EXPECT_EQ(item_window_rect(right, 2, 0, 96).width(), 1);
}

}  // namespace
}  // namespace tessaron::shell
