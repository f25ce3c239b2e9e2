// The real stages inside the chain: fades measured on the signal, rate rules, the leveler's
// start gain, coefficient recomputation, and the output ceiling under abuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "apo/src/dsp/tests/signal_helpers.h"
#include "apo/src/dsp/voice_chain.h"
#include "apo/src/protection/frame_processing.h"

namespace tessaron::dsp {
namespace {

namespace ts = test_signal;

constexpr std::uint32_t kProcessing = voice_bits::processing_on;
constexpr std::uint32_t kEconomy = voice_bits::economy_engine;
constexpr std::uint32_t kCommunication = 1;

VoiceChain inline_chain(std::uint32_t rate) {
  return VoiceChain(rate, 1, false, denoise::make_tuning(true), &protection::make_frame_processor);
}

// Runs x through the chain in 480-sample blocks, switching from word_before to word_after at
// sample `switch_at` (a block boundary).
std::vector<float> run_chain(VoiceChain& chain, std::vector<float> x, std::uint32_t word_before,
                             std::uint32_t word_after, std::size_t switch_at) {
  for (std::size_t i = 0; i < x.size(); i += 480) {
    const std::size_t n = std::min<std::size_t>(480, x.size() - i);
    chain.process(x.data() + i, n, decode_params(i < switch_at ? word_before : word_after));
  }
  return x;
}

struct FadeCase {
  const char* name;
  std::uint32_t rate;
  std::uint32_t on;   // option on
  std::uint32_t off;  // the same word with the option off
  std::size_t swing_frames;
  std::vector<float> signal;
};

// A chain that switches the option off mid-stream must give b + (c - b) * r, where b is a chain
// that never had the option, c one that always had it, and r falls linearly to 0 over the
// swing. Afterwards it must equal b exactly. Noise suppression and tone are off and the level
// stays under the limiter's ceiling, so every stage after the faded one is linear or bit-exact
// and the mix is visible on the output (delayed by the limiter's 1.5 ms).
void expect_linear_fade(const FadeCase& fc) {
  SCOPED_TRACE(fc.name);
  const std::size_t switch_at = static_cast<std::size_t>(fc.rate);  // after one second
  VoiceChain a = inline_chain(fc.rate), b = inline_chain(fc.rate), c = inline_chain(fc.rate);
  const std::vector<float> ya = run_chain(a, fc.signal, fc.on, fc.off, switch_at);
  const std::vector<float> yb = run_chain(b, fc.signal, fc.off, fc.off, 0);
  const std::vector<float> yc = run_chain(c, fc.signal, fc.on, fc.on, 0);
  const std::size_t delay = fc.rate * 3 / 2000;

  // Before the switch reaches the output, a is c.
  for (std::size_t n = switch_at - 4800; n < switch_at + delay; ++n) ASSERT_EQ(ya[n], yc[n]) << n;

  std::size_t compared = 0;
  double worst = 0.0;
  for (std::size_t k = 0; k + 1 < fc.swing_frames; ++k) {
    const std::size_t n = switch_at + delay + k;
    const double effect = static_cast<double>(yc[n]) - yb[n];
    if (std::fabs(effect) < 2e-4) continue;
    const double r = (static_cast<double>(ya[n]) - yb[n]) / effect;
    const double expected = 1.0 - static_cast<double>(k + 1) / static_cast<double>(fc.swing_frames);
    worst = std::max(worst, std::fabs(r - expected));
    ++compared;
  }
  EXPECT_GT(compared, fc.swing_frames / 2);
  EXPECT_LT(worst, 2e-3);

  // Faded out: from one frame past the swing on, bit for bit the chain without the option.
  for (std::size_t n = switch_at + delay + fc.swing_frames + 1; n < ya.size(); ++n) {
    ASSERT_EQ(ya[n], yb[n]) << n;
  }
  // The option did something worth fading.
  double effect = 0.0;
  for (std::size_t n = switch_at - 4800; n < switch_at; ++n) {
    effect = std::max(effect, std::fabs(static_cast<double>(yc[n]) - yb[n]));
  }
  EXPECT_GT(effect, 1e-3);
}

std::vector<float> two_tones(double rate, double f1, double a1, double f2, double a2,
                             std::size_t n) {
  std::vector<float> x = ts::sine(f1, rate, a1, n);
  const std::vector<float> y = ts::sine(f2, rate, a2, n);
  for (std::size_t i = 0; i < n; ++i) x[i] += y[i];
  return x;
}

TEST(ChainStages, LevelerFadesOutOver50Ms) {
  // Quiet speech at about -40 dB: the leveler's makeup lifts it by almost 6 dB.
  const std::uint32_t base = kProcessing | kEconomy | kCommunication;
  FadeCase fc{"leveler", 48000, base | voice_bits::even_loudness, base, 2400,
              two_tones(48000.0, 440.0, 0.01, 3000.0, 0.005, 72000)};
  expect_linear_fade(fc);
}

TEST(ChainStages, DeEsserFadesOutOver10Ms) {
  const std::uint32_t base = kProcessing | kEconomy | kCommunication;
  for (std::uint32_t rate : {24000u, 48000u}) {
    FadeCase fc{"de-esser", rate, base | voice_bits::soft_sibilants, base, rate / 100,
                two_tones(static_cast<double>(rate), 700.0, 0.1, 7000.0, 0.2, rate * 3 / 2)};
    expect_linear_fade(fc);
  }
}

TEST(ChainStages, NoDeEsserBelow24000Hz) {
  const std::uint32_t base = kProcessing | kEconomy | kCommunication | voice_bits::even_loudness;
  for (std::uint32_t rate : {8000u, 16000u, 22050u, 24000u}) {
    SCOPED_TRACE(rate);
    const double r = static_cast<double>(rate);
    // Sibilance as high as the rate allows.
    const std::vector<float> x = two_tones(r, 500.0, 0.1, std::min(7000.0, 0.4 * r), 0.3, rate);
    VoiceChain with = inline_chain(rate), without = inline_chain(rate);
    const std::vector<float> y_with = run_chain(with, x, base | voice_bits::soft_sibilants,
                                                base | voice_bits::soft_sibilants, 0);
    const std::vector<float> y_without = run_chain(without, x, base, base, 0);
    if (rate < 24000) {
      EXPECT_EQ(with.deess_ramp(), 0.0f);
      EXPECT_EQ(y_with, y_without);
    } else {
      EXPECT_NE(y_with, y_without);
    }
  }
}

TEST(ChainStages, ThreadedChainStartsAtTheLastLevelerGain) {
  // A leveler of the process settles at +4.5 dB, as a previous processing-object chain would.
  Leveler previous(48000, false);
  for (int i = 0; i < 48000 * 3; ++i) previous(std::pow(10.0f, -27.5f / 20.0f), 12.0f, denoise::kVoice);
  ASSERT_NEAR(previous.agc_gain_db(), 4.5f, 1e-3f);
  previous.publish();  // as its chain does after each block

  const VoiceChain threaded(48000, 1, true, denoise::make_tuning(true), &protection::make_frame_processor);
  EXPECT_EQ(threaded.leveler().agc_gain_db(), previous.agc_gain_db());
  const VoiceChain meter = inline_chain(48000);
  EXPECT_EQ(meter.leveler().agc_gain_db(), 0.0f);
}

TEST(ChainStages, ConstantParamsDesignNothingAfterTheFirstBlock) {
  VoiceChain chain = inline_chain(48000);
  const std::uint32_t built = chain.tone_equalizer().design_count();
  std::vector<float> block(480, 0.01f);
  const VoiceParams studio = decode_params(0x7FA);
  chain.process(block.data(), block.size(), studio);
  const std::uint32_t first = chain.tone_equalizer().design_count();
  EXPECT_EQ(first, built + 4);  // warmth, mud cut, presence, air
  for (int i = 0; i < 100; ++i) chain.process(block.data(), block.size(), studio);
  EXPECT_EQ(chain.tone_equalizer().design_count(), first);
  // Natural shares no tone gain with Studio except air (0 vs 1): all four change.
  chain.process(block.data(), block.size(), decode_params(0x7F8));
  EXPECT_EQ(chain.tone_equalizer().design_count(), first + 4);
  // Same tone, other options: nothing to redesign.
  chain.process(block.data(), block.size(), decode_params(0x7F8 & ~voice_bits::even_loudness));
  EXPECT_EQ(chain.tone_equalizer().design_count(), first + 4);
}

// Speech-like bursts, tones and clicks with peaks up to +40 dBFS, in blocks of random size.
std::vector<float> abusive_signal(std::mt19937& rng, double rate, std::size_t n) {
  std::uniform_real_distribution<double> level_db(-60.0, 40.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<float> x(n, 0.0f);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t len = std::min<std::size_t>(n - i, 1 + static_cast<std::size_t>(unit(rng) * rate * 0.2));
    const double amp = std::pow(10.0, level_db(rng) / 20.0);
    const double freq = 50.0 + unit(rng) * (0.45 * rate - 50.0);
    const int kind = static_cast<int>(unit(rng) * 4.0);
    for (std::size_t k = 0; k < len; ++k, ++i) {
      double v = 0.0;
      switch (kind) {
        case 0: v = amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(k) / rate); break;
        case 1: v = amp * 0.3 * gauss(rng); break;
        case 2: v = (k == 0 ? amp : 0.0); break;                // a click
        default: v = (k < len / 2 ? amp : -amp); break;         // a square step
      }
      x[i] = static_cast<float>(std::clamp(v, -100.0, 100.0));
    }
  }
  // At least a few full +40 dBFS clicks and a loud burst wherever the dice fell.
  std::uniform_int_distribution<std::size_t> at(0, n - 1);
  for (int k = 0; k < 8; ++k) x[at(rng)] = k % 2 == 0 ? 100.0f : -100.0f;
  const std::size_t burst = at(rng) % (n - static_cast<std::size_t>(rate * 0.05));
  for (std::size_t k = 0; k < static_cast<std::size_t>(rate * 0.05); ++k) {
    x[burst + k] = static_cast<float>(100.0 * std::sin(2.0 * std::numbers::pi * 3000.0 * static_cast<double>(k) / rate));
  }
  return x;
}

TEST(ChainStages, OutputNeverExceedsTheCeiling) {
  std::mt19937 rng(0x5eed);
  std::uniform_int_distribution<std::size_t> block_size(1, 1024);
  for (std::uint32_t profile = 0; profile < 5; ++profile) {
    const std::uint32_t word = 0x7F8 | profile;  // every option on
    for (std::uint32_t rate : {8000u, 44100u, 48000u, 96000u}) {
      for (std::uint64_t channels : {1u, 2u}) {
        SCOPED_TRACE(::testing::Message() << "profile " << profile << " @" << rate << " x" << channels);
        VoiceChain chain(rate, channels, false, denoise::make_tuning(true), &protection::make_frame_processor);
        const std::vector<float> mono = abusive_signal(rng, rate, rate * 2);
        std::vector<float> x(mono.size() * channels);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = mono[i / channels];
        float peak_in = 0.0f;
        for (float v : x) peak_in = std::max(peak_in, std::fabs(v));
        ASSERT_GE(peak_in, 100.0f);
        const VoiceParams params = decode_params(word);
        for (std::size_t i = 0; i < x.size();) {
          const std::size_t n = std::min(block_size(rng) * channels, x.size() - i);
          chain.process(x.data() + i, n, params);
          i += n;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
          ASSERT_TRUE(std::isfinite(x[i])) << i;
          ASSERT_LE(std::fabs(x[i]), 0.8912509f) << i;
        }
      }
    }
  }
}

// Hum removal sits in the path only with noise suppression on, and only once there is hum:
// the same chain without it (set_hum_removal(false)) is the reference.
TEST(ChainStages, HumRemovalChangesOnlyHumWithSuppressionOn) {
  constexpr std::uint32_t rate = 48000;
  const std::size_t n = 6 * rate;
  std::mt19937 rng(4);
  std::normal_distribution<double> g(0.0, 0.003);
  std::vector<float> noise(n), humming(n);
  for (std::size_t i = 0; i < n; ++i) {
    noise[i] = static_cast<float>(g(rng));
    const double t = static_cast<double>(i) / rate;
    double h = 0.0;
    for (int k = 1; k <= 7; ++k) h += 0.03 / k * std::sin(2.0 * std::numbers::pi * 100.0 * k * t);
    humming[i] = noise[i] + static_cast<float>(h);
  }
  struct Case {
    const char* name;
    std::uint32_t word;
    const std::vector<float>* input;
    bool changes;
  };
  const Case cases[] = {
      {"noise, suppression on", 0x7F9, &noise, false},
      {"hum, suppression off", 0x7F9 & ~voice_bits::noise_suppression, &humming, false},
      {"hum, suppression on", 0x7F9, &humming, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceChain with = inline_chain(rate), without = inline_chain(rate);
    without.set_hum_removal(false);
    const std::vector<float> a = run_chain(with, *c.input, c.word, c.word, 0);
    const std::vector<float> b = run_chain(without, *c.input, c.word, c.word, 0);
    EXPECT_EQ(a == b, !c.changes);
    EXPECT_EQ(with.hum_remover().engaged(), c.changes);
  }
}

// A steady buzz the stage takes up, then a second of digital silence, then another buzz: with
// noise suppression on (Economy and HighQuality), the silence comes out no louder than from
// the chain without the stage, both in the 150 ms after it starts (against the buzz before it)
// and over the rest of it. Under -120 dB (past any 24-bit output) both count as silence: there
// the HighQuality engine's own rounding is all that is left, and it differs with its history.
TEST(ChainStages, SilenceAfterABuzzIsNoLouderThanWithoutHumRemoval) {
  constexpr std::uint32_t rate = 48000;
  for (const double buzz_s : {1.0, 4.0}) {
    for (const std::uint32_t word : {0x410u, 0x418u}) {
      SCOPED_TRACE(std::to_string(buzz_s) + " s, word " + std::to_string(word));
      const auto on = static_cast<std::size_t>(buzz_s * rate);
      const std::size_t silent = rate, n = on + silent + rate;
      std::vector<float> x(n, 0.0f);
      for (std::size_t i = 0; i < n; ++i) {
        if (i >= on && i < on + silent) continue;
        const double f0 = i < on ? 140.0 : 233.0, t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (int k = 1; k <= 14 && f0 * k < 20000.0; ++k) v += std::sin(2.0 * std::numbers::pi * f0 * k * t) / k;
        x[i] = static_cast<float>(0.2 * v / 2.0);
      }
      auto chain = [&] {
        return VoiceChain(rate, 1, false, denoise::make_tuning(is_economy(word)), &protection::make_frame_processor);
      };
      VoiceChain with = chain(), without = chain();
      without.set_hum_removal(false);
      const std::vector<float> a = run_chain(with, x, word, word, 0);
      const std::vector<float> b = run_chain(without, x, word, word, 0);
      auto energy = [](const std::vector<float>& y, std::size_t from, std::size_t to) {
        double e = 0.0;
        for (std::size_t i = from; i < to; ++i) e += static_cast<double>(y[i]) * y[i];
        return e;
      };
      const double burst = energy(b, on / 2, on) / static_cast<double>(on - on / 2);
      const std::size_t tail = on + rate * 15 / 100;
      auto db = [&](double e, std::size_t len) { return 10.0 * std::log10(e / static_cast<double>(len) / burst + 1e-30); };
      const double with_tail = db(energy(a, on, tail), tail - on), without_tail = db(energy(b, on, tail), tail - on);
      const double with_rest = db(energy(a, tail, on + silent), on + silent - tail);
      const double without_rest = db(energy(b, tail, on + silent), on + silent - tail);
      std::printf("buzz %.0f s, word 0x%03X: first 150 ms of the silence %.1f dB (without the stage %.1f), the rest "
                  "%.1f dB (%.1f), against the buzz\n",
                  buzz_s, word, with_tail, without_tail, with_rest, without_rest);
      EXPECT_LE(with_tail, without_tail + 0.5);
      EXPECT_LE(std::max(with_rest, -120.0), std::max(without_rest, -120.0) + 0.5);
    }
  }
}

}  // namespace
}  // namespace tessaron::dsp
