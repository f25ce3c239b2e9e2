#pragma once
// The gain area: the microphone gain memory on its own Core Audio source (timers 14 and 15,
// GainDevicesChanged, GainLevelChanged and resume from sleep), the level lock beside it
// (LevelLockChanged, timer kLevelLock; applied on every restore pass), and the MicrophoneGain
// page for the microphone selected on the device page. Main thread only.

#include <windows.h>

#include <functional>
#include <memory>

#include "tray/devices/core/gain_memory.h"
#include "tray/devices/core/level_lock.h"
#include "tray/devices/win/device_area.h"
#include "tray/shell/win/shell.h"

namespace tessaron::devices {

class GainArea final : public shell::Area, public shell::PageOwner, private GainTimers {
 public:
  using SourceFactory = std::function<std::unique_ptr<EndpointSource>(HWND window)>;
  using RegistryFactory = std::function<std::unique_ptr<GainRegistry>()>;
  using LockPortFactory = std::function<std::unique_ptr<LevelLockPort>(HWND window)>;
  // The device area gives the selected microphone's row and where its page opens. A registry
  // factory serves both the remembered boosts and the held levels.
  explicit GainArea(DeviceArea& devices, SourceFactory make_source = {}, RegistryFactory make_registry = {},
                    LockPortFactory make_lock_port = {});
  ~GainArea() override;

  bool start(shell::Shell& shell) override;
  void stop() override;

  // PageOwner
  bool builds(shell::Page page) const override { return page == shell::Page::MicrophoneGain; }
  void build(shell::Page page, shell::PageBuilder& builder) override;
  bool command(int id) override;

  const MicrophoneGainStore& store() const { return *store_; }
  const LevelLockStore& level_lock() const { return *lock_; }

 private:
  // GainTimers
  void arm(Timer timer, unsigned period_ms) override;
  void kill(Timer timer) override;
  // A restore pass: the boosts, then the held levels.
  void restore_pass();
  bool lock_command();

  DeviceArea& devices_;
  SourceFactory make_source_;
  RegistryFactory make_registry_;
  shell::WindowRoutes* routes_ = nullptr;
  const shell::PopupQueries* popup_state_ = nullptr;
  shell::PopupActions* popup_actions_ = nullptr;
  shell::StatusLine* status_line_ = nullptr;
  std::unique_ptr<EndpointSource> source_;
  std::unique_ptr<GainRegistry> registry_;
  std::unique_ptr<MicrophoneGainStore> store_;
  LockPortFactory make_lock_port_;
  std::unique_ptr<LevelLockPort> lock_port_;
  std::unique_ptr<GainRegistry> lock_registry_;
  std::unique_ptr<LevelLockStore> lock_;
  int offset_ = 0;  // the first level shown, set by the device area as the page opens
};

}  // namespace tessaron::devices
