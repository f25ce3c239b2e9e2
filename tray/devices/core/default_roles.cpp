#include "tray/devices/core/default_roles.h"

#include <array>

namespace tessaron::devices {

HResult set_default_roles(DefaultRolePort& port, std::wstring_view id) {
  std::array<std::wstring, 3> previous;
  for (Role role : kRoles) {
    std::wstring& slot = previous[static_cast<std::size_t>(role)];
    const HResult hr = port.current_default(role, slot);
    if (hr == kNotFound) {
      slot.clear();
    } else if (!succeeded(hr)) {
      return hr;
    }
  }
  bool all_same = true;
  for (const std::wstring& p : previous) all_same = all_same && p == id;
  if (all_same) return kOk;

  if (const HResult hr = port.open_policy(); !succeeded(hr)) return hr;
  for (Role role : kRoles) {
    if (previous[static_cast<std::size_t>(role)] == id) continue;
    const HResult hr = port.make_default(id, role);
    if (succeeded(hr)) continue;
    for (Role back : kRoles) {
      const std::wstring& p = previous[static_cast<std::size_t>(back)];
      if (!p.empty()) port.make_default(p, back);
    }
    return hr;
  }
  return kOk;
}

}  // namespace tessaron::devices
