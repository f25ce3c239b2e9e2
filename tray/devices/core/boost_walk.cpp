#include "tray/devices/core/boost_walk.h"

#include <cmath>

namespace tessaron::devices {

bool is_boost_part(const LevelRange& part, std::wstring_view name, const std::optional<LevelRange>& endpoint) {
  if (part.min_db < 0 || part.min_db >= part.max_db || part.step_db <= 0) return false;
  const bool named = (name.size() >= 5 && name.find(L"boost") != std::wstring_view::npos) ||
                     (name.size() >= 6 && name.find(L"усилен") != std::wstring_view::npos);
  const bool shaped = endpoint && part.step_db >= 1.0f && (part.max_db - part.min_db) / part.step_db <= 32.0f &&
                      (std::fabs(endpoint->min_db - part.min_db) > 0.1f || std::fabs(endpoint->max_db - part.max_db) > 0.1f);
  return named || shaped;
}

bool find_boost_part(TopologyWalk& walk, const std::optional<LevelRange>& endpoint_range) {
  for (int step = 0; step < kBoostWalkSteps; ++step) {
    const TopologyStep part = walk.next();
    if (part.kind != TopologyStep::Kind::Subunit) return false;
    if (part.level && is_boost_part(*part.level, part.lowered_name, endpoint_range)) return true;
  }
  return false;
}

}  // namespace tessaron::devices
