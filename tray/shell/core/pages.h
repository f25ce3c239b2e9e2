#pragma once
// The popup's five pages and the fixed texts that belong to each.

#include <optional>
#include <string_view>

namespace tessaron::shell {

enum class Page { Devices = 0, Settings = 1, Voice = 2, ProfileChoice = 3, MicrophoneGain = 4 };

inline constexpr int kPageCount = 5;

// Pages 1-4 show the page pane with page items; Devices shows the two device panes.
constexpr bool has_page_items(Page p) { return p != Page::Devices; }

// Header title; empty on Devices, which has column headings instead.
std::wstring_view page_title(Page page);

// Accessible name and visible label of the navigation button, and its glyph.
std::wstring_view nav_button_name(Page page);
std::wstring_view nav_button_label(Page page);
wchar_t nav_button_glyph(Page page);

// Bottom of the header title band in DIP: the settings page has the version beside its title.
int title_band_bottom_dip(Page page);

// Period of the level-meter timer on a page, if the page has meters.
std::optional<unsigned> meter_period_ms(Page page);

// Where focus goes after the back step lands.
enum class BackFocus { NavButton, ProfileItem, MicrophoneVoiceButton, MicrophoneGainButton };

struct BackStep {
  bool hide_popup = false;        // Devices: back closes the popup
  bool stop_voice_live = false;   // leaving the voice page stops its meters and capture
  Page target = Page::Devices;
  BackFocus focus = BackFocus::NavButton;
};

BackStep back_step(Page current);

// The voice page's profile item, focused when coming back from the profile choice.
inline constexpr int kProfileItemId = 411;

// Glyphs of the icon font.
namespace glyph {
inline constexpr wchar_t kGear = 0xE713;
inline constexpr wchar_t kBack = 0xE72B;
inline constexpr wchar_t kMicrophone = 0xE720;
inline constexpr wchar_t kSpeaker = 0xE767;
inline constexpr wchar_t kCheckMark = 0xE73E;
inline constexpr wchar_t kChevronRight = 0xE76C;
inline constexpr wchar_t kOpenInNewWindow = 0xE8A7;
inline constexpr wchar_t kEmDash = 0x2014;
}  // namespace glyph

inline constexpr std::wstring_view kSpeakersHeading = L"Динамики";
inline constexpr std::wstring_view kMicrophonesHeading = L"Микрофоны";
inline constexpr std::wstring_view kMicrophoneGoneMessage = L"Микрофон отключён.";

}  // namespace tessaron::shell
