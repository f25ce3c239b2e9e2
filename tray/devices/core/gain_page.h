#pragma once
// The MicrophoneGain page: its items for the selected microphone's boost, 32 levels a page,
// and what its commands do.

#include <optional>
#include <string_view>
#include <vector>

#include "tray/devices/core/endpoint_state.h"
#include "tray/shell/core/page_items.h"

namespace tessaron::devices {

inline constexpr int kGainNoteId = 450;
inline constexpr int kGainPreviousId = 451;
inline constexpr int kGainNextId = 452;
inline constexpr int kGainLevelFirstId = 500;
inline constexpr int kGainLevelsPerPage = 32;

inline constexpr std::wstring_view kGainRememberNote =
    L"Tessaron запомнит уровень для этого входа. Если звук искажается, уменьшите усиление.";
inline constexpr std::wstring_view kGainUnavailable = L"Усиление недоступно. Проверьте подключение микрофона.";
inline constexpr std::wstring_view kGainFailed = L"Не удалось изменить усиление.";
inline constexpr std::wstring_view kGainNotSaved = L"Усиление изменено, но сохранить его не удалось.";

// The highest level index of a boost range (levels 0..highest).
int highest_level(const EndpointState& state);
// The dB of level index, capped at the maximum.
float level_db(const EndpointState& state, int index);

// The page's items; state is the selected row's, none when that microphone is not listed.
std::vector<shell::ItemSpec> gain_page_items(const std::optional<EndpointState>& state, int offset);

// What a command of the page asks for.
struct GainCommand {
  enum class Kind { None, Page, SetLevel };
  Kind kind = Kind::None;
  int offset = 0;    // Page: the new offset
  float level = 0;   // SetLevel: the level to set
};
GainCommand gain_command(int id, const std::optional<EndpointState>& state, int offset);

}  // namespace tessaron::devices
