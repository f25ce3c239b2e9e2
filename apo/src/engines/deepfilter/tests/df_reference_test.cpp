// The engine end to end against a second implementation of the same frame processing
// (tools/onnx-oracle/deepfilter_reference.js), which runs the three graphs with
// onnxruntime-node. The signal is espeak-ng speech in a noise floor that rises for a while,
// with a stretch of digital silence, so that every stage the local SNR selects is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "apo/src/engines/deepfilter/df_engine.h"
#include "apo/src/engines/deepfilter/df_onnx_graphs.h"
#include "apo/src/engines/deepfilter/df_package.h"
#include "tests/support/raw_f32.h"

namespace tessaron::deepfilter {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHop = 480;
constexpr std::size_t kDelay = 1440;  // fft_size - hop_size + 2 hops of look-ahead
constexpr std::uint32_t kRate = 48000;

const fs::path kWork = TESSARON_DF_REFERENCE_WORK;

// Agreement asked of ours with the reference over the whole output. Measured: at most 4e-7 apart,
// 125 dB SNR; a decoder advanced on hops where it should not run already falls to 30 dB.
constexpr double kMaxAbsDifference = 1e-5;
constexpr double kMinSnrDb = 100.0;

// ---- files ------------------------------------------------------------------------------------

using tessaron::test::read_raw_f32;
using tessaron::test::write_raw_f32;

std::string read_text(const fs::path& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A number field of a flat JSON object; NaN when absent.
double json_number(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return NAN;
  return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

long json_count(const std::string& json, const std::string& key) {
  const double v = json_number(json, key);
  return std::isnan(v) ? -1 : static_cast<long>(v);
}

// Mono 16-bit PCM samples of a RIFF file, as floats; empty when the file is not one.
std::vector<float> read_wav(const fs::path& path, std::uint32_t& rate) {
  const std::string b = read_text(path);
  auto u16 = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8); };
  auto u32 = [&](std::size_t i) { return u16(i) | u16(i + 2) << 16; };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return {};
  std::uint32_t channels = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::size_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (body + size > b.size()) break;
    if (id == "fmt " && size >= 16) {
      channels = u16(body + 2);
      rate = u32(body + 4);
      bits = u16(body + 14);
    } else if (id == "data") {
      if (channels != 1 || bits != 16) return {};
      std::vector<float> v(size / 2);
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int16_t>(u16(body + 2 * i)) / 32768.0f;
      return v;
    }
    at = body + size + (size & 1);
  }
  return {};
}

// ---- the fixture signal ---------------------------------------------------------------------

// 0.5 s of a -60 dBFS noise floor alone, then espeak-ng speech over it; between 3.5 s and 5 s
// the floor rises by 20 dB; near the end 10 000 samples of noise just quiet enough to count as
// silence (mean square 4e-8 against the threshold of 1e-7), later as many of digital silence.
std::vector<float> make_signal() {
  const fs::path wav = kWork / "speech.wav";
  const std::string command = "espeak-ng -s 155 -w \"" + wav.string() +
                              "\" \"The quick brown fox jumps over the lazy dog. Can you hear me clearly, or is there too much noise?\"";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "espeak-ng could not make the speech fixture (scripts/setup.sh installs it): " << command;
    return {};
  }
  std::uint32_t rate = 0;
  const std::vector<float> speech = read_wav(wav, rate);
  if (speech.empty() || rate == 0) {
    ADD_FAILURE() << wav << " is not mono 16-bit PCM";
    return {};
  }
  // Linear interpolation to 48 kHz: its slight dulling does not matter to a test signal.
  const std::size_t n = static_cast<std::size_t>(static_cast<double>(speech.size()) * kRate / rate);
  std::vector<float> speech48(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = static_cast<double>(i) * rate / kRate;
    const std::size_t j = static_cast<std::size_t>(p);
    const double f = p - static_cast<double>(j);
    const double a = speech[j];
    const double b = j + 1 < speech.size() ? speech[j + 1] : 0.0;
    speech48[i] = static_cast<float>(0.5 * (a * (1 - f) + b * f));
  }

  const std::size_t lead = kRate / 2;
  std::vector<float> x(lead + n + kRate);
  std::mt19937 rng(20240611);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const float floor = (t > 3.5 && t < 5.0) ? 1e-2f : 1e-3f;
    x[i] = floor * noise(rng) + (i >= lead && i - lead < n ? speech48[i - lead] : 0.0f);
  }
  for (auto it = x.end() - 40000; it != x.end() - 30000; ++it) *it = 2e-4f * noise(rng);
  std::fill(x.end() - 20000, x.end() - 10000, 0.0f);
  return x;
}

