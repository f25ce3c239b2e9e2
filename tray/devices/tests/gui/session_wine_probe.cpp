// Which pieces of the audio session interfaces the Wine here has, and how the device page
// behaves on what it lacks. Run with a sound server whose default sink is a null sink.
//
// The probe plays through the default speaker (so that it owns one session), then asks the
// session manager directly: IAudioSessionManager2::GetSessionEnumerator and
// RegisterSessionNotification, IAudioSessionManager::GetSimpleAudioVolume for its own session
// (a volume round trip with an event context) and that session's control and events. It then
// lists the same endpoint through CoreAudioSessionSource, which must report exactly what the
// system answered, and finally shows the real device page over Core Audio in this process:
// when no session can be listed the page must stay as it is without program rows (no row
// window, no footer text, each card's sessions asked for once, no retry). Every piece Wine
// lacks is named in a "wine lacks:" line. Exits 0 when everything the page relies on behaved.

#include <windows.h>
#include <audioclient.h>
#include <audiopolicy.h>
#include <commctrl.h>
#include <mmdeviceapi.h>
#include <objbase.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "tray/devices/tests/gui/message_pump.h"
#include "tray/shell/win/com_ptr.h"
#include "tray/devices/win/device_area.h"
#include "tray/devices/win/sessions_win.h"
#include "tray/shell/core/app_constants.h"
#include "tray/shell/win/window_host.h"

namespace {

using namespace tessaron;
using tessaron::ComPtr;
using probe::pump_for;

int failures = 0;
void expect(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}
void lacks(const char* what, HRESULT hr) { std::printf("wine lacks: %s (0x%08lX)\n", what, static_cast<unsigned long>(hr)); }

// A notification that only counts, for the raw registration.
class CountingNotification final : public IAudioSessionNotification {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IAudioSessionNotification))) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }
  HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl*) override { return S_OK; }

 private:
  LONG refs_ = 1;  // on the stack; never deleted through Release
};

// The device page's session source with a count of what the page asked for.
class CountingSessions final : public devices::SessionSource {
 public:
  explicit CountingSessions(std::shared_ptr<devices::SessionEventQueue> q) : inner_(std::move(q)) {}
  devices::SessionList enumerate(std::wstring_view e) override {
    ++listings[std::wstring(e)];
    auto list = inner_.enumerate(e);
    last_result = list.result;
    return list;
  }
  bool watch(std::wstring_view e, const std::vector<std::wstring>& k) override { return inner_.watch(e, k); }
  devices::HResult set_volume(std::wstring_view e, std::wstring_view k, float v, const devices::EventContext& c) override {
    return inner_.set_volume(e, k, v, c);
  }
  devices::HResult set_mute(std::wstring_view e, std::wstring_view k, bool m, const devices::EventContext& c) override {
    return inner_.set_mute(e, k, m, c);
  }
  std::optional<devices::SessionValues> read(std::wstring_view e, std::wstring_view k) override { return inner_.read(e, k); }
  void forget(std::wstring_view e) override { inner_.forget(e); }
  void release() override { inner_.release(); }
  std::map<std::wstring, int> listings;
  devices::HResult last_result = 0;

 private:
  devices::CoreAudioSessionSource inner_;
};

