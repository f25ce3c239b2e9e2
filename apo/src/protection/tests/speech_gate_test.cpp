#include "apo/src/protection/speech_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaron::protection {
namespace {

constexpr std::size_t kN = SpeechGate::kFrame;
constexpr float kThreshold = 2.0f;
constexpr float kStrongScore = 10.0f;  // >= threshold
constexpr float kWeakScore = -1.0f;    // >= threshold - 5, < threshold
constexpr float kNoScore = -20.0f;

// Frames are constant; loud ones (rms 0.1) can be speech, quiet ones (rms 0.001) are below
// the level floor whatever their score, and show the gain the gate applies.
std::vector<float> frame(float level) { return std::vector<float>(kN, level); }

struct Call {
  float level;
  float score;
  std::uint32_t hold;  // after the call
  float gain;          // reached at the end of the released frame
};

void run_calls(const std::vector<Call>& calls, bool long_hold = false) {
  SpeechGate gate;
  std::vector<float> out(kN);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto in = frame(calls[i].level);
    gate.process(in.data(), out.data(), calls[i].score, kThreshold, true, long_hold);
    EXPECT_EQ(gate.hold(), calls[i].hold) << "call " << i;
    EXPECT_FLOAT_EQ(gate.gain(), calls[i].gain) << "call " << i;
  }
}

TEST(SpeechGate, FirstCallReleasesSilenceThenTheFirstFrame) {
  SpeechGate gate;
  std::vector<float> out(kN, 7.0f);
  const auto a = frame(0.25f);
  const auto b = frame(0.5f);
  gate.process(a.data(), out.data(), kStrongScore, kThreshold, false, false);
  EXPECT_EQ(out, std::vector<float>(kN, 0.0f));
  gate.process(b.data(), out.data(), kStrongScore, kThreshold, false, false);
  EXPECT_EQ(out, a);  // gate off from the start: gain 1, no ramp
}

TEST(SpeechGate, ShortBurstHoldsEightFramesThenHalvesDownToTheFloor) {
  run_calls({
      {0.1f, kStrongScore, 0, 0.01f},  // nothing held yet: zeros, the gate starts closed
      {0.1f, kStrongScore, 8, 1.0f},
      {0.1f, kStrongScore, 8, 1.0f},
      {0.001f, kNoScore, 8, 1.0f},  // the held frame was strong and weak, hold is running
      {0.001f, kNoScore, 7, 1.0f},
      {0.001f, kNoScore, 6, 1.0f},
      {0.001f, kNoScore, 5, 1.0f},
      {0.001f, kNoScore, 4, 1.0f},
      {0.001f, kNoScore, 3, 1.0f},
      {0.001f, kNoScore, 2, 1.0f},
      {0.001f, kNoScore, 1, 1.0f},
      {0.001f, kNoScore, 0, 0.5f},
      {0.001f, kNoScore, 0, 0.25f},
      {0.001f, kNoScore, 0, 0.125f},
      {0.001f, kNoScore, 0, 0.0625f},
      {0.001f, kNoScore, 0, 0.03125f},
      {0.001f, kNoScore, 0, 0.015625f},
      {0.001f, kNoScore, 0, 0.01f},
      {0.001f, kNoScore, 0, 0.01f},
  });
}

TEST(SpeechGate, LongSpeechHoldsTwentyFiveOrThirtyFiveFrames) {
  for (bool long_hold : {false, true}) {
    SCOPED_TRACE(long_hold);
    const std::uint32_t hold = long_hold ? 35 : 25;
    run_calls(
        {
            {0.1f, kStrongScore, 0, 0.01f},
            {0.1f, kStrongScore, 8, 1.0f},  // run 1
            {0.1f, kStrongScore, 8, 1.0f},
            {0.1f, kStrongScore, 8, 1.0f},
            {0.1f, kStrongScore, 8, 1.0f},  // run 4
            {0.1f, kStrongScore, hold, 1.0f},  // run 5: long speech
            {0.001f, kNoScore, hold, 1.0f},
            {0.001f, kNoScore, hold - 1, 1.0f},
        },
        long_hold);
  }
}

