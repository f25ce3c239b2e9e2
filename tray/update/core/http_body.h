#pragma once
// Reading one response body within the limits the application puts on the update server.

#include <atomic>
#include <cstdint>
#include <vector>

#include "tray/update/core/update_ports.h"

namespace tessaron::update {

inline constexpr std::size_t kBodyPieceBytes = 32768;
inline constexpr std::uint64_t kBodyTimeLimitMs = 900000;  // 15 minutes

enum class BodyError { None, ReadFailed, TooLarge, TimeLimit };

struct BodyResult {
  BodyError error = BodyError::None;
  std::vector<std::uint8_t> bytes;
};

// Reads pieces of up to 32768 bytes until a read returns 0. Fails when a read fails, when the
// total would pass limit, or when 15 minutes have passed since the reading started. With a
// progress value, the buffer reserves limit up front and after each piece progress becomes
// 100 * received / limit.
BodyResult read_body(HttpBody& body, std::size_t limit, MonotonicClock& clock, std::atomic<int>* progress);

}  // namespace tessaron::update
