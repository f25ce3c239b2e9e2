#pragma once
// What the hum tests over speech measure, frame by frame (10 ms) against the clean speech:
//   - the noise-only level: input over output energy in the middle of the pauses (no speech
//     within 300 ms), from a given frame on (the detector needs about a second of hum);
//   - the output level in those pauses;
//   - the speech level: output energy on speech frames over that of the same chain on the
//     clean speech;
//   - SI-SDR of the output against the same chain's output on the clean speech.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "apo/src/dsp/voice_chain.h"
#include "apo/src/protection/frame_processing.h"
#include "tests/support/raw_f32.h"

namespace tessaron::dsp::hum_test {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrame = 480;

inline std::vector<float> read_f32(const std::string& dir, const std::string& name) {
  return test::read_raw_f32(dir + "/" + name);
}

struct ChainRun {
  std::vector<float> y;
  bool ever_engaged = false;
};

// The whole chain in 10 ms blocks, with the hum stage or without it (as before it existed).
inline ChainRun through_chain(std::vector<float> x, std::uint32_t word, bool removal) {
  VoiceChain chain(kRate, 1, false, denoise::make_tuning(is_economy(word)), &protection::make_frame_processor);
  chain.set_hum_removal(removal);
  const VoiceParams params = decode_params(word);
  ChainRun r;
  for (std::size_t i = 0; i < x.size(); i += kFrame) {
    chain.process(x.data() + i, std::min(kFrame, x.size() - i), params);
    r.ever_engaged = r.ever_engaged || chain.hum_remover().engaged();
  }
  r.y = std::move(x);
  return r;
}

inline double energy(const std::vector<float>& x, std::size_t begin, std::size_t end) {
  double e = 0.0;
  for (std::size_t i = begin; i < std::min(end, x.size()); ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

// The chain's delay, from its output on the clean speech: the lag with the largest
// correlation over a stretch of speech.
inline std::size_t find_lag(const std::vector<float>& out, const std::vector<float>& clean) {
  const std::size_t begin = 2 * kRate, len = 2 * kRate;
  std::size_t best_lag = 0;
  double best = -1e300;
  for (std::size_t lag = 0; lag < 4000; ++lag) {
    double c = 0.0;
    for (std::size_t i = begin; i < begin + len; ++i) c += static_cast<double>(clean[i]) * out[i + lag];
    if (c > best) {
      best = c;
      best_lag = lag;
    }
  }
  return best_lag;
}

inline double si_sdr_db(const std::vector<float>& y, const std::vector<float>& ref) {
  double yr = 0.0, rr = 0.0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    yr += static_cast<double>(y[i]) * ref[i];
    rr += static_cast<double>(ref[i]) * ref[i];
  }
  const double a = yr / rr;
  double target = 0.0, error = 0.0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    const double t = a * ref[i];
    target += t * t;
    error += (y[i] - t) * (y[i] - t);
  }
  return 10.0 * std::log10(target / std::max(error, 1e-30));
}

struct Labels {
  std::vector<bool> speech;
  std::vector<bool> noise_only;
};

inline Labels label(const std::vector<float>& clean) {
  const std::size_t frames = clean.size() / kFrame;
  Labels l{std::vector<bool>(frames), std::vector<bool>(frames)};
  const double speech_floor = kFrame * std::pow(10.0, (-23.0 - 14.0) / 10.0);
  std::vector<bool> voiced(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    const double e = energy(clean, n * kFrame, (n + 1) * kFrame);
    l.speech[n] = e >= speech_floor;
    voiced[n] = e >= kFrame * 1e-9;
  }
  constexpr std::size_t kAway = 30;  // 300 ms from any speech
  for (std::size_t n = kAway; n + kAway < frames; ++n) {
    bool quiet = true;
    for (std::size_t m = n - kAway; m <= n + kAway && quiet; ++m) quiet = !voiced[m];
    l.noise_only[n] = quiet;
  }
  return l;
}

struct Figures {
  double noise_db, speech_db, si_sdr_db;
  double pause_dbfs;  // output level in the measured pause frames
};

struct Reference {
  std::vector<float> clean;
  Labels labels;
  std::vector<float> chain_clean;  // the chain on the clean speech, delay removed
  std::size_t lag = 0;
};

// The clean speech through the chain for one word, with and without hum removal, which must
// agree bit for bit (clean speech has no hum).
inline Reference make_reference(const std::vector<float>& clean, std::uint32_t word) {
  Reference r;
  r.clean = clean;
  r.labels = label(clean);
  const ChainRun on = through_chain(clean, word, true);
  EXPECT_TRUE(on.y == through_chain(clean, word, false).y) << "clean speech, word " << std::hex << word;
  r.lag = find_lag(on.y, clean);
  r.chain_clean.assign(on.y.begin() + static_cast<std::ptrdiff_t>(r.lag), on.y.end());
  return r;
}

inline std::vector<float> aligned(const std::vector<float>& y, std::size_t lag) {
  return std::vector<float>(y.begin() + static_cast<std::ptrdiff_t>(lag), y.end());
}

inline Figures measure(const Reference& ref, const std::vector<float>& input, const std::vector<float>& y,
                       std::size_t from_frame) {
  const std::vector<float> out = aligned(y, ref.lag);
  double noise_in = 0.0, noise_out = 0.0, speech_out = 0.0, speech_ref = 0.0;
  std::size_t noise_frames = 0;
  const std::size_t frames = out.size() / kFrame;
  for (std::size_t n = 0; n < frames; ++n) {
    const std::size_t b = n * kFrame, e = b + kFrame;
    if (ref.labels.noise_only[n] && n >= from_frame) {
      noise_in += energy(input, b, e);
      noise_out += energy(out, b, e);
      ++noise_frames;
    }
    if (ref.labels.speech[n]) {
      speech_out += energy(out, b, e);
      speech_ref += energy(ref.chain_clean, b, e);
    }
  }
  return {10.0 * std::log10(noise_in / std::max(noise_out, 1e-30)), 10.0 * std::log10(speech_out / speech_ref),
          si_sdr_db(out, ref.chain_clean),
          10.0 * std::log10(std::max(noise_out, 1e-30) /
                            static_cast<double>(std::max<std::size_t>(noise_frames, 1) * kFrame))};
}

}  // namespace tessaron::dsp::hum_test