const std::vector<float>& signal() {
  static const std::vector<float> s = [] {
    fs::create_directories(kWork);
    return make_signal();
  }();
  return s;
}

// ---- stages ---------------------------------------------------------------------------------

enum class Stage { Silent, Noise, MaskAndFilter, MaskOnly, Clean };
constexpr const char* kStageNames[] = {"silent", "noise", "mask_df", "mask", "clean"};

// The stage the reference took for a hop, from the local SNR it reports (skipped silent hops
// report -15 dB and are told apart by their samples; silent hops that flush the delay line
// after sound run like any other).
Stage reference_stage(float lsnr, bool silent) {
  if (silent) return Stage::Silent;
  if (lsnr < -10.0f) return Stage::Noise;
  if (lsnr > 30.0f) return Stage::Clean;
  if (lsnr > 20.0f) return Stage::MaskOnly;
  return Stage::MaskAndFilter;
}

bool silent_hop(const std::vector<float>& x, std::size_t h) {
  double e = 0;
  for (std::size_t i = 0; i < kHop; ++i) e += static_cast<double>(x[h * kHop + i]) * x[h * kHop + i];
  return e / kHop < 1e-7;
}

// The graphs as the engine gets them, counting which of them run.
class CountingGraphs : public DfGraphs {
 public:
  explicit CountingGraphs(std::unique_ptr<DfGraphs> inner) : inner_(std::move(inner)) {}
  onnx::Status encode(const float* feat_erb, const float* feat_spec, EncoderOutputs& out) override {
    ++encodes;
    return inner_->encode(feat_erb, feat_spec, out);
  }
  onnx::Status decode_erb(const EncoderOutputs& enc, float* mask) override {
    ++erb_runs;
    return inner_->decode_erb(enc, mask);
  }
  onnx::Status decode_df(const EncoderOutputs& enc, float* coefs) override {
    ++df_runs;
    return inner_->decode_df(enc, coefs);
  }
  long encodes = 0, erb_runs = 0, df_runs = 0;

 private:
  std::unique_ptr<DfGraphs> inner_;
};

struct EngineRun {
  std::vector<float> out, lsnr;
  std::vector<Stage> stages;
  long counts[5] = {};
};

// Our engine on the embedded package, graphs in full precision (the product's half-float
// recurrent weights would be measured here instead of the engine).
EngineRun run_ours(const std::vector<float>& in, const std::vector<float>& limits_db) {
  EngineRun r;
  DfPackage package;
  DfConfig config;
  onnx::Status loaded = load_package(embedded_package(), package);
  if (loaded.ok()) loaded = read_config(package.config, config);
  if (!loaded.ok()) {
    ADD_FAILURE() << loaded.message();
    return r;
  }
  auto graphs = make_onnx_graphs(package, config, onnx::WeightPrecision::Full);
  if (!graphs) {
    ADD_FAILURE() << graphs.message();
    return r;
  }
  auto counting = std::make_unique<CountingGraphs>(std::move(*graphs));
  CountingGraphs* seen = counting.get();
  auto created = DfEngine::create(config, DfRuntime{}, std::move(counting));
  if (!created) {
    ADD_FAILURE() << created.message();
    return r;
  }
  auto& engine = *created;
  r.out.assign(in.size() / kHop * kHop, 0.0f);
  for (std::size_t h = 0; h < in.size() / kHop; ++h) {
    if (h == 0 || limits_db[h] != limits_db[h - 1]) engine->set_attenuation_limit(limits_db[h]);
    const long enc = seen->encodes, erb = seen->erb_runs, df = seen->df_runs;
    const auto lsnr = engine->process(&in[h * kHop], &r.out[h * kHop]);
    if (!lsnr) {
      ADD_FAILURE() << "hop " << h << ": " << lsnr.message();
      return r;
    }
    r.lsnr.push_back(*lsnr);
    const bool ran_enc = seen->encodes > enc, ran_erb = seen->erb_runs > erb, ran_df = seen->df_runs > df;
    Stage s = Stage::Silent;
    if (ran_enc) {
      s = ran_erb ? (ran_df ? Stage::MaskAndFilter : Stage::MaskOnly) : (*lsnr < -10.0f ? Stage::Noise : Stage::Clean);
    }
    EXPECT_FALSE(ran_df && !ran_erb) << "hop " << h << ": deep filter without the ERB decoder";
    r.stages.push_back(s);
    ++r.counts[static_cast<int>(s)];
  }
  return r;
}

