#pragma once
// The device page's row windows as the benchmarks need them: nothing made, every value looked at.

#include <benchmark/benchmark.h>

#include "tray/devices/core/device_rows.h"

namespace tessaron::devices {

class NoRowWindows final : public RowWindows {
 public:
  void create_row(int, std::size_t, const DeviceRow&) override {}
  void destroy_rows(int) override {}
  std::optional<Focus> focused(int) const override { return std::nullopt; }
  void focus(int, std::size_t, RowControl) override {}
  void show_values(int, std::size_t, const RowValues& v) override { benchmark::DoNotOptimize(v.select_text.data()); }
};

}  // namespace tessaron::devices
