// The audio engine stand-in that starts from the registry alone, as Windows does for a
// capture endpoint: the endpoint's FxProperties mode-effect list names the class, the class
// must have its entry under AudioEngine\AudioProcessingObjects, and COM creates the object
// through HKCR\CLSID\{class}\InprocServer32, so the DLL loaded is the one the registration
// names. It then initialises the object as a system effect of that endpoint, negotiates
// 48 kHz stereo float, locks, and streams a recording through APOProcess in 10 ms buffers at
// the pace of a real period.
//
//   registry_standin find ENDPOINT_ID
//   registry_standin stream ENDPOINT_ID INPUT.wav OUTPUT.wav LOG.txt SECONDS
//
// Exit codes: 0 done; 2 usage; 3 no class of ours in the endpoint's mode list (or no list);
// 4 the class has no processing-object entry; 5 COM could not create it; 6 a method of the
// object refused; 7 the recording could not be read or the output written.
//
// The log has one line per buffer: its index, the word then in the endpoint settings file
// (read through a mapping of our own, made when the stream was locked, as the object makes
// its own), and whether the output equals the input. A line "started" precedes them.

#include <windows.h>

#include <mmdeviceapi.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "apo/src/host/tests/standin/standin_support.h"
#include "tools/tessaron-voice/wav_file.h"

namespace standin {
namespace {

constexpr const wchar_t* kModeListValue = L"{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},14";
constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kPeriod = kRate / 100;

// AUDIO_SIGNALPROCESSINGMODE_DEFAULT.
constexpr GUID kDefaultMode{0xC18E2F7E, 0x933D, 0x4965, {0xB7, 0xD1, 0x1E, 0xEF, 0x22, 0x8D, 0x2A, 0xF3}};

// The system-effects initialisation records (audioenginebaseapo.h, which MinGW lacks).
struct ApoInitBase {
  UINT32 cbSize;
  CLSID clsid;
};
struct ApoInitSystemEffects2 {
  ApoInitBase APOInit;
  IPropertyStore* pAPOEndpointProperties;
  IPropertyStore* pAPOSystemEffectsProperties;
  void* pReserved;
  IMMDeviceCollection* pDeviceCollection;
  UINT nSoftwareIoDeviceInCollection;
  UINT nSoftwareIoConnectorIndex;
  GUID AudioProcessingMode;
  BOOL InitializeForDiscoveryOnly;
};

// The endpoint as the initialisation carries it: the last device of the collection, known by
// its id. Lives on the stack of the stream; counts never free it.
class Endpoint final : public IMMDevice {
 public:
  explicit Endpoint(std::wstring id) : id_(std::move(id)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != __uuidof(IMMDevice)) return E_NOINTERFACE;
    *ppv = static_cast<IMMDevice*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Activate(REFIID, DWORD, PROPVARIANT*, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override {
    if (!out) return E_POINTER;
    const std::size_t bytes = (id_.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::copy(id_.c_str(), id_.c_str() + id_.size() + 1, *out);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    if (!state) return E_POINTER;
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
  }

 private:
  std::wstring id_;
};

class OneDevice final : public IMMDeviceCollection {
 public:
  explicit OneDevice(IMMDevice& device) : device_(device) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != __uuidof(IMMDeviceCollection)) return E_NOINTERFACE;
    *ppv = static_cast<IMMDeviceCollection*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return E_INVALIDARG;
    *out = &device_;
    return S_OK;
  }

 private:
  IMMDevice& device_;
};

std::wstring widen(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

bool machine_key_exists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// The entries of the endpoint's composite mode-effect list.
std::vector<std::wstring> mode_effects(const std::wstring& endpoint_id) {
  std::vector<std::wstring> entries;
  const std::size_t dot = endpoint_id.find(L"}.{");
  if (dot == std::wstring::npos) return entries;
  const std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\" +
                            endpoint_id.substr(dot + 2) + L"\\FxProperties";
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), kModeListValue, RRF_RT_REG_MULTI_SZ | RRF_SUBKEY_WOW6464KEY,
                   nullptr, nullptr, &size) != ERROR_SUCCESS)
    return entries;
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), kModeListValue, RRF_RT_REG_MULTI_SZ | RRF_SUBKEY_WOW6464KEY,
                   nullptr, text.data(), &size) != ERROR_SUCCESS)
    return entries;
  for (const wchar_t* at = text.data(); *at != L'\0'; at += wcslen(at) + 1) entries.emplace_back(at);
  return entries;
}

