#pragma once
// The settings page: autostart, the three appearance switches, the link to the Windows
// taskbar settings, the appearance setup button and its message, the update row and the exit
// item, with their texts and enabled states for the current switch, setup and update states.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tray/shell/core/mic_key.h"
#include "tray/shell/core/page_items.h"
#include "tray/shell/core/update_state.h"

namespace tessaron::shell {

namespace settings_id {
inline constexpr int kAutostart = 220;  // 220 + switch index
inline constexpr int kTransparentTaskbar = 221;
inline constexpr int kTransparentStart = 222;
inline constexpr int kTrayOnOtherScreens = 223;
inline constexpr int kMicKey = 224;  // under the autostart switch
inline constexpr int kTaskbarSettingsLink = 230;
inline constexpr int kSetupButton = 231;
inline constexpr int kUpdateRow = 232;
inline constexpr int kSetupMessage = 233;
inline constexpr int kExit = 234;
}  // namespace settings_id

struct SwitchView {
  bool available = false;
  bool on = false;
};

struct SettingsView {
  std::array<SwitchView, 4> switches{};  // autostart, taskbar, Start menu, tray on other screens
  MicKeyView mic_key{};
  bool setup_running = false;
  bool setup_cancel_requested = false;
  std::wstring setup_message;
  UpdateState update_state = UpdateState::Idle;
  int update_percent = 0;
};

inline constexpr std::wstring_view kSwitchFailedText = L"Не удалось применить настройку.";
inline constexpr std::wstring_view kSetupFirstText = L"Сначала подключите оформление.";
inline constexpr std::wstring_view kTaskbarSettingsUri = L"ms-settings:taskbar";

// The items of the page, in the order they are added.
std::vector<ItemSpec> settings_items(const SettingsView& view);

// Where the keyboard focus goes when the focused item `lost_id` is disabled or gone after a
// rebuild: the next enabled item below it in page order, else the nearest enabled one above;
// 0 when no item can take it. Keeps the user where they were instead of at the page's top.
int focus_after_losing(const std::vector<ItemSpec>& items, int lost_id);

// The update row's title and subtitle for a state ("42%" while downloading).
struct UpdateRowText {
  std::wstring title;
  std::wstring subtitle;
};
UpdateRowText update_row_text(UpdateState state, int percent);
bool update_row_enabled(UpdateState state, bool setup_running);

// What pressing the update row does.
enum class UpdateRowAction { HidePopup, PostUpdateAction };
constexpr UpdateRowAction update_row_action(UpdateState state) {
  return state == UpdateState::ReadyToInstall ? UpdateRowAction::HidePopup : UpdateRowAction::PostUpdateAction;
}

// A new update state on the page: an unchanged one does nothing; a download that moves on
// changes the row in place; anything else rebuilds the page.
enum class UpdateRefresh { Nothing, UpdateRowInPlace, Relayout };
UpdateRefresh update_refresh(UpdateState old_state, int old_percent, UpdateState state, int percent);

}  // namespace tessaron::shell
