/*
 * Answers, for each page, what the header, the navigation button, the meter timer and the back
 * step need. The functions are stateless lookups, and the button's texts must agree with where
 * back_step leads.
 */
#include "tray/shell/core/pages.h"

namespace tessaron::shell {

std::wstring_view page_title(Page page) {
  switch (page) {
    case Page::Devices: return L"";
    case Page::Settings: return L"Настройки";
    case Page::Voice: return L"Улучшение голоса";
    case Page::ProfileChoice: return L"Профиль голоса";
    case Page::MicrophoneGain: return L"Усиление микрофона";
  }
  return L"";
}

std::wstring_view nav_button_name(Page page) {
  switch (page) {
    case Page::Devices: return L"Настройки Tessaron";
    case Page::ProfileChoice: return L"К улучшению голоса";
    // Settings, Voice and MicrophoneGain share this text because back_step sends all three to
    // Devices.
    default: return L"Вернуться к звуку";
  }
}

std::wstring_view nav_button_label(Page page) {
  switch (page) {
    case Page::Devices: return L"Настройки";
    case Page::ProfileChoice: return L"Назад";
    default: return L"К звуку";
  }
}

wchar_t nav_button_glyph(Page page) { return page == Page::Devices ? glyph::kGear : glyph::kBack; }

int title_band_bottom_dip(Page page) { return page == Page::Settings ? 53 : 34; }

std::optional<unsigned> meter_period_ms(Page page) {
  // 66 ms is about 15 updates a second, 40 ms is 25.
  if (page == Page::Devices) return 66u;
  if (page == Page::Voice) return 40u;
  return std::nullopt;
}

BackStep back_step(Page current) {
  switch (current) {
    case Page::Devices: return {.hide_popup = true};
    case Page::Settings: return {.target = Page::Devices, .focus = BackFocus::NavButton};
    // Goes up one level only, so leaving the profile choice for Voice doesn't ask for the live
    // voice work to stop; the next step back does.
    case Page::ProfileChoice: return {.target = Page::Voice, .focus = BackFocus::ProfileItem};
    case Page::Voice:
      return {.stop_voice_live = true, .target = Page::Devices, .focus = BackFocus::MicrophoneVoiceButton};
    case Page::MicrophoneGain: return {.target = Page::Devices, .focus = BackFocus::MicrophoneGainButton};
  }
  return {.hide_popup = true};
}

}  // namespace tessaron::shell
