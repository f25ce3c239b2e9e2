// The engine around the graphs, driven by scripted graphs whose outputs the test chooses.
#include "apo/src/engines/deepfilter/df_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace tessaron::deepfilter {
namespace {

struct Script {
  float lsnr = 0.0f;
  float mask = 1.0f;
  int df_tap = -1;  // the one tap set to 1 (others 0); -1 for all zero
  int encodes = 0, erb_runs = 0, df_runs = 0;
  bool fail_encoder = false;
  std::vector<float> last_erb, last_spec;
};

class ScriptedGraphs : public DfGraphs {
 public:
  explicit ScriptedGraphs(Script* s) : s_(s) {}
  onnx::Status encode(const float* feat_erb, const float* feat_spec, EncoderOutputs& out) override {
    s_->last_erb.assign(feat_erb, feat_erb + 32);
    s_->last_spec.assign(feat_spec, feat_spec + 192);
    ++s_->encodes;
    if (s_->fail_encoder) return onnx::Status::error("encoder failed");
    out.lsnr = s_->lsnr;
    return {};
  }
  onnx::Status decode_erb(const EncoderOutputs&, float* mask) override {
    ++s_->erb_runs;
    std::fill(mask, mask + 32, s_->mask);
    return {};
  }
  onnx::Status decode_df(const EncoderOutputs&, float* coefs) override {
    ++s_->df_runs;
    std::fill(coefs, coefs + 96 * 10, 0.0f);
    if (s_->df_tap >= 0) {
      for (int k = 0; k < 96; ++k) coefs[(k * 5 + s_->df_tap) * 2] = 1.0f;
    }
    return {};
  }

 private:
  Script* s_;
};

DfConfig embedded_config() {
  DfConfig c;
  c.sr = 48000, c.fft_size = 960, c.hop_size = 480, c.nb_erb = 32, c.nb_df = 96, c.min_nb_erb_freqs = 2;
  c.df_order = 5, c.df_lookahead = 2, c.conv_lookahead = 2, c.conv_ch = 64, c.norm_alpha = 0.99f;
  c.freq_size = 481, c.lookahead = 2;
  c.erb_widths = erb_band_widths(48000, 960, 32, 2);
  return c;
}

std::unique_ptr<DfEngine> make_engine(Script& s, std::vector<std::string>* said = nullptr) {
  Diagnostics d;
  if (said != nullptr) {
    d = {[](void* ctx, const std::string& t) { static_cast<std::vector<std::string>*>(ctx)->push_back(t); }, said};
  }
  auto e = DfEngine::create(embedded_config(), DfRuntime{}, std::make_unique<ScriptedGraphs>(&s), d);
  EXPECT_TRUE(e.ok()) << e.message();
  return e ? std::move(*e) : nullptr;
}

// 1 kHz tone (bin 20, well inside the deep-filter range).
std::vector<float> tone(std::size_t n, float amp = 0.1f, double hz = 1000.0) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
  return v;
}

std::vector<float> run(DfEngine& e, const std::vector<float>& in, std::vector<float>* lsnrs = nullptr) {
  std::vector<float> out(in.size());
  for (std::size_t f = 0; f + 480 <= in.size(); f += 480) {
    const auto lsnr = e.process(&in[f], &out[f]);
    EXPECT_TRUE(lsnr.ok()) << lsnr.message();
    if (lsnrs != nullptr && lsnr) lsnrs->push_back(*lsnr);
  }
  return out;
}

constexpr std::size_t kDelay = 1440;  // fft - hop + 2 hops of look-ahead

void expect_delayed(const std::vector<float>& out, const std::vector<float>& in, float scale, float tol) {
  for (std::size_t i = kDelay + 480; i < out.size(); ++i) ASSERT_NEAR(out[i], scale * in[i - kDelay], tol) << i;
}

TEST(DfEngine, StagesFollowTheLocalSnr) {
  struct Case {
    float lsnr;
    int erb_runs, df_runs;
  };
  const Case cases[] = {{-10.5f, 0, 0}, {-10.0f, 10, 10}, {20.0f, 10, 10}, {20.01f, 10, 0},
                        {30.0f, 10, 0},  {30.01f, 0, 0},  {NAN, 10, 10}};
  for (const Case& c : cases) {
    Script s;
    s.lsnr = c.lsnr;
    auto e = make_engine(s);
    run(*e, tone(4800));
    EXPECT_EQ(s.encodes, 10) << c.lsnr;
    EXPECT_EQ(s.erb_runs, c.erb_runs) << c.lsnr;
    EXPECT_EQ(s.df_runs, c.df_runs) << c.lsnr;
  }
}

