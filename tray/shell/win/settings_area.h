#pragma once
// The settings page and what stands behind it: the autostart, microphone key and appearance switches, the
// appearance setup runner (timer 7), the taskbar click-through worker, the update row and the
// exit item. Main thread only, except the worker's own thread.

#include <array>
#include <memory>

#include "tray/appearance/core/setup_runner.h"
#include "tray/appearance/core/switches.h"
#include "tray/shell/core/mic_key.h"
#include "tray/shell/core/settings_page.h"
#include "tray/shell/win/shell.h"
#include "tray/shell/win/taskbar_region_worker.h"

namespace tessaron::shell {

class SettingsArea final : public Area, public PageOwner {
 public:
  // The system's own runner platform, switch system and UI Automation.
  SettingsArea();
  SettingsArea(std::unique_ptr<appearance::RunnerPlatform> runner_platform,
               std::unique_ptr<appearance::AppearanceSystem> system, TaskbarRegionWorker::SourceFactory elements);
  ~SettingsArea() override;
  SettingsArea(const SettingsArea&) = delete;
  SettingsArea& operator=(const SettingsArea&) = delete;

  // Area
  bool start(Shell& shell) override;
  void stop() override;

  // PageOwner
  bool builds(Page page) const override { return page == Page::Settings; }
  void build(Page page, PageBuilder& builder) override;
  bool command(int id) override;
  void enter_page(Page page) override;

  // The updater's state and download percentage, after each update tick and UpdateAction.
  void on_update_state(UpdateState state, int percent);

 private:
  void refresh_switches();
  // Lays the page out again; an item of this page that loses the focus by being disabled or
  // removed hands it to its neighbour.
  void relayout_keeping_place();
  void poll_setup();
  SettingsView view() const;

  std::unique_ptr<appearance::RunnerPlatform> runner_platform_;
  std::unique_ptr<appearance::AppearanceSystem> system_;
  appearance::AppearanceRunner runner_;
  TaskbarRegionWorker click_through_;
  WindowRoutes* routes_ = nullptr;
  const PopupQueries* popup_state_ = nullptr;
  PopupActions* popup_actions_ = nullptr;
  StatusLine* status_line_ = nullptr;
  std::wstring root_;
  std::array<SwitchView, 4> switches_{};
  // The microphone key, made once the window exists (the hot key belongs to it).
  std::unique_ptr<MicKeyPlatform> mic_keys_;
  std::unique_ptr<MicKeySwitch> mic_key_;
  UpdateState update_state_ = UpdateState::Idle;
  int update_percent_ = 0;
};

}  // namespace tessaron::shell
