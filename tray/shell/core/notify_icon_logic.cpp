/*
 * Decides how the icon is added, what its events do and where a click anchors the popup. add_icon
 * is the one function with state: it reaches the system through IconShell, keeps the identity that
 * worked and drives the retry timer. The others map callback values to results and change nothing.
 */
#include "tray/shell/core/notify_icon_logic.h"

namespace tessaron::shell {

namespace {

bool add_or_modify(IconShell& shell, bool with_guid) {
  // Modify runs only after a refused Add, which also happens when the icon is already there.
  return shell.notify(IconCommand::Add, with_guid) || shell.notify(IconCommand::Modify, with_guid);
}

}  // namespace

bool add_icon(NotifyIconState& state, IconShell& shell) {
  bool added = add_or_modify(shell, state.use_guid);
  if (!added && state.use_guid) {
    // A GUID registered to another executable path makes the shell refuse the icon; the
    // window-and-id identity still works.
    state.use_guid = false;
    added = add_or_modify(shell, false);
  }
  if (!added) {
    // The next attempt starts with the GUID again; failures 1 to 9 arm the timer and the tenth
    // stops it.
    state.use_guid = true;
    ++state.retry_count;
    if (state.retry_count < kIconRetryLimit) {
      shell.arm_retry_timer();
    } else {
      shell.kill_retry_timer();
    }
    return false;
  }
  state.retry_count = 0;
  shell.kill_retry_timer();
  state.version4 = shell.set_version4(state.use_guid);
  return true;
}

TrayAction tray_action(bool version4, std::uint64_t lparam) {
  // Version 4 puts the icon's id in the high word, so it is masked off.
  const auto event = static_cast<unsigned>(version4 ? (lparam & 0xFFFF) : (lparam & 0xFFFFFFFFu));
  if (event == tray_event::kSelect) return TrayAction::OpenDevices;
  if (event == tray_event::kKeySelect) return TrayAction::OpenDevicesFromKeyboard;
  if (event == tray_event::kContextMenu) return TrayAction::OpenSettings;
  if (!version4 && event == tray_event::kLeftButtonUp) return TrayAction::OpenDevices;
  if (!version4 && event == tray_event::kRightButtonUp) return TrayAction::OpenSettings;
  if (event == tray_event::kMiddleButtonUp) return TrayAction::ToggleSpeakerMute;
  if (event == tray_event::kMouseMove) return TrayAction::PointerOver;
  return TrayAction::None;
}

Point shell_point(std::uint64_t wparam) {
  // The signed cast matters left of or above the primary monitor: 0xFFF6 becomes -10.
  const auto x = static_cast<std::int16_t>(static_cast<std::uint16_t>(wparam & 0xFFFF));
  const auto y = static_cast<std::int16_t>(static_cast<std::uint16_t>((wparam >> 16) & 0xFFFF));
  return {x, y};
}

bool is_taskbar_class(std::wstring_view class_name) {
  return class_name == L"Shell_TrayWnd" || class_name == L"Shell_SecondaryTrayWnd";
}

AnchorSource click_point_source(const ClickContext& c) {
  if (c.keyboard) return AnchorSource::IconCenter;
  // A point of -1, -1 counts as none given.
  if (c.version4 && c.shell.x == -1 && c.shell.y == -1) return AnchorSource::IconCenter;
  if (c.cursor) {
    if (!c.version4) return AnchorSource::Cursor;
    if (is_taskbar_class(c.root_class_under_cursor)) return AnchorSource::Cursor;
  }
  return c.version4 ? AnchorSource::ShellPoint : AnchorSource::IconCenter;
}

}  // namespace tessaron::shell
