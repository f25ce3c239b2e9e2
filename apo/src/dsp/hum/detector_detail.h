#pragma once
// The hum detector's tuning and the small helpers its three parts share (listening and
// decimation, the spectrum search, the state decisions). Private to apo/src/dsp/hum.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tessaron::dsp::hum_detail {

constexpr float kAnalysisRateHz = 8000.0f;
// The decimation low-pass: taps per output phase, and its cut as a share of the analysis
// Nyquist frequency.
constexpr std::size_t kTapsPerPhase = 6;
// Listening, a quarter-rate look at the same half second decides whether the full analysis is
// worth running: same bin width, harmonics up to a tenth of the analysis rate, and a series
// counted from half the score a valid one needs, so that it passes whatever the full search
// could take.
constexpr std::size_t kScreenTapsPerPhase = 8;
constexpr float kScreenScore = 10.0f;
constexpr double kCutShare = 0.95;
// Harmonics above this share of the analysis rate are too close to the decimator's edge.
constexpr float kUsableShare = 0.45f;
// A spectral line is the five bins around its peak (the Hann main lobe, also off-centre); its
// floor is the quieter of the two neighbourhoods 5..12 bins away.
constexpr std::size_t kLineHalf = 2;
constexpr std::size_t kFloorNear = 5;
constexpr std::size_t kFloorFar = 12;
// -120 dBFS white noise in one bin of the windowed spectrum: keeps ratios finite on silence.
constexpr double kAbsoluteFloor = 1e-12;
// Nor does a bin count as a line within 45 dB of the strongest bin: there the window's
// leakage of a strong line (its sidelobes a few bins out) could pass for lines of their own
// where nothing else lies under them (a hum over digital silence).
constexpr double kLeakageShare = 3.1622777e-5;
// A harmonic is found when its line stands this far above the floor.
constexpr float kFoundDb = 8.0f;
constexpr float kFoundRatio = 6.3095734f * 0.999f;  // 10^(kFoundDb / 10), just under
inline float to_db(float ratio) { return 10.0f * std::log10(ratio); }
// The line-to-floor power ratio at bin c from the running sums of the bins' powers: the line's
// bins against as many of the quieter of its two floor neighbourhoods, plus the absolute floor.
inline double salience_at(const double* sums, std::size_t c, double abs_floor) noexcept {
  constexpr double kSide = static_cast<double>(kFloorFar - kFloorNear + 1);
  constexpr double kLine = static_cast<double>(2 * kLineHalf + 1);
  const double line = sums[c + kLineHalf + 1] - sums[c - kLineHalf];
  const double left = sums[c - kFloorNear + 1] - sums[c - kFloorFar];
  const double right = sums[c + kFloorFar + 1] - sums[c + kFloorNear];
  // line / kLine over (min(left, right) / kSide + abs_floor), with one division.
  return line * kSide / (kLine * (std::min(left, right) + kSide * abs_floor));
}
// out[i] = ring[(write + i) % n] * window[i]: the ring oldest first, windowed, in two
// stretches without the wrap.
inline void window_ring(const float* ring, std::size_t write, const float* window, std::size_t n, float* out) noexcept {
  const std::size_t head = n - write;
  for (std::size_t i = 0; i < head; ++i) out[i] = ring[write + i] * window[i];
  for (std::size_t i = head; i < n; ++i) out[i] = ring[i - head] * window[i];
}
// Salience counted per harmonic: dB above kFoundDb, capped so that one line cannot carry a
// series alone; the series is valid from kValidScore.
constexpr float kScoreCapDb = 20.0f;
constexpr float kValidScore = 12.0f;
constexpr std::size_t kScoredHarmonics = 10;
constexpr float kSearchStepHz = 0.5f;
constexpr float kDetectTopHz = 2000.0f;
// About a second of agreement (the window plus four hops), with level and pitch this steady.
constexpr std::uint32_t kAgreeNeeded = 5;
constexpr float kAgreeHz = 0.75f;
constexpr float kAgreeDb = 4.0f;
// While engaged: lost after this many analyses without the series (about 3 s: a sentence can
// mask the lines); a harmonic leaves the removal after three pauses without it.
constexpr std::uint32_t kMissesToRelease = 24;
constexpr std::uint8_t kHarmonicOffRuns = 3;
constexpr float kEngagedHz = 1.0f;
// Pause: what is left besides the series is within 6 dB of the quietest such rest of the last
// six seconds (longer than a held note), or 13 dB below the series itself.
constexpr float kPauseFloorRatio = 4.0f;
constexpr float kPauseSeriesRatio = 0.05f;
constexpr std::size_t kFloorWarmup = 8;
// A pause also shows in one spectrum: everything outside the series' lines (this many bins
// either side) at the level of the quietest rest. That way a hum that starts in a pause is
// confirmed there, before the tracker's residual has settled.
constexpr std::size_t kOtherHalf = 5;
// A hum is there all the time: no 32 ms frame of the input falls this far under its power (a
// voice, a buzz that comes with it, a syllable's end all do). Judged before a series becomes a
// candidate, on each hop while it is one, and over the whole window before it engages.
constexpr float kUnderShare = 0.1f;
// Fundamentals near these multiples win over a slightly stronger series elsewhere.
constexpr float kMainsHz[] = {50.0f, 60.0f};
constexpr float kMainsToleranceHz = 1.5f;
constexpr float kMainsPreference = 0.7f;
constexpr float kSubharmonicShare = 0.8f;
constexpr float kMainsLowestShare = 0.75f;

// The best score so far of the search over fundamentals, and where (the first of equals).

}  // namespace tessaron::dsp::hum_detail