TEST(DfEngine, HighSnrPassesTheNoisyInputDelayed) {
  for (float limit_db : {100.0f, 12.0f}) {
    Script s;
    s.lsnr = 31.0f;
    auto e = make_engine(s);
    e->set_attenuation_limit(limit_db);
    const auto in = tone(9600);
    expect_delayed(run(*e, in), in, 1.0f, 1e-5f);
  }
}

TEST(DfEngine, NoiseOnlyFramesKeepTheLimitShare) {
  Script s;
  s.lsnr = -20.0f;
  auto e = make_engine(s);
  const auto in = tone(9600);
  // Without a limit: silence.
  for (float v : run(*e, in)) ASSERT_NEAR(v, 0.0f, 1e-6f);
  Script s2;
  s2.lsnr = -20.0f;
  auto limited = make_engine(s2);
  limited->set_attenuation_limit(20.0f);
  expect_delayed(run(*limited, in), in, 0.1f, 1e-5f);
}

TEST(DfEngine, DeepFilterTapsPickSpectraFromTheFifo) {
  const auto in = tone(9600);
  {
    // Tap 2 is Z's own frame: the low band is the noisy spectrum; mask 0 removes the rest,
    // and a 1 kHz tone lives entirely in the low band.
    Script s;
    s.lsnr = 10.0f, s.mask = 0.0f, s.df_tap = 2;
    auto e = make_engine(s);
    expect_delayed(run(*e, in), in, 1.0f, 2e-4f);
  }
  {
    // Tap 4 is the newest spectrum: the output leads the tap-2 result by two hops.
    Script s;
    s.lsnr = 10.0f, s.mask = 0.0f, s.df_tap = 4;
    auto e = make_engine(s);
    const auto out = run(*e, in);
    for (std::size_t i = 2000; i < out.size(); ++i) ASSERT_NEAR(out[i], in[i - 480], 2e-4f) << i;
  }
  {
    // All taps zero and mask 0: nothing is left.
    Script s;
    s.lsnr = 10.0f, s.mask = 0.0f;
    auto e = make_engine(s);
    for (float v : run(*e, in)) ASSERT_NEAR(v, 0.0f, 1e-6f);
  }
  {
    // Above 20 dB only the mask acts: mask 0.5 on everything, no deep filter.
    Script s;
    s.lsnr = 25.0f, s.mask = 0.5f;
    auto e = make_engine(s);
    expect_delayed(run(*e, in), in, 0.5f, 1e-5f);
  }
}

// 440 Hz, 500 ms of digital silence, 880 Hz. With the stages off the engine is a pure delay,
// and it must stay one across the silence: the 440 Hz tail comes out right after the burst,
// the 880 Hz burst after exactly the same delay, and nothing of the first burst after it.
std::vector<float> burst_silence_burst(std::size_t silence_frames = 50) {
  std::vector<float> v = tone(480 * 30, 0.3f, 440.0);
  v.insert(v.end(), 480 * silence_frames, 0.0f);
  const std::vector<float> second = tone(480 * 30, 0.3f, 880.0);
  v.insert(v.end(), second.begin(), second.end());
  v.insert(v.end(), 480 * 10, 0.0f);
  return v;
}

TEST(DfEngine, SilenceKeepsTheDelayConstant) {
  Script s;
  s.lsnr = 40.0f;  // no mask, no deep filter: the noisy spectrum, delayed
  auto e = make_engine(s);
  const auto in = burst_silence_burst();
  const auto out = run(*e, in);
  expect_delayed(out, in, 1.0f, 1e-5f);
  // The model ran on the sound, on the frames that flushed it, and on nothing else.
  EXPECT_EQ(e->flush_frames(), 6u);
  EXPECT_EQ(s.encodes, 30 + 6 + 30 + 6);
}

