#pragma once
// The notification icon: adding it with its fallbacks and retries, removing it, its callback
// events, and the anchor point the popup opens at.

#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>

#include "tray/shell/core/icon_quick_actions.h"
#include "tray/shell/core/notify_icon_logic.h"
#include "tray/shell/core/pages.h"

namespace tessaron::shell {

class NotifyIcon {
 public:
  NotifyIcon() = default;
  ~NotifyIcon();
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  // Loads the small icons (plain and muted) and remembers the window the icon reports to.
  bool create(HINSTANCE instance, HWND window);
  // Adds the icon; a refusal arms the retry timer (timer 1), whose tick calls add() again.
  void add();
  // Explorer restarted: the old icon went with it, so the retries start over.
  void taskbar_recreated();
  void remove();

  struct OpenRequest {
    POINT anchor{};
    bool keyboard = false;
    Page page = Page::Devices;
  };
  // Translates a TrayCallback message into what the popup should do, if anything.
  std::optional<OpenRequest> on_callback(WPARAM wparam, LPARAM lparam);
  // The icon's centre, or the cursor where the shell cannot say.
  POINT center() const;
  // The icon's rectangle on the screen; none where the shell cannot say (Wine).
  std::optional<RECT> rect() const;
  // The event of a TrayCallback message (version 4 or legacy).
  TrayAction action(LPARAM lparam) const { return tray_action(state_.version4, static_cast<std::uint64_t>(lparam)); }
  // The icon with a slash while the speaker is muted, and the tooltip; kept for re-adds.
  void set_status(const IconStatus& status);

 private:
  POINT click_point(WPARAM wparam, bool keyboard) const;
  NOTIFYICONDATAW data(bool with_guid) const;

  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  HICON muted_icon_ = nullptr;
  IconStatus status_ = icon_status(std::nullopt, false);
  NotifyIconState state_{};
};

}  // namespace tessaron::shell