struct Found {
  int code = 3;
  CLSID clsid{};
  std::wstring name;
  ApoObject object;
};

// Walks the mode list as the engine does and creates the first entry that is ours.
void find_object(const std::wstring& endpoint_id, Found& found) {
  for (const std::wstring& entry : mode_effects(endpoint_id)) {
    CLSID clsid{};
    if (FAILED(CLSIDFromString(entry.c_str(), &clsid))) continue;
    if (clsid.Data1 != 0xB53E643F || clsid.Data2 != 0x598A || clsid.Data3 != 0x4C71) continue;
    found.clsid = clsid;
    found.name = entry;
    if (!machine_key_exists(L"SOFTWARE\\Classes\\AudioEngine\\AudioProcessingObjects\\" + entry)) {
      found.code = 4;
      return;
    }
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        found.object.unknown.out_void());
    if (FAILED(hr)) {
      std::fprintf(stderr, "CoCreateInstance %s: 0x%08lx\n", narrow(entry).c_str(), static_cast<unsigned long>(hr));
      found.code = 5;
      return;
    }
    ApoObject& o = found.object;
    const bool ok = SUCCEEDED(o.unknown->QueryInterface(IID_IAudioProcessingObject, o.apo.out_void())) &&
                    SUCCEEDED(o.unknown->QueryInterface(IID_IAudioProcessingObjectRT, o.rt.out_void())) &&
                    SUCCEEDED(o.unknown->QueryInterface(IID_IAudioProcessingObjectConfiguration, o.config.out_void()));
    found.code = ok ? 0 : 5;
    return;
  }
}

// Which file the object loaded its code from: the module that holds its method table.
std::wstring loaded_from(IUnknown* object) {
  HMODULE module = nullptr;
  const void* table = *reinterpret_cast<void* const*>(object);
  const void* method = *static_cast<void* const*>(table);
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(method), &module))
    return L"?";
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

// The endpoint settings file, mapped read-only the way the object maps it.
class SettingsView {
 public:
  explicit SettingsView(const CLSID& clsid) {
    wchar_t folder[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH) == 0) return;
    wchar_t name[17] = {};
    for (int i = 0; i < 8; ++i) swprintf(name + 2 * i, 3, L"%02X", clsid.Data4[i]);
    const std::wstring path = std::wstring(folder) + L"\\Tessaron Voice\\" + name + L".bin";
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 4, nullptr);
    CloseHandle(file);
    if (!mapping) return;
    view_ = static_cast<const volatile LONG*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4));
    CloseHandle(mapping);
  }
  ~SettingsView() {
    if (view_) UnmapViewOfFile(const_cast<LONG*>(view_));
  }
  // -1 without a file.
  long long word() const { return view_ ? static_cast<long long>(static_cast<std::uint32_t>(*view_)) : -1; }

 private:
  const volatile LONG* view_ = nullptr;
};

