#pragma once
// The voice page's store on the real system: the stored words, the installation state and the
// elevated helper (voice_store_win.h).

#include "tray/voice/core/voice_page_ports.h"

namespace tessaron::voice {

class SystemVoiceStore final : public VoiceStore {
 public:
  VoiceSettings load_voice_settings(const std::wstring& endpoint_id) override;
  bool save_voice_settings(const std::wstring& endpoint_id, VoiceSettings word, bool installed) override;
  bool is_voice_installed(const std::wstring& endpoint_id) override;
  bool are_enhancements_disabled(const std::wstring& endpoint_id) override;
  bool is_settings_file_usable(const std::wstring& endpoint_id) override;
  WinError apply_voice_processing(void* owner, const std::wstring& endpoint_id, VoiceSettings word,
                                       bool remove) override;
};

}  // namespace tessaron::voice
