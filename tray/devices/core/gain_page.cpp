/*
 * Lays out one page of boost levels for a microphone and translates a clicked item id back into a
 * new page offset or a level in dB. Item ids encode the position on the page, not the level index,
 * so gain_command needs the same offset the page was built with. Both directions share the index
 * arithmetic of highest_gain_level and gain_level.
 */
#include "tray/devices/core/gain_page.h"

#include <algorithm>
#include <cmath>

#include "tray/devices/core/gain_memory.h"

namespace tessaron::devices {

namespace {

shell::ItemSpec item(int id, int top, int height, shell::PageItemKind kind, std::wstring title, bool enabled) {
  shell::ItemSpec s;
  s.id = id;
  s.top_dip = top;
  s.height_dip = height;
  s.kind = kind;
  s.title = std::move(title);
  s.enabled = enabled;
  return s;
}

bool usable(const EndpointState* state) { return state && state->gainStepDb > 0; }

}  // namespace

// Divides by the step, so callers check usable() first.
int highest_gain_level(const EndpointState& state) {
  return static_cast<int>(std::lroundf((state.gainMaxDb - state.gainMinDb) / state.gainStepDb));
}

// For 0..25 dB in steps of 10 the highest index is 3, and the cap turns its 30 into 25.
float gain_level(const EndpointState& state, int n) {
  return std::min(state.gainStepDb * static_cast<float>(n) + state.gainMinDb, state.gainMaxDb);
}

std::vector<shell::ItemSpec> build_gain_page(const EndpointState* state, int offset) {
  using shell::PageItemKind;
  std::vector<shell::ItemSpec> items;
  if (!usable(state)) {
    items.push_back(item(kGainTextId, 0, 48, PageItemKind::Text, kGainUnavailableText, false));
    return items;
  }
  const int highest = highest_gain_level(*state);
  items.push_back(item(kGainTextId, 0, 38, PageItemKind::Text, kGainRememberText, false));
  int y = 42;
  if (offset >= 1) {
    items.push_back(item(kGainPreviousId, 42, 34, PageItemKind::Button, kGainPreviousText, true));
    y = 80;
  }
  // With a highest index of 39, offset 0 shows levels 0 to 31 and a next button; offset 32 shows
  // 32 to 39 and none.
  for (int i = 0; i < kGainLevelsPerPage && offset + i <= highest; ++i) {
    const float level = gain_level(*state, offset + i);
    shell::ItemSpec choice = item(kGainFirstLevelId + i, y, 42, PageItemKind::Choice, format_gain(level), true);
    choice.checked = same_level(level, state->gainDb, state->gainStepDb);
    items.push_back(std::move(choice));
    y += 46;
  }
  if (highest >= offset + kGainLevelsPerPage) {
    items.push_back(item(kGainNextId, y, 34, PageItemKind::Button, kGainNextText, true));
  }
  return items;
}

GainCommand gain_command(int id, int offset, const EndpointState* state) {
  if (id == kGainPreviousId) return {GainCommand::Kind::Page, std::max(0, offset - kGainLevelsPerPage), 0};
  if (id == kGainNextId) return {GainCommand::Kind::Page, offset + kGainLevelsPerPage, 0};
  const int i = id - kGainFirstLevelId;
  if (i < 0 || i >= kGainLevelsPerPage || !usable(state)) return {};
  // The range may have shrunk since the page was built, so an index past its end is ignored.
  if (offset + i > highest_gain_level(*state)) return {};
  return {GainCommand::Kind::Level, offset, gain_level(*state, offset + i)};
}

}  // namespace tessaron::devices
