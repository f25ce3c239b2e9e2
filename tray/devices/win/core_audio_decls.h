#pragma once
// Platform declarations that MinGW's headers lack, written from their documented identifiers:
// the peak meter's methods, the audio policy configuration interface (undocumented; only its
// identifiers and the position of the one method used are known), and the two property keys.

#include <windows.h>
#include <mmdeviceapi.h>

#include <cstddef>
#include <type_traits>

namespace tessaron::devices {

// IAudioMeterInformation, {C02216F6-8C67-4B5B-9D00-D008E73E0064}.
struct AudioMeterInformation : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* peaks) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* mask) = 0;
};

// The policy configuration interface {F8679F50-850A-41CF-9C72-430F290290C8}: after IUnknown's
// three methods come ten the application never calls, then the one that makes an endpoint the
// default for a role, then one more. Only the slot positions matter; the unused methods take
// no declared arguments because they are never called.
struct PolicyConfig : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused12() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(PCWSTR endpoint_id, ERole role) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused14() = 0;
};

// The vtable slot SetDefaultEndpoint must occupy; a test calls that slot of a fake.
inline constexpr std::size_t kSetDefaultEndpointSlot = 13;
inline constexpr std::size_t kPolicyConfigSlots = 15;

// An interface is nothing but its vtable pointer: no data, no second base.
static_assert(sizeof(PolicyConfig) == sizeof(void*));
static_assert(sizeof(AudioMeterInformation) == sizeof(void*));
static_assert(std::is_polymorphic_v<PolicyConfig> && std::is_abstract_v<PolicyConfig>);
static_assert(std::is_base_of_v<IUnknown, PolicyConfig>);
static_assert(sizeof(ERole) == 4 && eConsole == 0 && eMultimedia == 1 && eCommunications == 2);

// The policy configuration class {870AF99C-171D-4F9E-AF0D-E63DF40C2BC9}.
inline constexpr CLSID kPolicyConfigClass = {0x870AF99C, 0x171D, 0x4F9E, {0xAF, 0x0D, 0xE6, 0x3D, 0xF4, 0x0C, 0x2B, 0xC9}};

// PKEY_Device_FriendlyName and PKEY_DeviceInterface_FriendlyName.
inline constexpr PROPERTYKEY kDeviceFriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
inline constexpr PROPERTYKEY kDeviceInterfaceFriendlyName = {
    {0x026E516E, 0xB814, 0x414B, {0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}}, 2};

}  // namespace tessaron::devices

__CRT_UUID_DECL(tessaron::devices::AudioMeterInformation, 0xC02216F6, 0x8C67, 0x4B5B, 0x9D, 0x00, 0xD0, 0x08, 0xE7, 0x3E,
                0x00, 0x64)
__CRT_UUID_DECL(tessaron::devices::PolicyConfig, 0xF8679F50, 0x850A, 0x41CF, 0x9C, 0x72, 0x43, 0x0F, 0x29, 0x02, 0x90,
                0xC8)
