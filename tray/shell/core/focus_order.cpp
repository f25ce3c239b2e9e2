#include "tray/shell/core/focus_order.h"

namespace tessaron::shell {

void* next_in_tab_order(const std::vector<FocusCandidate>& candidates, void* focused, bool backwards) {
  std::vector<void*> ring;
  for (const auto& c : candidates) {
    if (c.usable()) ring.push_back(c.window);
  }
  if (ring.empty()) return nullptr;
  const int n = static_cast<int>(ring.size());
  int i = -1;
  for (int k = 0; k < n; ++k) {
    if (ring[static_cast<std::size_t>(k)] == focused) i = k;
  }
  const int next = backwards ? (i - 1 + n) % n : (i + 1 + n) % n;
  return ring[static_cast<std::size_t>(next)];
}

void* default_focus(const DefaultFocusInput& in) {
  const FocusCandidate* chosen = nullptr;
  if (in.page == Page::Devices) {
    if (in.keyboard_mode) chosen = &in.default_speaker_select;
  } else {
    for (const auto& item : in.items) {
      if (item.enabled_flag) {
        chosen = &item.window;
        break;
      }
    }
  }
  if (chosen && chosen->usable()) return chosen->window;
  return in.nav_button.window;
}

}  // namespace tessaron::shell