// Plays a quiet tone through the endpoint so that this process has a session there.
struct Playback {
  ComPtr<IAudioClient> client;
  HRESULT hr = E_FAIL;
  explicit Playback(IMMDevice* device) {
    if (FAILED(hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void()))) return;
    WAVEFORMATEX* format = nullptr;
    if (FAILED(hr = client->GetMixFormat(&format))) return;
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 10000000, 0, format, nullptr);
    const WORD block = format->nBlockAlign;
    CoTaskMemFree(format);
    if (FAILED(hr)) return;
    ComPtr<IAudioRenderClient> render;
    UINT32 frames = 0;
    BYTE* data = nullptr;
    if (FAILED(hr = client->GetService(__uuidof(IAudioRenderClient), render.put_void())) ||
        FAILED(hr = client->GetBufferSize(&frames)) || FAILED(hr = render->GetBuffer(frames, &data))) {
      return;
    }
    ZeroMemory(data, static_cast<SIZE_T>(frames) * block);  // silence is enough for a session
    render->ReleaseBuffer(frames, 0);
    hr = client->Start();
  }
  ~Playback() {
    if (client) client->Stop();
  }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);

  ComPtr<IMMDeviceEnumerator> enumerator;
  ComPtr<IMMDevice> device;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                              enumerator.put_void())) ||
      FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, device.put()))) {
    std::printf("FAILED: no default speaker (is the sound server running?)\n");
    return 2;
  }
  LPWSTR raw_id = nullptr;
  device->GetId(&raw_id);
  const std::wstring id = raw_id ? raw_id : L"";
  CoTaskMemFree(raw_id);

  Playback playback(device.get());
  std::printf("playback through the default speaker: 0x%08lX\n", static_cast<unsigned long>(playback.hr));
  expect(SUCCEEDED(playback.hr), "this process plays through the null sink");

  // --- the session manager, asked directly ---------------------------------------------
  ComPtr<IAudioSessionManager2> manager;
  const HRESULT hr_manager =
      device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, manager.put_void());
  std::printf("IMMDevice::Activate(IAudioSessionManager2): 0x%08lX\n", static_cast<unsigned long>(hr_manager));
  HRESULT hr_enum = hr_manager;
  if (manager) {
    ComPtr<IAudioSessionEnumerator> list;
    hr_enum = manager->GetSessionEnumerator(list.put());
    int count = -1;
    if (SUCCEEDED(hr_enum) && list) list->GetCount(&count);
    std::printf("GetSessionEnumerator: 0x%08lX, sessions %d\n", static_cast<unsigned long>(hr_enum), count);
    if (FAILED(hr_enum)) lacks("IAudioSessionManager2::GetSessionEnumerator", hr_enum);
    CountingNotification note;
    const HRESULT hr_reg = manager->RegisterSessionNotification(&note);
    std::printf("RegisterSessionNotification: 0x%08lX\n", static_cast<unsigned long>(hr_reg));
    if (SUCCEEDED(hr_reg)) {
      const HRESULT hr_unreg = manager->UnregisterSessionNotification(&note);
      std::printf("UnregisterSessionNotification: 0x%08lX\n", static_cast<unsigned long>(hr_unreg));
      expect(SUCCEEDED(hr_unreg), "a registered session notification can be unregistered");
    } else {
      lacks("IAudioSessionManager2::RegisterSessionNotification", hr_reg);
    }

    // This process's own session, through the older interface.
    ComPtr<ISimpleAudioVolume> own;
    const HRESULT hr_simple = manager->GetSimpleAudioVolume(nullptr, FALSE, own.put());
    std::printf("GetSimpleAudioVolume(own session): 0x%08lX\n", static_cast<unsigned long>(hr_simple));
    if (SUCCEEDED(hr_simple) && own) {
      GUID context{};
      std::memcpy(&context, devices::kOwnEventContext.data(), sizeof(context));
      const HRESULT hr_set = own->SetMasterVolume(0.25f, &context);
      float level = -1;
      const HRESULT hr_get = own->GetMasterVolume(&level);
      std::printf("SetMasterVolume(0.25): 0x%08lX, GetMasterVolume: 0x%08lX = %.3f\n", static_cast<unsigned long>(hr_set),
                  static_cast<unsigned long>(hr_get), static_cast<double>(level));
      if (SUCCEEDED(hr_set) && SUCCEEDED(hr_get)) {
        expect(std::fabs(level - 0.25f) < 1e-4f, "the own session's volume reads back as set");
      } else {
        lacks("ISimpleAudioVolume volume on the own session", FAILED(hr_set) ? hr_set : hr_get);
      }
      const HRESULT hr_mute = own->SetMute(TRUE, &context);
      BOOL muted = FALSE;
      own->GetMute(&muted);
      std::printf("SetMute(TRUE): 0x%08lX, GetMute = %d\n", static_cast<unsigned long>(hr_mute), muted ? 1 : 0);
      if (SUCCEEDED(hr_mute)) expect(muted != FALSE, "the own session's mute reads back as set");
      own->SetMute(FALSE, &context);
      own->SetMasterVolume(1.0f, &context);
    } else {
      lacks("IAudioSessionManager::GetSimpleAudioVolume", hr_simple);
    }
    ComPtr<IAudioSessionControl> control;
    const HRESULT hr_control = manager->GetAudioSessionControl(nullptr, 0, control.put());
    std::printf("GetAudioSessionControl(own session): 0x%08lX\n", static_cast<unsigned long>(hr_control));
    if (SUCCEEDED(hr_control) && control) {
      AudioSessionState state = AudioSessionStateExpired;
      const HRESULT hr_state = control->GetState(&state);
      std::printf("own session state: 0x%08lX = %d\n", static_cast<unsigned long>(hr_state), static_cast<int>(state));
      ComPtr<IAudioSessionControl2> control2 = control.query<IAudioSessionControl2>();
      if (control2) {
        DWORD pid = 0;
        const HRESULT hr_pid = control2->GetProcessId(&pid);
        std::printf("own session process: 0x%08lX = %lu (this process %lu)\n", static_cast<unsigned long>(hr_pid), pid,
                    GetCurrentProcessId());
        LPWSTR instance_id = nullptr;
        const HRESULT hr_key = control2->GetSessionInstanceIdentifier(&instance_id);
        std::printf("own session instance identifier: 0x%08lX\n", static_cast<unsigned long>(hr_key));
        CoTaskMemFree(instance_id);
        if (FAILED(hr_key)) lacks("IAudioSessionControl2::GetSessionInstanceIdentifier", hr_key);
      } else {
        lacks("IAudioSessionControl2 on a session control", E_NOINTERFACE);
      }
    } else {
      lacks("IAudioSessionManager::GetAudioSessionControl", hr_control);
    }
  } else {
    lacks("IAudioSessionManager2 on the endpoint", hr_manager);
  }

  // --- the same endpoint through our source ----------------------------------------------
  {
    auto queue = std::make_shared<devices::SessionEventQueue>([] {});
    devices::CoreAudioSessionSource source(queue);
    const devices::SessionList list = source.enumerate(id);
    std::printf("CoreAudioSessionSource::enumerate: 0x%08lX, %zu sessions\n", static_cast<unsigned long>(list.result),
                list.sessions.size());
    expect(list.result == hr_enum, "the source reports what the session manager answered");
    if (FAILED(list.result)) {
      expect(list.sessions.empty(), "a failed listing lists nothing");
    } else {
      bool own_listed = false;
      for (const auto& s : list.sessions) own_listed = own_listed || s.process_id == GetCurrentProcessId();
      expect(own_listed, "the listing holds this process's session");
      const bool followed = source.watch(id, {});
      std::printf("session notification after the listing: %s\n", followed ? "registered" : "refused");
    }
    source.release();
  }

  // --- the device page over Core Audio, in this process -----------------------------------
  CountingSessions* sessions = nullptr;
  devices::DeviceArea* area = nullptr;
  shell::AreaList areas;
  auto device_area = std::make_unique<devices::DeviceArea>(
      devices::DeviceArea::SourceFactory{}, [&sessions](std::shared_ptr<devices::SessionEventQueue> queue) {
        auto s = std::make_unique<CountingSessions>(std::move(queue));
        sessions = s.get();
        return std::unique_ptr<devices::SessionSource>(std::move(s));
      });
  area = device_area.get();
  areas.push_back(std::move(device_area));
  shell::WindowHost host(instance, std::move(areas));
  if (!host.create_window()) return 3;
  const HWND top = host.window();
  PostMessageW(top, shell::message_number(shell::AppMessage::ShowPopup), 0, 0);
  pump_for(1500);  // long enough for any retry to show
  expect(IsWindowVisible(top) != FALSE, "the popup shows");
  std::printf("device page: %zu card windows, %zu program windows, %zu endpoints asked for sessions, footer '%ls'\n",
              area->row_window_count(), area->program_window_count(), sessions ? sessions->listings.size() : 0,
              host.status_line().c_str());
  expect(area->row_window_count() > 0, "the cards are there");
  expect(host.status_line().empty(), "the footer says nothing");
  bool once_each = sessions && !sessions->listings.empty();
  if (sessions) {
    for (const auto& [endpoint, n] : sessions->listings) once_each = once_each && n == 1;
  }
  expect(once_each, "each card's sessions were asked for once (no retry)");
  if (sessions && FAILED(sessions->last_result)) {
    expect(area->program_window_count() == 0, "no program rows where the sessions cannot be listed");
  }
  DestroyWindow(top);
  pump_for(50);
  CoUninitialize();
  std::printf("session probe: %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
