#pragma once
// The identifiers derived from one capture endpoint id: the endpoint's GUID, the class that
// carries the processing object for that microphone, its settings file name and the endpoint's
// FxProperties key. Everything the helper touches in the registry or on disk is built from
// these, so only a strictly parsed id may produce them.

#include <string>
#include <string_view>
#include <variant>

#include "tray/voice/core/win_error.h"

namespace tessaron::voice {

struct VoiceEndpointKeys {
  std::wstring endpoint_guid;      // {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}, upper case
  std::wstring class_tail_hex;     // DDDDEEEEEEEEEEEE: names the settings file
  std::wstring class_id;           // {B53E643F-598A-4C71-DDDD-EEEEEEEEEEEE}
  std::wstring fx_properties_key;  // under HKEY_LOCAL_MACHINE

  friend bool operator==(const VoiceEndpointKeys&, const VoiceEndpointKeys&) = default;
};

// Capture endpoints only: "{0.0.1.00000000}." and a GUID in its 38-character form that
// formats back to the same text (ignoring case), with a non-zero class tail.
// Fails with kErrorInvalidParameter.
struct ParsedEndpoint {
  WinError error = kErrorInvalidParameter;
  VoiceEndpointKeys keys;
  bool ok() const { return error == kSuccess; }
};
ParsedEndpoint parse_voice_endpoint(std::wstring_view endpoint_id);

inline constexpr std::wstring_view kCaptureEndpointPrefix = L"{0.0.1.00000000}.";
inline constexpr std::wstring_view kCaptureEndpointsKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\";

// The endpoint's "Properties" key beside FxProperties (where the system keeps the switch that
// turns its effects off).
std::wstring endpoint_properties_key(const VoiceEndpointKeys& keys);

// The settings file's name: class tail + ".bin".
std::wstring settings_file_name(const VoiceEndpointKeys& keys);

}  // namespace tessaron::voice
