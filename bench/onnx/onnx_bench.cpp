// Streaming cost of the DeepFilterNet 3 graphs: one frame through the encoder and both
// decoders on one core, and in the same run onnxruntime-node's mean time for one S = 1 run
// of each graph with one intra-op thread. The summary line gives the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/onnx/kernels/kernels.h"
#include "lib/onnx/kernels/kernels_half.h"
#include "lib/onnx/session/session.h"

namespace {

using namespace tessaron::onnx;
namespace fs = std::filesystem;

// One model file with the input shapes and output names it is run with. Both the session here and
// the manifest for onnxruntime-node are built from it, so the two sides are asked for the same
// outputs from the same inputs.
struct GraphSetup {
  const char* file;
  std::vector<InputShape> inputs;
  std::vector<std::string> outputs;
};

// Position in this list is a shared index: sessions[0..2], the DenseRange(0, 2) arguments and the
// reference benchmark all rely on it, so adding or removing a graph means changing those as well.
// The order of the inputs matters too, since each one's fill seed is its position plus one.
const std::vector<GraphSetup>& graph_setups() {
  static const std::vector<GraphSetup> s = {
      {"enc.onnx", {{"feat_erb", {1, 1, kTimeAxis, 32}}, {"feat_spec", {1, 2, kTimeAxis, 96}}}, {"e0", "e1", "e2", "e3", "emb", "c0", "lsnr"}},
      {"erb_dec.onnx",
       {{"emb", {1, kTimeAxis, 512}}, {"e3", {1, 64, kTimeAxis, 8}}, {"e2", {1, 64, kTimeAxis, 8}}, {"e1", {1, 64, kTimeAxis, 16}}, {"e0", {1, 64, kTimeAxis, 32}}},
       {"m"}},
      {"df_dec.onnx", {{"emb", {1, kTimeAxis, 512}}, {"c0", {1, 64, kTimeAxis, 96}}}, {"coefs"}},
  };
  return s;
}

std::string model_file(const char* name) { return std::string(TESSARON_ONNX_MODELS) + "/deepfilternet3/" + name; }

// Fills the tensor with repeatable values in [0, 1) from a 32-bit linear congruential sequence
// whose overflow wraps. Dropping the low 8 bits leaves 24, which a float holds exactly, so the
// division by 2^24 never rounds up to 1. Seed 1 steps to 1015568748, shifted to 3967065, giving
// about 0.2365.
void fill(Tensor& t, uint32_t seed) {
  for (auto& v : t.floats()) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f;
  }
}

// Mean microseconds per iteration, kept for the summary in main. Keys are a graph's file name, or
// "all", "all-half" and "all-sse" for the three graphs together; main looks up these exact
// strings.
std::map<std::string, double> g_ours_us;
std::map<std::string, double> g_reference_us;

// Loads and prepares every graph in graph_setups() order and fills the inputs once, so neither
// loading nor filling falls inside the timed loop. A model that fails to load or prepare ends the
// whole program with status 1, before any summary.
std::vector<std::unique_ptr<StreamSession>> prepare_all(WeightPrecision precision = WeightPrecision::Full) {
  std::vector<std::unique_ptr<StreamSession>> sessions;
  for (const auto& setup : graph_setups()) {
    auto model = Model::from_file(model_file(setup.file));
    if (!model) {
      std::fprintf(stderr, "%s\n", model.message().c_str());
      std::exit(1);
    }
    SessionOptions options;
    options.weight_precision = precision;
    auto s = StreamSession::prepare(*model, setup.inputs, setup.outputs, options);
    if (!s) {
      std::fprintf(stderr, "%s\n", s.message().c_str());
      std::exit(1);
    }
    for (size_t i = 0; i < setup.inputs.size(); ++i) fill(s->input(i), static_cast<uint32_t>(i + 1));
    sessions.push_back(std::make_unique<StreamSession>(std::move(*s)));
  }
  return sessions;
}

// Times one run of each given session per iteration. The pointers are borrowed, so the caller's
// vector of sessions has to outlive the call.
void run_frames(benchmark::State& state, const std::vector<StreamSession*>& sessions, const std::string& key,
                bool half = false) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (StreamSession* s : sessions) {
      if (!s->run().ok()) state.SkipWithError("run failed");
    }
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  // The library may call a benchmark several times while it settles on an iteration count; each
  // call overwrites the entry, so the summary shows the last one.
  if (state.iterations() > 0) g_ours_us[key] = us / static_cast<double>(state.iterations());
  state.SetLabel(half ? std::string(kernels::isa_name()) + ", half " + kernels::half_isa_name() : kernels::isa_name());
}

void BM_StreamFrameAllGraphs(benchmark::State& state) {
  auto sessions = prepare_all();
  run_frames(state, {sessions[0].get(), sessions[1].get(), sessions[2].get()}, "all");
}

// The same frame with the recurrent and grouped linear weights held as half floats (what the
// engine runs).
void BM_StreamFrameAllGraphsHalf(benchmark::State& state) {
  auto sessions = prepare_all(WeightPrecision::Half);
  run_frames(state, {sessions[0].get(), sessions[1].get(), sessions[2].get()}, "all-half", true);
}

