#pragma once
// Remembered gain levels held in memory: the stand-in for the registry in the native tests.

#include <map>
#include <string>

#include "tray/devices/core/gain_memory.h"

namespace tessaron::devices {

class MemoryGainRegistry final : public GainRegistry {
 public:
  // What a read of the id finds; an id without an entry reads as NotFound.
  std::map<std::wstring, Value, std::less<>> values;
  bool fail_writes = false;
  int writes = 0;  // successful writes

  Value read(std::wstring_view id) override {
    const auto it = values.find(id);
    return it == values.end() ? Value{} : it->second;
  }
  bool write(std::wstring_view id, std::uint32_t milli_db) override {
    if (fail_writes) return false;
    values[std::wstring(id)] = {Outcome::Found, milli_db};
    ++writes;
    return true;
  }
  bool erase(std::wstring_view id) override {
    if (fail_writes) return false;
    if (const auto it = values.find(id); it != values.end()) values.erase(it);
    return true;
  }
};

}  // namespace tessaron::devices
