#pragma once
// The remembered boost levels in HKCU "Software\Tessaron\MicrophoneGain": one REG_DWORD per
// microphone, named by its endpoint id, in thousandths of a dB.

#include <string>

#include "tray/devices/core/gain_store.h"

namespace tessaron::devices {

inline constexpr const wchar_t* kGainKeyPath = L"Software\\Tessaron\\MicrophoneGain";

class Win32GainRegistry final : public GainRegistry {
 public:
  // key_path under HKEY_CURRENT_USER; tests pass one of their own.
  explicit Win32GainRegistry(std::wstring key_path = kGainKeyPath) : key_path_(std::move(key_path)) {}
  // A value of another type (a REG_SZ under the same name) or any other failure is Failed:
  // it is never read as a level.
  Read read(std::wstring_view id, std::uint32_t& milli_db) override;
  // RegSetKeyValueW creates the key on the first write.
  bool write(std::wstring_view id, std::uint32_t milli_db) override;

 private:
  std::wstring key_path_;
};

}  // namespace tessaron::devices
