// The block loops of the stages give the same samples however a stream is cut into blocks,
// bit for bit: the stages keep partial passes, groups of four and the skewed sections' filling
// and draining apart from their steady loops, and a slip in one of those shows up here as soon
// as a block ends inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "apo/src/dsp/click_suppressor.h"
#include "apo/src/dsp/de_esser.h"
#include "apo/src/dsp/peak_limiter.h"
#include "apo/src/dsp/plosive_reducer.h"
#include "apo/src/dsp/tone_equalizer.h"

namespace tessaron::dsp {
namespace {

constexpr std::size_t kLength = 6000;
constexpr std::uint32_t kRate = 48000;

// Voice-like enough to move every stage: a low tone with pops, sibilant noise, key clicks and
// peaks over the limiter's ceiling.
std::vector<float> busy_signal(std::uint32_t rate) {
  std::vector<float> x(kLength);
  std::uint32_t noise = 7;
  for (std::size_t i = 0; i < x.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    const float white = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
    const float t = static_cast<float>(i) / static_cast<float>(rate);
    float v = 0.1f * std::sin(2.0f * 3.14159265f * 130.0f * t) + ((i / 700) % 2 == 1 ? 0.3f * white : 0.01f * white);
    if (i % 1300 == 200) v += 0.8f;             // key click
    if (i % 2100 < 60) v += 0.5f;               // pop
    if (i % 1700 == 900) v += 1.7f;             // over the ceiling
    x[i] = v;
  }
  return x;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Runs block(x, n) over [begin, end) of x in blocks whose lengths cycle through `sizes`.
void in_blocks(std::vector<float>& x, std::size_t begin, std::size_t end, const std::vector<std::size_t>& sizes,
               const std::function<void(float*, std::size_t)>& block) {
  std::size_t k = 0;
  for (std::size_t at = begin; at < end; ++k) {
    const std::size_t n = std::min(sizes[k % sizes.size()], end - at);
    block(x.data() + at, n);
    at += n;
  }
}

const std::vector<std::size_t> kWhole{kLength};
// Short ends, every remainder modulo 4, both sides of a 256-sample pass and of the skew's span.
const std::vector<std::size_t> kCuts{1, 2, 3, 5, 6, 7, 4, 255, 1, 256, 257, 13, 1000};

TEST(StageBlocks, ToneEqualizerMatchesItsSectionsSampleBySample) {
  for (const std::uint32_t rate : {48000u, 16000u}) {  // with and without the air section
    for (const auto& sizes : {kWhole, kCuts}) {
      ToneEqualizer blocks(rate);
      ToneEqualizer samples(rate);
      blocks.set_gains(4.0f, 3.0f, 2.5f);
      samples.set_gains(4.0f, 3.0f, 2.5f);
      std::vector<float> x = busy_signal(rate);
      std::vector<float> expected = x;
      for (float& v : expected) v = samples(v);
      in_blocks(x, 0, x.size(), sizes, [&](float* y, std::size_t n) { blocks.process(y, n); });
      EXPECT_TRUE(same_bits(x, expected)) << rate << " Hz, " << sizes.size() << " block lengths";
    }
  }
}

struct StageCase {
  const char* name;
  // Makes a fresh stage and returns how it processes [begin, end) of a stream in blocks.
  std::function<std::function<void(std::vector<float>&, const std::vector<std::size_t>&)>()> make;
};

TEST(StageBlocks, EveryCutOfTheStreamGivesTheSameSamples) {
  const std::vector<StageCase> cases{
      {"click suppressor",
       [] {
         auto stage = std::make_shared<ClickSuppressor>(kRate);
         return [stage](std::vector<float>& x, const std::vector<std::size_t>& sizes) {
           // Armed from the second third on, and disabled in the last: the gain's release and
           // its snap to 1 both fall on cuts.
           in_blocks(x, 0, 2000, sizes, [&](float* y, std::size_t n) { stage->process(y, n, false, true); });
           in_blocks(x, 2000, 4000, sizes, [&](float* y, std::size_t n) { stage->process(y, n, true, true); });
           in_blocks(x, 4000, x.size(), sizes, [&](float* y, std::size_t n) { stage->process(y, n, true, false); });
         };
       }},
      {"plosive reducer",
       [] {
         auto stage = std::make_shared<PlosiveReducer>(kRate);
         return [stage](std::vector<float>& x, const std::vector<std::size_t>& sizes) {
           in_blocks(x, 0, x.size(), sizes, [&](float* y, std::size_t n) { stage->process(y, n); });
         };
       }},
      {"de-esser fading in, on, fading out",
       [] {
         auto stage = std::make_shared<DeEsser>(kRate);
         auto ramp = std::make_shared<float>(0.0f);
         return [stage, ramp](std::vector<float>& x, const std::vector<std::size_t>& sizes) {
           in_blocks(x, 0, 3000, sizes, [&](float* y, std::size_t n) { stage->process(y, n, *ramp, 1.0f, 0.004f); });
           in_blocks(x, 3000, x.size(), sizes,
                     [&](float* y, std::size_t n) { stage->process(y, n, *ramp, 0.0f, 0.004f); });
         };
       }},
      {"peak limiter",
       [] {
         auto stage = std::make_shared<PeakLimiter>(kRate);
         return [stage](std::vector<float>& x, const std::vector<std::size_t>& sizes) {
           in_blocks(x, 0, x.size(), sizes, [&](float* y, std::size_t n) { stage->process(y, n); });
         };
       }},
  };
  for (const StageCase& c : cases) {
    std::vector<float> whole = busy_signal(kRate);
    std::vector<float> cut = whole;
    c.make()(whole, kWhole);
    c.make()(cut, kCuts);
    EXPECT_TRUE(same_bits(whole, cut)) << c.name;
    // The stage did something, so that the comparison says something.
    EXPECT_FALSE(same_bits(whole, busy_signal(kRate))) << c.name;
  }
}

}  // namespace
}  // namespace tessaron::dsp
