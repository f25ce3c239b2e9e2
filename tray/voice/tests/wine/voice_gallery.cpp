// A test build of the tray with the real voice page over an in-memory settings store: the
// live meter captures the default microphone (a PulseAudio monitor under Wine), playback goes
// to the default output, and the voice DLL beside the executable provides the meter chain and
// the preview. The settings page holds two buttons that open the voice page for a microphone
// without and with processing installed. Not a product file.

#include <windows.h>
#include <mmdeviceapi.h>

#include <map>
#include <memory>
#include <string>

#include "tray/shell/win/com_ptr.h"
#include "tray/shell/win/run_tessaron.h"
#include "tray/shell/win/shell.h"
#include "tray/voice/tests/wine/test_exports.h"
#include "tray/voice/win/voice_page_area.h"

namespace tessaron::voice {
namespace {

constexpr int kOpenNotInstalled = 950;
constexpr int kOpenInstalled = 951;

struct GalleryStore final : VoiceStore {
  std::map<std::wstring, VoiceSettings> words;
  bool installed = false;
  VoiceSettings load_voice_settings(const std::wstring& id) override {
    auto it = words.find(id);
    return it == words.end() ? kDefaultWord : it->second;
  }
  bool save_voice_settings(const std::wstring& id, VoiceSettings w, bool) override {
    words[id] = w;
    return true;
  }
  bool is_voice_installed(const std::wstring&) override { return installed; }
  bool are_enhancements_disabled(const std::wstring&) override { return false; }
  bool is_settings_file_usable(const std::wstring&) override { return true; }
  std::uint32_t apply_voice_processing(void*, const std::wstring&, VoiceSettings, bool remove) override {
    installed = !remove;
    return 0;
  }
};

std::wstring default_capture_id() {
  ComPtr<IMMDeviceEnumerator> e;
  std::wstring out;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              e.put_void()))) {
    return out;
  }
  ComPtr<IMMDevice> d;
  if (SUCCEEDED(e->GetDefaultAudioEndpoint(eCapture, eConsole, d.put()))) {
    LPWSTR id = nullptr;
    if (SUCCEEDED(d->GetId(&id))) out = id;
    CoTaskMemFree(id);
  }
  return out;
}

std::wstring dll_beside_exe() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\') + 1) + L"TessaronVoice.dll";
}

class Opener final : public shell::Area, public shell::PageOwner {
 public:
  Opener(GalleryStore& store, VoicePageArea& voice) : store_(store), voice_(voice) {}
  bool start(shell::Shell& s) override {
    popup_actions_ = &s;
    s.add_page_owner(*this);
    return true;
  }
  bool builds(shell::Page page) const override { return page == shell::Page::Settings; }
  void build(shell::Page, shell::PageBuilder& b) override {
    for (int id : {kOpenNotInstalled, kOpenInstalled}) {
      shell::ItemSpec s;
      s.id = id;
      s.top_dip = id == kOpenNotInstalled ? 0 : 48;
      s.height_dip = 40;
      s.kind = shell::PageItemKind::Button;
      s.title = id == kOpenNotInstalled ? L"Голос: без обработки в приложениях" : L"Голос: обработка подключена";
      s.enabled = true;
      b.add_item(s);
    }
  }
  bool command(int id) override {
    store_.installed = id == kOpenInstalled;
    const std::wstring mic = default_capture_id();
    popup_actions_->select_microphone(mic, L"Monitor of VoiceCheckIn");
    voice_.open_voice_page(mic);
    popup_actions_->switch_page(shell::Page::Voice, nullptr);
    return false;
  }

 private:
  GalleryStore& store_;
  VoicePageArea& voice_;
  shell::PopupActions* popup_actions_ = nullptr;
};

int no_voice_helper(std::wstring_view) { return ERROR_INVALID_PARAMETER; }

}  // namespace
}  // namespace tessaron::voice

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace tessaron;
  static voice::GalleryStore store;
  return shell::run_tessaron(instance, &voice::no_voice_helper, [](std::wstring_view) {
    static const voice::VoiceExports exports = voice::load_voice_exports(voice::dll_beside_exe().c_str());
    auto page = std::make_unique<voice::VoicePageArea>(
        store, [] { return exports; },
        [] { return std::optional<voice::MicrophoneLevelState>(voice::MicrophoneLevelState{false, 80}); });
    auto opener = std::make_unique<voice::Opener>(store, *page);
    shell::AreaList areas;
    areas.push_back(std::move(page));
    areas.push_back(std::move(opener));
    return areas;
  });
}
