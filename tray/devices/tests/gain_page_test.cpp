#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/devices/core/device_rows.h"
#include "tray/devices/core/gain_page.h"

namespace tessaron::devices {
namespace {

using shell::ItemSpec;
using shell::PageItemKind;

EndpointState boost(float min_db, float max_db, float step_db, float gain_db) {
  EndpointState s;
  s.gainMinDb = min_db;
  s.gainMaxDb = max_db;
  s.gainStepDb = step_db;
  s.gainDb = gain_db;
  return s;
}

// id, top, height and title of every item, with the checked level marked "*".
std::vector<std::wstring> outline(const std::vector<ItemSpec>& items) {
  std::vector<std::wstring> out;
  for (const ItemSpec& s : items) {
    out.push_back(std::to_wstring(s.id) + L"@" + std::to_wstring(s.top_dip) + L"+" + std::to_wstring(s.height_dip) +
                  L" " + s.title + (s.checked ? L" *" : L""));
    EXPECT_EQ(s.left_percent, 0);
    EXPECT_EQ(s.right_percent, 100);
    EXPECT_EQ(s.enabled, s.kind != PageItemKind::Text) << s.id;
  }
  return out;
}

TEST(GainPage, WithoutAUsableBoostOnlyTheNoticeIsShown) {
  const EndpointState none{};
  for (const EndpointState* state : {static_cast<const EndpointState*>(nullptr), &none}) {
    EXPECT_EQ(outline(build_gain_page(state, 0)),
              (std::vector<std::wstring>{L"450@0+48 Усиление недоступно. Проверьте подключение микрофона."}));
    EXPECT_EQ(gain_command(500, 0, state).kind, GainCommand::Kind::None);
  }
}

TEST(GainPage, FourLevelsWithTheCurrentOneChecked) {
  const EndpointState s = boost(0, 30, 10, 20);
  EXPECT_EQ(outline(build_gain_page(&s, 0)),
            (std::vector<std::wstring>{
                L"450@0+38 Tessaron запомнит уровень для этого входа. Если звук искажается, уменьшите усиление.",
                L"500@42+42 0 дБ", L"501@88+42 +10 дБ", L"502@134+42 +20 дБ *", L"503@180+42 +30 дБ"}));
  // Within half a step counts as the level; exactly half a step away does not.
  const EndpointState near = boost(0, 30, 10, 24.9f);
  const EndpointState half = boost(0, 30, 10, 25.0f);
  EXPECT_TRUE(build_gain_page(&near, 0)[3].checked);
  EXPECT_FALSE(build_gain_page(&half, 0)[3].checked);
  EXPECT_FALSE(build_gain_page(&half, 0)[4].checked);
}

TEST(GainPage, FortyLevelsPageAsThirtyTwoAndEight) {
  const EndpointState s = boost(0, 39, 1, 35);
  const auto first = build_gain_page(&s, 0);
  ASSERT_EQ(first.size(), 1u + 32u + 1u);
  EXPECT_EQ(first[1].id, 500);
  EXPECT_EQ(first[32].id, 531);
  EXPECT_EQ(first[32].title, L"+31 дБ");
  EXPECT_EQ(first.back().id, 452);
  EXPECT_EQ(first.back().title, L"Следующие уровни");
  EXPECT_EQ(first.back().top_dip, 42 + 32 * 46);

  const GainCommand next = gain_command(452, 0, &s);
  ASSERT_EQ(next.kind, GainCommand::Kind::Page);
  ASSERT_EQ(next.offset, 32);
  const auto second = build_gain_page(&s, next.offset);
  EXPECT_EQ(outline(second),
            (std::vector<std::wstring>{
                L"450@0+38 Tessaron запомнит уровень для этого входа. Если звук искажается, уменьшите усиление.",
                L"451@42+34 Предыдущие уровни", L"500@80+42 +32 дБ", L"501@126+42 +33 дБ", L"502@172+42 +34 дБ",
                L"503@218+42 +35 дБ *", L"504@264+42 +36 дБ", L"505@310+42 +37 дБ", L"506@356+42 +38 дБ",
                L"507@402+42 +39 дБ"}));
  EXPECT_EQ(gain_command(451, 32, &s).offset, 0);

  // A click sets the level of its place on the page shown; a place past the last level and
  // an id of nobody's do nothing.
  const GainCommand level = gain_command(503, 32, &s);
  EXPECT_EQ(level.kind, GainCommand::Kind::Level);
  EXPECT_EQ(level.level, 35.0f);
  EXPECT_EQ(gain_command(508, 32, &s).kind, GainCommand::Kind::None);
  EXPECT_EQ(gain_command(499, 0, &s).kind, GainCommand::Kind::None);
  EXPECT_EQ(gain_command(532, 0, &s).kind, GainCommand::Kind::None);
}

TEST(GainPage, ARangeOffTheGridEndsAtTheMaximumAndOpensOnTheCurrentLevel) {
  // 0..10 dB in 3 dB steps: 0, 3, 6, 9 and the maximum 10 as the last level (round(3.33) = 3).
  const EndpointState s = boost(0, 10, 3, 9);
  const auto items = build_gain_page(&s, 0);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items.back().title, L"+9 дБ");
  EXPECT_TRUE(items.back().checked);
  EXPECT_EQ(gain_level(s, 4), 10.0f);

  // The page opens with the current level on the first page shown, and its item focused.
  const EndpointState high = boost(0, 39, 1, 35);
  const auto entry = gain_page_entry(high);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->offset, 32);
  EXPECT_EQ(entry->focus_item, 503);
  const auto page = build_gain_page(&high, entry->offset);
  const auto focused = std::find_if(page.begin(), page.end(), [&](const ItemSpec& i) { return i.id == entry->focus_item; });
  ASSERT_NE(focused, page.end());
  EXPECT_TRUE(focused->checked);
}

}  // namespace
}  // namespace tessaron::devices
