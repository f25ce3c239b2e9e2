#include "tray/voice/win/voice_page_owner.h"

#include "tray/shell/core/app_constants.h"
#include "tray/voice/core/meter_panel.h"
#include "tray/voice/core/voice_page_items.h"
#include "tray/voice/win/meter_panel_paint.h"

namespace tessaron::voice {

using shell::Page;

VoicePageOwner::VoicePageOwner(VoiceStore& store, ExportsSource exports, MicrophoneStateSource microphone)
    : store_(store),
      microphone_(std::move(microphone)),
      engine_(exports),
      capture_(engine_, [&store](const std::wstring& id) { return store.is_voice_installed(id); }),
      meter_(capture_, [] { return static_cast<std::uint64_t>(GetTickCount64()); }),
      playback_(std::move(exports)),
      page_(store_, meter_, playback_) {}

VoicePageOwner::~VoicePageOwner() { page_.reset_voice_check(); }

void VoicePageOwner::open_voice_page(const std::wstring& endpoint_id) { page_.open_voice_page(endpoint_id); }

bool VoicePageOwner::builds(Page page) const { return page == Page::Voice || page == Page::ProfileChoice; }

int VoicePageOwner::popup_width_dip() const {
  RECT client{};
  if (shell_ == nullptr || !GetClientRect(shell_->window(), &client)) return kWidePopupDip;
  return MulDiv(client.right, 96, shell_->dpi());
}

void VoicePageOwner::build(Page page, shell::PageBuilder& builder) {
  const auto items = page == Page::Voice ? voice_page_items(page_, popup_width_dip()) : profile_page_items(page_.word());
  for (const auto& spec : items) builder.add_item(spec);
}

bool VoicePageOwner::owns_command(int id) const { return page_.owns_command(id); }

void VoicePageOwner::set_busy(bool busy) {
  if (shell_ != nullptr) shell_->set_busy(busy);
}

bool VoicePageOwner::command(int id) {
  const PageAction action = page_.command(id, shell_ != nullptr ? shell_->window() : nullptr, *this);
  switch (action) {
    case PageAction::OpenProfilePage:
      if (shell_) shell_->switch_page(Page::ProfileChoice, nullptr);
      return false;
    case PageAction::BackToVoicePage:
      if (shell_) shell_->switch_page(Page::Voice, shell_->item_window(item_id::kProfile));
      return false;
    case PageAction::Relayout: return true;
    case PageAction::None: return false;
  }
  return false;
}

void VoicePageOwner::enter_page(Page page) {
  if (page == Page::Voice) page_.enter_voice_page();
  if (page == Page::ProfileChoice) page_.enter_profile_page();
}

void VoicePageOwner::stop_live_parts() { page_.reset_voice_check(); }

void VoicePageOwner::timer(UINT_PTR id) {
  if (id != shell::timer::kMeters || shell_ == nullptr || shell_->page() != Page::Voice) return;
  switch (page_.voice_check_tick()) {
    case TickResult::Relayout: shell_->relayout_keep_focus(); break;
    case TickResult::RepaintMeter:
      if (const HWND panel = shell_->item_window(item_id::kMeterPanel)) InvalidateRect(panel, nullptr, FALSE);
      break;
    case TickResult::None: break;
  }
}

void VoicePageOwner::draw_meter_panel(const shell::PageItem& item, HDC dc, const RECT& rect) {
  if (shell_ == nullptr || item.id != item_id::kMeterPanel) return;
  const auto microphone = microphone_ ? microphone_() : std::nullopt;
  const std::wstring_view hint = meter_hint(page_.snapshot(), microphone, page_.word());
  MeterPanelInput in;
  in.width = rect.right - rect.left;
  in.height = rect.bottom - rect.top;
  in.dpi = shell_->dpi();
  in.snapshot = page_.snapshot();
  in.hint = hint;
  in.high_contrast = high_contrast_on();
  std::array<HFONT, 4> fonts{};
  for (std::size_t i = 0; i < fonts.size(); ++i) fonts[i] = shell_->font(static_cast<shell::FontRole>(i));
  paint_meter_panel(dc, meter_panel_ops(in, shell_->palette()), fonts);
}

std::optional<shell::StatusPill> VoicePageOwner::status_pill() const {
  const StatusChip chip = status_chip(page_.flags());
  return shell::StatusPill{std::wstring(chip.text), chip.positive};
}

}  // namespace tessaron::voice
