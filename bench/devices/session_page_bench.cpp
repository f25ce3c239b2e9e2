// What one rebuild of the device page costs with the programs' rows under its cards: 16
// endpoints per flow with 8 sessions each (of 6 processes, so that grouping has work), read
// from memory. Kept: the same sessions again (only values move); changed: every card's rows
// made again; one session event routed to its row. Against a single ordinal ignore-case
// comparison of two names, measured in the same run, and against the same rebuild without
// sessions. The budget is one 60 Hz frame (16.7 ms) per rebuild.

#include <benchmark/benchmark.h>

#include <string>

#include "tray/devices/core/device_rows.h"
#include "tray/devices/core/endpoint_naming.h"
#include "tray/devices/core/memory_devices.h"
#include "tray/devices/core/memory_sessions.h"
#include "tray/devices/core/session_rows.h"
#include "bench/devices/no_row_windows.h"

namespace {

using namespace tessaron::devices;

class NoSessionWindows final : public SessionWindows {
 public:
  void create_row(int, std::wstring_view, std::size_t, const SessionRow& r) override {
    benchmark::DoNotOptimize(r.name.data());
  }
  void destroy_rows(int, std::wstring_view) override {}
  std::optional<Focus> focused(int) const override { return std::nullopt; }
  void focus(int, std::wstring_view, std::size_t, SessionControl) override {}
  void show_values(int, std::wstring_view, std::size_t, const SessionRowValues& v) override {
    benchmark::DoNotOptimize(v.mute_text.data());
  }
};

struct Page {
  explicit Page(int endpoints, int sessions_per_endpoint) {
    for (int i = 0; i < endpoints; ++i) {
      const std::wstring n = std::to_wstring(i);
      for (Flow flow : {Flow::Render, Flow::Capture}) {
        const std::wstring id = (flow == Flow::Render ? L"{0.0.0.00000000}.{render-" : L"{0.0.1.00000000}.{capture-") + n + L"}";
        devices.add(flow, name_endpoint(id, L"Динамики (USB Audio " + n + L")", L"USB Audio " + n, flow));
        for (int k = 0; k < sessions_per_endpoint; ++k) {
          SessionInfo s;
          s.key = id + L"|session-" + std::to_wstring(k);
          s.process_id = static_cast<std::uint32_t>(1000 + k % 6);
          s.state = k % 3 == 0 ? SessionState::Inactive : SessionState::Active;
          s.process_running = true;
          s.process_start = static_cast<std::uint64_t>(k % 6) * 1000;
          s.image_path = L"C:\\Program Files\\App " + std::to_wstring(k % 6) + L"\\app.exe";
          s.file_description = L"Программа " + std::to_wstring(k % 6);
          s.system_sounds = k == sessions_per_endpoint - 1;
          sessions.add(id, s);
        }
      }
    }
  }
  // One rebuild as the device area runs it: both lists, then every card's sessions.
  void rebuild() {
    cards.rebuild_rows();
    for (int s = 0; s < kDeviceSectionCount; ++s) programs.sync(s, cards.section(s).rows);
  }
  MemoryEndpointSource devices;
  MemorySessionSource sessions{nullptr};
  NoRowWindows row_windows;
  NoSessionWindows session_windows;
  DevicePageModel cards{devices, row_windows};
  SessionPageModel programs{sessions, session_windows};
};

void BM_CompareOrdinalIgnoreCase(benchmark::State& state) {
  const std::wstring a = L"Динамики (USB Audio Device)";
  const std::wstring b = L"динамики (usb audio device 2)";
  for (auto _ : state) benchmark::DoNotOptimize(compare_ordinal_ignore_case(a, b));
}
BENCHMARK(BM_CompareOrdinalIgnoreCase);

// Arguments: endpoints per flow, sessions per endpoint.
void BM_RebuildKept(benchmark::State& state) {
  Page page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  page.rebuild();
  for (auto _ : state) page.rebuild();
}
BENCHMARK(BM_RebuildKept)->Args({16, 0})->Args({16, 8})->Args({8, 8})->Unit(benchmark::kMicrosecond);

void BM_RebuildChanged(benchmark::State& state) {
  Page page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // The next rebuild sees new lists and new sessions, so every card and program row is made again.
    page.programs.release();
    page.cards.release();
    page.rebuild();
  }
}
BENCHMARK(BM_RebuildChanged)->Args({16, 0})->Args({16, 8})->Args({8, 8})->Unit(benchmark::kMicrosecond);

void BM_RouteVolumeEvent(benchmark::State& state) {
  Page page(16, 8);
  page.rebuild();
  SessionEvent e;
  e.kind = SessionEvent::Kind::Volume;
  e.endpoint_id = L"{0.0.1.00000000}.{capture-15}";
  e.key = e.endpoint_id + L"|session-1";  // the leading session of a row on the last card
  for (auto _ : state) {
    e.volume = e.volume > 0.5f ? 0.25f : 0.75f;
    benchmark::DoNotOptimize(page.programs.handle(e));
  }
}
BENCHMARK(BM_RouteVolumeEvent);

}  // namespace

BENCHMARK_MAIN();
