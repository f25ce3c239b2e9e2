/*
 * Checks the rules that move keyboard focus between the popup's windows and pages, with no real
 * window involved. The cases cover the next window for Tab, the window focused by default, the
 * step Back takes from a page, and the texts and sizes that depend on the page. Handles are
 * compared only by identity, so addresses of plain integers are enough.
 */
#include "tray/shell/core/focus_order.h"
#include "tray/shell/core/pages.h"

#include <gtest/gtest.h>

namespace tessaron::shell {
namespace {

// Stand-ins for window handles.
int w1, w2, w3, w4, nav;
// Each address is distinct and non-null, so nullptr stays free to mean "no window".
void* h(int& w) { return &w; }

TEST(TabOrder, WrapsBothWaysAndSkipsHiddenOrDisabled) {
  const std::vector<FocusCandidate> ring = {
      {h(w1), true, true}, {h(w2), false, true}, {h(w3), true, false}, {h(w4), true, true}, {h(nav), true, true}};
  // The hidden w2 and the disabled w3 are stepped over.
  EXPECT_EQ(next_in_tab_order(ring, h(w1), false), h(w4));
  EXPECT_EQ(next_in_tab_order(ring, h(w4), false), h(nav));
  EXPECT_EQ(next_in_tab_order(ring, h(nav), false), h(w1)) << "Tab from the navigation button wraps to the first";
  EXPECT_EQ(next_in_tab_order(ring, h(w1), true), h(nav)) << "Shift+Tab from the first goes to the button";
  EXPECT_EQ(next_in_tab_order(ring, h(nav), true), h(w4));
  // A window outside the ring (or a hidden one) is position -1.
  EXPECT_EQ(next_in_tab_order(ring, nullptr, false), h(w1));
  // One step back from -1 is -2, which in the ring of five wraps to index 3, w4, and not to the
  // last entry.
  EXPECT_EQ(next_in_tab_order(ring, h(w2), true), h(w4));
  EXPECT_EQ(next_in_tab_order({{h(nav), true, true}}, h(nav), false), h(nav));
  EXPECT_EQ(next_in_tab_order({{h(w1), false, true}}, nullptr, false), nullptr);
}

TEST(DefaultFocus, PerPageWithTheNavigationButtonAsFallback) {
  DefaultFocusInput in;
  in.nav_button = {h(nav), true, true};
  in.default_speaker_select = {h(w1), true, true};
  in.page = Page::Devices;
  in.keyboard_mode = true;
  EXPECT_EQ(default_focus(in), h(w1));
  // The speaker control could still take focus here; the mode alone sends it to the button.
  in.keyboard_mode = false;
  EXPECT_EQ(default_focus(in), h(nav));
  // Keyboard mode is restored so that the missing row is the only cause of the fallback. It also
  // stays on for the Settings checks below.
  in.keyboard_mode = true;
  in.default_speaker_select = {};  // no default speaker row
  EXPECT_EQ(default_focus(in), h(nav));

  in.page = Page::Settings;
  in.items = {{false, {h(w1), true, false}}, {true, {h(w2), true, true}}, {true, {h(w3), true, true}}};
  EXPECT_EQ(default_focus(in), h(w2));
  // The first enabled item is chosen by its flag; if its window cannot take focus, the button.
  in.items[1].window.visible = false;
  // w3 is still visible and enabled, yet it is not tried.
  EXPECT_EQ(default_focus(in), h(nav));
  in.items.clear();
  EXPECT_EQ(default_focus(in), h(nav));
}

TEST(BackStep, EveryPage) {
  EXPECT_TRUE(back_step(Page::Devices).hide_popup);
  const BackStep s = back_step(Page::Settings);
  EXPECT_FALSE(s.hide_popup);
  EXPECT_EQ(s.target, Page::Devices);
  EXPECT_EQ(s.focus, BackFocus::NavButton);
  EXPECT_EQ(back_step(Page::ProfileChoice).target, Page::Voice);
  EXPECT_EQ(back_step(Page::ProfileChoice).focus, BackFocus::ProfileItem);
  EXPECT_TRUE(back_step(Page::Voice).stop_voice_live);
  EXPECT_EQ(back_step(Page::Voice).focus, BackFocus::MicrophoneVoiceButton);
  EXPECT_FALSE(back_step(Page::MicrophoneGain).stop_voice_live);
  EXPECT_EQ(back_step(Page::MicrophoneGain).focus, BackFocus::MicrophoneGainButton);
}

TEST(PageTexts, NavigationButtonNamesAndMeters) {
  EXPECT_EQ(nav_button_name(Page::Devices), L"Настройки Tessaron");
  EXPECT_EQ(nav_button_name(Page::ProfileChoice), L"К улучшению голоса");
  for (Page p : {Page::Settings, Page::Voice, Page::MicrophoneGain}) {
    EXPECT_EQ(nav_button_name(p), L"Вернуться к звуку");
    EXPECT_EQ(nav_button_label(p), L"К звуку");
  }
  EXPECT_EQ(meter_period_ms(Page::Devices), 66u);
  EXPECT_EQ(meter_period_ms(Page::Voice), 40u);
  // A page without a period gives an empty optional, not zero.
  EXPECT_FALSE(meter_period_ms(Page::Settings).has_value());
  EXPECT_EQ(title_band_bottom_dip(Page::Settings), 53);
  EXPECT_EQ(title_band_bottom_dip(Page::MicrophoneGain), 34);
}

}  // namespace
}  // namespace tessaron::shell
