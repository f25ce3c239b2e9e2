#pragma once
// What the voice check's live meter is doing, as the UI reads it every 40 ms.

#include <cstdint>

namespace tessaron::voice {

enum class MeterState : std::int32_t {
  MeterOff = 0,      // no capture running
  Connecting = 1,    // capture thread started, no packet processed yet
  Processing = 2,    // packets flow through the meter chain
  InputOnly = 3,     // packets flow, no meter chain is available
  WindowsOnly = 4,   // raw capture refused and our processing is installed: the signal is already processed
  AccessDenied = 5,  // the system refused microphone access
  Unavailable = 6,   // opening the device failed or the stream broke
};

inline constexpr int kFloorDb = -72;

struct MeterSnapshot {
  MeterState state = MeterState::MeterOff;
  int before_db = kFloorDb;
  int after_db = kFloorDb;
  bool overload = false;
  friend bool operator==(const MeterSnapshot&, const MeterSnapshot&) = default;
};

}  // namespace tessaron::voice
