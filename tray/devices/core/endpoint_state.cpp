/*
 * Turns volume scalars, boost ranges and gains in dB into the whole percentages, grid steps and
 * text that are shown or written.
 */
#include "tray/devices/core/endpoint_state.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace tessaron::devices {

int volume_percent(float scalar) { return std::clamp(static_cast<int>(std::lroundf(scalar * 100.0f)), 0, 100); }

std::optional<LevelRange> uniform_range(std::span<const LevelRange> channels) {
  if (channels.empty()) return std::nullopt;
  for (const LevelRange& c : channels.subspan(1)) {
    if (!(c == channels.front())) return std::nullopt;
  }
  return channels.front();
}

// With a range of 0..25 dB in steps of 10, 14 snaps to 10, while 25 rounds up to 30 and is clamped
// back to 25.
std::optional<float> snap_gain(float db, const LevelRange& r) {
  if (!(r.step_db > 0)) return std::nullopt;
  const float v = std::roundf((db - r.min_db) / r.step_db) * r.step_db + r.min_db;
  return std::clamp(v, r.min_db, r.max_db);
}

std::wstring format_gain(float db) {
  if (db == 0) db = 0;  // no "-0" for a negative zero
  wchar_t text[32] = {};
  const wchar_t* sign = db > 0 ? L"+" : L"";
  // A level like 11.996 counts as whole and prints as "+12", not "+12.0".
  const bool whole = std::fabs(db - std::roundf(db)) < 0.01f;
  std::swprintf(text, 32, whole ? L"%ls%.0f дБ" : L"%ls%.1f дБ", sign, static_cast<double>(db));
  return text;
}

}  // namespace tessaron::devices
