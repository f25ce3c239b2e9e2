#pragma once
// The MicrophoneGain page: one choice per boost level of the selected microphone, 32 to a
// page, with buttons to the previous and next levels, and what a click on one of them does.

#include <optional>
#include <vector>

#include "tray/devices/core/endpoint_state.h"
#include "tray/shell/core/page_items.h"

namespace tessaron::devices {

inline constexpr int kGainTextId = 450;
inline constexpr int kGainPreviousId = 451;
inline constexpr int kGainNextId = 452;
inline constexpr int kGainFirstLevelId = 500;
inline constexpr int kGainLevelsPerPage = 32;

inline constexpr wchar_t kGainRememberText[] =
    L"Tessaron запомнит уровень для этого входа. Если звук искажается, уменьшите усиление.";
inline constexpr wchar_t kGainUnavailableText[] = L"Усиление недоступно. Проверьте подключение микрофона.";
inline constexpr wchar_t kGainPreviousText[] = L"Предыдущие уровни";
inline constexpr wchar_t kGainNextText[] = L"Следующие уровни";
inline constexpr wchar_t kGainSetFailed[] = L"Не удалось изменить усиление.";
inline constexpr wchar_t kGainSaveFailed[] = L"Усиление изменено, но сохранить его не удалось.";

// The index of the highest level of a usable boost control (0 for a single level).
int highest_gain_level(const EndpointState& state);

// The level of index n: n steps above the minimum, never above the maximum.
float gain_level(const EndpointState& state, int n);

// The page's items for the selected microphone's state (none: the microphone has no row) and
// the offset (the index of the first level shown; 0 or a multiple of 32).
std::vector<shell::ItemSpec> build_gain_page(const EndpointState* state, int offset);

// What a click on one of the page's items asks for.
struct GainCommand {
  enum class Kind { None, Page, Level } kind = Kind::None;
  int offset = 0;   // Page: the new offset
  float level = 0;  // Level: the level to set
};
GainCommand gain_command(int id, int offset, const EndpointState* state);

}  // namespace tessaron::devices
