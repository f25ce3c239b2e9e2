#pragma once
// The COM decisions of the DLL's class objects and of the processing object's identity, free of
// <windows.h>: which class identifiers are served, when aggregation is refused, and which
// interface identifiers the object answers.

#include <cstdint>

#include "apo/src/host/apo_result.h"
#include "apo/src/host/class_identifier.h"

namespace tessaron::host {

// Windows' published interface identifiers.
inline constexpr Guid kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid kIidAudioProcessingObject{
    0xFD7F2B29, 0x24D0, 0x4B5C, {0xB1, 0x77, 0x59, 0x2C, 0x39, 0xF9, 0xCA, 0x10}};
inline constexpr Guid kIidAudioProcessingObjectRT{
    0x9E1D6A6D, 0xDDBC, 0x4E95, {0xA4, 0xC7, 0xAD, 0x64, 0xBA, 0x37, 0x84, 0x6C}};
inline constexpr Guid kIidAudioProcessingObjectConfiguration{
    0x0E5ED805, 0xABA6, 0x49C3, {0x8F, 0x9A, 0x2B, 0x8C, 0x88, 0x9C, 0x4F, 0xA8}};
inline constexpr Guid kIidAudioSystemEffects{
    0x5FA00F27, 0xADD6, 0x499A, {0x8A, 0x9D, 0x6B, 0x98, 0x52, 0x1F, 0xA7, 0x5B}};

// The object's five entry points. The identity's IUnknown acts on the object itself; the other
// four forward their IUnknown methods to the controlling (outer) object.
enum class ApoEntry : std::uint8_t {
  None,  // not answered, IMarshal and IAgileObject included
  Identity,
  ProcessingObject,
  RealTime,
  Configuration,
  SystemEffects,
};

constexpr ApoEntry find_apo_entry(const Guid& iid) noexcept {
  if (iid == kIidUnknown) return ApoEntry::Identity;
  if (iid == kIidAudioProcessingObject) return ApoEntry::ProcessingObject;
  if (iid == kIidAudioProcessingObjectRT) return ApoEntry::RealTime;
  if (iid == kIidAudioProcessingObjectConfiguration) return ApoEntry::Configuration;
  if (iid == kIidAudioSystemEffects) return ApoEntry::SystemEffects;
  return ApoEntry::None;
}

// DllGetClassObject before anything is created. `clsid` is null when any of the three
// arguments was null; the caller clears *ppv only when this returns something other than
// E_POINTER.
constexpr HResult class_object_check(const Guid* clsid) noexcept {
  if (clsid == nullptr) return kPointer;
  return is_voice_class(*clsid) ? kOk : kClassNotAvailable;
}

// IClassFactory::CreateInstance before the object is created. `riid` is null when riid or ppv
// was null. An outer object may only aggregate us through our identity.
constexpr HResult create_instance_check(const Guid* riid, bool aggregated) noexcept {
  if (riid == nullptr) return kPointer;
  if (aggregated && *riid != kIidUnknown) return kNoAggregation;
  return kOk;
}

}  // namespace tessaron::host
