/*
 * Builds the settings page from a snapshot of switch, setup and update states, and decides how the
 * page reacts when those states change. settings_items lays the rows out top to bottom, asking
 * update_row_text and update_row_enabled for the update row. update_refresh tells whether a new
 * state needs that rebuild, and focus_after_losing then finds a home for the focus if its item was
 * disabled or dropped.
 */
#include "tray/shell/core/settings_page.h"

#include <iterator>

#include "tray/appearance/core/appearance_texts.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::shell {

namespace {

struct SwitchText {
  std::wstring_view title;
  std::wstring_view subtitle;
};

// Indexed like SettingsView::switches and the ids from kAutostart up, so the order of all three
// must stay the same.
constexpr std::array<SwitchText, 4> kSwitchTexts = {{
    {L"Запускать вместе с Windows", L"Значок Tessaron появляется при входе."},
    {L"Прозрачная панель задач", L"Убрать фон под кнопками и значками трея."},
    {L"Прозрачное меню «Пуск»", L"Убрать заливку за списком приложений."},
    {L"Трей на других экранах", L"Дублировать значки и часы."},
}};

ItemSpec item(int id, int top, int height, PageItemKind kind, std::wstring_view title, std::wstring_view subtitle,
              bool checked, bool enabled) {
  ItemSpec s;
  s.id = id;
  s.top_dip = top;
  s.height_dip = height;
  s.kind = kind;
  s.title = std::wstring(title);
  s.subtitle = std::wstring(subtitle);
  s.checked = checked;
  s.enabled = enabled;
  return s;
}

}  // namespace

UpdateRowText update_row_text(UpdateState state, int percent) {
  switch (state) {
    case UpdateState::Idle: return {L"Проверить обновления", L"Текущая версия " + std::wstring(kVersionText)};
    case UpdateState::Checking: return {L"Проверяем обновления…", L""};
    // The only state that uses the percent.
    case UpdateState::Downloading: return {L"Скачиваем обновление", std::to_wstring(percent) + L"%"};
    case UpdateState::UpToDate: return {L"Проверить обновления", L"Новых версий нет"};
    case UpdateState::Failed:
      return {L"Повторить проверку", L"Не удалось обновить. Повторим попытку автоматически."};
    case UpdateState::ReadyToInstall: return {L"Установить и перезапустить Tessaron", L""};
  }
  return {};
}

bool update_row_enabled(UpdateState state, bool setup_running) {
  if (state == UpdateState::Checking || state == UpdateState::Downloading) return false;
  // A ready update stays blocked while the setup runs, as its action restarts the program; the
  // exit item is disabled for the same reason of not ending the program midway.
  return !(state == UpdateState::ReadyToInstall && setup_running);
}

std::vector<ItemSpec> settings_items(const SettingsView& v) {
  std::vector<ItemSpec> items;
  // The microphone key's switch sits under the autostart switch; everything below moves down.
  constexpr int kBelowMicKey = 50;
  for (int i = 0; i < 4; ++i) {
    const SwitchView& s = v.switches[static_cast<std::size_t>(i)];
    // The appearance switches wait while the setup rewrites what they edit.
    const bool enabled = s.available && (i == 0 || !v.setup_running);
    // The tops come out as 0, 100, 150 and 200, leaving 50 free for the microphone key. The ids
    // run 220 to 223, matching the named constants.
    items.push_back(item(settings_id::kAutostart + i, 50 * i + (i > 0 ? kBelowMicKey : 0), 48, PageItemKind::Switch,
                         kSwitchTexts[i].title, s.available ? kSwitchTexts[i].subtitle : kSetupFirstText, s.on,
                         enabled));
    // Added inside the loop so that the list stays in top-to-bottom order.
    if (i == 0) {
      items.push_back(item(settings_id::kMicKey, 50, 48, PageItemKind::Switch, kMicKeyTitle,
                           v.mic_key.taken ? kMicKeyTakenSubtitle : kMicKeySubtitle, v.mic_key.on, true));
    }
  }
  items.push_back(item(settings_id::kTaskbarSettingsLink, 202 + kBelowMicKey, 36, PageItemKind::Link,
                       L"Значки трея в Windows", L"", false, true));

  // Autostart is left out, because it doesn't depend on the appearance setup.
  const bool appearance_missing = !v.switches[1].available || !v.switches[2].available || !v.switches[3].available;
  // From here y is the top of the next row, and each optional row moves it by its height plus a
  // gap. With neither, the update row is at 292 and exit at 348; with both, they are at 376 and
  // 432.
  int y = 242 + kBelowMicKey;
  if (v.setup_running || appearance_missing) {
    items.push_back(item(settings_id::kSetupButton, y, 40, PageItemKind::Button,
                         v.setup_running ? appearance::kCancelButtonText : appearance::kInstallButtonText, L"", false,
                         !v.setup_cancel_requested));
    y += 44;
  }
  if (!v.setup_message.empty()) {
    ItemSpec text = item(settings_id::kSetupMessage, y, 38, PageItemKind::Text, v.setup_message, L"", false, false);
    items.push_back(text);
    y += 40;
  }
  const UpdateRowText row = update_row_text(v.update_state, v.update_percent);
  items.push_back(item(settings_id::kUpdateRow, y, 52, PageItemKind::UpdateRow, row.title, row.subtitle, false,
                       update_row_enabled(v.update_state, v.setup_running)));
  items.push_back(item(settings_id::kExit, y + 56, 38, PageItemKind::Button, L"Выйти из Tessaron", L"", false,
                       !v.setup_running));
  return items;
}

int focus_after_losing(const std::vector<ItemSpec>& items, int lost_id) {
  // Every item the page can show, top to bottom.
  constexpr int kOrder[] = {settings_id::kAutostart,   settings_id::kMicKey, settings_id::kTransparentTaskbar,
                            settings_id::kTransparentStart,
                            settings_id::kTrayOnOtherScreens, settings_id::kTaskbarSettingsLink,
                            settings_id::kSetupButton, settings_id::kSetupMessage,     settings_id::kUpdateRow,
                            settings_id::kExit};
  const auto takes_focus = [&items](int id) {
    for (const ItemSpec& s : items) {
      if (s.id == id) return s.enabled && s.kind != PageItemKind::Text;
    }
    return false;
  };
  int at = -1;
  for (int i = 0; i < static_cast<int>(std::size(kOrder)); ++i) {
    if (kOrder[i] == lost_id) at = i;
  }
  if (at < 0) return 0;
  // If the setup button is lost while the setup runs and an update downloads, the message is text
  // and the update row and exit are disabled, so the upward search lands on the taskbar settings
  // link.
  for (int i = at + 1; i < static_cast<int>(std::size(kOrder)); ++i) {
    if (takes_focus(kOrder[i])) return kOrder[i];
  }
  for (int i = at - 1; i >= 0; --i) {
    if (takes_focus(kOrder[i])) return kOrder[i];
  }
  return 0;
}

UpdateRefresh update_refresh(UpdateState old_state, int old_percent, UpdateState state, int percent) {
  if (old_state == state && old_percent == percent) return UpdateRefresh::Nothing;
  // Between two download steps only the percent text differs, so 41 to 42 keeps the layout and
  // enabled states. Leaving Downloading changes the title and possibly the enabled state, so it
  // rebuilds.
  if (old_state == UpdateState::Downloading && state == UpdateState::Downloading) return UpdateRefresh::UpdateRowInPlace;
  return UpdateRefresh::Relayout;
}

}  // namespace tessaron::shell
