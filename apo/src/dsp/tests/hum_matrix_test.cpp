// Hum removal over a generated matrix of hums, in the whole voice chain: fundamentals
// {50, 60, 100, 120, 150, 233} Hz x harmonic counts {3, 7, 15} x amplitude laws {1/k, flat,
// odd harmonics only} x phases {0, k rad, random} x SNR {0, 5, 10} dB x background {none, low
// rumble and a pink floor}, over the espeak-ng speech of make_hum_fixture.sh (its clean.f32, the
// first command-line argument's folder). Every hum is made here from fixed seeds.
//
// Per cell and word, against the same chain with the stage off (in the same run):
//   - the noise lowered in the middle of the pauses at least 20 dB more; or the pauses at or
//     below -100 dBFS, where the chain alone already takes the hum for noise; or, over the
//     rumble and pink floor, the pauses within 0.5 dB of the chain's on that background without
//     hum (the stage has nothing left to take: what remains is the background),
//   - the pauses never louder than without the stage (0.5 dB),
//   - the speech level within 0.5 dB of the chain's on the clean speech.
// --full runs every cell and prints the whole table; without it a subset runs that still covers
// every fundamental, count, law, phase, SNR and background. --variants (with --full, by hand,
// not in the suite) runs hums off the matrix's axes instead, with other seeds: fundamentals
// {43, 55, 77, 173, 311} Hz x counts {4, 11, 20} x the same laws and phases x SNR {2, 7} dB x
// background, for a check on hums the stage was not tuned on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apo/src/dsp/tests/hum_measure.h"

namespace tessaron::dsp {
namespace {

using hum_test::kFrame;
using hum_test::kRate;

std::string g_dir;
bool g_full = false;
bool g_variants = false;

enum class Law { InverseK, Flat, OddOnly };
enum class Phases { Zero, K, Random };

struct Cell {
  float f0_hz;
  int harmonics;
  Law law;
  Phases phases;
  int snr_db;
  bool background;  // low rumble and a pink floor under the hum
};

const char* law_name(Law l) { return l == Law::InverseK ? "1/k" : l == Law::Flat ? "flat" : "odd"; }
const char* phase_name(Phases p) { return p == Phases::Zero ? "0" : p == Phases::K ? "k" : "rand"; }

std::vector<Cell> all_cells() {
  std::vector<Cell> cells;
  const std::vector<float> f0s = g_variants ? std::vector<float>{43.0f, 55.0f, 77.0f, 173.0f, 311.0f}
                                             : std::vector<float>{50.0f, 60.0f, 100.0f, 120.0f, 150.0f, 233.0f};
  const std::vector<int> counts = g_variants ? std::vector<int>{4, 11, 20} : std::vector<int>{3, 7, 15};
  const std::vector<int> snrs = g_variants ? std::vector<int>{2, 7} : std::vector<int>{0, 5, 10};
  for (float f0 : f0s) {
    for (int count : counts) {
      for (Law law : {Law::InverseK, Law::Flat, Law::OddOnly}) {
        for (Phases ph : {Phases::Zero, Phases::K, Phases::Random}) {
          for (int snr : snrs) {
            for (bool bg : {false, true}) cells.push_back({f0, count, law, ph, snr, bg});
          }
        }
      }
    }
  }
  return cells;
}

// A subset that holds every value of every axis several times over: a stride through the
// matrix that is prime to every axis' size. Cells are named by their index in the whole matrix,
// which also seeds their random phases, so a cell is the same hum in every selection.
std::vector<std::size_t> subset(std::size_t count) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < count; i += 37) out.push_back(i);
  return out;
}

