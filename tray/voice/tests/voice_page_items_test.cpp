#include "tray/voice/core/voice_page_items.h"

#include <gtest/gtest.h>

#include "tray/voice/tests/page_fakes.h"

namespace tessaron::voice {
namespace {

using namespace testing_fakes;
using shell::ItemSpec;
using shell::PageItemKind;

const ItemSpec& find(const std::vector<ItemSpec>& items, int id) {
  for (const auto& i : items)
    if (i.id == id) return i;
  static const ItemSpec none{};
  ADD_FAILURE() << "no item " << id;
  return none;
}

struct Fixture {
  FakeStore store;
  FakeMeter meter;
  FakePlayback playback;
  VoicePageState page{store, meter, playback};
  Fixture() { page.open_voice_page(L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}"); }
};

TEST(VoicePageItems, ColumnsAndRowsByPopupWidth) {
  struct Case {
    int width, columns, first_top, check_top, buttons_row;
  };
  for (const Case c : {Case{640, 3, 182, 265, 265}, Case{639, 2, 242, 362, 414}, Case{408, 2, 242, 362, 414},
                       Case{407, 1, 242, 473, 525}}) {
    const auto g = voice_page_geometry(c.width);
    EXPECT_EQ(g.columns, c.columns) << c.width;
    EXPECT_EQ(g.first_option_top, c.first_top) << c.width;
    EXPECT_EQ(g.check_top, c.check_top) << c.width;
    EXPECT_EQ(g.buttons_row, c.buttons_row) << c.width;
  }
  EXPECT_TRUE(shows_status_chip(414));
  EXPECT_FALSE(shows_status_chip(413));
}

TEST(VoicePageItems, WideLayout) {
  Fixture f;
  const auto items = voice_page_items(f.page, 700);
  struct Want {
    int id, top, height, left, right;
    PageItemKind kind;
  };
  const Want wants[] = {
      {410, 0, 110, 0, 100, PageItemKind::MeterPanel}, {411, 120, 54, 0, 38, PageItemKind::Link},
      {412, 120, 54, 38, 69, PageItemKind::Choice},    {413, 120, 54, 69, 100, PageItemKind::Choice},
      {420, 182, 35, 0, 33, PageItemKind::Check},      {421, 182, 35, 33, 66, PageItemKind::Check},
      {422, 182, 35, 66, 100, PageItemKind::Check},    {423, 219, 35, 0, 33, PageItemKind::Check},
      {425, 219, 35, 66, 100, PageItemKind::Check},    {433, 265, 51, 0, 46, PageItemKind::Heading},
      {430, 270, 41, 46, 68, PageItemKind::Button},    {431, 270, 41, 68, 82, PageItemKind::Button},
      {432, 270, 41, 82, 100, PageItemKind::Button},   {434, 326, 60, 0, 65, PageItemKind::Text},
      {441, 334, 44, 65, 100, PageItemKind::AccentButton},
  };
  ASSERT_EQ(items.size(), 16u);
  for (const auto& w : wants) {
    const ItemSpec& i = find(items, w.id);
    EXPECT_EQ(i.top_dip, w.top) << w.id;
    EXPECT_EQ(i.height_dip, w.height) << w.id;
    EXPECT_EQ(i.left_percent, w.left) << w.id;
    EXPECT_EQ(i.right_percent, w.right) << w.id;
    EXPECT_EQ(i.kind, w.kind) << w.id;
  }
}

TEST(VoicePageItems, NarrowAndSingleColumnLayouts) {
  Fixture f;
  auto items = voice_page_items(f.page, 500);
  EXPECT_EQ(find(items, 411).right_percent, 100);
  EXPECT_EQ(find(items, 412).top_dip, 180);
  EXPECT_EQ(find(items, 412).right_percent, 50);
  EXPECT_EQ(find(items, 413).left_percent, 50);
  EXPECT_EQ(find(items, 421).left_percent, 50);
  EXPECT_EQ(find(items, 422).top_dip, 242 + 37);
  EXPECT_EQ(find(items, 425).top_dip, 242 + 2 * 37);
  EXPECT_EQ(find(items, 433).right_percent, 100);
  EXPECT_EQ(find(items, 430).top_dip, 362 + 52 + 5);
  EXPECT_EQ(find(items, 430).right_percent, 42);
  EXPECT_EQ(find(items, 431).left_percent, 42);
  EXPECT_EQ(find(items, 432).left_percent, 69);
  EXPECT_EQ(find(items, 434).top_dip, 414 + 61);
  EXPECT_EQ(find(items, 441).top_dip, 414 + 129);
  EXPECT_EQ(find(items, 441).left_percent, 0);
  items = voice_page_items(f.page, 380);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(find(items, 420 + i).top_dip, 242 + 37 * i);
    EXPECT_EQ(find(items, 420 + i).right_percent, 100);
  }
}

TEST(VoicePageItems, NothingStoredOpensWithTheDefaults) {
  Fixture f;
  const auto items = voice_page_items(f.page, 700);
  EXPECT_EQ(find(items, 411).subtitle, L"Общение");
  EXPECT_TRUE(find(items, 412).checked);
  EXPECT_FALSE(find(items, 413).checked);
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(find(items, 420 + i).checked) << i;
    EXPECT_TRUE(find(items, 420 + i).enabled) << i;
  }
  EXPECT_EQ(find(items, 441).title, text::kEnableInApps);
  EXPECT_EQ(find(items, 433).subtitle, text::kCheckStart);
  EXPECT_FALSE(find(items, 431).enabled);
  EXPECT_FALSE(find(items, 432).enabled);
  const auto profile = profile_page_items(f.page.word());
  EXPECT_FALSE(find(profile, 442).enabled);
  EXPECT_TRUE(find(profile, 461).checked);
}

TEST(VoicePageItems, SuppressionOffDisablesAndUnchecksTheTwoDependentChips) {
  Fixture f;
  f.page.change_word(f.page.word() & ~voice_bits::noise_suppression);
  auto items = voice_page_items(f.page, 700);
  EXPECT_FALSE(find(items, 420).checked);
  for (int id : {421, 425}) {
    EXPECT_FALSE(find(items, id).checked) << id;
    EXPECT_FALSE(find(items, id).enabled) << id;
  }
  EXPECT_TRUE(find(items, 422).checked);
  EXPECT_TRUE(find(items, 422).enabled);
  // The bits stayed and come back with suppression.
  EXPECT_NE(f.page.word() & voice_bits::quieter_keyboard, 0u);
  f.page.change_word(f.page.word() | voice_bits::noise_suppression);
  items = voice_page_items(f.page, 700);
  EXPECT_TRUE(find(items, 421).checked);
  EXPECT_TRUE(find(items, 425).enabled);
}

TEST(VoicePageItems, ProfilePage) {
  const auto items = profile_page_items(0x7F8 | 3);  // NoisyRoom, not the default word
  ASSERT_EQ(items.size(), 7u);
  for (int p = 0; p < 5; ++p) {
    const ItemSpec& i = find(items, 460 + p);
    EXPECT_EQ(i.top_dip, 60 * p);
    EXPECT_EQ(i.height_dip, 56);
    EXPECT_EQ(i.kind, PageItemKind::Choice);
    EXPECT_EQ(i.checked, p == 3);
    EXPECT_TRUE(i.enabled);
  }
  EXPECT_EQ(find(items, 460).subtitle, L"Сохранить естественный тембр");
  EXPECT_EQ(find(items, 466).top_dip, 304);
  EXPECT_EQ(find(items, 466).title, text::kPeakProtection);
  EXPECT_EQ(find(items, 442).top_dip, 346);
  EXPECT_TRUE(find(items, 442).enabled);
}

TEST(VoicePageItems, RunningCheckDisablesWordItemsButNotStop) {
  Fixture f;
  f.meter.next.state = MeterState::Processing;
  f.page.voice_check_tick();
  f.page.voice_check_command(0);
  ASSERT_TRUE(f.page.check_running());
  const auto items = voice_page_items(f.page, 700);
  for (int id : {411, 412, 413, 420, 421, 422, 423, 424, 425, 441, 431, 432}) EXPECT_FALSE(find(items, id).enabled) << id;
  EXPECT_TRUE(find(items, 430).enabled);
  EXPECT_EQ(find(items, 430).title, text::kStop);
}

}  // namespace
}  // namespace tessaron::voice
