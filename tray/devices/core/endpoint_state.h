#pragma once
// A snapshot of an endpoint's volume, mute and boost values, and the arithmetic around them.

#include <optional>
#include <span>
#include <string>

namespace tessaron::devices {

struct EndpointState {
  int volumePercent = -1;  // 0..100, -1 when unavailable
  bool muted = false;
  bool muteAvailable = false;
  float gainDb = 0;
  float gainMinDb = 0;
  float gainMaxDb = 0;
  float gainStepDb = 0;  // 0: no usable boost control
  friend bool operator==(const EndpointState&, const EndpointState&) = default;
};

// A level control's range in dB (the platform's GetLevelRange / GetVolumeRange).
struct LevelRange {
  float min_db = 0;
  float max_db = 0;
  float step_db = 0;
  friend bool operator==(const LevelRange&, const LevelRange&) = default;
};

// The master volume scalar 0..1 as the card's percentage, rounded half away from zero.
int volume_percent(float scalar);

// The range a multi-channel boost control offers when every channel reports the same one;
// none for no channels or channels that differ (such a control is not used).
std::optional<LevelRange> uniform_range(std::span<const LevelRange> channels);

// The level set_gain writes: the nearest step of the grid from the minimum, clamped to the
// range; none when the range has no step.
std::optional<float> snap_gain(float db, const LevelRange& range);

// "+12 дБ", "+10.5 дБ", "0 дБ", "-3 дБ".
std::wstring format_gain(float db);

}  // namespace tessaron::devices
