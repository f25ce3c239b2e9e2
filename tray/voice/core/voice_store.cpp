#include "tray/voice/core/voice_store.h"

#include "common/voice_settings.h"
#include "tray/voice/core/helper_command.h"
#include "tray/voice/core/install_layout.h"
#include "tray/voice/core/registry_values.h"
#include "tray/voice/core/voice_endpoint.h"
#include "tray/voice/core/voice_install.h"

namespace tessaron::voice {

namespace {

bool installed_for(VoiceStoreBackend& backend, const VoiceEndpointKeys& keys) {
  OpenedKey fx = backend.machine().open_key(keys.fx_properties_key, KeyAccess::Read);
  if (fx.status != kSuccess) return false;
  const ModeList list = read_mode_effect_list(*fx.key);
  if (list.status != kSuccess) return false;
  for (const std::wstring& entry : list.classes)
    if (equal_ignoring_case(entry, keys.class_id)) return true;
  return false;
}

bool nonzero_dword(RegistryView& machine, const std::wstring& path) {
  OpenedKey key = machine.open_key(path, KeyAccess::Read);
  if (key.status != kSuccess) return false;
  const RegistryValue value = key.key->query(kSystemEffectsOffValue, 4);
  if (value.status != kSuccess || value.type != kRegDword || value.data.size() != 4) return false;
  return (value.data[0] | value.data[1] | value.data[2] | value.data[3]) != 0;
}

}  // namespace

bool is_voice_installed(VoiceStoreBackend& backend, std::wstring_view endpoint_id) {
  const ParsedEndpoint parsed = parse_voice_endpoint(endpoint_id);
  return parsed.ok() && installed_for(backend, parsed.keys);
}

bool is_settings_file_usable(VoiceStoreBackend& backend, std::wstring_view endpoint_id) {
  const ParsedEndpoint parsed = parse_voice_endpoint(endpoint_id);
  std::uint32_t word = 0;
  return parsed.ok() && backend.access_settings_file(parsed.keys, word, SettingsAccess::Read);
}

bool are_enhancements_disabled(VoiceStoreBackend& backend, std::wstring_view endpoint_id) {
  const ParsedEndpoint parsed = parse_voice_endpoint(endpoint_id);
  if (!parsed.ok()) return false;
  return nonzero_dword(backend.machine(), parsed.keys.fx_properties_key) ||
         nonzero_dword(backend.machine(), endpoint_properties_key(parsed.keys));
}

std::uint32_t load_voice_settings(VoiceStoreBackend& backend, std::wstring_view endpoint_id) {
  const ParsedEndpoint parsed = parse_voice_endpoint(endpoint_id);
  if (parsed.ok() && installed_for(backend, parsed.keys)) {
    std::uint32_t word = 0;
    if (backend.access_settings_file(parsed.keys, word, SettingsAccess::Read) && is_valid_word(word)) return word;
  }
  const std::optional<std::uint32_t> stored = backend.read_user_word(endpoint_id);
  if (!stored || (*stored & voice_bits::profile_mask) > 4 || *stored > 2047) return kDefaultWord;
  return *stored;
}

bool save_voice_settings(VoiceStoreBackend& backend, std::wstring_view endpoint_id, std::uint32_t word, bool installed) {
  if (!is_valid_word(word)) return false;
  if (installed) {
    const ParsedEndpoint parsed = parse_voice_endpoint(endpoint_id);
    if (!parsed.ok() || !installed_for(backend, parsed.keys)) return false;
    std::uint32_t stored = word;
    if (!backend.access_settings_file(parsed.keys, stored, SettingsAccess::Write)) return false;
  }
  return backend.write_user_word(endpoint_id, word) == kSuccess;
}

WinError apply_voice_processing(VoiceStoreBackend& backend, HelperLauncher& launcher, std::wstring_view endpoint_id,
                                std::uint32_t word, bool remove) {
  const ParsedEndpoint parsed = parse_voice_endpoint(endpoint_id);
  if (!parsed.ok()) return parsed.error;
  std::uint32_t stored = word;
  const bool fast = !remove && installed_for(backend, parsed.keys) &&
                    backend.access_settings_file(parsed.keys, stored, SettingsAccess::Write);
  if (!fast) {
    const WinError code = launcher.run_elevated(helper_parameters(remove ? 0 : word, endpoint_id));
    if (code != kSuccess) return code;
    if (remove) return kSuccess;
  }
  return backend.write_user_word(endpoint_id, word);
}

}  // namespace tessaron::voice
