#include "tray/devices/win/gain_area.h"

#include "tray/devices/core/gain_page.h"
#include "tray/devices/win/core_audio_source.h"
#include "tray/devices/win/gain_registry_win.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::devices {

using shell::AppMessage;
using shell::message_number;
namespace timer = shell::timer;

GainArea::GainArea(DeviceArea& devices, SourceFactory make_source, RegistryFactory make_registry)
    : devices_(devices), make_source_(std::move(make_source)), make_registry_(std::move(make_registry)) {}

GainArea::~GainArea() = default;

bool GainArea::start(shell::Shell& shell) {
  shell_ = &shell;
  const HWND window = shell.window();
  source_ = make_source_ ? make_source_(window)
                         : std::make_unique<CoreAudioSource>(window, message_number(AppMessage::GainDevicesChanged), true);
  registry_ = make_registry_ ? make_registry_() : std::make_unique<Win32GainRegistry>();
  store_ = std::make_unique<MicrophoneGainStore>(*source_, *registry_, static_cast<GainTimers&>(*this));

  shell.on_timer(timer::kGainRestore, [this] { store_->start_pass(); });
  shell.on_timer(timer::kGainRemember, [this] { store_->remember_changes(); });
  shell.on_message(message_number(AppMessage::GainDevicesChanged), [this](WPARAM, LPARAM) { store_->restart(); });
  shell.on_message(message_number(AppMessage::GainLevelChanged), [this](WPARAM, LPARAM) { store_->level_changed(); });
  shell.on_message(WM_POWERBROADCAST, [this](WPARAM event, LPARAM) {
    if (event == PBT_APMRESUMEAUTOMATIC) store_->restart();
  });
  shell.add_page_owner(*this);
  devices_.on_gain_opened([this](const GainPageEntry& entry) { offset_ = entry.offset; });
  store_->start_pass();
  return true;
}

void GainArea::stop() {
  if (store_) store_->stop();
}

void GainArea::arm(Timer t, unsigned period_ms) {
  shell_->set_timer(t == Timer::Restore ? timer::kGainRestore : timer::kGainRemember, period_ms);
}

void GainArea::kill(Timer t) { shell_->kill_timer(t == Timer::Restore ? timer::kGainRestore : timer::kGainRemember); }

void GainArea::build(shell::Page, shell::PageBuilder& builder) {
  const auto row = devices_.selected_row();
  for (const shell::ItemSpec& item : build_gain_page(row ? &row->state : nullptr, offset_)) builder.add_item(item);
}

bool GainArea::command(int id) {
  const auto row = devices_.selected_row();
  const GainCommand c = gain_command(id, offset_, row ? &row->state : nullptr);
  switch (c.kind) {
    case GainCommand::Kind::None: return false;
    case GainCommand::Kind::Page: {
      offset_ = c.offset;
      shell_->switch_page(shell::Page::MicrophoneGain, nullptr);
      // The first level of the new page, once switch_page has built it.
      if (const HWND first = shell_->item_window(kGainFirstLevelId); first && IsWindowVisible(first)) SetFocus(first);
      return false;
    }
    case GainCommand::Kind::Level: {
      const std::wstring id_of_row = row->endpoint.id;
      if (!succeeded(row->control.set_gain(c.level))) {
        shell_->set_status(false, kGainSetFailed);
        return false;
      }
      const bool saved = store_->save_level(id_of_row, c.level);
      shell_->go_back();
      if (!saved) shell_->set_status(false, kGainSaveFailed);
      return false;
    }
  }
  return false;
}

}  // namespace tessaron::devices
