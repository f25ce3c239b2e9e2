#include "tray/devices/core/gain_page.h"

#include <algorithm>
#include <cmath>
#include <string>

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

bool usable(const std::optional<EndpointState>& state) { return state && state->gainStepDb > 0; }

}  // namespace

int highest_level(const EndpointState& s) {
  return static_cast<int>(std::lroundf((s.gainMaxDb - s.gainMinDb) / s.gainStepDb));
}

float level_db(const EndpointState& s, int index) {
  return std::min(s.gainStepDb * static_cast<float>(index) + s.gainMinDb, s.gainMaxDb);
}

std::vector<shell::ItemSpec> gain_page_items(const std::optional<EndpointState>& state, int offset) {
  using K = shell::PageItemKind;
  std::vector<shell::ItemSpec> items;
  if (!usable(state)) {
    items.push_back(item(kGainNoteId, 0, 48, K::Text, std::wstring(kGainUnavailable), false));
    return items;
  }
  const int highest = highest_level(*state);
  items.push_back(item(kGainNoteId, 0, 38, K::Text, std::wstring(kGainRememberNote), false));
  int y = 42;
  if (offset >= 1) {
    items.push_back(item(kGainPreviousId, 42, 34, K::Button, L"Предыдущие уровни", true));
    y = 80;
  }
  for (int i = 0; i < kGainLevelsPerPage && offset + i <= highest; ++i) {
    const float level = level_db(*state, offset + i);
    shell::ItemSpec choice = item(kGainLevelFirstId + i, y, 42, K::Choice, format_gain(level), true);
    choice.checked = std::fabs(level - state->gainDb) < state->gainStepDb * 0.5f;
    items.push_back(std::move(choice));
    y += 46;
  }
  if (highest >= offset + kGainLevelsPerPage) items.push_back(item(kGainNextId, y, 34, K::Button, L"Следующие уровни", true));
  return items;
}

GainCommand gain_command(int id, const std::optional<EndpointState>& state, int offset) {
  if (id == kGainPreviousId) return {GainCommand::Kind::Page, std::max(0, offset - kGainLevelsPerPage)};
  if (id == kGainNextId) return {GainCommand::Kind::Page, offset + kGainLevelsPerPage};
  if (id < kGainLevelFirstId || id >= kGainLevelFirstId + kGainLevelsPerPage || !usable(state)) return {};
  return {GainCommand::Kind::SetLevel, offset, level_db(*state, offset + (id - kGainLevelFirstId))};
}

}  // namespace tessaron::devices
