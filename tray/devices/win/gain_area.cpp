#include "tray/devices/win/gain_area.h"

#include "tray/devices/core/gain_page.h"
#include "tray/devices/win/core_audio_source.h"
#include "tray/devices/win/gain_registry_win.h"
#include "tray/shell/core/app_constants.h"
#include "tray/shell/core/popup_layout.h"

namespace tessaron::devices {

using shell::AppMessage;
using shell::message_number;

GainArea::GainArea(DeviceArea& devices, DeviceArea::SourceFactory make_source, std::unique_ptr<GainRegistry> registry)
    : devices_(devices), make_source_(std::move(make_source)), registry_(std::move(registry)) {}

GainArea::~GainArea() = default;

bool GainArea::start(shell::Shell& shell) {
  shell_ = &shell;
  if (!registry_) registry_ = std::make_unique<Win32GainRegistry>();
  source_ = make_source_ ? make_source_(shell.window())
                         : std::make_unique<CoreAudioSource>(shell.window(),
                                                             message_number(AppMessage::GainDevicesChanged), true);
  if (!source_) return false;
  GainTimers& timers = *this;
  store_ = std::make_unique<MicrophoneGainStore>(*source_, *registry_, timers);
  shell.add_page_owner(*this);
  shell.on_timer(kGainRestoreTimer, [this] { store_->start_pass(); });
  shell.on_timer(kGainRememberTimer, [this] { store_->remember_changes(); });
  shell.on_message(message_number(AppMessage::GainDevicesChanged), [this](WPARAM, LPARAM) { store_->restart(); });
  shell.on_message(message_number(AppMessage::GainLevelChanged), [this](WPARAM, LPARAM) { store_->level_changed(); });
  shell.on_message(WM_POWERBROADCAST, [this](WPARAM event, LPARAM) {
    if (event == PBT_APMRESUMEAUTOMATIC) store_->restart();
  });
  devices_.on_gain_opened([this](const GainPageEntry& entry) { offset_ = entry.offset; });
  store_->start_pass();
  return true;
}

void GainArea::stop() {
  if (store_) store_->stop();
  store_.reset();
  source_.reset();
}

std::optional<EndpointState> GainArea::selected_state() {
  if (const auto row = devices_.selected_row()) return row->state;
  return std::nullopt;
}

void GainArea::build(shell::Page, shell::PageBuilder& builder) {
  for (const shell::ItemSpec& item : gain_page_items(selected_state(), offset_)) builder.add_item(item);
}

bool GainArea::command(int id) {
  const GainCommand c = gain_command(id, selected_state(), offset_);
  switch (c.kind) {
    case GainCommand::Kind::None: return false;
    case GainCommand::Kind::Page: {
      offset_ = c.offset;
      shell_->scroll_into_view(shell::kPageSection, 0, 0);
      shell_->relayout_keep_focus();
      const HWND first = shell_->item_window(kGainLevelFirstId);
      if (first && IsWindowVisible(first) && IsWindowEnabled(first)) SetFocus(first);
      return false;
    }
    case GainCommand::Kind::SetLevel: break;
  }
  const auto row = devices_.selected_row();
  if (!row) return false;
  if (FAILED(row->control.set_gain(c.level))) {
    shell_->set_status(false, kGainFailed);
    return false;
  }
  const bool saved = save_level(*registry_, row->endpoint.id, c.level);
  devices_.refresh_selected();
  shell_->go_back();
  // After going back, so that the page switch does not clear it.
  if (!saved) shell_->set_status(false, kGainNotSaved);
  return false;
}

}  // namespace tessaron::devices
