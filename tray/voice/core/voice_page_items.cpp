#include "tray/voice/core/voice_page_items.h"

#include "tray/voice/core/page_texts.h"

namespace tessaron::voice {

namespace {

using shell::ItemSpec;
using shell::PageItemKind;

constexpr std::wstring_view kOptionTitles[item_id::kOptionCount] = {
    L"Шумоподавление",   L"Тише стук клавиш", L"Ровная громкость",
    L"Чёткая речь",      L"Мягче «с» и «ш»",  L"Тишина в паузах"};

constexpr int kOptionRowStep = 37;
constexpr int kOptionHeight = 35;

ItemSpec item(int id, int top, int height, PageItemKind kind, std::wstring_view title, std::wstring_view subtitle,
              bool checked, bool enabled, int left, int right) {
  return ItemSpec{.id = id,
                  .top_dip = top,
                  .height_dip = height,
                  .kind = kind,
                  .title = std::wstring(title),
                  .subtitle = std::wstring(subtitle),
                  .checked = checked,
                  .enabled = enabled,
                  .left_percent = left,
                  .right_percent = right};
}

// Chips 421 and 425 mean nothing without noise suppression: shown off and disabled, while
// their bits stay as they are and come back with it.
bool needs_suppression(int option) { return option == 1 || option == 5; }

}  // namespace

int option_columns(int popup_width_dip) {
  if (is_wide_popup(popup_width_dip)) return 3;
  return popup_width_dip >= kTwoColumnMinDip ? 2 : 1;
}

VoicePageGeometry voice_page_geometry(int popup_width_dip) {
  const bool wide = is_wide_popup(popup_width_dip);
  VoicePageGeometry g;
  g.columns = option_columns(popup_width_dip);
  g.first_option_top = wide ? 182 : 242;
  g.check_top = (wide ? 191 : 251) + (item_id::kOptionCount / g.columns) * kOptionRowStep;
  g.buttons_row = wide ? g.check_top : g.check_top + 52;
  return g;
}

std::vector<ItemSpec> voice_page_items(const VoicePageState& page, int popup_width_dip) {
  const bool wide = is_wide_popup(popup_width_dip);
  const VoicePageGeometry g = voice_page_geometry(popup_width_dip);
  const VoiceSettings word = page.word();
  const bool running = page.check_running();
  const MeterState state = page.snapshot().state;
  std::vector<ItemSpec> items;

  items.push_back(item(item_id::kMeterPanel, 0, 110, PageItemKind::MeterPanel, text::kMeterPanelName, {}, false,
                       false, 0, 100));
  items.push_back(item(item_id::kProfile, 120, 54, PageItemKind::Link, text::kProfileLink,
                       profile_name(word & voice_bits::profile_mask), false, !running, 0, wide ? 38 : 100));
  const int engine_top = wide ? 120 : 180;
  const bool economy = (word & voice_bits::economy_engine) != 0;
  items.push_back(item(item_id::kEconomy, engine_top, 54, PageItemKind::Choice, text::kEconomy, text::kEconomyEngine,
                       economy, !running, wide ? 38 : 0, wide ? 69 : 50));
  items.push_back(item(item_id::kHighQuality, engine_top, 54, PageItemKind::Choice, text::kHighQuality,
                       text::kHighQualityEngine, !economy, !running, wide ? 69 : 50, 100));

  const bool suppression = (word & voice_bits::noise_suppression) != 0;
  for (int i = 0; i < item_id::kOptionCount; ++i) {
    const int column = i % g.columns;
    const int row = i / g.columns;
    const bool blocked = needs_suppression(i) && !suppression;
    const bool bit = (word & (16u << i)) != 0;
    items.push_back(item(item_id::kFirstOption + i, g.first_option_top + row * kOptionRowStep, kOptionHeight,
                         PageItemKind::Check, kOptionTitles[i], {}, bit && !blocked, !blocked && !running,
                         100 * column / g.columns, 100 * (column + 1) / g.columns));
  }

  const int t = g.check_top;
  const int r = g.buttons_row;
  items.push_back(item(item_id::kCheckHeading, t, 51, PageItemKind::Heading, text::kCheckHeading,
                       check_panel_text(state, page.check_text()), false, false, 0, wide ? 46 : 100));
  const RecordButton record = record_button(state, running);
  const bool can_listen = !running && page.has_recording();
  items.push_back(item(item_id::kRecord, r + 5, 41, PageItemKind::Button, record.text, {}, false, record.enabled,
                       wide ? 46 : 0, wide ? 68 : 42));
  items.push_back(item(item_id::kBefore, r + 5, 41, PageItemKind::Button, text::kBefore, {}, false, can_listen,
                       wide ? 68 : 42, wide ? 82 : 69));
  items.push_back(item(item_id::kAfter, r + 5, 41, PageItemKind::Button, text::kAfter, {}, false, can_listen,
                       wide ? 82 : 69, 100));
  items.push_back(item(item_id::kStatus, r + 61, 60, PageItemKind::Text, page.status_text(), {}, false, false, 0,
                       wide ? 65 : 100));
  const ActionButton action = action_button(page.flags());
  items.push_back(item(action.id, wide ? r + 69 : r + 129, 44, action.kind, action.text, {}, false, !running,
                       wide ? 65 : 0, 100));
  return items;
}

std::vector<ItemSpec> profile_page_items(VoiceSettings word) {
  std::vector<ItemSpec> items;
  const unsigned current = word & voice_bits::profile_mask;
  for (unsigned p = 0; p < static_cast<unsigned>(kProfileCount); ++p) {
    items.push_back(item(item_id::kFirstProfile + static_cast<int>(p), 60 * static_cast<int>(p), 56,
                         PageItemKind::Choice, profile_name(p), profile_subtitle(p), current == p, true, 0, 100));
  }
  items.push_back(item(item_id::kPeakProtection, 304, 38, PageItemKind::Text, text::kPeakProtection, {}, false, false,
                       0, 100));
  items.push_back(item(item_id::kRestoreDefaults, 346, 40, PageItemKind::Button, text::kRestoreDefaults, {}, false,
                       word != kDefaultWord, 0, 100));
  return items;
}

}  // namespace tessaron::voice
