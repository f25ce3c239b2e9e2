#pragma once
// The remembered gain levels in the registry: one REG_DWORD per endpoint id under
// HKCU "Software\Tessaron\MicrophoneGain".

#include <windows.h>

#include <string>

#include "tray/devices/core/gain_memory.h"

namespace tessaron::devices {

inline constexpr wchar_t kGainRegistryKey[] = L"Software\\Tessaron\\MicrophoneGain";
// The level lock's held levels, beside them (level_lock.h).
inline constexpr wchar_t kLevelLockRegistryKey[] = L"Software\\Tessaron\\MicrophoneLevel";

class Win32GainRegistry final : public GainRegistry {
 public:
  explicit Win32GainRegistry(HKEY root = HKEY_CURRENT_USER, std::wstring key = kGainRegistryKey)
      : root_(root), key_(std::move(key)) {}
  // A value of any other type or size is a failure, never a level.
  Value read(std::wstring_view id) override;
  bool write(std::wstring_view id, std::uint32_t milli_db) override;
  bool erase(std::wstring_view id) override;

 private:
  HKEY root_;
  std::wstring key_;
};

}  // namespace tessaron::devices
