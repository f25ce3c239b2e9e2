// The notification icon: adding it with its fallbacks, its callback events, and the anchor
// point of the popup.

#include "tray/shell/win/notify_icon.h"

#include <commctrl.h>

#include <cwchar>

#include "tray/shell/core/app_constants.h"

namespace tessaron::shell {

namespace {

GUID icon_guid() {
  GUID g{};
  g.Data1 = kIconGuid.data1;
  g.Data2 = kIconGuid.data2;
  g.Data3 = kIconGuid.data3;
  for (int i = 0; i < 8; ++i) g.Data4[i] = kIconGuid.data4[i];
  return g;
}

class Win32IconShell final : public IconShell {
 public:
  Win32IconShell(HWND window, const NOTIFYICONDATAW& with_guid, const NOTIFYICONDATAW& without_guid)
      : window_(window), with_guid_(with_guid), without_guid_(without_guid) {}

  bool notify(IconCommand command, bool guid) override {
    NOTIFYICONDATAW data = guid ? with_guid_ : without_guid_;
    return Shell_NotifyIconW(command == IconCommand::Add ? NIM_ADD : NIM_MODIFY, &data) != FALSE;
  }
  bool set_version4(bool guid) override {
    NOTIFYICONDATAW data = guid ? with_guid_ : without_guid_;
    data.uVersion = NOTIFYICON_VERSION_4;
    return Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  }
  void arm_retry_timer() override { SetTimer(window_, timer::kIconRetry, timer::kIconRetryMs, nullptr); }
  void kill_retry_timer() override { KillTimer(window_, timer::kIconRetry); }

 private:
  HWND window_;
  NOTIFYICONDATAW with_guid_;
  NOTIFYICONDATAW without_guid_;
};

}  // namespace

NOTIFYICONDATAW NotifyIcon::data(bool with_guid) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = kIconUid;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  if (with_guid) {
    data.uFlags |= NIF_GUID;
    data.guidItem = icon_guid();
  }
  data.uCallbackMessage = message_number(AppMessage::TrayCallback);
  data.hIcon = status_.muted_icon && muted_icon_ ? muted_icon_ : icon_;
  const std::size_t limit = sizeof(data.szTip) / sizeof(data.szTip[0]) - 1;
  const std::size_t n = status_.tip.size() < limit ? status_.tip.size() : limit;
  std::wmemcpy(data.szTip, status_.tip.data(), n);
  data.szTip[n] = L'\0';
  return data;
}

NotifyIcon::~NotifyIcon() {
  if (icon_) DestroyIcon(icon_);
  if (muted_icon_) DestroyIcon(muted_icon_);
}

bool NotifyIcon::create(HINSTANCE instance, HWND window) {
  window_ = window;
  if (FAILED(LoadIconMetric(instance, MAKEINTRESOURCEW(kIconResourceId), LIM_SMALL, &icon_))) {
    icon_ = nullptr;
    return false;
  }
  // Without the muted variant the plain icon stays; the tooltip still says it.
  if (FAILED(LoadIconMetric(instance, MAKEINTRESOURCEW(kMutedIconResourceId), LIM_SMALL, &muted_icon_))) {
    muted_icon_ = nullptr;
  }
  return true;
}

void NotifyIcon::set_status(const IconStatus& status) {
  if (status == status_) return;
  status_ = status;
  NOTIFYICONDATAW d = data(state_.use_guid);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

void NotifyIcon::add() {
  Win32IconShell shell(window_, data(true), data(false));
  add_icon(state_, shell);
}

void NotifyIcon::taskbar_recreated() {
  state_.retry_count = 0;
  add();
}

void NotifyIcon::remove() {
  KillTimer(window_, timer::kIconRetry);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = kIconUid;
  if (state_.use_guid) {
    data.uFlags = NIF_GUID;
    data.guidItem = icon_guid();
  }
  Shell_NotifyIconW(NIM_DELETE, &data);
}

std::optional<NotifyIcon::OpenRequest> NotifyIcon::on_callback(WPARAM wparam, LPARAM lparam) {
  switch (tray_action(state_.version4, static_cast<std::uint64_t>(lparam))) {
    case TrayAction::OpenDevices: return OpenRequest{click_point(wparam, false), false, Page::Devices};
    case TrayAction::OpenDevicesFromKeyboard: return OpenRequest{click_point(wparam, true), true, Page::Devices};
    case TrayAction::OpenSettings: return OpenRequest{click_point(wparam, false), false, Page::Settings};
    case TrayAction::ToggleSpeakerMute:
    case TrayAction::PointerOver:  // the quick actions, taken by the window host
    case TrayAction::None: break;
  }
  return std::nullopt;
}

POINT NotifyIcon::click_point(WPARAM wparam, bool keyboard) const {
  ClickContext context;
  context.keyboard = keyboard;
  context.version4 = state_.version4;
  context.shell = shell_point(static_cast<std::uint64_t>(wparam));
  POINT cursor{};
  wchar_t class_name[65] = {};
  if (GetCursorPos(&cursor)) {
    context.cursor = Point{cursor.x, cursor.y};
    if (context.version4) {
      const HWND under = WindowFromPoint(cursor);
      const HWND root = under ? GetAncestor(under, GA_ROOT) : nullptr;
      if (root) GetClassNameW(root, class_name, 65);
      context.root_class_under_cursor = class_name;
    }
  }
  switch (click_point_source(context)) {
    case AnchorSource::Cursor: return cursor;
    case AnchorSource::ShellPoint: return POINT{context.shell.x, context.shell.y};
    case AnchorSource::IconCenter: break;
  }
  return center();
}

std::optional<RECT> NotifyIcon::rect() const {
  NOTIFYICONIDENTIFIER id{};
  id.cbSize = sizeof(id);
  id.hWnd = window_;
  id.uID = kIconUid;
  if (state_.use_guid) id.guidItem = icon_guid();
  RECT r{};
  if (FAILED(Shell_NotifyIconGetRect(&id, &r))) return std::nullopt;
  return r;
}

POINT NotifyIcon::center() const {
  if (const auto r = rect()) {
    const Point c = rect_center({r->left, r->top, r->right, r->bottom});
    return POINT{c.x, c.y};
  }
  POINT cursor{};
  if (GetCursorPos(&cursor)) return cursor;
  return POINT{0, 0};
}

}  // namespace tessaron::shell
