/*
 * Connects the microphone gain store and the level lock to the shell's timers and messages, and
 * runs the gain page. start builds both stores on their ports, registers the handlers and runs the
 * first restore pass; from then on, events reach the stores through those handlers. The page works
 * on the device area's selected row, fetched anew for each build and command, while offset_
 * carries the first level shown between them. stop ends the stores' work but leaves the objects in
 * place.
 */
#include "tray/devices/win/gain_area.h"

#include <algorithm>

#include "tray/devices/core/gain_page.h"
#include "tray/devices/win/core_audio_source.h"
#include "tray/devices/win/gain_registry_win.h"
#include "tray/devices/win/level_lock_win.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::devices {

using shell::AppMessage;
using shell::message_number;
namespace timer = shell::timer;

GainArea::GainArea(DeviceArea& devices, SourceFactory make_source, RegistryFactory make_registry,
                   LockPortFactory make_lock_port)
    : devices_(devices),
      make_source_(std::move(make_source)),
      make_registry_(std::move(make_registry)),
      make_lock_port_(std::move(make_lock_port)) {}

GainArea::~GainArea() = default;

bool GainArea::start(shell::Shell& shell) {
  // These pointers are set before the stores exist because the gain store calls back into arm and
  // kill, which use routes_.
  routes_ = &shell;
  popup_state_ = &shell;
  popup_actions_ = &shell;
  status_line_ = &shell;
  const HWND window = shell.window();
  source_ = make_source_ ? make_source_(window)
                         : std::make_unique<CoreAudioSource>(window, message_number(AppMessage::GainDevicesChanged), true);
  registry_ = make_registry_ ? make_registry_() : std::make_unique<Win32GainRegistry>();
  store_ = std::make_unique<MicrophoneGainStore>(*source_, *registry_, static_cast<GainTimers&>(*this));
  lock_port_ = make_lock_port_ ? make_lock_port_(window) : std::make_unique<Win32LevelLockPort>(window);
  // A second registry object, even from the same factory: boosts and held levels are kept apart,
  // in the default case under different keys.
  lock_registry_ = make_registry_ ? make_registry_()
                                  : std::make_unique<Win32GainRegistry>(HKEY_CURRENT_USER, kLevelLockRegistryKey);
  lock_ = std::make_unique<LevelLockStore>(*lock_port_, *lock_registry_);

  shell.on_timer(timer::kGainRestore, [this] { restore_pass(); });
  shell.on_timer(timer::kLevelLock, [this] { lock_->tick(GetTickCount64()); });
  // The cookie travels in LPARAM and the cause of the change in WPARAM. The tick count is taken
  // when the message is handled, not when the volume changed.
  shell.on_message(message_number(AppMessage::LevelLockChanged), [this](WPARAM by, LPARAM cookie) {
    lock_->changed(static_cast<std::uint32_t>(cookie), static_cast<VolumeChangeBy>(by), GetTickCount64());
  });
  shell.on_timer(timer::kGainRemember, [this] { store_->remember_changes(); });
  shell.on_message(message_number(AppMessage::GainDevicesChanged), [this](WPARAM, LPARAM) { store_->restart(); });
  shell.on_message(message_number(AppMessage::GainLevelChanged), [this](WPARAM, LPARAM) { store_->level_changed(); });
  shell.on_message(WM_POWERBROADCAST, [this](WPARAM event, LPARAM) {
    // Other power events pass through without effect; this one is sent when the system wakes.
    if (event == PBT_APMRESUMEAUTOMATIC) store_->restart();
  });
  shell.add_page_owner(*this);
  devices_.on_gain_opened([this](const GainPageEntry& entry) { offset_ = entry.offset; });
  // Last, because the pass uses both stores and may need the timers whose handlers are registered
  // above.
  restore_pass();
  return true;
}

void GainArea::restore_pass() {
  // When the capture list cannot be read, microphones() is empty and the lock is left alone for
  // this pass. An empty list, by contrast, is still applied.
  store_->start_pass();
  // The held levels come back with the boosts: at start and after device changes and resumes.
  if (const auto microphones = lock_port_->microphones()) lock_->apply(*microphones, GetTickCount64());
}

void GainArea::stop() {
  // The tests allow for a stop without a completed start, when the stores are still null.
  if (lock_) lock_->stop();
  if (store_) store_->stop();
}

void GainArea::arm(Timer t, unsigned period_ms) {
  routes_->set_timer(t == Timer::Restore ? timer::kGainRestore : timer::kGainRemember, period_ms);
}

void GainArea::kill(Timer t) { routes_->kill_timer(t == Timer::Restore ? timer::kGainRestore : timer::kGainRemember); }

void GainArea::build(shell::Page, shell::PageBuilder& builder) {
  const auto row = devices_.selected_row();
  int bottom = 0;
  for (const shell::ItemSpec& item : build_gain_page(row ? &row->state : nullptr, offset_)) {
    builder.add_item(item);
    // Tracks the lowest edge of the items so that the switch lands beneath them, whatever order
    // they come in.
    bottom = std::max(bottom, item.top_dip + item.height_dip);
  }
  // The lock's switch under the levels, for a microphone whose level can be read.
  if (!row || row->state.volumePercent < 0) return;
  const auto held = lock_->held(row->endpoint.id);
  // The lock counts in hundredths of a percent: 37 percent becomes 3700. A held level takes
  // precedence over the current one in the item's text.
  const auto current = static_cast<std::uint32_t>(row->state.volumePercent) * 100;
  builder.add_item(level_lock_item(bottom + 4, held.has_value(), held.value_or(current)));
}

bool GainArea::lock_command() {
  const auto row = devices_.selected_row();
  if (!row) return false;
  // One command serves both directions: a held microphone is unlocked, any other is locked.
  const bool ok = lock_->held(row->endpoint.id) ? lock_->unlock(row->endpoint.id) : lock_->lock(row->endpoint);
  status_line_->set_status(ok, kLevelLockFailed);
  return true;
}

bool GainArea::command(int id) {
  // Taken before gain_command, which is for the page's levels and paging. The lock is also the one
  // command here that can return true.
  if (id == kLevelLockId) return lock_command();
  const auto row = devices_.selected_row();
  const GainCommand c = gain_command(id, offset_, row ? &row->state : nullptr);
  switch (c.kind) {
    case GainCommand::Kind::None: return false;
    case GainCommand::Kind::Page: {
      // Set before switch_page, because build reads offset_ to choose the levels it lays out.
      offset_ = c.offset;
      popup_actions_->switch_page(shell::Page::MicrophoneGain, nullptr);
      // The first level of the new page, once switch_page has built it.
      if (const HWND first = popup_state_->item_window(kGainFirstLevelId); first && IsWindowVisible(first)) SetFocus(first);
      return false;
    }
    case GainCommand::Kind::Level: {
      // The id is copied before the device is changed, so that the save names the microphone
      // set_gain acted on.
      const std::wstring id_of_row = row->endpoint.id;
      if (!succeeded(row->control.set_gain(c.level))) {
        status_line_->set_status(false, kGainSetFailed);
        return false;
      }
      // Reached only when the device accepted the level, so a refused level is not remembered. If
      // saving fails, the level stays in effect and the page still goes back, with the failure
      // reported afterwards.
      const bool saved = store_->save_level(id_of_row, c.level);
      popup_actions_->go_back();
      if (!saved) status_line_->set_status(false, kGainSaveFailed);
      return false;
    }
  }
  return false;
}

}  // namespace tessaron::devices
