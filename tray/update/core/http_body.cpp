#include "tray/update/core/http_body.h"

namespace tessaron::update {

BodyResult read_body(HttpBody& body, std::size_t limit, MonotonicClock& clock, std::atomic<int>* progress) {
  BodyResult result;
  if (progress) result.bytes.reserve(limit);
  const std::uint64_t started = clock.now_ms();
  std::uint8_t piece[kBodyPieceBytes];
  for (;;) {
    const auto got = body.read(piece);
    if (!got || *got > sizeof(piece)) return {BodyError::ReadFailed, {}};
    if (*got == 0) return result;
    if (*got > limit - result.bytes.size()) return {BodyError::TooLarge, {}};
    result.bytes.insert(result.bytes.end(), piece, piece + *got);
    if (clock.now_ms() - started >= kBodyTimeLimitMs) return {BodyError::TimeLimit, {}};
    if (progress && limit > 0) {
      const auto percent = static_cast<int>(100 * static_cast<std::uint64_t>(result.bytes.size()) / limit);
      progress->store(percent, std::memory_order_release);
    }
  }
}

}  // namespace tessaron::update