// The hum of a cell at `rms` over n samples: harmonics 1..count (odd ones only for that law)
// below 0.45 of the rate, each from its own phase. The random phases come from a seed fixed by
// the cell.
std::vector<float> make_hum(const Cell& c, double rms, std::size_t n, std::uint32_t seed) {
  std::vector<double> amp, phase;
  std::vector<int> order;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(0.0, 2.0 * std::numbers::pi);
  double power = 0.0;
  for (int k = 1; k <= c.harmonics; ++k) {
    const double a = c.law == Law::Flat ? 1.0 : 1.0 / k;
    const double p = c.phases == Phases::Zero ? 0.0 : c.phases == Phases::K ? static_cast<double>(k) : uniform(rng);
    if (c.law == Law::OddOnly && k % 2 == 0) continue;
    if (c.f0_hz * static_cast<float>(k) >= 0.45f * static_cast<float>(kRate)) break;
    order.push_back(k);
    amp.push_back(a);
    phase.push_back(p);
    power += 0.5 * a * a;
  }
  const double scale = rms / std::sqrt(power);
  std::vector<float> out(n);
  const double w = 2.0 * std::numbers::pi * c.f0_hz / kRate;
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (std::size_t j = 0; j < order.size(); ++j) v += amp[j] * std::sin(w * order[j] * static_cast<double>(i) + phase[j]);
    out[i] = static_cast<float>(scale * v);
  }
  return out;
}

// Rumble (noise under 30 Hz, -40 dBFS RMS) and a pink floor (-60 dBFS RMS), fixed seeds.
std::vector<float> make_background(std::size_t n) {
  std::mt19937 rng(20240117u);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> rumble(n), pink(n);
  // Rumble: white noise through two one-pole low-passes at 30 Hz.
  const double a = std::exp(-2.0 * std::numbers::pi * 30.0 / kRate);
  double s1 = 0.0, s2 = 0.0;
  // Pink: white noise through one-pole low-passes an octave apart, each weighted by the
  // inverse of its corner (a -3 dB per octave slope within about a dB from 10 Hz up).
  double bands[12] = {};
  for (std::size_t i = 0; i < n; ++i) {
    s1 = a * s1 + (1.0 - a) * g(rng);
    s2 = a * s2 + (1.0 - a) * s1;
    rumble[i] = s2;
    const double white = g(rng);
    double v = 0.0;
    for (int b = 0; b < 12; ++b) {
      const double fc = 10.0 * std::pow(2.0, b);
      const double p = std::exp(-2.0 * std::numbers::pi * fc / kRate);
      bands[b] = p * bands[b] + (1.0 - p) * white / std::sqrt(fc);
      v += bands[b];
    }
    pink[i] = v;
  }
  auto rms = [](const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x) s += v * v;
    return std::sqrt(s / static_cast<double>(x.size()));
  };
  const double kr = std::pow(10.0, -40.0 / 20.0) / rms(rumble), kp = std::pow(10.0, -60.0 / 20.0) / rms(pink);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(kr * rumble[i] + kp * pink[i]);
  return out;
}

struct Result {
  Cell cell;
  std::uint32_t word;
  hum_test::Figures on, off;
  bool engaged;
};

