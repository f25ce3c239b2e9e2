// The hum detector's decisions, bit for bit, against digests recorded from the detector as it
// was before its search and decimation were rewritten for speed. After every 10 ms block of
// the remover, the detector's state, fundamental, harmonic mask and count, series power, rest
// floor and restart flag go into the digest, and so does the remover's output: a change in
// any analysis (a screen that passes where it did not, a score that tips a search, a line
// found one bin over) shows, whether or not it changes whether hum is removed.
//
// The signals are the hum cases of the remover's tests: series over a faint floor at every
// rate the decimation treats differently, series under a voice, a hum that starts before the
// talking, a series that steps in level, and voices and noise that must never engage (where
// the listening look and the full search run without a result). All are deterministic (a
// fixed linear congruential noise), and the digests hold for this toolchain and its C
// library (the detector's logarithms and powers), so the test runs natively only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>
#include <vector>

#include "apo/src/dsp/hum_remover.h"

namespace tessaron::dsp {
namespace {

// Uniform noise of the given RMS from a fixed linear congruential sequence.
struct Noise {
  std::uint32_t state;
  double rms;
  double next() {
    state = state * 1664525u + 1013904223u;
    return rms * std::sqrt(12.0) * (static_cast<double>(state >> 8) / 16777216.0 - 0.5);
  }
};

// A series with 1/k harmonics and fixed phases; the fundamental may drift (10 s sine).
double series(double phase, int harmonics, bool odd_only) {
  double v = 0.0;
  for (int k = 1; k <= harmonics; ++k) {
    if (odd_only && k % 2 == 0) continue;
    v += std::sin(2.0 * std::numbers::pi * k * phase + 0.7 * k) / k;
  }
  return v;
}

enum class Kind {
  HumOverFloor,      // a series over faint noise
  HumUnderVoice,     // a series under a gliding voiced tone in syllables
  VoiceAlone,        // the same voice without hum
  LateHumBabble,     // a hum from 2 s, noise babble in syllables from 2.75 s to 6.5 s
  LevelStep,         // a series that doubles in level at 5 s
  BuzzWithTalking,   // a buzz that is there only while noise babble is
  SungNote,          // a held note with vibrato on a mains multiple
  NoiseBursts,       // noise in syllables: nothing harmonic
};

struct Case {
  const char* name;
  Kind kind;
  std::uint32_t rate;
  double f0_hz;
  int harmonics;
  bool odd_only;
  double drift_hz;
  double seconds;
  bool engages;  // what the case is there for: hum is taken up, or never
  std::uint64_t expected;
};

std::vector<float> make_signal(const Case& c) {
  const double rate = c.rate;
  const std::size_t n = static_cast<std::size_t>(c.seconds * rate);
  std::vector<float> x(n);
  Noise floor{7u, 1e-4}, babble{13u, 0.1}, voice_noise{17u, 0.003};
  double hum_phase = 0.0, voice_phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double syllable = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 4.0 * t);
    const double hum = 0.05 * series(hum_phase, c.harmonics, c.odd_only);
    hum_phase += (c.f0_hz + c.drift_hz * std::sin(2.0 * std::numbers::pi * t / 10.0)) / rate;
    hum_phase -= std::floor(hum_phase);
    double voice = 0.0;
    for (int h = 1; h <= 10; ++h) voice += std::sin(2.0 * std::numbers::pi * h * voice_phase) / h;
    voice_phase += 150.0 * (1.0 + 0.1 * std::sin(2.0 * std::numbers::pi * t)) / rate;
    voice_phase -= std::floor(voice_phase);
    double v = floor.next();
    switch (c.kind) {
      case Kind::HumOverFloor: v += hum; break;
      case Kind::HumUnderVoice: v += 0.4 * hum + 0.03 * syllable * voice + voice_noise.next(); break;
      case Kind::VoiceAlone: v += 0.03 * syllable * voice + voice_noise.next(); break;
      case Kind::LateHumBabble:
        if (t >= 2.0) v += 0.6 * hum;
        if (t >= 2.75 && t < 6.5) v += syllable * babble.next();
        break;
      case Kind::LevelStep: v += (t < 5.0 ? 1.0 : 2.0) * hum; break;
      case Kind::BuzzWithTalking:
        if (std::fmod(t, 3.5) >= 1.5) v += 2.0 * hum + 1.5 * syllable * babble.next();
        break;
      case Kind::SungNote: {
        if (t > 1.5 && t < 5.5) v += 0.1 * series(voice_phase, 8, false);
        break;
      }
      case Kind::NoiseBursts: v += 0.3 * std::max(0.05, std::sin(2.0 * std::numbers::pi * 2.0 * t)) * babble.next(); break;
    }
    x[i] = static_cast<float>(v);
  }
  return x;
}

struct Digest {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  void value(float v) { bytes(&v, sizeof v); }
  void value(std::uint64_t v) { bytes(&v, sizeof v); }
};