EngineRun run_reference(const std::vector<float>& in, const std::vector<float>& limits_db, const std::string& tag) {
  EngineRun r;
  const fs::path dir = kWork / tag;
  fs::remove_all(dir);
  fs::create_directories(dir);
  write_raw_f32(dir / "in.f32", in);
  std::string limits = "[";
  for (std::size_t h = 0; h < limits_db.size(); ++h) limits += (h ? "," : "") + std::to_string(limits_db[h]);
  limits += "]";
  std::ofstream(dir / "manifest.json") << "{\"model_dir\":\"" << TESSARON_DF_MODEL_DIR << "\",\"input\":\""
                                       << (dir / "in.f32").string() << "\",\"output\":\"" << (dir / "out.f32").string()
                                       << "\",\"lsnr_output\":\"" << (dir / "lsnr.f32").string() << "\",\"report\":\""
                                       << (dir / "report.json").string() << "\",\"atten_lim_db\":" << limits << "}";
  const std::string command = std::string("\"") + TESSARON_NODE + "\" \"" + TESSARON_DF_REFERENCE_SCRIPT + "\" \"" +
                              (dir / "manifest.json").string() + "\"";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "the reference failed: " << command;
    return r;
  }
  r.out = read_raw_f32(dir / "out.f32");
  r.lsnr = read_raw_f32(dir / "lsnr.f32");
  const std::string report = read_text(dir / "report.json");
  EXPECT_EQ(json_count(report, "hops"), static_cast<long>(in.size() / kHop)) << report;
  // The reference derived the published band layout and smoothing factor from config.ini.
  EXPECT_NE(report.find("\"erb_widths\":[2,2,2,2,2,2,2,2,2,2,2,2,2,5,5,7,7,8,10,12,13,15,18,20,24,28,31,37,42,50,56,67]"),
            std::string::npos) << report;
  EXPECT_EQ(json_number(report, "alpha"), 0.99) << report;
  for (std::size_t h = 0; h < r.lsnr.size(); ++h) {
    const Stage s = reference_stage(r.lsnr[h], silent_hop(in, h) && r.lsnr[h] == kSilentLsnrDb);
    r.stages.push_back(s);
    ++r.counts[static_cast<int>(s)];
  }
  for (int s = 0; s < 5; ++s) EXPECT_EQ(json_count(report, kStageNames[s]), r.counts[s]) << kStageNames[s] << ": " << report;
  return r;
}

// ---- the comparison -------------------------------------------------------------------------

struct LimitCase {
  const char* tag;
  float limit_db;  // for every hop; NaN for the moving schedule below
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.tag; }

// One limit per hop: either the case's fixed value, or one that moves as the frame processing
// moves it, here between 6 and 30 dB in half-decibel steps, with a stretch without limit.
std::vector<float> limit_schedule(const LimitCase& c, std::size_t hops) {
  std::vector<float> db(hops, c.limit_db);
  if (!std::isnan(c.limit_db)) return db;
  for (std::size_t h = 0; h < hops; ++h) {
    const double wave = 0.5 + 0.5 * std::sin(2 * 3.141592653589793 * static_cast<double>(h) / 150.0);
    db[h] = static_cast<float>(std::round(2 * (6 + 24 * wave)) / 2);
    if (h >= 400 && h < 480) db[h] = 100.0f;
  }
  return db;
}

