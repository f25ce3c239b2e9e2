#pragma once
// Class identifiers of the voice processing object. One class serves every microphone: the
// tray application registers {B53E643F-598A-4C71-XXXX-XXXXXXXXXXXX} once per microphone, with
// the last 8 bytes taken from the endpoint, and the DLL accepts any identifier with that first
// half. Kept free of <windows.h> so the rules are tested natively.

#include <array>
#include <cstdint>

#include "common/settings_file_name.h"

namespace tessaron::host {

// The platform GUID's fields, in its own order.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  friend bool operator==(const Guid&, const Guid&) = default;
};

inline constexpr std::uint32_t kVoiceClassData1 = 0xB53E643F;
inline constexpr std::uint16_t kVoiceClassData2 = 0x598A;
inline constexpr std::uint16_t kVoiceClassData3 = 0x4C71;

// {B53E643F-598A-4C71-0000-000000000000}: no microphone of its own, default settings.
inline constexpr Guid kGenericVoiceClass{kVoiceClassData1, kVoiceClassData2, kVoiceClassData3, {}};

// True when the first half is ours; the last 8 bytes may be anything.
constexpr bool is_voice_class(const Guid& id) noexcept {
  return id.data1 == kVoiceClassData1 && id.data2 == kVoiceClassData2 && id.data3 == kVoiceClassData3;
}

constexpr bool is_generic_voice_class(const Guid& id) noexcept { return id == kGenericVoiceClass; }

// The last 8 bytes in storage order: they name the microphone's settings file.
constexpr ClassTail class_tail(const Guid& id) noexcept { return id.data4; }

}  // namespace tessaron::host