struct Outcome {
  std::uint64_t digest;
  bool ever_candidate;  // a search found a series worth following
  bool ever_engaged;
};

Outcome run_case(const Case& c) {
  std::vector<float> x = make_signal(c);
  HumRemover remover(c.rate);
  const HumDetector& d = remover.detector();
  const std::size_t block = c.rate / 100;
  Digest digest;
  Outcome out{0, false, false};
  for (std::size_t at = 0; at < x.size(); at += block) {
    const std::span<float> b = std::span<float>(x).subspan(at, std::min(block, x.size() - at));
    remover.process(b, true);
    for (float v : b) digest.value(v);
    digest.value(static_cast<std::uint64_t>(d.state()));
    digest.value(d.fundamental_hz());
    digest.value(static_cast<std::uint64_t>(d.harmonic_count()));
    std::uint64_t mask_bits[2] = {0, 0};
    for (std::size_t k = 1; k < HumDetector::kMaxHarmonics; ++k) {
      if (d.harmonic_on(k)) mask_bits[k / 64] |= 1ull << (k % 64);
    }
    digest.value(mask_bits[0]);
    digest.value(mask_bits[1]);
    digest.value(d.series_power());
    digest.value(d.rest_floor());
    digest.value(static_cast<std::uint64_t>(d.restarted()));
    out.ever_candidate = out.ever_candidate || d.state() == HumDetector::State::Candidate;
    out.ever_engaged = out.ever_engaged || remover.engaged();
  }
  out.digest = digest.h;
  return out;
}

const Case kCases[] = {
    {"mains50_48k", Kind::HumOverFloor, 48000, 50.0, 7, false, 0.0, 6.0, true, 0xED505E30A4ECDA4Bull},
    {"mains60_44k", Kind::HumOverFloor, 44100, 60.0, 5, false, 0.0, 6.0, true, 0x74AEF1575EF28EBFull},
    {"mains50_16k", Kind::HumOverFloor, 16000, 50.0, 7, false, 0.0, 6.0, true, 0x1E5C2228D7108C4Dull},
    {"mains60_8k", Kind::HumOverFloor, 8000, 60.0, 7, false, 0.0, 6.0, true, 0xB97481F4E78908A9ull},
    {"mains50_96k", Kind::HumOverFloor, 96000, 50.0, 7, false, 0.0, 6.0, true, 0x05C69BD63E786B00ull},
    {"odd50_48k", Kind::HumOverFloor, 48000, 50.0, 9, true, 0.0, 6.0, true, 0x68F7CB1D9DE1C5ECull},
    {"drift50_48k", Kind::HumOverFloor, 48000, 50.0, 7, false, 0.5, 8.0, true, 0xE9A698D9FC5D5B0Full},
    {"buzz173_48k", Kind::HumOverFloor, 48000, 173.0, 5, false, 0.0, 6.0, true, 0x93130EE874D085B6ull},
    {"mains50_under_voice_48k", Kind::HumUnderVoice, 48000, 50.0, 7, false, 0.0, 8.0, true, 0x19E82E9C1B5F1035ull},
    {"mains60_under_voice_44k", Kind::HumUnderVoice, 44100, 60.0, 7, false, 0.0, 8.0, true, 0xAB7224F3D9A40A5Dull},
    {"voice_alone_48k", Kind::VoiceAlone, 48000, 50.0, 7, false, 0.0, 6.0, false, 0x23B1FDCC9AF51AF8ull},
    {"late60_babble_48k", Kind::LateHumBabble, 48000, 60.0, 7, false, 0.0, 8.0, true, 0x2A624D0A2A8FC168ull},
    {"level_step50_48k", Kind::LevelStep, 48000, 50.0, 7, false, 0.0, 10.0, true, 0x875740F7C3C0D669ull},
    {"buzz100_with_talking_48k", Kind::BuzzWithTalking, 48000, 100.0, 7, false, 0.0, 8.0, false, 0x300DABB1DA2EC50Dull},
    {"sung_note_48k", Kind::SungNote, 48000, 50.0, 7, false, 0.0, 6.0, false, 0x2062BED638D00CABull},
    {"noise_bursts_48k", Kind::NoiseBursts, 48000, 50.0, 7, false, 0.0, 4.0, false, 0xA83A28591F0609CAull},
};

TEST(HumDetectorDigest, DecisionsAreBitExactWithTheRecordedOnes) {
  for (const Case& c : kCases) {
    const Outcome o = run_case(c);
    std::printf("%-26s digest 0x%016llX candidate %d engaged %d\n", c.name,
                static_cast<unsigned long long>(o.digest), o.ever_candidate ? 1 : 0, o.ever_engaged ? 1 : 0);
    EXPECT_EQ(o.ever_engaged, c.engages) << c.name;
    EXPECT_EQ(o.digest, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tessaron::dsp
