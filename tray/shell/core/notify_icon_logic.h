#pragma once
// Decisions of the notification icon: how adding it falls back and retries, what a callback
// event opens, and which point anchors the popup.

#include <cstdint>
#include <optional>
#include <string_view>

#include "tray/shell/core/geometry.h"

namespace tessaron::shell {

struct NotifyIconState {
  bool use_guid = true;
  bool version4 = false;
  int retry_count = 0;
};

inline constexpr int kIconRetryLimit = 10;

enum class IconCommand { Add, Modify };

// The shell calls add_icon makes, one Win32 implementation over Shell_NotifyIconW.
class IconShell {
 public:
  virtual ~IconShell() = default;
  virtual bool notify(IconCommand command, bool with_guid) = 0;
  virtual bool set_version4(bool with_guid) = 0;
  virtual void arm_retry_timer() = 0;
  virtual void kill_retry_timer() = 0;
};

// Adds the icon (NIM_ADD, else NIM_MODIFY), first with the GUID identity and then without it.
// Returns whether the icon is in place.
bool add_icon(NotifyIconState& state, IconShell& shell);

// Message numbers of the callback events (the platform's values).
namespace tray_event {
inline constexpr unsigned kSelect = 0x0400;     // NIN_SELECT = WM_USER
inline constexpr unsigned kKeySelect = 0x0401;  // NIN_KEYSELECT = NIN_SELECT | NINF_KEY
inline constexpr unsigned kContextMenu = 0x007B;
inline constexpr unsigned kLeftButtonUp = 0x0202;
inline constexpr unsigned kRightButtonUp = 0x0205;
inline constexpr unsigned kMouseMove = 0x0200;
inline constexpr unsigned kMiddleButtonUp = 0x0208;
}  // namespace tray_event

// The quick actions: the middle button mutes the default speaker; a mouse move over the icon
// puts the wheel hook in (icon_quick_actions.h).
enum class TrayAction { None, OpenDevices, OpenDevicesFromKeyboard, OpenSettings, ToggleSpeakerMute, PointerOver };

// What a TrayCallback does. With version 4 the event is the low word of lParam.
TrayAction tray_action(bool version4, std::uint64_t lparam);

// The point the shell reports with version 4: sign-extended low and high words of wParam.
Point shell_point(std::uint64_t wparam);

enum class AnchorSource { IconCenter, Cursor, ShellPoint };

struct ClickContext {
  bool keyboard = false;
  bool version4 = false;
  Point shell{};                      // from wParam, meaningful with version 4
  std::optional<Point> cursor;        // none when the cursor position cannot be read
  std::wstring_view root_class_under_cursor;  // class of the root window under the cursor
};

// Which point anchors the popup for a click: the icon's centre for keyboard selection and the
// legacy events, the cursor when it is over a taskbar, and otherwise the point the shell gave
// (which is right for the overflow flyout).
AnchorSource click_point_source(const ClickContext& context);

bool is_taskbar_class(std::wstring_view class_name);

}  // namespace tessaron::shell