// Once flushed, silence changes nothing: what follows a long silence comes out the same as
// after a short one (that still outlasts the flush).
TEST(DfEngine, FlushedSilenceChangesNothing) {
  Script s1, s2;
  s1.lsnr = s2.lsnr = 10.0f;
  s1.mask = s2.mask = 0.7f;
  s1.df_tap = s2.df_tap = 3;
  auto short_gap = make_engine(s1);
  auto long_gap = make_engine(s2);
  std::vector<float> lsnrs;
  const auto out_short = run(*short_gap, burst_silence_burst(10));
  const auto out_long = run(*long_gap, burst_silence_burst(40), &lsnrs);
  EXPECT_EQ(lsnrs[30 + 6], kSilentLsnrDb);
  EXPECT_EQ(s2.encodes, s1.encodes);
  const std::size_t shift = 480 * 30;
  for (std::size_t i = 0; i < 480 * 40; ++i) ASSERT_EQ(out_short[i], out_long[i]) << i;
  for (std::size_t i = 480 * 40; i < out_short.size(); ++i) ASSERT_EQ(out_long[i + shift], out_short[i]) << i;
}

TEST(DfEngine, AttenuationLimitTextsAndPassThrough) {
  Script s;
  s.lsnr = 5.0f;
  std::vector<std::string> said;
  auto e = make_engine(s, &said);
  EXPECT_FALSE(e->attenuation_limit().has_value());  // 100 dB: no limit
  e->set_attenuation_limit(-20.0f);
  ASSERT_TRUE(e->attenuation_limit().has_value());
  EXPECT_FLOAT_EQ(*e->attenuation_limit(), 0.1f);
  e->set_attenuation_limit(0.005f);
  EXPECT_EQ(said, (std::vector<std::string>{"Setting attenuation limit to 20",
                                            "Attenuation limit too strong. No noise reduction will be performed"}));
  const auto in = tone(4800);
  std::vector<float> lsnrs;
  const auto out = run(*e, in, &lsnrs);
  EXPECT_EQ(out, in);  // undelayed
  for (float l : lsnrs) EXPECT_EQ(l, kPassThroughLsnrDb);
  EXPECT_EQ(s.encodes, 0);
  e->set_attenuation_limit(100.0f);
  EXPECT_FALSE(e->attenuation_limit().has_value());
}

TEST(DfEngine, FeaturesAreNormalisedFromTheirStartValues) {
  Script s;
  s.lsnr = 5.0f;
  auto e = make_engine(s);
  const auto in = tone(960, 0.2f, 3000.0);
  DfStft reference(960, 480, erb_band_widths(48000, 960, 32, 2));
  std::vector<Complex> spec(481);
  std::vector<double> erb_norm(32), unit_norm(96);
  for (int b = 0; b < 32; ++b) erb_norm[b] = -60.0 - 30.0 * b / 31.0;
  for (int k = 0; k < 96; ++k) unit_norm[k] = 0.001 - 0.0009 * k / 95.0;
  const auto widths = erb_band_widths(48000, 960, 32, 2);
  for (int f = 0; f < 2; ++f) {
    std::vector<float> out(480);
    ASSERT_TRUE(e->process(&in[f * 480], out.data()).ok());
    reference.analysis(&in[f * 480], spec.data());
    std::size_t k = 0;
    for (int b = 0; b < 32; ++b) {
      double p = 0;
      for (std::uint32_t j = 0; j < widths[b]; ++j, ++k) p += std::norm(spec[k]);
      const double v = 10 * std::log10(p / widths[b] + 1e-10);
      erb_norm[b] = v * 0.01 + erb_norm[b] * 0.99;
      EXPECT_NEAR(s.last_erb[b], (v - erb_norm[b]) / 40, 1e-4) << "frame " << f << " band " << b;
    }
    for (int j = 0; j < 96; ++j) {
      unit_norm[j] = std::abs(spec[j]) * 0.01 + unit_norm[j] * 0.99;
      const double scale = 1 / std::sqrt(unit_norm[j]);
      EXPECT_NEAR(s.last_spec[j], spec[j].real() * scale, 1e-3 * scale) << j;
      EXPECT_NEAR(s.last_spec[96 + j], spec[j].imag() * scale, 1e-3 * scale) << j;
    }
  }
}

TEST(DfEngine, GraphErrorIsReturned) {
  Script s;
  s.fail_encoder = true;
  auto e = make_engine(s);
  const auto in = tone(480);
  std::vector<float> out(480);
  const auto lsnr = e->process(in.data(), out.data());
  EXPECT_FALSE(lsnr.ok());
  EXPECT_EQ(lsnr.message(), "encoder failed");
}

}  // namespace
}  // namespace tessaron::deepfilter
