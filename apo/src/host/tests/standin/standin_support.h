#pragma once
// The audio engine stand-in: loads a voice DLL with LoadLibraryW, creates processing objects
// through DllGetClassObject and IClassFactory::CreateInstance as the engine does, offers its
// own IAudioMediaType formats, locks real connection descriptors and drives APOProcess. A
// sandbox stands in for %ProgramFiles% and holds the endpoint settings files.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apo/src/host/com/apo_interfaces.h"

namespace standin {

// An owning COM pointer (the DLL has no ATL, neither has the stand-in).
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() {
    reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The two COM exports, typed with pointers so that tests can pass null identifiers.
using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(const CLSID*, const IID*, void**);
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

struct VoiceDll {
  explicit VoiceDll(const wchar_t* file_name);
  HMODULE module = nullptr;
  GetClassObjectFn get_class_object = nullptr;
  CanUnloadNowFn can_unload_now = nullptr;
};

// The product DLL, loaded once for the whole test program (it never unloads anyway).
VoiceDll& voice_dll();

// {B53E643F-598A-4C71-<tail as 16 hex digits>}.
constexpr CLSID voice_class(std::uint64_t tail) {
  CLSID id{0xB53E643F, 0x598A, 0x4C71, {}};
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<unsigned char>(tail >> (56 - 8 * i));
  return id;
}
inline constexpr CLSID kGenericClass = voice_class(0);

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
inline constexpr GUID kFloatSubtype{0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

UNCOMPRESSEDAUDIOFORMAT float_format(std::uint32_t channels, float rate);

// A format as the engine offers it. Lives on the test's stack: references are counted so that
// tests can check the object's AddRef and Release, but the count never frees it.
class TestMediaType final : public IAudioMediaType {
 public:
  explicit TestMediaType(const UNCOMPRESSEDAUDIOFORMAT& format, bool readable = true);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* compressed) override;
  HRESULT STDMETHODCALLTYPE IsEqual(IAudioMediaType* other, DWORD* flags) override;
  const WAVEFORMATEX* STDMETHODCALLTYPE GetAudioFormat() override { return &wave_.Format; }
  HRESULT STDMETHODCALLTYPE GetUncompressedAudioFormat(UNCOMPRESSEDAUDIOFORMAT* format) override;

  ULONG references() const { return references_; }

 private:
  UNCOMPRESSEDAUDIOFORMAT format_;
  WAVEFORMATEXTENSIBLE wave_{};
  bool readable_;
  ULONG references_ = 1;
};

// A temporary folder standing in for %ProgramFiles% while it lives: the process's
// "ProgramFiles" variable points at it, and "Tessaron Voice" inside holds settings files.
class ProgramFilesSandbox {
 public:
  ProgramFilesSandbox();
  ~ProgramFilesSandbox();
  ProgramFilesSandbox(const ProgramFilesSandbox&) = delete;
  ProgramFilesSandbox& operator=(const ProgramFilesSandbox&) = delete;

  std::wstring file_path(const std::wstring& name) const;
  // Creates or replaces a file with exactly these bytes.
  void write_file(const std::wstring& name, const std::vector<std::uint8_t>& bytes) const;
  void write_word(const std::wstring& name, std::uint32_t word) const;
  void remove_file(const std::wstring& name) const;
  // Replaces the 4-byte word in place with one atomic store through a writable mapping, as
  // the tray application does.
  void store_word_in_place(const std::wstring& name, std::uint32_t word) const;

 private:
  std::wstring root_;
  std::wstring folder_;
  std::wstring saved_program_files_;
  bool had_program_files_ = false;
};

std::wstring tail_file_name(std::uint64_t tail);  // "XXXXXXXXXXXXXXXX.bin"

// A processing object with its four interfaces, created the way the engine creates one.
struct ApoObject {
  Ref<IUnknown> unknown;
  Ref<IAudioProcessingObject> apo;
  Ref<IAudioProcessingObjectRT> rt;
  Ref<IAudioProcessingObjectConfiguration> config;
};
// Fails the calling test (with ADD_FAILURE) and returns false when creation fails.
bool create_apo(VoiceDll& dll, const CLSID& clsid, ApoObject& out);

// One locked stream: formats, descriptors and buffers of `max_frames` frames.
class Stream {
 public:
  Stream(ApoObject& object, std::uint32_t channels, float rate, std::uint32_t max_frames);
  HRESULT lock();
  HRESULT unlock();
  // Copies `frames` frames of `input` into the input buffer (or the output buffer when in
  // place), calls APOProcess once and returns the output record.
  APO_CONNECTION_PROPERTY process(const float* input, std::uint32_t frames, APO_BUFFER_FLAGS flags = BUFFER_VALID,
                                  bool in_place = false);
  const float* output() const { return out_.data(); }
  std::uint32_t channels() const { return channels_; }

 private:
  ApoObject& object_;
  std::uint32_t channels_;
  TestMediaType in_type_;
  TestMediaType out_type_;
  std::vector<float> in_;
  std::vector<float> out_;
  APO_CONNECTION_DESCRIPTOR in_descriptor_{};
  APO_CONNECTION_DESCRIPTOR out_descriptor_{};
};

// A deterministic test signal: a different tone per channel plus a little noise.
class Signal {
 public:
  Signal(std::uint32_t channels, std::uint32_t rate, float level = 0.3f);
  std::vector<float> next(std::uint32_t frames);

 private:
  std::uint32_t channels_;
  std::uint32_t rate_;
  float level_;
  std::uint64_t frame_ = 0;
  std::uint32_t noise_ = 12345;
};

bool channels_identical(const float* samples, std::uint32_t frames, std::uint32_t channels);
bool all_finite(const float* samples, std::size_t count);
bool same_samples(const float* a, const float* b, std::size_t count);

// Keeps calls at the engine's pace: each wait returns one period after the previous one.
class PeriodClock {
 public:
  explicit PeriodClock(double period_s);
  void wait();

 private:
  LARGE_INTEGER frequency_{};
  LARGE_INTEGER next_{};
  LONGLONG period_ticks_ = 0;
};

}  // namespace standin
