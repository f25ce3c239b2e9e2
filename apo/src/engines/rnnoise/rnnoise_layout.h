#pragma once
// Fixed sizes of the RNNoise engine: 10 ms frames at 48 kHz, a 20 ms analysis window, and the
// band layout the trained network expects.

#include <array>
#include <cstddef>

namespace tessaron::rnnoise {

inline constexpr std::size_t kFrameSize = 480;
inline constexpr std::size_t kWindowSize = 2 * kFrameSize;
inline constexpr std::size_t kFreqBins = kFrameSize + 1;  // 50 Hz apart
inline constexpr std::size_t kBands = 22;
inline constexpr std::size_t kFeatures = 42;
inline constexpr std::size_t kDeltaCeps = 6;  // cepstral coefficients that also get derivatives
inline constexpr std::size_t kCepsMemory = 8;

inline constexpr std::size_t kPitchMaxPeriod = 768;
inline constexpr std::size_t kPitchMinPeriod = 60;
inline constexpr std::size_t kPitchFrameSize = kWindowSize;
inline constexpr std::size_t kPitchBufSize = kPitchMaxPeriod + kPitchFrameSize;  // 1728

// Band edges in units of 4 bins (200 Hz). Band b is centred on edge b; bins from
// 4 * kBandEdges.back() up (above 20 kHz) belong to no band.
inline constexpr std::size_t kBinsPerEdgeUnit = 4;
inline constexpr std::array<std::size_t, kBands> kBandEdges = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 34, 40, 48, 60, 78, 100};
inline constexpr std::size_t kBandedBins = kBinsPerEdgeUnit * kBandEdges.back();  // 400

}  // namespace tessaron::rnnoise
