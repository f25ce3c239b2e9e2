#include "tray/voice/win/system_voice_store.h"

#include "tray/voice/win/voice_store_win.h"

namespace tessaron::voice {

VoiceSettings SystemVoiceStore::load_voice_settings(const std::wstring& id) { return voice::load_voice_settings(id); }

bool SystemVoiceStore::save_voice_settings(const std::wstring& id, VoiceSettings word, bool installed) {
  return voice::save_voice_settings(id, word, installed);
}

bool SystemVoiceStore::is_voice_installed(const std::wstring& id) { return voice::is_voice_installed(id); }

bool SystemVoiceStore::are_enhancements_disabled(const std::wstring& id) {
  return voice::are_enhancements_disabled(id);
}

bool SystemVoiceStore::is_settings_file_usable(const std::wstring& id) { return voice::is_settings_file_usable(id); }

WinError SystemVoiceStore::apply_voice_processing(void* owner, const std::wstring& id, VoiceSettings word,
                                                       bool remove) {
  return voice::apply_voice_processing(static_cast<HWND>(owner), id, word, remove);
}

}  // namespace tessaron::voice
