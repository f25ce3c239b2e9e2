// The frame processing with a stand-in engine: what it hands the engine, and how the engine's
// answer alone decides the speech flag, the gate and errors. No engine type is known here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "apo/src/protection/denoise_frame_processor.h"

namespace tessaron::protection {
namespace {

constexpr float kOut = 0.25f;  // what the stand-in writes: well above the gate's level floor

struct Script {
  bool usable = true;
  bool judged = true;
  float score = 20.0f;
  bool fail = false;
  std::vector<EngineFrame> seen;
  std::vector<std::vector<float>> inputs;
};

class ScriptedEngine final : public FrameEngine {
 public:
  explicit ScriptedEngine(Script& script) : s_(script) {}
  bool usable() const noexcept override { return s_.usable; }
  // Between the low and the sure probability: the engine's rating decides the hangover.
  float voice_probability(float, const float*) const noexcept override { return 0.45f; }
  std::optional<EngineVerdict> process(const EngineFrame& frame, float* out) noexcept override {
    s_.seen.push_back(frame);
    s_.inputs.emplace_back(frame.input, frame.input + kFrame);
    if (s_.fail) return std::nullopt;
    for (std::size_t i = 0; i < kFrame; ++i) out[i] = kOut;
    return EngineVerdict{s_.score, s_.judged};
  }

 private:
  Script& s_;
};

double rms(const std::vector<float>& f) {
  double s = 0.0;
  for (float v : f) s += static_cast<double>(v) * v;
  return std::sqrt(s / static_cast<double>(f.size()));
}

struct Case {
  const char* name;
  bool usable;
  bool judged;
  float score;
  bool voice;        // the shared flag after every frame
  bool gate_passes;  // output after the lookahead is the engine's, untouched
};

TEST(FrameEngines, TheEngineAloneRatesTheFrameAndEnablesTheGate) {
  const Case cases[] = {
      {"rated speech", true, true, 20.0f, true, false},
      {"not rated", true, false, 20.0f, false, false},
      {"rated below the weak threshold", true, true, -10.0f, false, false},
      {"unusable engine: the gate stays out of the way", false, true, -10.0f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.usable = c.usable;
    script.judged = c.judged;
    script.score = c.score;
    auto voice = std::make_shared<denoise::VoiceActivity>();
    DenoiseFrameProcessor p(denoise::make_tuning(true), voice, rnnoise::RnnoiseEngine::create(),
                            std::make_unique<ScriptedEngine>(script));
    EXPECT_EQ(p.usable(), c.usable);
    denoise::DenoiseParams params;
    params.limit_db = 30.0f;
    params.threshold_db = 2.0f;
    params.gate_enabled = true;
    std::vector<float> in(kFrame, 0.1f);
    in[7] = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t n = 0; n < 20; ++n) {
      std::vector<float> out(kFrame, 123.0f);
      ASSERT_TRUE(p.process_frame(in.data(), out.data(), params));
      EXPECT_EQ(voice->get(), c.voice) << n;
      if (n == 0) continue;  // the gate's lookahead
      if (c.gate_passes) {
        EXPECT_EQ(out, std::vector<float>(kFrame, kOut)) << n;
      } else if (c.score < params.threshold_db && n >= 2) {
        EXPECT_LE(rms(out), 0.0101 * kOut) << n;
      }
    }
    // What the engine was handed: the frame without its NaN, RNNoise's output, its own voice
    // probability, the user's limit and the eased one.
    ASSERT_EQ(script.seen.size(), 20u);
    EXPECT_EQ(script.inputs[0][7], 0.0f);
    EXPECT_EQ(script.inputs[0][8], 0.1f);
    EXPECT_NE(script.seen[0].rnnoise_out, nullptr);
    EXPECT_EQ(script.seen[0].vad, 0.45f);
    EXPECT_EQ(p.last_vad(), 0.45f);
    EXPECT_EQ(script.seen[0].limit_db, 30.0f);
    EXPECT_EQ(script.seen.back().effective_db, p.last_limit_db());
  }
}

TEST(FrameEngines, AnEngineErrorEmitsNothingOfTheFrame) {
  Script script;
  script.fail = true;
  auto voice = std::make_shared<denoise::VoiceActivity>();
  DenoiseFrameProcessor p(denoise::make_tuning(true), voice, rnnoise::RnnoiseEngine::create(),
                          std::make_unique<ScriptedEngine>(script));
  std::vector<float> in(kFrame, 0.1f);
  std::vector<float> out(kFrame, 123.0f);
  EXPECT_FALSE(p.process_frame(in.data(), out.data(), denoise::DenoiseParams{}));
  EXPECT_EQ(out, std::vector<float>(kFrame, 123.0f));
  EXPECT_FALSE(voice->get());
}

}  // namespace
}  // namespace tessaron::protection