TEST(SpeechGate, WeakFramesKeepAnOpenGateOpenButDoNotOpenIt) {
  run_calls({
      {0.1f, kWeakScore, 0, 0.01f},
      {0.1f, kWeakScore, 0, 0.01f},    // weak alone cannot open a closed gate
      {0.1f, kStrongScore, 0, 0.01f},  // the held frame is weak: still closed
      {0.1f, kStrongScore, 8, 1.0f},   // held strong, new strong: open
      {0.1f, kWeakScore, 8, 1.0f},     // held strong, new weak while open: kept open
      {0.1f, kWeakScore, 8, 1.0f},     // held weak, hold running: refreshed
      {0.1f, kWeakScore, 8, 1.0f},
      {0.001f, kWeakScore, 8, 1.0f},  // too quiet to be weak, but the held frame was
      {0.001f, kWeakScore, 7, 1.0f},
  });
  // A weak score counts 3 dB lower with long_hold.
  run_calls({{0.1f, kStrongScore, 0, 0.01f}, {0.1f, kStrongScore, 8, 1.0f}, {0.1f, -5.5f, 8, 1.0f},
             {0.1f, -5.5f, 7, 1.0f}},
            false);
  run_calls({{0.1f, kStrongScore, 0, 0.01f}, {0.1f, kStrongScore, 8, 1.0f}, {0.1f, -5.5f, 8, 1.0f},
             {0.1f, -5.5f, 8, 1.0f}},
            true);
}

TEST(SpeechGate, RampsUpOverHalfAFrameAndDownOverAFrame) {
  SpeechGate gate;
  std::vector<float> out(kN);
  const auto loud = frame(0.1f);
  const auto quiet = frame(0.001f);
  gate.process(loud.data(), out.data(), kStrongScore, kThreshold, true, false);
  gate.process(loud.data(), out.data(), kStrongScore, kThreshold, true, false);
  // Opening: 0.01 -> 1 over 240 samples, then flat.
  EXPECT_FLOAT_EQ(out[0], 0.1f * 0.01f);
  EXPECT_FLOAT_EQ(out[120], 0.1f * (0.01f + 0.99f * 0.5f));
  EXPECT_FLOAT_EQ(out[240], 0.1f);
  EXPECT_FLOAT_EQ(out[479], 0.1f);
  for (int i = 0; i < 8; ++i) gate.process(quiet.data(), out.data(), kNoScore, kThreshold, true, false);
  ASSERT_EQ(gate.gain(), 1.0f);
  ASSERT_EQ(gate.hold(), 1u);
  gate.process(quiet.data(), out.data(), kNoScore, kThreshold, true, false);
  // Closing one step: 1 -> 0.5 across the whole frame.
  EXPECT_FLOAT_EQ(out[0], 0.001f);
  EXPECT_FLOAT_EQ(out[240], 0.001f * 0.75f);
  EXPECT_FLOAT_EQ(out[479], 0.001f * (1.0f - 0.5f * 479.0f / 480.0f));
}

TEST(SpeechGate, SwitchingTheGateOffReopensOverHalfAFrame) {
  SpeechGate gate;
  std::vector<float> out(kN);
  const auto quiet = frame(0.001f);
  for (int i = 0; i < 3; ++i) gate.process(quiet.data(), out.data(), kNoScore, kThreshold, true, false);
  ASSERT_EQ(gate.gain(), 0.01f);
  gate.process(quiet.data(), out.data(), kNoScore, kThreshold, false, true);
  EXPECT_EQ(gate.gain(), 1.0f);
  EXPECT_EQ(gate.hold(), 35u);  // reports open while off
  EXPECT_FLOAT_EQ(out[0], 0.001f * 0.01f);
  EXPECT_FLOAT_EQ(out[120], 0.001f * (0.01f + 0.99f * 0.5f));
  for (std::size_t i = 240; i < kN; ++i) EXPECT_EQ(out[i], 0.001f) << i;
  gate.process(quiet.data(), out.data(), kNoScore, kThreshold, false, false);
  EXPECT_EQ(gate.hold(), 25u);
  EXPECT_EQ(out, quiet);
}

