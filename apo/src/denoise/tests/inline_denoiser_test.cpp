#include "apo/src/denoise/inline_denoiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "apo/src/denoise/denoiser.h"
#include "apo/src/denoise/tests/scripted_processor.h"
#include "apo/src/protection/frame_processing.h"

namespace tessaron::denoise {
namespace {

using testing::ProcessorScript;
using testing::scripted_maker;

std::unique_ptr<Denoiser> make(const std::shared_ptr<ProcessorScript>& script, std::uint32_t rate = 48000) {
  return Denoiser::create_inline(rate, make_tuning(true), scripted_maker(script));
}

// Silence until the first frame has been processed, then the processed signal one frame
// (less the sample that completes it) behind, through the chain-facing interface.
TEST(InlineDenoiser, SilentUntilTheFirstFrameThenProcessed) {
  auto script = std::make_shared<ProcessorScript>();
  script->gain = 0.5f;
  auto d = make(script);
  EXPECT_NE(dynamic_cast<InlineDenoiser*>(d.get()), nullptr) << "create_inline made another kind";
  d->begin_block(DenoiseParams{});
  for (int i = 0; i < 4800; ++i) {
    const float y = d->process(static_cast<float>(i + 1));
    if (i < 479) {
      ASSERT_EQ(y, 0.0f) << i;
    } else {
      ASSERT_EQ(y, 0.5f * static_cast<float>(i + 1 - 479)) << i;
    }
  }
  d->end_block();
  EXPECT_EQ(script->frames_done.load(), 10);
}

TEST(InlineDenoiser, ReportsGateVoiceAndParamsPerSample) {
  auto script = std::make_shared<ProcessorScript>();
  script->gate_hold = 3;
  script->voice = true;
  auto d = make(script);
  DenoiseParams params;
  params.limit_db = 9.0f;
  params.threshold_db = 4.0f;
  params.gate_enabled = true;
  params.long_hold = true;
  d->begin_block(params);
  for (int i = 0; i < 480; ++i) d->process(0.25f);
  d->end_block();
  EXPECT_EQ(script->last_limit_db.load(), 9.0f);
  EXPECT_EQ(script->last_threshold_db.load(), 4.0f);
  EXPECT_TRUE(script->last_gate_enabled);
  EXPECT_TRUE(script->last_long_hold);
  EXPECT_TRUE(d->gate_open());
  EXPECT_EQ(d->voice_activity(), kVoice);
}

// A span gives what the same samples one at a time give, and the voice activity that a stage
// reading it after each sample would have seen: at converter rates, with spans that end
// anywhere in a frame, with the real engines' voice flag moving between speech and pauses,
// and across an engine error.
TEST(InlineDenoiser, SpansMatchOneSampleAtATime) {
  struct Case {
    std::uint32_t rate;
    bool scripted_failure;
  };
  for (const Case c : {Case{48000, false}, Case{44100, false}, Case{22050, false}, Case{16000, false},
                       Case{48000, true}}) {
    SCOPED_TRACE(::testing::Message() << c.rate << (c.scripted_failure ? " with an engine error" : ""));
    std::vector<float> x(static_cast<std::size_t>(c.rate) * 3);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double t = static_cast<double>(i) / c.rate;
      const bool talking = std::fmod(t, 1.0) < 0.6;
      double v = 0.0;
      for (int h = 1; h <= 8; ++h) v += std::sin(2.0 * 3.141592653589793 * 160.0 * h * t) / h;
      x[i] = static_cast<float>((talking ? 0.1 * v : 0.0) + 0.001 * std::sin(12345.678 * static_cast<double>(i)));
    }
    const auto make_one = [&] {
      if (!c.scripted_failure) {
        return Denoiser::create_inline(c.rate, make_tuning(true), &protection::make_frame_processor);
      }
      auto script = std::make_shared<ProcessorScript>();  // one each: it counts frames
      script->fail_at_frame = 150;
      script->voice = true;
      return Denoiser::create_inline(c.rate, make_tuning(true), scripted_maker(script));
    };
    auto one = make_one();
    auto spans = make_one();
    DenoiseParams params;
    params.limit_db = 26.0f;
    params.gate_enabled = true;
    std::vector<float> y_one(x.size());
    std::vector<std::uint8_t> v_one(x.size());
    one->begin_block(params);
    for (std::size_t i = 0; i < x.size(); ++i) {
      y_one[i] = one->process(x[i]);
      v_one[i] = static_cast<std::uint8_t>(one->voice_activity());
    }
    std::vector<float> y_spans = x;
    std::vector<std::uint8_t> v_spans(x.size());
    spans->begin_block(params);
    std::size_t span = 37;
    for (std::size_t at = 0; at < x.size(); at += span, span = span * 7 % 1013 + 1) {
      const std::size_t n = std::min(span, x.size() - at);
      spans->process(y_spans.data() + at, n, v_spans.data() + at);
    }
    int changes = 0;
    for (std::size_t i = 1; i < v_one.size(); ++i) changes += v_one[i] != v_one[i - 1];
    EXPECT_GE(changes, c.scripted_failure ? 1 : 4) << "the voice flag never moved: the case shows nothing";
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_EQ(y_spans[i], y_one[i]) << i;
      ASSERT_EQ(v_spans[i], v_one[i]) << i;
    }
  }
}

