/*
 * Runs the voice chain on short synthetic blocks and checks it through its getters and the buffers
 * it rewrites in place. Each block brings its own settings, decoded from a word. The first block
 * with at least one whole frame puts the ramps and the output gain at their targets, later blocks
 * move them there gradually, and a reset makes the next block a first one again. Several tests
 * therefore send a priming block before the change they measure. The last two tests need no chain:
 * they check the denoiser parameters derived from a word and the ramp and mix arithmetic.
 */
#include "apo/src/dsp/voice_chain.h"
#include "apo/src/protection/frame_processing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tessaron::dsp {
namespace {

// Chains made here differ only in rate and channel count, so two of them given equal samples and
// settings can be compared for exact equality.
VoiceChain make_chain(std::uint32_t rate, std::uint64_t channels) {
  return VoiceChain(rate, channels, false, denoise::make_tuning(true), &protection::make_frame_processor);
}

TEST(VoiceChain, ClampsRateAndChannels) {
  EXPECT_EQ(make_chain(0, 0).rate(), 8000u);
  EXPECT_EQ(make_chain(0, 0).channels(), 1u);
  EXPECT_EQ(make_chain(44100, 6).rate(), 44100u);
  // The arming time is 50 ms in whole frames, rounded down: 48000 / 20 = 2400, and 22050 / 20 =
  // 1102.5 becomes 1102.
  EXPECT_EQ(make_chain(48000, 1).arm_frames(), 2400u);
  EXPECT_EQ(make_chain(44100, 1).arm_frames(), 2205u);
  EXPECT_EQ(make_chain(22050, 1).arm_frames(), 1102u);
}

TEST(VoiceChain, PartialTrailingFrameIsUntouched) {
  VoiceChain chain = make_chain(48000, 2);
  // Seven samples in two channels are three whole frames and one sample over, index 6, which has
  // to keep its value.
  std::vector<float> buf = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
  chain.process(buf.data(), buf.size(), decode_params(0x7F9));
  EXPECT_EQ(buf[6], 0.7f);
  // The channels went in different and come out equal, because the chain works on one mix and
  // writes it to both.
  for (int f = 0; f < 3; ++f) EXPECT_EQ(buf[2 * f], buf[2 * f + 1]) << "frame " << f;
}

TEST(VoiceChain, FewerSamplesThanChannelsProcessNothing) {
  VoiceChain chain = make_chain(48000, 4);
  std::vector<float> buf = {0.1f, 0.2f, 0.3f};
  chain.process(buf.data(), buf.size(), decode_params(0x7F9));
  // 3 samples / 4 channels is 0 frames, so the block counts as empty and the next real block is
  // still the first.
  EXPECT_FALSE(chain.started());
  EXPECT_EQ(buf, (std::vector<float>{0.1f, 0.2f, 0.3f}));
}

TEST(VoiceChain, OppositeStereoMixesToSilenceOnBothChannels) {
  VoiceChain silent = make_chain(48000, 2);
  VoiceChain mixed = make_chain(48000, 2);
  std::vector<float> zeros(2 * 960, 0.0f);
  std::vector<float> opposite(2 * 960);
  for (std::size_t i = 0; i < opposite.size(); i += 2) {
    opposite[i] = 0.5f;
    opposite[i + 1] = -0.5f;
  }
  const VoiceParams params = decode_params(0x7F9);
  silent.process(zeros.data(), zeros.size(), params);
  mixed.process(opposite.data(), opposite.size(), params);
  // By now `zeros` holds the silent chain's output, so the test doesn't assume that silence comes
  // out as exact zeros.
  EXPECT_EQ(opposite, zeros);
}

TEST(VoiceChain, NonFiniteInputIsTreatedAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  VoiceChain poisoned = make_chain(48000, 2);
  VoiceChain clean = make_chain(48000, 2);
  std::vector<float> a(2 * 4800), b;
  // i / 2 is an integer division, so both channels of a frame get the same sample.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = 0.2f * std::sin(0.01f * static_cast<float>(i / 2));
  b = a;
  a[100] = nan;  // one NaN makes the whole frame's mix non-finite
  a[401] = inf;
  a[700] = -inf;
  // One bad sample silences its whole frame, so the reference clears both channels: index 401 lies
  // in frame 401 / 2 = 200, which is samples 400 and 401.
  b[100] = b[101] = 0.0f;
  b[400] = b[401] = 0.0f;
  b[700] = b[701] = 0.0f;
  const VoiceParams params = decode_params(0x7F9);
  poisoned.process(a.data(), a.size(), params);
  clean.process(b.data(), b.size(), params);
  for (float v : a) ASSERT_TRUE(std::isfinite(v));
  // Equality over the full buffer also shows that the bad samples left nothing behind in the
  // chain's state.
  EXPECT_EQ(a, b);
}

TEST(VoiceChain, FirstBlockStartsRampsAtTheirTargets) {
  struct Case {
    std::uint32_t word;
    std::uint32_t rate;
    float deess;
    float level;
  };
  // 0x6B9 is 0x7F9 without bits 0x100 and 0x40, and both ramps start at 0. 0x5F9 lacks only 0x200,
  // which affects neither ramp. Its rate, 24000, still has the de-esser.
  const Case cases[] = {
      {0x7F9, 48000, 1.0f, 1.0f},  // every option on
      {0x7F9, 16000, 0.0f, 1.0f},  // no de-esser below 24 kHz
      {0x6B9, 48000, 0.0f, 0.0f},  // soft sibilants and even loudness off
      {0x4F9 & ~0x40u, 24000, 0.0f, 0.0f},
      {0x5F9, 24000, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << std::dec << " @" << c.rate);
    VoiceChain chain = make_chain(c.rate, 1);
    std::vector<float> buf(1, 0.0f);
    // A count of zero must not use up the first-block treatment, or the one-sample block below
    // would start a fade.
    chain.process(buf.data(), 0, decode_params(c.word));
    EXPECT_FALSE(chain.started());
    chain.process(buf.data(), 1, decode_params(c.word));
    EXPECT_TRUE(chain.started());
    // Compared exactly: a ramp that moved by steps could not arrive within a single sample.
    EXPECT_EQ(chain.deess_ramp(), c.deess);
    EXPECT_EQ(chain.level_ramp(), c.level);
  }
}

TEST(VoiceChain, SwitchingOptionsOffFadesOverTheirSwingTimes) {
  VoiceChain chain = make_chain(48000, 1);
  std::vector<float> buf(48, 0.0f);
  chain.process(buf.data(), buf.size(), decode_params(0x7F9));
  ASSERT_EQ(chain.level_ramp(), 1.0f);
  ASSERT_EQ(chain.deess_ramp(), 1.0f);
  const std::uint32_t off = 0x7F9 & ~(voice_bits::even_loudness | voice_bits::soft_sibilants);
  // 10 ms at 48 kHz: the de-esser is gone, the leveler a fifth of the way out.
  std::vector<float> ten_ms(480, 0.0f);
  // The level ramp swings over 50 ms, or 2400 samples, so 480 samples take off 480 / 2400 = 0.2.
  chain.process(ten_ms.data(), ten_ms.size(), decode_params(off));
  EXPECT_NEAR(chain.deess_ramp(), 0.0f, 1e-4f);
  EXPECT_NEAR(chain.level_ramp(), 0.8f, 1e-3f);
  std::vector<float> forty_ms(1920, 0.0f);
  // 480 + 1920 = 2400 samples, the leveler's full swing. Many small steps add up rounding errors,
  // hence the tolerance.
  chain.process(forty_ms.data(), forty_ms.size(), decode_params(off));
  EXPECT_NEAR(chain.level_ramp(), 0.0f, 1e-3f);
  EXPECT_EQ(chain.deess_ramp(), 0.0f);
}

TEST(VoiceChain, OutputGainFollowsWithTwentyMsTimeConstant) {
  const std::uint32_t natural = 0x7F8;  // Natural profile: 0 dB
  const std::uint32_t weak = 0x7FC;     // WeakMicrophone: +6 dB
  {
    VoiceChain chain = make_chain(48000, 1);
    std::vector<float> buf(1, 0.0f);
    chain.process(buf.data(), 1, decode_params(weak));
    // The very first block applies its target at once.
    EXPECT_NEAR(chain.smoothed_gain(), std::pow(10.0f, 6.0f / 20.0f), 1e-5f);
  }
  VoiceChain chain = make_chain(48000, 1);
  std::vector<float> buf(960, 0.0f);  // 20 ms
  // Starts the chain at 0 dB, a gain of exactly 1, so that the change to +6 dB is smoothed and not
  // applied at once.
  chain.process(buf.data(), 480, decode_params(natural));
  ASSERT_EQ(chain.smoothed_gain(), 1.0f);
  chain.process(buf.data(), buf.size(), decode_params(weak));
  const float target = std::pow(10.0f, 6.0f / 20.0f);
  // The share of the distance covered after one time constant: 1 - 1/e is about 0.632, which puts
  // the gain near 1.63 on its way to 1.995.
  const float fraction = (chain.smoothed_gain() - 1.0f) / (target - 1.0f);
  EXPECT_NEAR(fraction, 1.0f - std::exp(-1.0f), 2e-3f);  // about 63 %
}

TEST(VoiceChain, ResetRestartsRampsOnTheNextBlock) {
  VoiceChain chain = make_chain(48000, 1);
  std::vector<float> buf(480, 0.0f);
  const std::uint32_t off = 0x7F9 & ~voice_bits::even_loudness;
  chain.process(buf.data(), buf.size(), decode_params(0x7F9));
  chain.process(buf.data(), buf.size(), decode_params(off));
  EXPECT_LT(chain.level_ramp(), 1.0f);
  chain.reset();
  EXPECT_FALSE(chain.started());
  chain.process(buf.data(), buf.size(), decode_params(0x7F9));
  EXPECT_EQ(chain.level_ramp(), 1.0f);
}

// The leveler's slow gain reaches the process-wide value once per block, after the block.
TEST(VoiceChain, PublishesTheLevelerGainAfterEveryBlock) {
  VoiceChain chain(48000, 1, false, denoise::make_tuning(true), &protection::make_frame_processor);
  std::vector<float> block(480);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.2f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
  // The value is shared by the whole process and may still hold a gain from an earlier test; this
  // marker keeps a stale one from passing.
  dsp::last_agc_gain_db.store(-99.0f);
  for (int b = 0; b < 50; ++b) {
    // A fresh copy each time, because process overwrites its input and the next block would
    // otherwise be fed processed samples.
    std::vector<float> x = block;
    chain.process(x.data(), x.size(), decode_params(0x7F9));
    ASSERT_EQ(dsp::last_agc_gain_db.load(), chain.leveler().agc_gain_db()) << "block " << b;
  }
}

TEST(DenoiseParams, FromProfiles) {
  struct Case {
    std::uint32_t word;
    float limit_db;
    float threshold_db;
    bool gate;
    bool long_hold;
  };
  // 0x7E9 is 0x7F9 without bit 0x10: the limit drops to 0.5 dB and the gate goes off although its
  // own bit, 0x200, is set. 0x5F9 clears 0x200 alone, so the gate goes off and the limit stays
  // 26.64 dB.
  const Case cases[] = {
      {0x7F8, 19.2f, -3.2f, true, false},  {0x7F9, 26.64f, 0.0f, true, false},
      {0x7FA, 23.76f, -1.0f, true, false}, {0x7FB, 30.0f, 4.4f, true, false},
      {0x7FC, 25.92f, -5.0f, true, true},  {0x7E9, 0.5f, 0.0f, false, false},
      {0x5F9, 26.64f, 0.0f, false, false},
  };
  for (const Case& c : cases) {
    const denoise::DenoiseParams p = denoise_params(decode_params(c.word));
    EXPECT_NEAR(p.limit_db, c.limit_db, 1e-4f) << std::hex << c.word;
    EXPECT_NEAR(p.threshold_db, c.threshold_db, 1e-5f) << std::hex << c.word;
    EXPECT_EQ(p.gate_enabled, c.gate) << std::hex << c.word;
    EXPECT_EQ(p.long_hold, c.long_hold) << std::hex << c.word;
  }
}

TEST(RampAndMix, Rules) {
  // The end points are exact, so a finished fade returns one input unchanged, without rounding.
  EXPECT_EQ(mix(0.3f, 0.7f, 0.0f), 0.3f);
  EXPECT_EQ(mix(0.3f, 0.7f, 1.0f), 0.7f);
  EXPECT_FLOAT_EQ(mix(0.0f, 1.0f, 0.25f), 0.25f);
  EXPECT_EQ(ramp_toward(0.0f, 1.0f, 0.1f), 0.1f);
  EXPECT_EQ(ramp_toward(1.0f, 0.0f, 0.1f), 0.9f);
  // A full step would give 1.05; the ramp stops at its target instead of passing it.
  EXPECT_EQ(ramp_toward(0.95f, 1.0f, 0.1f), 1.0f);
}

}  // namespace
}  // namespace tessaron::dsp