TEST(HumMatrix, EveryCommonHumIsRemovedAndNoPauseGetsLouder) {
  const std::vector<float> clean = hum_test::read_f32(g_dir, "clean.f32");
  ASSERT_FALSE(clean.empty()) << "no fixture in " << g_dir;
  const std::vector<float> background = make_background(clean.size());
  const std::vector<Cell> every = all_cells();
  std::vector<std::size_t> cells = subset(every.size());
  if (g_full) {
    cells.resize(every.size());
    for (std::size_t i = 0; i < every.size(); ++i) cells[i] = i;
  }
  const std::uint32_t words[] = {0x7F9, 0x7F1};
  hum_test::Reference refs[2] = {hum_test::make_reference(clean, words[0]), hum_test::make_reference(clean, words[1])};
  // The pauses of the speech over the background alone, per word: as quiet as a pause over the
  // background gets once the hum is gone.
  double background_pause_dbfs[2];
  for (std::size_t w = 0; w < 2; ++w) {
    std::vector<float> x(clean.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = clean[i] + background[i];
    background_pause_dbfs[w] = hum_test::measure(refs[w], x, hum_test::through_chain(x, words[w], true).y, 2 * kRate / kFrame).pause_dbfs;
    std::printf("0x%03X: pauses over the background alone come out at %.1f dBFS\n", words[w], background_pause_dbfs[w]);
  }

  std::vector<Result> results(cells.size() * 2);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t j = next++; j < results.size(); j = next++) {
      const std::size_t ci = cells[j / 2];
      const Cell& c = every[ci];
      const std::uint32_t word = words[j % 2];
      const double hum_rms = std::pow(10.0, (-23.0 - c.snr_db) / 20.0);
      const std::vector<float> h = make_hum(c, hum_rms, clean.size(), (g_variants ? 7000u : 1000u) + static_cast<std::uint32_t>(ci));
      std::vector<float> mix(clean.size());
      for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = clean[i] + h[i] + (c.background ? background[i] : 0.0f);
      const hum_test::ChainRun on = hum_test::through_chain(mix, word, true);
      const hum_test::ChainRun off = hum_test::through_chain(mix, word, false);
      const hum_test::Reference& ref = refs[j % 2];
      const std::size_t from = 2 * kRate / kFrame;
      results[j] = {c, word, hum_test::measure(ref, mix, on.y, from), hum_test::measure(ref, mix, off.y, from), on.ever_engaged};
    }
  };
  std::vector<std::thread> threads;
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();

  std::printf("word   f0  n law  ph  snr bg | lowered dB: off    on  | pauses dBFS: off     on | speech dB on | engaged\n");
  std::size_t failed = 0;
  for (const Result& r : results) {
    const Cell& c = r.cell;
    const double floor_dbfs = background_pause_dbfs[r.word == words[0] ? 0 : 1];
    const bool removed = r.on.noise_db >= r.off.noise_db + 20.0 || r.on.pause_dbfs <= -100.0 ||
                         (c.background && r.on.pause_dbfs <= floor_dbfs + 0.5);
    const bool not_louder = r.on.pause_dbfs <= r.off.pause_dbfs + 0.5;
    const bool speech = std::fabs(r.on.speech_db) <= 0.5;
    const bool ok = removed && not_louder && speech;
    failed += ok ? 0 : 1;
    std::printf("0x%03X %4.0f %2d %-4s %-4s %3d %-2s | %14.1f %6.1f | %15.1f %6.1f | %12.2f | %s%s\n", r.word, c.f0_hz,
                c.harmonics, law_name(c.law), phase_name(c.phases), c.snr_db, c.background ? "y" : "n", r.off.noise_db,
                r.on.noise_db, r.off.pause_dbfs, r.on.pause_dbfs, r.on.speech_db, r.engaged ? "yes" : "no",
                ok ? "" : "  FAIL");
    const std::string where = "cell f0 " + std::to_string(static_cast<int>(c.f0_hz)) + " n " + std::to_string(c.harmonics) +
                              " law " + law_name(c.law) + " phases " + phase_name(c.phases) + " snr " +
                              std::to_string(c.snr_db) + " bg " + (c.background ? "y" : "n") + " word " +
                              (r.word == words[0] ? "0x7F9" : "0x7F1");
    EXPECT_TRUE(removed) << where;
    EXPECT_TRUE(not_louder) << where;
    EXPECT_TRUE(speech) << where;
  }
  std::printf("%zu of %zu cells short of the targets\n", failed, results.size());
}

}  // namespace
}  // namespace tessaron::dsp

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--full") == 0) {
      tessaron::dsp::g_full = true;
    } else if (std::strcmp(argv[i], "--variants") == 0) {
      tessaron::dsp::g_variants = true;
    } else {
      tessaron::dsp::g_dir = argv[i];
    }
  }
  return RUN_ALL_TESTS();
}
