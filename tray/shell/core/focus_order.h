#pragma once
// Keyboard focus rules of the popup: the Tab ring and the default focus of a page.

#include <vector>

#include "tray/shell/core/pages.h"

namespace tessaron::shell {

struct FocusCandidate {
  void* window = nullptr;
  bool visible = false;
  bool enabled = false;
  bool usable() const { return window != nullptr && visible && enabled; }
};

// The window Tab (or Shift+Tab) moves to from `focused`, over the candidates in order with the
// hidden and disabled ones dropped. A window outside the ring counts as position -1, so Tab
// goes to the first entry and Shift+Tab to the one before the last. Null when nothing can
// take the focus.
void* next_in_tab_order(const std::vector<FocusCandidate>& candidates, void* focused, bool backwards);

struct DefaultFocusInput {
  Page page = Page::Devices;
  bool keyboard_mode = false;
  FocusCandidate default_speaker_select;  // Devices: the default speaker's select button
  // Pages 1-4: the items in order; the first whose enabled flag is set is chosen, and then
  // its window must be usable.
  struct Item {
    bool enabled_flag = false;
    FocusCandidate window;
  };
  std::vector<Item> items{};
  FocusCandidate nav_button;
};

void* default_focus(const DefaultFocusInput& input);

}  // namespace tessaron::shell
