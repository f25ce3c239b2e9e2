#include "tray/voice/core/page_texts.h"

#include <gtest/gtest.h>

namespace tessaron::voice {
namespace {

struct FlagsCase {
  PageFlags flags;
  std::wstring_view status;
  std::wstring_view chip;
  bool chip_positive;
  int button_id;
  std::wstring_view button;
};

TEST(PageTexts, StatusChipAndActionButtonByFlags) {
  using shell::PageItemKind;
  const FlagsCase cases[] = {
      // installed, enhancements_off, save_failed, engine_changed
      {{false, false, false, false}, text::kStatusNotInstalled, text::kChipOnlyTessaron, false, 441, text::kEnableInApps},
      {{false, true, false, true}, text::kStatusNotInstalled, text::kChipOnlyTessaron, false, 441, text::kEnableInApps},
      {{false, false, true, false}, text::kStatusNotSaved, text::kChipOnlyTessaron, false, 441, text::kEnableInApps},
      {{true, false, true, true}, text::kStatusNotAppliedInstalled, text::kChipChanges, false, 441, text::kApplyForCalls},
      {{true, true, true, false}, text::kStatusNotAppliedInstalled, text::kChipWindowsOff, false, 441, text::kApplyForCalls},
      {{true, true, false, true}, text::kStatusEnhancementsOff, text::kChipWindowsOff, false, 440, text::kDisableInApps},
      {{true, false, false, true}, text::kStatusEngineChanged, text::kChipOn, true, 440, text::kDisableInApps},
      {{true, false, false, false}, text::kStatusConnected, text::kChipOn, true, 440, text::kDisableInApps},
      // installed without a usable settings file: nothing is processed, and installing again
      // repairs it, whatever else holds
      {{true, false, false, false, true}, text::kStatusSettingsUnavailable, text::kChipOnlyTessaron, false, 441,
       text::kEnableInApps},
      {{true, true, true, true, true}, text::kStatusSettingsUnavailable, text::kChipOnlyTessaron, false, 441,
       text::kEnableInApps},
      {{false, false, false, false, true}, text::kStatusNotInstalled, text::kChipOnlyTessaron, false, 441,
       text::kEnableInApps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags.installed << c.flags.enhancements_off << c.flags.save_failed
                                    << c.flags.engine_changed << c.flags.settings_unavailable);
    EXPECT_EQ(page_status_text(c.flags), c.status);
    EXPECT_EQ(status_chip(c.flags).text, c.chip);
    EXPECT_EQ(status_chip(c.flags).positive, c.chip_positive);
    const ActionButton b = action_button(c.flags);
    EXPECT_EQ(b.id, c.button_id);
    EXPECT_EQ(b.text, c.button);
    EXPECT_EQ(b.kind, c.button_id == 440 ? PageItemKind::Button : PageItemKind::AccentButton);
  }
}

TEST(PageTexts, NumbersInTexts) {
  EXPECT_EQ(apply_failure_text(5), L"Не удалось изменить обработку. Код Windows 5.");
  EXPECT_EQ(apply_failure_text(2147942405ul), L"Не удалось изменить обработку. Код Windows 2147942405.");
  EXPECT_EQ(countdown_text(3), L"Говорите. Осталось 3 с.");
  EXPECT_EQ(countdown_text(5), text::kCheckSpeak5);
}

TEST(PageTexts, ProfilesAndOutOfRangeReadAsCommunication) {
  EXPECT_EQ(profile_name(0), L"Естественный");
  EXPECT_EQ(profile_subtitle(3), L"Сильнее приглушать фоновый шум");
  EXPECT_EQ(profile_name(4), L"Слабый микрофон");
  EXPECT_EQ(profile_name(7), L"Общение");
  EXPECT_EQ(profile_subtitle(5), L"Для звонков и разговоров");
}

TEST(PageTexts, CheckPanelAndRecordButtonByMeterState) {
  struct Case {
    MeterState state;
    bool running;
    std::wstring_view panel;
    std::wstring_view button;
    bool enabled;
  };
  const std::wstring_view mine = L"мой текст";
  const Case cases[] = {
      {MeterState::MeterOff, false, mine, text::kRecord, false},
      {MeterState::Connecting, false, mine, text::kRecord, false},
      {MeterState::Processing, false, mine, text::kRecord, true},
      {MeterState::InputOnly, false, mine, text::kRecord, true},
      {MeterState::WindowsOnly, false, text::kCheckNoSource, text::kRecord, false},
      {MeterState::AccessDenied, false, text::kCheckAccess, text::kRetry, true},
      {MeterState::Unavailable, false, text::kCheckAccess, text::kRetry, true},
      {MeterState::Processing, true, mine, text::kStop, true},
      {MeterState::WindowsOnly, true, text::kCheckNoSource, text::kStop, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    EXPECT_EQ(check_panel_text(c.state, mine), c.panel);
    EXPECT_EQ(record_button(c.state, c.running).text, c.button);
    EXPECT_EQ(record_button(c.state, c.running).enabled, c.enabled);
  }
}

}  // namespace
}  // namespace tessaron::voice
