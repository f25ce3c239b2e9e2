#pragma once
// One audio endpoint as the application shows it, the list of one data flow, and the result
// codes the device code passes around (the platform's HRESULT values, kept as plain integers
// so that the decisions need no Windows header).

#include <cstdint>
#include <string>
#include <vector>

namespace tessaron::devices {

using HResult = std::int32_t;

inline constexpr HResult kOk = 0;
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFFu);
inline constexpr HResult kNotImplemented = static_cast<HResult>(0x80004001u);
// HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED) and (ERROR_NOT_FOUND).
inline constexpr HResult kDeviceNotConnected = static_cast<HResult>(0x8007048Fu);
inline constexpr HResult kNotFound = static_cast<HResult>(0x80070490u);

constexpr bool succeeded(HResult hr) { return hr >= 0; }

// Speakers are the render flow, microphones the capture flow (the platform's eRender 0, eCapture 1).
enum class Flow { Render = 0, Capture = 1 };

struct Endpoint {
  std::wstring id{};
  std::wstring friendlyName{};
  std::wstring displayName{};
  std::wstring secondaryName{};
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

struct EndpointList {
  std::vector<Endpoint> endpoints{};
  std::wstring defaultId{};
  HResult result = kOk;
};

}  // namespace tessaron::devices
