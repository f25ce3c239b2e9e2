// Keyboard and mouse handling of every subclassed control, and the scrolling panes.

#include "tray/shell/win/popup_controller.h"

#include <commctrl.h>
#include <windowsx.h>

#include "tray/shell/core/scrolling.h"

namespace tessaron::shell {

LRESULT CALLBACK PopupController::control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                       DWORD_PTR ref) {
  auto* app = reinterpret_cast<PopupController*>(ref);
  switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
      app->keyboard_mode_ = true;
      InvalidateRect(hwnd, nullptr, FALSE);
      if (wparam == VK_ESCAPE) {
        if (!app->busy_) app->go_back();
        return 0;
      }
      if (wparam == VK_TAB) {
        app->move_tab(hwnd, GetKeyState(VK_SHIFT) < 0);
        return 0;
      }
      if (wparam == VK_RETURN) {
        const ControlOwner* owner = app->owner_of_control(hwnd);
        if (!owner || owner->enter_clicks(hwnd)) app->dispatch_click(hwnd);
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      app->keyboard_mode_ = false;
      if (message == WM_LBUTTONDOWN) {
        if (ControlOwner* owner = app->owner_of_control(hwnd)) owner->pressed(hwnd, GET_X_LPARAM(lparam));
      }
      // The control takes the focus inside its own handling of the press. A mouse click acts
      // where it landed: scrolling the control into view now would move it away from under the
      // pointer before the button comes up.
      const HWND outer = app->pressed_control_;
      app->pressed_control_ = hwnd;
      const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
      app->pressed_control_ = outer;
      return result;
    }
    case WM_MOUSEMOVE: {
      TRACKMOUSEEVENT query{};
      query.cbSize = sizeof(query);
      query.dwFlags = TME_QUERY;
      TrackMouseEvent(&query);
      if (!(query.dwFlags & TME_LEAVE) || query.hwndTrack != hwnd) {
        TRACKMOUSEEVENT leave{};
        leave.cbSize = sizeof(leave);
        leave.dwFlags = TME_LEAVE;
        leave.hwndTrack = hwnd;
        TrackMouseEvent(&leave);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    }
    case WM_MOUSELEAVE:
    case WM_KILLFOCUS: InvalidateRect(hwnd, nullptr, FALSE); break;
    case WM_SETFOCUS:
      if (!app->rebuilding_ && app->pressed_control_ != hwnd) app->scroll_control_into_view(hwnd);
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_MOUSEWHEEL: {
      const HWND parent = GetParent(hwnd);
      if (parent != app->hwnd_) return SendMessageW(parent, message, wparam, lparam);
      break;
    }
    case WM_NCDESTROY: RemoveWindowSubclass(hwnd, &PopupController::control_proc, id); break;
    default: break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK PopupController::pane_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR section,
                                    DWORD_PTR ref) {
  auto* app = reinterpret_cast<PopupController*>(ref);
  const int s = static_cast<int>(section);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(hwnd, &ps);
      app->paint_pane(s, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: app->paint_pane(s, reinterpret_cast<HDC>(wparam)); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_DRAWITEM:
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_HSCROLL: return SendMessageW(app->hwnd_, message, wparam, lparam);
    case WM_VSCROLL: {
      SCROLLINFO si{};
      si.cbSize = sizeof(si);
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd, SB_VERT, &si);
      if (const auto target =
              vscroll_target(LOWORD(wparam), app->scroll_[s], app->view_height_, si.nTrackPos, app->dpi_)) {
        app->scroll_to(s, *target);
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      app->scroll_to(s, wheel_scroll(app->scroll_[s], GET_WHEEL_DELTA_WPARAM(wparam), app->dpi_));
      return 0;
    case WM_NCHITTEST:
      // A plain static answers HTTRANSPARENT everywhere, which would leave its scroll bar dead.
      return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_NCDESTROY: RemoveWindowSubclass(hwnd, &PopupController::pane_proc, section); break;
    default: break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace tessaron::shell
