#pragma once
// What the popup window itself paints (header, footer, device column headings) and how the
// navigation button looks.

#include <optional>
#include <string>
#include <string_view>

#include "tray/shell/core/draw_ops.h"
#include "tray/shell/core/pages.h"
#include "tray/shell/core/update_state.h"

namespace tessaron::shell {

// The footer's message: the status line when set; otherwise, except on the settings page,
// the appearance setup's or the updater's progress; empty when there is nothing to say.
std::wstring footer_text(std::wstring_view status_line, Page page, bool appearance_setup_running,
                         UpdateState update_state, int update_percent);

struct StatusPill {
  std::wstring text{};
  bool active = false;
};

struct WindowPaint {
  Page page = Page::Devices;
  int width = 1;
  int height = 1;
  int dpi = 96;
  std::wstring footer{};               // footer_text()
  std::wstring microphone_name{};      // the selected microphone's friendly name (pages 2-4)
  std::optional<StatusPill> pill{};    // voice page status, when its owner has one
  Rect speakers_pane{};              // device panes in client pixels (Devices only)
  Rect microphones_pane{};
};

DrawList window_ops(const WindowPaint& paint);

struct NavButtonPaint {
  Page page = Page::Devices;
  int width = 1;
  int height = 1;
  int dpi = 96;
  bool hovered = false;
  bool keyboard_focus = false;
};

DrawList nav_button_ops(const NavButtonPaint& paint);

}  // namespace tessaron::shell
