#pragma once
// The microphone gain area: the store that keeps every microphone at its remembered boost
// level (timers 14 and 15, GainDevicesChanged, GainLevelChanged, resume from sleep) and the
// MicrophoneGain page over the device page's selected row. Main thread only.

#include <memory>

#include "tray/devices/core/gain_store.h"
#include "tray/devices/win/device_area.h"
#include "tray/shell/win/shell.h"

namespace tessaron::devices {

class GainArea final : public shell::Area, private shell::PageOwner, private GainTimers {
 public:
  // The store's devices and registry; by default its own Core Audio source (structural
  // notifications, GainDevicesChanged) and HKCU "Software\Tessaron\MicrophoneGain".
  GainArea(DeviceArea& devices, DeviceArea::SourceFactory make_source = {},
           std::unique_ptr<GainRegistry> registry = {});
  ~GainArea() override;

  bool start(shell::Shell& shell) override;
  void stop() override;

  int offset() const { return offset_; }

 private:
  // PageOwner
  bool builds(shell::Page page) const override { return page == shell::Page::MicrophoneGain; }
  void build(shell::Page page, shell::PageBuilder& builder) override;
  bool command(int id) override;

  // GainTimers
  void arm(unsigned id, unsigned period_ms) override { shell_->set_timer(id, period_ms); }
  void kill(unsigned id) override { shell_->kill_timer(id); }

  std::optional<EndpointState> selected_state();

  DeviceArea& devices_;
  DeviceArea::SourceFactory make_source_;
  std::unique_ptr<GainRegistry> registry_;
  shell::Shell* shell_ = nullptr;
  std::unique_ptr<EndpointSource> source_;
  std::unique_ptr<MicrophoneGainStore> store_;
  int offset_ = 0;
};

}  // namespace tessaron::devices
