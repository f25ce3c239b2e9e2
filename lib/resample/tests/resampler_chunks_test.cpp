// Chunk lengths, argument checks, failed calls and feeding patterns of both converters.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/resample/resampler.h"
#include "lib/resample/sinc_resampler.h"
#include "lib/resample/tests/resample_test_support.h"

namespace tessaron::resample {
namespace {

using testing::convert;
using testing::convert_streaming;
using testing::sample;
using testing::sweep;

TEST(FftResamplerChunks, TenMillisecondChunksAtCommonRates) {
  struct Case {
    std::uint32_t in_rate, out_rate;
    std::size_t requested, in, out;
  };
  const Case cases[] = {
      {8000, 48000, 480, 80, 480},    {48000, 8000, 80, 480, 80},     {16000, 48000, 480, 160, 480},
      {48000, 16000, 160, 480, 160},  {44100, 48000, 480, 441, 480},  {48000, 44100, 441, 480, 441},
      {96000, 48000, 480, 960, 480},  {48000, 96000, 960, 480, 960},  {32000, 48000, 480, 320, 480},
      {88200, 48000, 480, 882, 480},  {192000, 48000, 480, 1920, 480}, {24000, 48000, 480, 240, 480},
      // A request that is not a whole number of units rounds up to the next one: 44.1 kHz
      // against 48 kHz comes in units of 147 and 160 frames.
      {44100, 48000, 100, 147, 160},  {48000, 44100, 148, 320, 294},
  };
  for (const auto& c : cases) {
    auto r = make_fft_resampler(c.in_rate, c.out_rate, c.requested);
    ASSERT_NE(r, nullptr) << c.in_rate << " -> " << c.out_rate;
    std::vector<float> in(c.in, 0.25f), out(c.out);
    for (int chunk = 0; chunk < 5; ++chunk) {
      EXPECT_EQ(r->next_input_frames(), c.in) << c.in_rate << " -> " << c.out_rate;
      EXPECT_EQ(r->next_output_frames(), c.out) << c.in_rate << " -> " << c.out_rate;
      std::size_t consumed = 0, produced = 0;
      ASSERT_TRUE(r->process(in.data(), in.size(), out.data(), out.size(), consumed, produced));
      EXPECT_EQ(consumed, c.in);
      EXPECT_EQ(produced, c.out);
    }
  }
}

// The sinc converter's demand varies from chunk to chunk but never drifts: after k chunks it has
// taken (or given) the ratio's share to within one frame.
TEST(SincResamplerChunks, DemandFollowsTheRatio) {
  // 22051 Hz has no small fraction against 48 kHz, so it takes the general path.
  for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0, 22051.0, 44100.0, 96000.0}) {
    const double up = 48000.0 / rate;
    for (const bool fixed_output : {true, false}) {
      // Device -> 48 kHz with 480 frames out, or 48 kHz -> device with 480 frames in.
      const double ratio = fixed_output ? up : 1.0 / up;
      auto r = fixed_output ? make_sinc_resampler(ratio, 480, 0) : make_sinc_resampler(ratio, 0, 480);
      ASSERT_NE(r, nullptr) << rate;
      const double per_chunk = fixed_output ? 480.0 / ratio : 480.0 * ratio;
      std::vector<float> in(2048, 0.0f), out(2048);
      std::size_t total = 0;
      for (int k = 1; k <= 3000; ++k) {
        const std::size_t varying = fixed_output ? r->next_input_frames() : r->next_output_frames();
        EXPECT_EQ(fixed_output ? r->next_output_frames() : r->next_input_frames(), 480u);
        ASSERT_GE(static_cast<double>(varying), std::floor(per_chunk) - 1.0) << rate;
        ASSERT_LE(static_cast<double>(varying), std::ceil(per_chunk) + 1.0) << rate;
        std::size_t consumed = 0, produced = 0;
        ASSERT_TRUE(r->process(in.data(), in.size(), out.data(), out.size(), consumed, produced));
        EXPECT_EQ(consumed, fixed_output ? varying : 480u);
        EXPECT_EQ(produced, fixed_output ? 480u : varying);
        total += varying;
        ASSERT_NEAR(static_cast<double>(total), per_chunk * k, 1.0) << rate << " after " << k << " chunks";
      }
    }
  }
}

