#include "tray/voice/win/voice_page_area.h"

#include "tray/voice/core/meter_panel.h"
#include "tray/voice/core/voice_page_items.h"
#include "tray/voice/win/meter_panel_paint.h"

namespace tessaron::voice {

using shell::Page;

VoicePageArea::VoicePageArea(VoiceStore& store, ExportsSource exports, MicrophoneStateSource microphone)
    : store_(store),
      microphone_(std::move(microphone)),
      engine_(exports),
      // Windows' effects process with ours only when the object has a settings file to read:
      // without one it passes the microphone through.
      capture_(engine_,
               [&store](const std::wstring& id) {
                 return store.is_voice_installed(id) && store.is_settings_file_usable(id);
               }),
      meter_(capture_, [] { return static_cast<std::uint64_t>(GetTickCount64()); }),
      playback_(std::move(exports)),
      page_(store_, meter_, playback_) {}

VoicePageArea::~VoicePageArea() { page_.reset_voice_check(); }

bool VoicePageArea::start(shell::Shell& shell) {
  routes_ = &shell;
  popup_state_ = &shell;
  popup_actions_ = &shell;
  shell.add_page_owner(*this);
  return true;
}

void VoicePageArea::stop() {
  page_.reset_voice_check();
  routes_ = nullptr;
  popup_state_ = nullptr;
  popup_actions_ = nullptr;
}

void VoicePageArea::open_voice_page(const std::wstring& endpoint_id) { page_.open_voice_page(endpoint_id); }

bool VoicePageArea::builds(Page page) const { return page == Page::Voice || page == Page::ProfileChoice; }

int VoicePageArea::popup_width_dip() const {
  if (popup_state_ == nullptr) return kWidePopupDip;
  return MulDiv(popup_state_->popup_width(), 96, popup_state_->dpi());
}

void VoicePageArea::build(Page page, shell::PageBuilder& builder) {
  const auto items = page == Page::Voice ? voice_page_items(page_, popup_width_dip()) : profile_page_items(page_.word());
  for (const auto& spec : items) builder.add_item(spec);
}

void VoicePageArea::set_busy(bool busy) {
  if (popup_actions_ != nullptr) popup_actions_->set_busy(busy);
}

bool VoicePageArea::command(int id) {
  const PageAction action = page_.command(id, routes_ != nullptr ? routes_->window() : nullptr, *this);
  switch (action) {
    case PageAction::OpenProfilePage:
      if (popup_actions_) popup_actions_->switch_page(Page::ProfileChoice, nullptr);
      return false;
    case PageAction::BackToVoicePage:
      if (popup_actions_) popup_actions_->switch_page(Page::Voice, popup_state_->item_window(item_id::kProfile));
      return false;
    case PageAction::Relayout: return true;
    case PageAction::None: return false;
  }
  return false;
}

void VoicePageArea::enter_page(Page page) {
  // From the device list the page is opened for the selected microphone; back from the
  // profile page it carries on with the one it has (leaving for Devices clears it).
  if (page == Page::Voice && page_.endpoint_id().empty() && popup_state_ != nullptr) {
    page_.open_voice_page(popup_state_->selected_microphone_id());
  }
  if (page == Page::Voice) page_.enter_voice_page();
  if (page == Page::ProfileChoice) page_.enter_profile_page();
}

void VoicePageArea::stop_live_parts() { page_.reset_voice_check(); }

void VoicePageArea::meter_tick(Page page) {
  if (page != Page::Voice || popup_state_ == nullptr) return;
  switch (page_.voice_check_tick()) {
    case TickResult::Relayout: popup_actions_->relayout_keep_focus(); break;
    case TickResult::RepaintMeter:
      if (const HWND panel = popup_state_->item_window(item_id::kMeterPanel)) InvalidateRect(panel, nullptr, FALSE);
      break;
    case TickResult::None: break;
  }
}

void VoicePageArea::draw_meter_panel(const shell::PageItem& item, HDC dc, const RECT& rect) {
  if (popup_state_ == nullptr || item.id != item_id::kMeterPanel) return;
  const auto microphone = microphone_ ? microphone_() : std::nullopt;
  MeterPanelInput in;
  in.width = rect.right - rect.left;
  in.height = rect.bottom - rect.top;
  in.dpi = popup_state_->dpi();
  in.snapshot = page_.snapshot();
  in.hint = meter_hint(page_.snapshot(), microphone, page_.word());
  in.high_contrast = popup_state_->high_contrast();
  std::array<HFONT, 4> fonts{};
  for (std::size_t i = 0; i < fonts.size(); ++i) fonts[i] = popup_state_->font(static_cast<shell::FontRole>(i));
  paint_meter_panel(dc, meter_panel_ops(in, popup_state_->palette()), fonts);
}

std::optional<shell::StatusPill> VoicePageArea::status_pill() const {
  const StatusChip chip = status_chip(page_.flags());
  return shell::StatusPill{std::wstring(chip.text), chip.positive};
}

}  // namespace tessaron::voice
