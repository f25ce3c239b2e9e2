#pragma once
// The per-microphone voice settings word as the tray application keeps it: in HKCU always, and
// in the endpoint settings file once processing is installed (then the file is authoritative,
// because the running processing object reads it on every block). The decisions live here over
// a small backend; the Win32 backend is in tray/voice/win.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tray/voice/core/install_files.h"
#include "tray/voice/core/registry.h"
#include "tray/voice/core/win_error.h"

namespace tessaron::voice {

class VoiceStoreBackend {
 public:
  virtual ~VoiceStoreBackend() = default;
  // HKEY_LOCAL_MACHINE, read only.
  virtual RegistryView& machine() = 0;
  virtual bool access_settings_file(const VoiceEndpointKeys& keys, std::uint32_t& word, SettingsAccess access) = 0;
  // HKCU "Software\Tessaron\Voice", value named by the full endpoint id.
  virtual std::optional<std::uint32_t> read_user_word(std::wstring_view endpoint_id) = 0;
  virtual WinError write_user_word(std::wstring_view endpoint_id, std::uint32_t word) = 0;
};

// The class of this microphone is in its mode-effect list.
bool is_voice_installed(VoiceStoreBackend& backend, std::wstring_view endpoint_id);
// The endpoint settings file can be read: it is there, a plain file of exactly 4 bytes with one
// link. An installed microphone without it is processed by nobody (the object passes through).
bool is_settings_file_usable(VoiceStoreBackend& backend, std::wstring_view endpoint_id);
// The system's "effects off" switch is set on the endpoint (FxProperties, then Properties).
bool are_enhancements_disabled(VoiceStoreBackend& backend, std::wstring_view endpoint_id);
// The settings file's word when installed and valid; else the HKCU copy with a sane profile
// and no bits above 10 (bit 10 not required); else the default word.
std::uint32_t load_voice_settings(VoiceStoreBackend& backend, std::wstring_view endpoint_id);
// Valid words only. With `installed`, the settings file must still be ours and take the word
// before the HKCU copy is written.
bool save_voice_settings(VoiceStoreBackend& backend, std::wstring_view endpoint_id, std::uint32_t word, bool installed);

// Starts the elevated helper with the given parameters and waits for it: its exit code, or the
// launch's own failure (kErrorCancelled when declined, kErrorTimeout after 30 s).
class HelperLauncher {
 public:
  virtual ~HelperLauncher() = default;
  virtual WinError run_elevated(const std::wstring& parameters) = 0;
};

// Installs, updates or removes processing for one microphone: a settings change of an
// installed microphone goes straight into its file without elevation; everything else runs
// the helper. On success the HKCU copy follows (not on removal).
WinError apply_voice_processing(VoiceStoreBackend& backend, HelperLauncher& launcher, std::wstring_view endpoint_id,
                                std::uint32_t word, bool remove);

}  // namespace tessaron::voice
