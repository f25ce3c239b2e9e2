#pragma once
// Makes the empty stretches of every horizontal taskbar click-through while the transparent
// taskbar is on: a background thread that once a second reads where each taskbar's buttons
// and notification area are and sets the taskbar window's region to those parts only. When
// it stops, every taskbar it shaped gets its own shape back.
//
// The thread touches only other processes' windows and its own map. It shares with the main
// thread nothing but the stop request, under a mutex and a condition variable.

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "tray/shell/win/taskbar_elements.h"

namespace tessaron::shell {

// Sets a window region the caller owns. On success the system owns it; on failure it is
// deleted here, so no handle leaks either way.
bool set_window_region_owned(HWND window, HRGN region, BOOL redraw);

class TaskbarRegionWorker {
 public:
  using SourceFactory = std::function<std::unique_ptr<TaskbarElementSource>()>;

  // The factory runs on the worker thread after COM is set up there.
  explicit TaskbarRegionWorker(SourceFactory factory = &make_uia_element_source);
  ~TaskbarRegionWorker();
  TaskbarRegionWorker(const TaskbarRegionWorker&) = delete;
  TaskbarRegionWorker& operator=(const TaskbarRegionWorker&) = delete;

  // Main thread. Starting when running, or stopping when stopped, does nothing; stopping
  // waits for the thread, which restores the taskbars first.
  void set_click_through(bool on);
  bool running() const { return thread_.joinable(); }

  // Whether the thread is inside its loop: false once it ended on its own (no UI Automation).
  bool working() const { return working_.load(); }
  // Passes completed since the start; for tests that wait for the worker.
  unsigned passes() const { return passes_.load(); }

 private:
  struct Tracked {
    HRGN applied = nullptr;  // the region this worker set last, still in force
    HRGN own = nullptr;      // the window's own full-size region, when it had one
  };

  void run();
  void update(HWND window, Tracked& t, TaskbarElementSource& source);
  void restore(HWND window, Tracked& t);
  static void forget(Tracked& t);

  SourceFactory factory_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_requested_ = false;
  std::atomic<bool> working_{false};
  std::atomic<unsigned> passes_{0};
  std::map<HWND, Tracked> windows_;  // worker thread only
};

}  // namespace tessaron::shell
