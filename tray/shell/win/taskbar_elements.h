#pragma once
// Where the click-through worker learns what lies on a taskbar: UI Automation on Windows, a
// fake in tests.

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "tray/shell/core/taskbar_region.h"

namespace tessaron::shell {

class TaskbarElementSource {
 public:
  virtual ~TaskbarElementSource() = default;
  // Every element below the taskbar window with its cached properties; empty when the
  // layout cannot be read in this pass.
  virtual std::optional<std::vector<TaskbarElement>> elements(HWND taskbar) = 0;
};

// UI Automation (CUIAutomation8) with the worker's timeouts and cache request; null when it
// is not available. Call on the worker thread, inside its multithreaded apartment.
std::unique_ptr<TaskbarElementSource> make_uia_element_source();

}  // namespace tessaron::shell
