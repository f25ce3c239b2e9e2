// What one rebuild of the device page costs: enumerating both flows and rebuilding the rows
// for 2 and 16 endpoints per flow (the list kept, and the list changed so that every row is
// made again), and one meter tick, against a single ordinal ignore-case comparison of two
// device names measured in the same run. In-memory endpoints: the cost of the decisions,
// not of Core Audio.

#include <benchmark/benchmark.h>

#include <string>

#include "tray/devices/core/device_rows.h"
#include "tray/devices/core/endpoint_naming.h"
#include "tray/devices/core/memory_devices.h"
#include "bench/devices/no_row_windows.h"

namespace {

using namespace tessaron::devices;

using NoWindows = NoRowWindows;

void fill(MemoryEndpointSource& source, int per_flow) {
  for (int i = 0; i < per_flow; ++i) {
    const std::wstring n = std::to_wstring(i);
    source.add(Flow::Render, name_endpoint(L"{0.0.0.00000000}.{render-" + n + L"}", L"Динамики (USB Audio " + n + L")",
                                           L"USB Audio " + n, Flow::Render));
    auto& mic = source.add(Flow::Capture, name_endpoint(L"{0.0.1.00000000}.{capture-" + n + L"}",
                                                        L"Микрофон (USB Audio)", L"USB Audio", Flow::Capture));
    mic.boost = LevelRange{0, 30, 10};
    mic.peak = 0.25f;
  }
}

void BM_CompareOrdinalIgnoreCase(benchmark::State& state) {
  const std::wstring a = L"Динамики (USB Audio Device)";
  const std::wstring b = L"динамики (usb audio device 2)";
  for (auto _ : state) {
    benchmark::DoNotOptimize(compare_ordinal_ignore_case(a, b));
  }
}
BENCHMARK(BM_CompareOrdinalIgnoreCase);

void BM_RebuildKept(benchmark::State& state) {
  MemoryEndpointSource source;
  fill(source, static_cast<int>(state.range(0)));
  NoWindows windows;
  DevicePageModel model(source, windows);
  model.rebuild_rows();
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.rebuild_rows());
  }
}
BENCHMARK(BM_RebuildKept)->Arg(2)->Arg(16);

void BM_RebuildChanged(benchmark::State& state) {
  MemoryEndpointSource source;
  fill(source, static_cast<int>(state.range(0)));
  NoWindows windows;
  DevicePageModel model(source, windows);
  for (auto _ : state) {
    model.release();  // the next rebuild sees a new list and makes every row again
    benchmark::DoNotOptimize(model.rebuild_rows());
  }
}
BENCHMARK(BM_RebuildChanged)->Arg(2)->Arg(16);

void BM_MeterTick(benchmark::State& state) {
  MemoryEndpointSource source;
  fill(source, static_cast<int>(state.range(0)));
  NoWindows windows;
  DevicePageModel model(source, windows);
  model.rebuild_rows();
  model.assign_geometry(kMicrophones, 96);
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.meter_tick(0, 392));
  }
}
BENCHMARK(BM_MeterTick)->Arg(2)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