TEST(ResamplerArguments, UnsupportedFftPairsGiveNull) {
  struct Case {
    std::uint32_t in_rate, out_rate;
    std::size_t requested;
  };
  const Case cases[] = {
      {0, 48000, 480},      {48000, 0, 480},       {22050, 48000, 480},  {48000, 11025, 441},
      {44101, 48000, 480},  {48000, 48000, 0},     {800000, 48000, 480}, {48000, 1000000, 480},
      {48000, 44100, 70000},  // chunk beyond the largest supported
      {100, 48000, 480},      // too low for a 10 % transition band with any window
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_fft_resampler(c.in_rate, c.out_rate, c.requested), nullptr)
        << c.in_rate << " -> " << c.out_rate << " requesting " << c.requested;
  }
  EXPECT_NE(make_fft_resampler(48000, 48000, 480), nullptr);  // a plain low-pass delay line
  EXPECT_NE(make_fft_resampler(768000, 48000, 480), nullptr);
}

TEST(ResamplerArguments, BadSincArgumentsGiveNull) {
  struct Case {
    double ratio;
    std::size_t out_chunk, in_chunk;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 480, 0},  {-2.0, 480, 0}, {nan, 480, 0},   {inf, 480, 0},      {1e-3, 480, 0},
      {100.0, 480, 0}, {2.0, 0, 0},   {2.0, 480, 480}, {2.0, 1u << 20, 0}, {0.5, 0, 1u << 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_sinc_resampler(c.ratio, c.out_chunk, c.in_chunk), nullptr)
        << "ratio " << c.ratio << " chunks " << c.out_chunk << "/" << c.in_chunk;
  }
}

// Converters of both kinds, in both directions, as the denoiser uses them.
struct Kind {
  std::string name;
  double in_rate, out_rate;
  std::unique_ptr<Resampler> r;
};

std::vector<Kind> all_kinds() {
  std::vector<Kind> v;
  v.push_back({"fft 44100->48000", 44100, 48000, make_fft_resampler(44100, 48000, 480)});
  v.push_back({"fft 48000->44100", 48000, 44100, make_fft_resampler(48000, 44100, 441)});
  v.push_back({"fft 8000->48000", 8000, 48000, make_fft_resampler(8000, 48000, 480)});
  v.push_back({"fft 48000->96000", 48000, 96000, make_fft_resampler(48000, 96000, 960)});
  v.push_back({"sinc 22050->48000", 22050, 48000, make_sinc_resampler(48000.0 / 22050.0, 480, 0)});
  v.push_back({"sinc 48000->22050", 48000, 22050, make_sinc_resampler(22050.0 / 48000.0, 0, 480)});
  v.push_back({"sinc 22051->48000", 22051, 48000, make_sinc_resampler(48000.0 / 22051.0, 480, 0)});
  v.push_back({"sinc 48000->22051", 48000, 22051, make_sinc_resampler(22051.0 / 48000.0, 0, 480)});
  return v;
}

// A quick check of the whole path (the quality tests measure it closely): a sweep comes out as
// the same sweep at the new rate, delayed by what the converter reports.
TEST(ResamplerProcess, OneWayConversionMatchesTheSignal) {
  for (auto& k : all_kinds()) {
    ASSERT_NE(k.r, nullptr) << k.name;
    const double top = 0.4 * std::min(k.in_rate, k.out_rate);
    const auto s = sweep(100.0, top, 0.5);
    const auto out = convert(*k.r, sample(s, k.in_rate, static_cast<std::size_t>(0.6 * k.in_rate)));
    ASSERT_GT(out.size(), static_cast<std::size_t>(0.55 * k.out_rate)) << k.name;
    const double delay = k.r->delay_output_frames();
    EXPECT_LT(testing::max_error(out, s, k.out_rate, delay, 0, out.size()), 1e-3) << k.name;
  }
}