int stream(const std::wstring& endpoint_id, const char* input_path, const char* output_path, const char* log_path,
           double seconds) {
  Found found;
  find_object(endpoint_id, found);
  if (found.code != 0) return found.code;
  std::printf("class=%s dll=%s\n", narrow(found.name).c_str(), narrow(loaded_from(found.object.unknown.get())).c_str());

  tessaron::tool::WavAudio input;
  std::string error;
  if (!tessaron::tool::read_wav(input_path, input, error) || input.format.rate != kRate || input.frames() == 0) {
    std::fprintf(stderr, "%s: %s\n", input_path, error.empty() ? "not 48000 Hz" : error.c_str());
    return 7;
  }
  ApoObject& object = found.object;
  Endpoint endpoint(endpoint_id);
  OneDevice devices(endpoint);
  ApoInitSystemEffects2 init{};
  init.APOInit = {sizeof(init), found.clsid};
  init.pDeviceCollection = &devices;
  init.AudioProcessingMode = kDefaultMode;
  HRESULT hr = object.apo->Initialize(sizeof(init), reinterpret_cast<BYTE*>(&init));
  if (hr != S_OK) {
    std::fprintf(stderr, "Initialize: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 6;
  }
  TestMediaType offered(float_format(kChannels, static_cast<float>(kRate)));
  IAudioMediaType* supported = nullptr;
  hr = object.apo->IsInputFormatSupported(nullptr, &offered, &supported);
  if (hr != S_OK || supported != &offered) {
    std::fprintf(stderr, "IsInputFormatSupported: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 6;
  }
  supported->Release();
  hr = object.apo->IsOutputFormatSupported(&offered, &offered, &supported);
  if (hr != S_OK || supported != &offered) {
    std::fprintf(stderr, "IsOutputFormatSupported: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 6;
  }
  supported->Release();

  Stream s(object, kChannels, static_cast<float>(kRate), kPeriod);
  hr = s.lock();
  if (hr != S_OK) {
    std::fprintf(stderr, "LockForProcess: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 6;
  }
  const SettingsView settings(found.clsid);
  std::ofstream log(log_path, std::ios::trunc);
  log << "started\n" << std::flush;

  const auto buffers = static_cast<std::size_t>(seconds * 100.0);
  const std::size_t in_frames = input.frames();
  const std::uint16_t in_channels = input.format.channels;
  tessaron::tool::WavAudio fed{{tessaron::tool::SampleEncoding::Float32, kChannels, kRate}, {}};
  tessaron::tool::WavAudio output = fed;
  fed.samples.reserve(buffers * kPeriod * kChannels);
  output.samples.reserve(fed.samples.capacity());
  std::vector<float> block(kPeriod * kChannels);
  std::size_t at = 0;
  PeriodClock clock(0.01);
  for (std::size_t b = 0; b < buffers; ++b) {
    for (std::uint32_t f = 0; f < kPeriod; ++f, at = (at + 1) % in_frames)
      for (std::uint32_t c = 0; c < kChannels; ++c)
        block[f * kChannels + c] = input.samples[at * in_channels + (c < in_channels ? c : 0)];
    const long long word = settings.word();
    const APO_CONNECTION_PROPERTY out = s.process(block.data(), kPeriod);
    const float* result = s.output();
    const bool identical = out.u32ValidFrameCount == kPeriod && std::equal(block.begin(), block.end(), result);
    fed.samples.insert(fed.samples.end(), block.begin(), block.end());
    output.samples.insert(output.samples.end(), result, result + block.size());
    char line[64];
    std::snprintf(line, sizeof line, "%zu %lld %d\n", b, word, identical ? 1 : 0);
    log << line << std::flush;
    clock.wait();
  }
  s.unlock();
  log << "stopped\n";

  const std::string out_path(output_path);
  const std::string fed_path = out_path.substr(0, out_path.size() - 4) + "-input.wav";
  for (const auto& [audio, path] : {std::pair{&output, out_path}, std::pair{&fed, fed_path}}) {
    const std::vector<std::uint8_t> bytes = tessaron::tool::encode_wav(*audio, tessaron::tool::SampleEncoding::Float32);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) return 7;
  }
  return 0;
}

}  // namespace
}  // namespace standin

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int code = 2;
  if (argc == 3 && std::string(argv[1]) == "find") {
    standin::Found found;
    standin::find_object(standin::widen(argv[2]), found);
    if (found.code == 0)
      std::printf("class=%s dll=%s\n", standin::narrow(found.name).c_str(),
                  standin::narrow(standin::loaded_from(found.object.unknown.get())).c_str());
    code = found.code;
  } else if (argc == 7 && std::string(argv[1]) == "stream") {
    code = standin::stream(standin::widen(argv[2]), argv[3], argv[4], argv[5], std::atof(argv[6]));
  } else {
    std::fprintf(stderr, "usage: registry_standin find ENDPOINT_ID | stream ENDPOINT_ID IN.wav OUT.wav LOG SECONDS\n");
  }
  std::fflush(stdout);
  CoUninitialize();
  return code;
}
