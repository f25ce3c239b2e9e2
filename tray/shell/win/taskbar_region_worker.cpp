/*
 * A background thread looks for top-level taskbar windows once a second, asks the element source
 * what lies on each, and gives the window a region built from the resulting bands. A Tracked entry
 * per window remembers the region set last and the window's own one, and update() compares it with
 * the region in force before changing anything. A window property holds a signature of the region,
 * so a later run can recognise it. Stopping wakes the thread, which restores the shapes before it
 * is joined.
 */
#include "tray/shell/win/taskbar_region_worker.h"

#include <objbase.h>

#include <chrono>
#include <vector>

#include "tray/shell/core/notify_icon_logic.h"

namespace tessaron::shell {

namespace {

// The mark a shaped taskbar carries: the signature of the region this application set.
constexpr const wchar_t* kRegionMark = L"Tessaron.ClickThroughRegion";

// A window that is not a direct child of the desktop is turned down whatever its class. Stored
// handles go through this test again on each pass, because a window can die and its handle value
// be reused.
bool is_taskbar_window(HWND window) {
  if (!IsWindow(window) || GetAncestor(window, GA_PARENT) != GetDesktopWindow()) return false;
  wchar_t name[64] = {};
  const int n = GetClassNameW(window, name, 64);
  return n > 0 && is_taskbar_class(std::wstring_view(name, static_cast<std::size_t>(n)));
}

// Asks for the size first, then fetches the data into a buffer of that size. A failed call and an
// empty region both give an empty list.
std::vector<Rect> rects_of(HRGN region) {
  std::vector<Rect> out;
  const DWORD size = GetRegionData(region, 0, nullptr);
  if (size < sizeof(RGNDATAHEADER)) return out;
  std::vector<unsigned char> bytes(size);
  auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
  if (GetRegionData(region, size, data) != size) return out;
  const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
  for (DWORD i = 0; i < data->rdh.nCount; ++i) out.push_back({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
  return out;
}

std::uintptr_t mark_of(HRGN region) { return region_signature(rects_of(region)); }

// SetWindowRgn takes over the handle it is given, so the worker hands out a copy and keeps its own
// for later comparison.
HRGN copy_of(HRGN region) {
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  if (copy && CombineRgn(copy, region, nullptr, RGN_COPY) == ERROR) {
    DeleteObject(copy);
    return nullptr;
  }
  return copy;
}

HRGN region_of(const std::vector<Rect>& bands) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (const Rect& b : bands) {
    HRGN part = CreateRectRgn(b.left, b.top, b.right, b.bottom);
    if (part) {
      CombineRgn(region, region, part, RGN_OR);
      DeleteObject(part);
    }
  }
  return region;
}

// Compares with the whole monitor, not the work area, which leaves the taskbar out. On a monitor
// 1080 pixels high at the origin, a bar from 1040 to 1080 passes; one sliding at 1060 to 1100
// fails, since 1100 is past 1080.
bool fully_on_its_monitor(HWND window, const RECT& r) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return false;
  const RECT& m = info.rcMonitor;
  return r.left >= m.left && r.top >= m.top && r.right <= m.right && r.bottom <= m.bottom;
}

BOOL CALLBACK collect_taskbar(HWND window, LPARAM list) {
  if (is_taskbar_window(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

}  // namespace

bool set_window_region_owned(HWND window, HRGN region, BOOL redraw) {
  if (SetWindowRgn(window, region, redraw)) return true;
  if (region) DeleteObject(region);
  return false;
}

TaskbarRegionWorker::TaskbarRegionWorker(SourceFactory factory) : factory_(std::move(factory)) {}

TaskbarRegionWorker::~TaskbarRegionWorker() { set_click_through(false); }

void TaskbarRegionWorker::set_click_through(bool on) {
  // A thread that ended by itself is still joinable and so counts as running; it takes a stop,
  // which joins it, before a new start has any effect.
  if (on == running()) return;
  if (on) {
    {
      std::lock_guard lock(mutex_);
      stop_requested_ = false;
    }
    // Both are set before the thread exists, because run() may clear working_ at once and a later
    // store here would hide that.
    passes_ = 0;
    working_ = true;
    thread_ = std::thread([this] { run(); });
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TaskbarRegionWorker::run() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    working_ = false;
    return;
  }
  {
    // Without UI Automation nothing is touched: the taskbars keep their shape.
    std::unique_ptr<TaskbarElementSource> source = factory_ ? factory_() : nullptr;
    if (source) {
      for (;;) {
        {
          std::lock_guard lock(mutex_);
          if (stop_requested_) break;
        }
        std::vector<HWND> found;
        EnumWindows(&collect_taskbar, reinterpret_cast<LPARAM>(&found));
        // try_emplace leaves a known window's entry alone, so its remembered regions last from
        // pass to pass.
        for (HWND w : found) windows_.try_emplace(w);
        for (auto it = windows_.begin(); it != windows_.end();) {
          if (is_taskbar_window(it->first)) {
            update(it->first, it->second, *source);
            ++it;
          } else {
            // Explorer restarted: the old handle is gone, its new taskbar is found above.
            forget(it->second);
            it = windows_.erase(it);
          }
        }
        ++passes_;
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so a stop requested during the pass ends the
        // loop at once. A timeout returns false and starts the next pass.
        if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_requested_; })) break;
      }
      for (auto& [window, t] : windows_) {
        if (is_taskbar_window(window)) restore(window, t);
        forget(t);
      }
      windows_.clear();
    }
  }
  working_ = false;
  // The source was destroyed at the end of the block above, while COM was still set up on this
  // thread.
  CoUninitialize();
}

void TaskbarRegionWorker::update(HWND window, Tracked& t, TaskbarElementSource& source) {
  RECT r{};
  if (!GetWindowRect(window, &r) || !IsWindowVisible(window)) {
    restore(window, t);
    return;
  }
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  HRGN current = CreateRectRgn(0, 0, 0, 0);
  const int kind = GetWindowRgn(window, current);
  const bool has_region = kind != ERROR;
  if (!t.applied || !has_region || !EqualRgn(current, t.applied)) {
    // The shape in force is not the one this pass remembers.
    forget(t);
    if (has_region) {
      RECT box{};
      // A plain rectangle over the whole window, such as 0, 0, 1920, 48 for a 1920 by 48 bar, is
      // the window's own shape and is kept for restore().
      const bool own_full = kind == SIMPLEREGION && GetRgnBox(current, &box) != ERROR && box.left == 0 &&
                            box.top == 0 && box.right == w && box.bottom == h;
      const bool ours_from_before =
          !own_full && reinterpret_cast<std::uintptr_t>(GetPropW(window, kRegionMark)) == mark_of(current);
      if (own_full) {
        t.own = current;
        current = nullptr;
      } else if (ours_from_before) {
        // Left behind by an earlier run of this application that ended without restoring.
        t.applied = current;
        current = nullptr;
      } else {
        // Something else shapes this taskbar: leave it alone.
        DeleteObject(current);
        return;
      }
    }
  }
  // Still set here only if it equals t.applied or the window had no region; otherwise t has taken
  // it over.
  if (current) DeleteObject(current);

  const Rect before{r.left, r.top, r.right, r.bottom};
  if (!shapes_taskbar(before) || !fully_on_its_monitor(window, r)) {
    // Vertical, or sliding in or out while auto-hidden.
    restore(window, t);
    return;
  }
  const auto elements = source.elements(window);
  RECT after_rect{};
  const bool still = GetWindowRect(window, &after_rect);
  const Rect after{after_rect.left, after_rect.top, after_rect.right, after_rect.bottom};
  const UINT dpi = GetDpiForWindow(window);
  const auto bands = elements && still ? compute_region(before, dpi ? static_cast<int>(dpi) : 96, *elements, after)
                                       : std::nullopt;
  if (!bands) {
    restore(window, t);
    return;
  }
  HRGN wanted = region_of(*bands);
  // An unchanged shape is not set again, which spares the taskbar a redraw each second.
  if (t.applied && EqualRgn(wanted, t.applied)) {
    DeleteObject(wanted);
    return;
  }
  const std::uintptr_t mark = mark_of(wanted);
  if (!set_window_region_owned(window, copy_of(wanted), TRUE)) {
    DeleteObject(wanted);
    return;
  }
  // The old region goes only after the new one is in force, so after a failed set t still
  // describes the window.
  if (t.applied) DeleteObject(t.applied);
  t.applied = wanted;
  SetPropW(window, kRegionMark, reinterpret_cast<HANDLE>(mark));
}

void TaskbarRegionWorker::restore(HWND window, Tracked& t) {
  if (!t.applied || !is_taskbar_window(window)) return;
  HRGN current = CreateRectRgn(0, 0, 0, 0);
  // If something else has changed the shape since, it is left as it is.
  const bool ours = GetWindowRgn(window, current) != ERROR && EqualRgn(current, t.applied);
  DeleteObject(current);
  if (!ours) return;
  RECT r{};
  HRGN back = nullptr;
  if (t.own && GetWindowRect(window, &r)) {
    // The window may have been resized since its region was stored, so the rectangle is rebuilt at
    // the present size. Without an own region, back stays null, which removes the region
    // altogether.
    SetRectRgn(t.own, 0, 0, r.right - r.left, r.bottom - r.top);
    back = copy_of(t.own);
  }
  if (set_window_region_owned(window, back, TRUE)) {
    RemovePropW(window, kRegionMark);
    DeleteObject(t.applied);
    t.applied = nullptr;
  }
}

// Frees only the worker's handles; the window keeps its shape. Resetting t prevents a second
// delete.
void TaskbarRegionWorker::forget(Tracked& t) {
  if (t.applied) DeleteObject(t.applied);
  if (t.own) DeleteObject(t.own);
  t = {};
}

}  // namespace tessaron::shell