class DfEngineReference : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DfEngineReference, OutputMatchesTheIndependentImplementation) {
  const LimitCase& c = GetParam();
  const std::vector<float>& in = signal();
  ASSERT_GT(in.size(), 5u * kRate);
  const std::size_t hops = in.size() / kHop;
  const std::vector<float> limits = limit_schedule(c, hops);
  const EngineRun ours = run_ours(in, limits);
  const EngineRun ref = run_reference(in, limits, c.tag);
  ASSERT_EQ(ours.out.size(), hops * kHop);
  ASSERT_EQ(ref.out.size(), hops * kHop);
  ASSERT_EQ(ref.lsnr.size(), hops);

  std::printf("%s: %zu hops; stages ours / reference:", c.tag, hops);
  for (int s = 0; s < 5; ++s) std::printf(" %s %ld/%ld", kStageNames[s], ours.counts[s], ref.counts[s]);
  std::printf("\n");
  // Every stage is taken often enough to matter.
  for (int s = 0; s < 5; ++s) EXPECT_GE(ours.counts[s], 15) << kStageNames[s];

  // Same local SNR and so the same stage on every hop.
  double worst_lsnr = 0;
  long stage_mismatches = 0;
  for (std::size_t h = 0; h < hops; ++h) {
    worst_lsnr = std::max(worst_lsnr, std::fabs(static_cast<double>(ours.lsnr[h]) - ref.lsnr[h]));
    if (ours.stages[h] != ref.stages[h]) {
      ++stage_mismatches;
      ADD_FAILURE() << "hop " << h << ": ours " << kStageNames[static_cast<int>(ours.stages[h])] << " at " << ours.lsnr[h]
                    << " dB, reference " << kStageNames[static_cast<int>(ref.stages[h])] << " at " << ref.lsnr[h] << " dB";
    }
  }

  double err = 0, energy = 0, worst = 0;
  std::size_t worst_at = 0;
  for (std::size_t i = 0; i < ours.out.size(); ++i) {
    const double d = static_cast<double>(ours.out[i]) - ref.out[i];
    err += d * d;
    energy += static_cast<double>(ref.out[i]) * ref.out[i];
    if (!(std::fabs(d) <= worst)) {
      worst = std::fabs(d);
      worst_at = i;
    }
  }
  const double snr_db = 10 * std::log10(energy / std::max(err, 1e-30));
  double peak = 0;
  for (float v : ref.out) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  std::printf("%s: max |ours - reference| %.3g at sample %zu (reference peak %.3g), SNR %.1f dB, max lsnr difference %.3g dB\n",
              c.tag, worst, worst_at, peak, snr_db, worst_lsnr);
  EXPECT_EQ(stage_mismatches, 0);
  EXPECT_GT(peak, 0.05) << "the reference put out (almost) nothing: the comparison would prove nothing";
  EXPECT_LE(worst, kMaxAbsDifference) << "at sample " << worst_at;
  EXPECT_GE(snr_db, kMinSnrDb);
  EXPECT_LE(worst_lsnr, 0.01);

  // Where the model left two consecutive hops untouched, our output is the input 1440 samples
  // earlier: the delay the engine states.
  std::size_t checked = 0;
  double worst_delayed = 0;
  for (std::size_t h = 1; h < hops; ++h) {
    if (ours.stages[h] != Stage::Clean || ours.stages[h - 1] != Stage::Clean) continue;
    // A silent hop in the FIFOs' reach would shift which input the output comes from.
    bool near_silence = false;
    for (std::size_t k = h >= 4 ? h - 4 : 0; k <= h; ++k) near_silence |= ours.stages[k] == Stage::Silent;
    if (near_silence) continue;
    for (std::size_t i = h * kHop; i < (h + 1) * kHop; ++i) {
      worst_delayed = std::max(worst_delayed, std::fabs(static_cast<double>(ours.out[i]) - in[i - kDelay]));
    }
    ++checked;
  }
  EXPECT_GE(checked, 10u);
  EXPECT_LE(worst_delayed, 1e-5) << "over " << checked << " untouched hops";
}

INSTANTIATE_TEST_SUITE_P(Limits, DfEngineReference,
                         ::testing::Values(LimitCase{"unlimited", 100.0f}, LimitCase{"limit_12db", 12.0f},
                                           LimitCase{"moving_limit", NAN}),
                         [](const ::testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.tag); });

}  // namespace
}  // namespace tessaron::deepfilter