// After an engine error the very sample of the error and every later one come back unchanged
// and without delay; the model is released, the voice flag cleared, and the frozen gate
// counter no longer reported. Economy keeps reporting the (cleared) flag; HighQuality, whose
// model is gone, reports unknown.
TEST(InlineDenoiser, FirstErrorEndsProcessingForGood) {
  for (bool economy : {true, false}) {
    auto script = std::make_shared<ProcessorScript>();
    script->fail_at_frame = 2;
    script->voice = true;
    script->gate_hold = 4;
    auto d = std::make_unique<InlineDenoiser>(48000, make_tuning(economy), std::make_shared<VoiceActivity>(),
                                              scripted_maker(script));
    d->begin_block(DenoiseParams{});
    for (int i = 0; i < 1439; ++i) {
      const float y = d->process(static_cast<float>(i + 1));
      ASSERT_EQ(y, i < 479 ? 0.0f : static_cast<float>(i + 1 - 479)) << i;
    }
    EXPECT_EQ(d->voice_activity(), kVoice);
    EXPECT_TRUE(d->gate_open());
    // Sample 1440 completes the failing frame.
    EXPECT_EQ(d->process(1440.0f), 1440.0f);
    for (int i = 1441; i < 3000; ++i) ASSERT_EQ(d->process(static_cast<float>(i)), static_cast<float>(i));
    EXPECT_TRUE(d->bypassed());
    EXPECT_TRUE(script->dropped);
    EXPECT_EQ(script->frames_entered.load(), 3);
    EXPECT_FALSE(d->gate_open());
    EXPECT_EQ(d->voice_activity(), economy ? kNoVoice : kVoiceUnknown) << economy;
  }
}

// Engines that cannot run pass the signal through unchanged and without delay: a build that
// throws, a rate without converters.
TEST(InlineDenoiser, EngineThatCannotRunPassesThrough) {
  auto throwing = std::make_shared<ProcessorScript>();
  throwing->throw_in_build = true;
  auto plain = std::make_shared<ProcessorScript>();
  std::unique_ptr<Denoiser> denoisers[] = {make(throwing), make(plain, 0)};
  for (auto& d : denoisers) {
    d->begin_block(DenoiseParams{});
    for (int i = 1; i <= 1000; ++i) ASSERT_EQ(d->process(static_cast<float>(i)), static_cast<float>(i));
    d->end_block();
    EXPECT_FALSE(d->gate_open());
  }
  EXPECT_EQ(denoisers[0]->voice_activity(), kVoiceUnknown);
  EXPECT_EQ(plain->frames_entered.load(), 0);
}

// HighQuality without its model: the frames still run (the processor passes them through) but
// neither the gate nor voice activity are reported.
TEST(InlineDenoiser, AbsentModelReportsNothing) {
  auto script = std::make_shared<ProcessorScript>();
  script->usable = false;
  script->gate_hold = 2;
  script->voice = true;
  auto d = Denoiser::create_inline(48000, make_tuning(false), scripted_maker(script));
  d->begin_block(DenoiseParams{});
  for (int i = 0; i < 960; ++i) d->process(0.1f);
  EXPECT_EQ(script->frames_done.load(), 2);
  EXPECT_FALSE(d->gate_open());
  EXPECT_EQ(d->voice_activity(), kVoiceUnknown);
}

}  // namespace
}  // namespace tessaron::denoise
