#include "tray/voice/win/wasapi_capture.h"

#include <windows.h>
#include <audioclient.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <memory>
#include <vector>

#include "tray/shell/win/com_ptr.h"
#include "tray/shell/win/unique_handle.h"
#include "tray/voice/win/com_apartment.h"

namespace tessaron::voice {

namespace {

constexpr DWORD kWaitMs = 45;
constexpr ULONGLONG kNoPacketMs = 2500;
constexpr REFERENCE_TIME kBufferDuration = 1000000;  // 100 ms in 100 ns units
constexpr HRESULT kUnsupportedFormat = static_cast<HRESULT>(0x88890008);
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, spelled out so that no translation unit has to own the
// header's GUID definitions.
constexpr GUID kSubtypeIeeeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct CaptureStream {
  // Declared in the order of creation, so that the members go in reverse: the capture
  // service, then the client, then the event the client signals.
  UniqueHandle event;
  ComPtr<IAudioClient2> client;
  ComPtr<IAudioCaptureClient> capture;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;

  CaptureStream() = default;
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;
  ~CaptureStream() {
    if (client) client->Stop();
  }
};

bool is_float32(const WAVEFORMATEX* f) {
  if (f->wBitsPerSample != 32 || f->nChannels < 1 || f->nSamplesPerSec < 8000 || f->nSamplesPerSec > 384000) {
    return false;
  }
  if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
  if (f->wFormatTag != WAVE_FORMAT_EXTENSIBLE || f->cbSize < 22) return false;
  const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
  return IsEqualGUID(ext->SubFormat, kSubtypeIeeeFloat) != 0;
}

HRESULT open_stream(IMMDevice* device, bool raw, CaptureStream& s) {
  HRESULT hr = device->Activate(__uuidof(IAudioClient2), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(s.client.put()));
  if (FAILED(hr)) return hr;
  if (raw) {
    AudioClientProperties props{};
    props.cbSize = sizeof(props);
    props.bIsOffload = FALSE;
    props.eCategory = AudioCategory_Other;
    props.Options = AUDCLNT_STREAMOPTIONS_RAW;
    hr = s.client->SetClientProperties(&props);
    if (FAILED(hr)) return hr;
  }
  WAVEFORMATEX* format = nullptr;
  hr = s.client->GetMixFormat(&format);
  if (FAILED(hr)) return hr;
  if (!is_float32(format)) {
    CoTaskMemFree(format);
    return kUnsupportedFormat;
  }
  s.rate = format->nSamplesPerSec;
  s.channels = format->nChannels;
  hr = s.client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBufferDuration, 0, format,
                            nullptr);
  CoTaskMemFree(format);
  if (FAILED(hr)) return hr;
  s.event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!s.event) return HRESULT_FROM_WIN32(GetLastError());
  hr = s.client->SetEventHandle(s.event.get());
  if (FAILED(hr)) return hr;
  hr = s.client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(s.capture.put()));
  if (FAILED(hr)) return hr;
  return s.client->Start();
}

}  // namespace

WasapiCapture::WasapiCapture(MeterEngine& engine, std::function<bool(const std::wstring&)> is_installed)
    : engine_(engine), is_installed_(std::move(is_installed)) {}

void WasapiCapture::run(const std::wstring& endpoint_id, MeterShared& shared, const std::atomic<bool>& stop) {
  last_mode_.store(static_cast<int>(CaptureMode::None));
  MtaApartment com;
  if (!com.ok()) return;
  ComPtr<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(enumerator.put())))) {
    return;
  }
  ComPtr<IMMDevice> device;
  if (FAILED(enumerator->GetDevice(endpoint_id.c_str(), device.put()))) return;

  bool windows_only = false;
  auto stream = std::make_unique<CaptureStream>();
  HRESULT hr = open_stream(device.get(), true, *stream);
  CaptureMode mode = CaptureMode::Raw;
  if (hr == E_ACCESSDENIED) {
    shared.set_state(MeterState::AccessDenied);
    return;
  }
  if (FAILED(hr)) {
    if (stop.load()) return;
    // Without raw mode the signal has passed Windows' effects, ours among them when installed.
    windows_only = is_installed_ && is_installed_(endpoint_id);
    stream = std::make_unique<CaptureStream>();
    hr = open_stream(device.get(), false, *stream);
    mode = CaptureMode::Normal;
    if (hr == E_ACCESSDENIED) {
      shared.set_state(MeterState::AccessDenied);
      return;
    }
    if (FAILED(hr)) return;
  }
  last_rate_.store(stream->rate);
  last_channels_.store(stream->channels);
  last_mode_.store(static_cast<int>(mode));

  const bool bound = engine_.available();
  MeterPacketSink sink(shared, bound ? &engine_ : nullptr, stream->rate, windows_only);
  std::vector<float> mono;
  mono.reserve(stream->rate / 10);  // one 100 ms buffer: packets do not allocate

  ULONGLONG last_packet = GetTickCount64();
  while (!stop.load()) {
    const DWORD wait = WaitForSingleObject(stream->event.get(), kWaitMs);
    if (wait == WAIT_FAILED) break;
    if (GetTickCount64() - last_packet > kNoPacketMs) break;
    if (wait == WAIT_TIMEOUT) continue;
    while (!stop.load()) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      hr = stream->capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (hr == AUDCLNT_S_BUFFER_EMPTY) break;
      if (FAILED(hr)) return;
      if (frames == 0) {
        stream->capture->ReleaseBuffer(0);
        break;
      }
      mono.resize(frames);
      const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || data == nullptr;
      mix_to_mono(reinterpret_cast<const float*>(data), frames, stream->channels, silent, mono.data());
      if (FAILED(stream->capture->ReleaseBuffer(frames))) return;
      last_packet = GetTickCount64();
      sink.process(mono);
    }
  }
}

}  // namespace tessaron::voice
