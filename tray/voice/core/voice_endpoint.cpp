#include "tray/voice/core/voice_endpoint.h"

namespace tessaron::voice {

namespace {

constexpr std::wstring_view kClassPrefix = L"{B53E643F-598A-4C71-";
constexpr std::size_t kGuidTextLength = 38;

bool is_hex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

wchar_t upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The registry form {8-4-4-4-12} and nothing else. Parsing into a GUID and formatting it again
// accepts exactly these texts (any hex case) and yields the upper-case form, so the round trip
// is done here in one pass.
bool canonical_guid(std::wstring_view text, std::wstring& out) {
  if (text.size() != kGuidTextLength || text.front() != L'{' || text.back() != L'}') return false;
  out.assign(text.begin(), text.end());
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const bool hyphen_place = i == 9 || i == 14 || i == 19 || i == 24;
    if (hyphen_place ? text[i] != L'-' : !is_hex(text[i])) return false;
    out[i] = upper(text[i]);
  }
  return true;
}

}  // namespace

ParsedEndpoint parse_voice_endpoint(std::wstring_view endpoint_id) {
  ParsedEndpoint result;
  if (!endpoint_id.starts_with(kCaptureEndpointPrefix)) return result;
  std::wstring guid;
  if (!canonical_guid(endpoint_id.substr(kCaptureEndpointPrefix.size()), guid)) return result;
  VoiceEndpointKeys& keys = result.keys;
  keys.endpoint_guid = guid;
  keys.class_tail_hex = guid.substr(20, 4) + guid.substr(25, 12);
  // The generic class's tail: never a microphone's own.
  if (keys.class_tail_hex == L"0000000000000000") return result;
  keys.class_id = std::wstring(kClassPrefix) + guid.substr(20, 18);
  keys.fx_properties_key = std::wstring(kCaptureEndpointsKey) + guid + L"\\FxProperties";
  result.error = kSuccess;
  return result;
}

std::wstring endpoint_properties_key(const VoiceEndpointKeys& keys) {
  return std::wstring(kCaptureEndpointsKey) + keys.endpoint_guid + L"\\Properties";
}

std::wstring settings_file_name(const VoiceEndpointKeys& keys) { return keys.class_tail_hex + L".bin"; }

}  // namespace tessaron::voice
