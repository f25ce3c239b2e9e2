#include "apo/src/denoise/inline_denoiser.h"

#include <gtest/gtest.h>

#include <vector>

#include "apo/src/denoise/denoiser.h"
#include "apo/src/denoise/tests/scripted_processor.h"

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
  EXPECT_FALSE(d->threaded());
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
    auto d = Denoiser::create_inline(48000, make_tuning(economy), scripted_maker(script));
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
    EXPECT_TRUE(d->inline_denoiser()->bypassed());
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
