#pragma once
// The items of the voice page and the profile page, with their wide and narrow positions.

#include <vector>

#include "common/voice_settings.h"
#include "tray/shell/core/page_items.h"
#include "tray/voice/core/voice_page_state.h"

namespace tessaron::voice {

// The popup is wide from 640 DIP: the engines sit beside the profile and the check buttons
// beside the check panel.
inline constexpr int kWidePopupDip = 640;
// Below this the header has no room for the status chip.
inline constexpr int kStatusChipMinDip = 414;
// Below this the option chips go into one column.
inline constexpr int kTwoColumnMinDip = 408;

constexpr bool is_wide_popup(int popup_width_dip) { return popup_width_dip >= kWidePopupDip; }
constexpr bool shows_status_chip(int popup_width_dip) { return popup_width_dip >= kStatusChipMinDip; }

// Columns of the six option chips: 3 wide, 2 narrow, 1 below 408 DIP.
int option_columns(int popup_width_dip);

struct VoicePageGeometry {
  int columns = 3;
  int first_option_top = 182;
  int check_top = 0;    // T: the check panel heading
  int buttons_row = 0;  // R: the row the three check buttons hang from
};
VoicePageGeometry voice_page_geometry(int popup_width_dip);

std::vector<shell::ItemSpec> voice_page_items(const VoicePageState& page, int popup_width_dip);
std::vector<shell::ItemSpec> profile_page_items(VoiceSettings word);

}  // namespace tessaron::voice