// The same frame with the SSE kernels that processors without AVX2 and FMA get.
void BM_StreamFrameAllGraphsPortable(benchmark::State& state) {
  auto sessions = prepare_all();
  // The switch outlives this function, so it is undone after the run; otherwise the benchmarks
  // that follow would be timed with the portable kernels too.
  kernels::force_portable(true);
  run_frames(state, {sessions[0].get(), sessions[1].get(), sessions[2].get()}, "all-sse");
  kernels::force_portable(false);
}

void BM_StreamFrame(benchmark::State& state) {
  auto sessions = prepare_all();
  const auto i = static_cast<size_t>(state.range(0));
  // Keyed by file name so that main can pair this time with the reference for the same graph.
  run_frames(state, {sessions[i].get()}, graph_setups()[i].file);
}

// onnxruntime-node through the oracle helper: mean of many S = 1 runs, measured by the helper.
void BM_OnnxruntimeFrame(benchmark::State& state) {
  const auto i = static_cast<size_t>(state.range(0));
  const GraphSetup& setup = graph_setups()[i];
  const fs::path dir = fs::path(TESSARON_ONNX_BENCH_WORK) / setup.file;
  fs::create_directories(dir);
  std::string manifest = std::string("{\"model\":\"") + model_file(setup.file) + "\",\"out_dir\":\"" + (dir / "out").string() + "\",\"inputs\":[";
  for (size_t k = 0; k < setup.inputs.size(); ++k) {
    Shape shape = setup.inputs[k].shape;
    // The time axis becomes a single frame: {1, kTimeAxis, 512} is written as {1, 1, 512}.
    for (auto& d : shape) d = d == kTimeAxis ? 1 : d;
    Tensor t(DataType::Float, shape);
    // Same seeds as in prepare_all, so each input draws on the same number sequence on both sides.
    fill(t, static_cast<uint32_t>(k + 1));
    const fs::path file = dir / ("in" + std::to_string(k) + ".f32");
    // Raw floats without a header, 4 bytes each. The temporary stream closes at the end of the
    // statement, so the data is on file before the helper starts.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(t.f32()), static_cast<std::streamsize>(t.size() * 4));
    std::string dims;
    for (size_t d = 0; d < shape.size(); ++d) dims += (d ? "," : "") + std::to_string(shape[d]);
    manifest += std::string(k ? "," : "") + "{\"name\":\"" + setup.inputs[k].name + "\",\"dims\":[" + dims + "],\"file\":\"" + file.string() + "\"}";
  }
  manifest += "],\"outputs\":[";
  for (size_t o = 0; o < setup.outputs.size(); ++o) manifest += std::string(o ? "," : "") + "\"" + setup.outputs[o] + "\"";
  manifest += "]}";
  std::ofstream(dir / "manifest.json") << manifest;
  const fs::path result = dir / "bench.json";
  const std::string command = std::string("\"") + TESSARON_NODE + "\" \"" + TESSARON_ONNX_ORACLE_SCRIPT + "\" bench \"" +
                              (dir / "manifest.json").string() + "\" 3000 > \"" + result.string() + "\"";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("onnxruntime-node failed: run `ctest -R onnx_oracle_install` first");
      return;
    }
    std::ifstream in(result);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("\"mean_us\":");
    if (at == std::string::npos) {
      state.SkipWithError("no timing from onnxruntime-node");
      return;
    }
    // The key with its quotes and colon is 10 characters long, so parsing starts right behind it.
    const double us = std::strtod(text.c_str() + at + 10, nullptr);
    g_reference_us[setup.file] = us;
    // The iteration is charged the helper's mean, converted to seconds, instead of the time taken
    // to launch and run the process.
    state.SetIterationTime(us * 1e-6);
  }
}

BENCHMARK(BM_StreamFrameAllGraphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamFrameAllGraphsHalf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamFrameAllGraphsPortable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
// One iteration is enough because the helper does its own averaging; more would only start the
// process again.
BENCHMARK(BM_OnnxruntimeFrame)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double reference = 0.0;
  // Benchmarks can be filtered out on the command line, so a line is printed only when both times
  // exist. A ratio below 1 means ours is faster: 100 us against 200 us prints 0.50.
  for (const auto& setup : graph_setups()) {
    const double ours = g_ours_us.count(setup.file) ? g_ours_us[setup.file] : 0.0;
    const double ref = g_reference_us.count(setup.file) ? g_reference_us[setup.file] : 0.0;
    // The helper times each graph separately, so the reference for the combined lines is the sum
    // of the per-graph means.
    reference += ref;
    if (ours > 0 && ref > 0) std::printf("%-13s ours %8.1f us  onnxruntime %8.1f us  ratio %.2f\n", setup.file, ours, ref, ours / ref);
  }
  if (g_ours_us.count("all") && reference > 0) {
    std::printf("all graphs    ours %8.1f us  onnxruntime %8.1f us  ratio %.2f  (target: at most 300 us and ratio <= 1)\n",
                g_ours_us["all"], reference, g_ours_us["all"] / reference);
  }
  if (g_ours_us.count("all-half") && reference > 0) {
    std::printf("all, half wts ours %8.1f us  onnxruntime %8.1f us  ratio %.2f  (target: at most 300 us and ratio <= 1)\n",
                g_ours_us["all-half"], reference, g_ours_us["all-half"] / reference);
  }
  if (g_ours_us.count("all-sse") && reference > 0) {
    std::printf("all, SSE only ours %8.1f us  onnxruntime %8.1f us  ratio %.2f\n", g_ours_us["all-sse"], reference,
                g_ours_us["all-sse"] / reference);
  }
  return 0;
}
