#pragma once
// Finding a microphone's boost stage: a walk through the adapter's topology from the
// endpoint's connector towards the microphone, one part at a time.

#include <optional>
#include <string>
#include <string_view>

#include "tray/devices/core/endpoint_state.h"

namespace tessaron::devices {

// One step of the walk as the topology reports it.
struct TopologyStep {
  enum class Kind {
    End,        // no single next part (the enumeration failed, was empty or forked), or it failed to read
    Connector,  // the walk reached the far side
    Subunit,
  };
  Kind kind = Kind::End;
  std::optional<LevelRange> level{};  // the part's level range (channel 0), when it has one
  std::wstring lowered_name{};        // the part's name in lower case
};

class TopologyWalk {
 public:
  virtual ~TopologyWalk() = default;
  // Moves to the next part and describes it. After find_boost_part returns true, the part the
  // walk stands on is the boost part.
  virtual TopologyStep next() = 0;
};

inline constexpr int kBoostWalkSteps = 48;

// Whether a part with this level range and name is the boost stage: a non-negative, non-empty
// range with a positive step that is either named a boost ("boost", "усилен") or shaped like
// one (steps of at least 1 dB, at most 32 of them, and a range that differs from the
// endpoint's own volume range).
bool is_boost_part(const LevelRange& part, std::wstring_view lowered_name, const std::optional<LevelRange>& endpoint);

// Walks at most kBoostWalkSteps parts; true when it stopped on a boost part.
bool find_boost_part(TopologyWalk& walk, const std::optional<LevelRange>& endpoint_range);

}  // namespace tessaron::devices