// The floor tracker on frame energies: not known for the first window; then the least smoothed
// energy of the last 1.5 s, so short loud stretches do not lift it, a lower level takes it down
// within a few frames (the smoothing), and a higher one takes it up once the lower level has
// left the window.
TEST(NoiseFloor, FollowsTheLeastEnergyOfTheLastWindow) {
  constexpr std::uint32_t kWindow = NoiseFloor::kSubFrames * NoiseFloor::kSubWindows;
  NoiseFloor floor;
  const auto feed = [&](float ms, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i) floor.update(ms);
  };
  feed(1e-4f, kWindow - 1);
  EXPECT_FALSE(floor.known());
  EXPECT_EQ(floor.floor(), 0.0f);
  feed(1e-4f, 1);
  ASSERT_TRUE(floor.known());
  EXPECT_FLOAT_EQ(floor.floor(), 1e-4f);
  // Speech-like: 40 dB louder for 0.4 s at a time, with 0.3 s of the noise between, in which
  // the smoothed energy comes back to within about 1 dB of the noise.
  for (int k = 0; k < 3; ++k) {
    feed(1.0f, 40);
    feed(1e-4f, 30);
  }
  EXPECT_GE(floor.floor(), 1e-4f);
  EXPECT_LT(floor.floor(), 1.3e-4f);
  // Down 20 dB: at the new level once the smoothing has settled.
  feed(1e-6f, 40);
  EXPECT_NEAR(floor.floor(), 1e-6f, 1e-8f);
  // Up 20 dB again: the low level stays within the window for up to 1.5 s, then leaves it.
  feed(1e-4f, kWindow - NoiseFloor::kSubFrames);
  EXPECT_LT(floor.floor(), 1e-5f);
  feed(1e-4f, 2 * NoiseFloor::kSubFrames);
  EXPECT_NEAR(floor.floor(), 1e-4f, 1e-6f);
}

// Once the floor is known, a frame with a speech score still opens the gate only if it stands
// kFloorMargin above the floor: after 1.5 s of noise at rms 0.01, noise frames that score as
// speech leave it closed, and a frame 6 dB above the floor opens it. Before the floor is known
// the score and the level decide alone, so a word at the very start is not cut.
TEST(SpeechGate, FramesNearTheNoiseFloorNeitherOpenNorHoldTheGate) {
  constexpr float kNoise = 0.01f;  // above the level floor of 0.002
  const float above = kNoise * 2.0f;  // +6 dB
  const float below = kNoise * 1.5f;  // +3.5 dB, under the 4 dB margin
  {
    SpeechGate gate;
    std::vector<float> out(kN);
    const auto noise = frame(kNoise);
    gate.process(noise.data(), out.data(), kNoScore, kThreshold, true, false);
    gate.process(noise.data(), out.data(), kStrongScore, kThreshold, true, false);
    gate.process(noise.data(), out.data(), kStrongScore, kThreshold, true, false);
    EXPECT_EQ(gate.hold(), 8u) << "strong frames before the floor is known open the gate";
  }
  struct Case {
    float level;
    bool opens;
  };
  for (const Case& c : {Case{kNoise, false}, Case{below, false}, Case{above, true}}) {
    SCOPED_TRACE(c.level);
    SpeechGate gate;
    std::vector<float> out(kN);
    const auto noise = frame(kNoise);
    for (std::uint32_t i = 0; i < NoiseFloor::kSubFrames * NoiseFloor::kSubWindows; ++i) {
      gate.process(noise.data(), out.data(), kNoScore, kThreshold, true, false);
    }
    ASSERT_EQ(gate.hold(), 0u);
    ASSERT_FLOAT_EQ(gate.gain(), SpeechGate::kFloorGain);
    const auto f = frame(c.level);
    gate.process(f.data(), out.data(), kStrongScore, kThreshold, true, false);  // held: strong if loud
    gate.process(f.data(), out.data(), kStrongScore, kThreshold, true, false);  // released
    EXPECT_EQ(gate.hold() > 0, c.opens);
    EXPECT_EQ(gate.gain() == 1.0f, c.opens);
  }
}

TEST(SpeechGate, OutputMayBeTheInputBuffer) {
  SpeechGate gate;
  std::vector<float> buf = frame(0.3f);
  gate.process(buf.data(), buf.data(), kStrongScore, kThreshold, false, false);
  EXPECT_EQ(buf, std::vector<float>(kN, 0.0f));
  buf = frame(0.6f);
  gate.process(buf.data(), buf.data(), kStrongScore, kThreshold, false, false);
  EXPECT_EQ(buf, frame(0.3f));
}

}  // namespace
}  // namespace tessaron::protection