// A refused call reports an error, takes and gives nothing, and leaves the stream as it was:
// the converter goes on exactly as a twin that never saw the bad call.
TEST(ResamplerProcess, RefusedCallsLoseNothing) {
  auto kinds = all_kinds();
  auto twins = all_kinds();
  for (std::size_t n = 0; n < kinds.size(); ++n) {
    auto& r = *kinds[n].r;
    auto& twin = *twins[n].r;
    const std::string& name = kinds[n].name;
    const auto input = sample(sweep(100.0, 3000.0, 1.0), 48000.0, 30000);
    std::size_t pos = 0;
    std::vector<float> got, want;
    while (pos + 4096 < input.size()) {
      const std::size_t need_in = r.next_input_frames(), need_out = r.next_output_frames();
      std::vector<float> out(need_out + 16);
      std::size_t consumed = 7, produced = 7;
      // Too little input, too little room, no input, no output buffer.
      EXPECT_FALSE(r.process(input.data() + pos, need_in - 1, out.data(), out.size(), consumed, produced)) << name;
      EXPECT_EQ(consumed + produced, 0u) << name;
      consumed = produced = 7;
      EXPECT_FALSE(r.process(input.data() + pos, need_in, out.data(), need_out - 1, consumed, produced)) << name;
      EXPECT_EQ(consumed + produced, 0u) << name;
      EXPECT_FALSE(r.process(nullptr, need_in, out.data(), out.size(), consumed, produced)) << name;
      EXPECT_FALSE(r.process(input.data() + pos, need_in, nullptr, out.size(), consumed, produced)) << name;
      EXPECT_EQ(r.next_input_frames(), need_in) << name;
      EXPECT_EQ(r.next_output_frames(), need_out) << name;

      ASSERT_TRUE(r.process(input.data() + pos, input.size() - pos, out.data(), out.size(), consumed, produced))
          << name;
      got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced));
      std::vector<float> twin_out(twin.next_output_frames());
      std::size_t tc = 0, tp = 0;
      ASSERT_TRUE(twin.process(input.data() + pos, input.size() - pos, twin_out.data(), twin_out.size(), tc, tp));
      want.insert(want.end(), twin_out.begin(), twin_out.begin() + static_cast<std::ptrdiff_t>(tp));
      ASSERT_EQ(consumed, tc) << name;
      pos += consumed;
    }
    EXPECT_EQ(got, want) << name;
    EXPECT_GT(got.size(), 10000u) << name;
  }
}

// However the input arrives, the converter sees the same stream and gives the same output.
TEST(ResamplerProcess, OutputDoesNotDependOnHowInputArrives) {
  auto whole = all_kinds();
  auto pieces = all_kinds();
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const auto input = sample(sweep(100.0, 5000.0, 2.0), 48000.0, 96000);
    const auto a = convert(*whole[n].r, input);
    const auto b = convert_streaming(*pieces[n].r, input, 700, static_cast<std::uint32_t>(n + 1));
    ASSERT_GT(a.size(), 1000u) << whole[n].name;
    EXPECT_EQ(a, b) << whole[n].name;
  }
}

// The two ways of stepping through the phases (exact fractions with one kernel per phase, and
// floating positions blending two tabulated phases per output) compute the same conversion.
TEST(SincResamplerPhases, ExactAndGeneralStepsAgree) {
  for (const bool up : {true, false}) {
    const double ratio = up ? 48000.0 / 22050.0 : 22050.0 / 48000.0;
    // A ratio a hair away from the fraction is not recognised as one.
    auto exact = up ? SincResampler::create(ratio, 480, 0) : SincResampler::create(ratio, 0, 480);
    auto general = up ? SincResampler::create(ratio * (1.0 + 1e-10), 480, 0)
                      : SincResampler::create(ratio * (1.0 + 1e-10), 0, 480);
    ASSERT_TRUE(exact && general);
    EXPECT_TRUE(exact->exact_phases());
    EXPECT_FALSE(general->exact_phases());
    const double in_rate = up ? 22050.0 : 48000.0;
    const auto input = sample(sweep(100.0, 10000.0, 1.0), in_rate, static_cast<std::size_t>(in_rate));
    const auto a = convert(*exact, input);
    const auto b = convert(*general, input);
    const std::size_t n = std::min(a.size(), b.size());
    ASSERT_GT(n, static_cast<std::size_t>(0.9 * in_rate * ratio));
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(static_cast<double>(a[i]) - b[i]));
    EXPECT_LT(worst, 2e-5) << (up ? "up" : "down");
  }
}

}  // namespace
}  // namespace tessaron::resample
