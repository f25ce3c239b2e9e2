/*
 * Loads the voice DLL, creates processing objects from its class factory and pushes generated
 * audio through them one buffer at a time. A test keeps a sandbox alive around its objects, then
 * goes through create_apo, Stream::lock, any number of Stream::process calls and Stream::unlock.
 * The lock hands over descriptors that point into the Stream itself, so the Stream has to outlive
 * the locked period. Settings files reach the object only through the process-wide ProgramFiles
 * variable and the file system. The sample checks compare exactly, without tolerance.
 */
#include "apo/src/host/tests/standin/standin_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace standin {

// A failed load leaves all three members null, so the failure surfaces later, when create_apo
// finds no get_class_object.
VoiceDll::VoiceDll(const wchar_t* file_name) {
  module = LoadLibraryW(file_name);
  if (module == nullptr) return;
  get_class_object = reinterpret_cast<GetClassObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  can_unload_now =
      reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
}

VoiceDll& voice_dll() {
  static VoiceDll dll(L"TessaronVoice.dll");
  return dll;
}

UNCOMPRESSEDAUDIOFORMAT float_format(std::uint32_t channels, float rate) {
  UNCOMPRESSEDAUDIOFORMAT f{};
  f.guidFormatType = kFloatSubtype;
  f.dwSamplesPerFrame = channels;
  f.dwBytesPerSampleContainer = 4;
  f.dwValidBitsPerSample = 32;
  f.fFramesPerSecond = rate;
  // Mono gets the front centre bit; other counts get that many low bits, so 2 channels give 0x3
  // and 6 give 0x3F. The count must stay below 32 for the shift to be defined.
  f.dwChannelMask = channels == 1 ? 0x4 : (1u << channels) - 1;
  return f;
}

// --- TestMediaType --------------------------------------------------------------------------

TestMediaType::TestMediaType(const UNCOMPRESSEDAUDIOFORMAT& format, bool readable)
    : format_(format), readable_(readable) {
  wave_.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  wave_.Format.nChannels = static_cast<WORD>(format.dwSamplesPerFrame);
  wave_.Format.nSamplesPerSec = static_cast<DWORD>(format.fFramesPerSecond);
  wave_.Format.wBitsPerSample = static_cast<WORD>(format.dwBytesPerSampleContainer * 8);
  // One frame over all channels: stereo float is 2 * 4 = 8 bytes, which makes 384000 bytes per
  // second at 48 kHz.
  wave_.Format.nBlockAlign = static_cast<WORD>(wave_.Format.nChannels * format.dwBytesPerSampleContainer);
  wave_.Format.nAvgBytesPerSec = wave_.Format.nSamplesPerSec * wave_.Format.nBlockAlign;
  wave_.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  wave_.Samples.wValidBitsPerSample = static_cast<WORD>(format.dwValidBitsPerSample);
  wave_.dwChannelMask = format.dwChannelMask;
  wave_.SubFormat = format.guidFormatType;
}

HRESULT TestMediaType::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAudioMediaType)) {
    AddRef();
    *ppv = static_cast<IAudioMediaType*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT TestMediaType::IsCompressedFormat(BOOL* compressed) {
  if (compressed == nullptr) return E_POINTER;
  *compressed = FALSE;
  return S_OK;
}

// Compares the formats bit for bit. S_FALSE is a success code too, so a caller must test for S_OK
// or read the flags to see a difference.
HRESULT TestMediaType::IsEqual(IAudioMediaType* other, DWORD* flags) {
  if (other == nullptr || flags == nullptr) return E_POINTER;
  UNCOMPRESSEDAUDIOFORMAT theirs{};
  if (FAILED(other->GetUncompressedAudioFormat(&theirs))) return E_FAIL;
  const bool same = std::memcmp(&theirs, &format_, sizeof theirs) == 0;
  *flags = same ? 0xE : 0;  // format type, data and user data all equal
  return same ? S_OK : S_FALSE;
}

HRESULT TestMediaType::GetUncompressedAudioFormat(UNCOMPRESSEDAUDIOFORMAT* format) {
  if (format == nullptr) return E_POINTER;
  // An unreadable type fails here and leaves the caller's structure untouched; IsEqual on another
  // type then returns E_FAIL.
  if (!readable_) return E_FAIL;
  *format = format_;
  return S_OK;
}

// --- ProgramFilesSandbox --------------------------------------------------------------------

ProgramFilesSandbox::ProgramFilesSandbox() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"ProgramFiles", buffer, MAX_PATH);
  // The call returns 0 for a missing variable and the required size when the buffer is too small,
  // so only values in between mean that the buffer holds the text.
  had_program_files_ = n > 0 && n < MAX_PATH;
  if (had_program_files_) saved_program_files_.assign(buffer, n);

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  root_ = std::wstring(temp) + L"tessaron-standin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(GetTickCount64());
  // CreateDirectoryW creates a single level, so the root has to come before the folder inside it.
  CreateDirectoryW(root_.c_str(), nullptr);
  folder_ = root_ + L"\\Tessaron Voice";
  CreateDirectoryW(folder_.c_str(), nullptr);
  SetEnvironmentVariableW(L"ProgramFiles", root_.c_str());
}

// RemoveDirectoryW takes only empty folders, hence the order: files, inner folder, root. The
// search handle is closed first because it would keep the folder in use.
ProgramFilesSandbox::~ProgramFilesSandbox() {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW(file_path(found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder_.c_str());
  RemoveDirectoryW(root_.c_str());
  // A null value deletes the variable, which restores the state of a process that had none.
  SetEnvironmentVariableW(L"ProgramFiles", had_program_files_ ? saved_program_files_.c_str() : nullptr);
}

std::wstring ProgramFilesSandbox::file_path(const std::wstring& name) const { return folder_ + L"\\" + name; }

void ProgramFilesSandbox::write_file(const std::wstring& name, const std::vector<std::uint8_t>& bytes) const {
  // CREATE_ALWAYS truncates, so shorter content leaves no old bytes behind. Windows refuses that
  // while the file is mapped; use store_word_in_place for a file in use.
  HANDLE file = CreateFileW(file_path(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create the settings file";
  DWORD written = 0;
  // Empty content skips the write and leaves a file of length zero. The result is checked after
  // CloseHandle because ASSERT_TRUE returns at once and would leak the handle.
  const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(ok);
}

void ProgramFilesSandbox::write_word(const std::wstring& name, std::uint32_t word) const {
  // Lowest byte first: 0x7F9 is stored as F9 07 00 00.
  write_file(name, {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                    static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)});
}

void ProgramFilesSandbox::remove_file(const std::wstring& name) const {
  ASSERT_TRUE(DeleteFileW(file_path(name).c_str())) << GetLastError();
}

void ProgramFilesSandbox::store_word_in_place(const std::wstring& name, std::uint32_t word) const {
  HANDLE file = CreateFileW(file_path(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The file must already exist. One shorter than 4 bytes is extended to 4 by this call.
  HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 4, nullptr);
  // The section keeps the file open by itself, and the view does the same for the section, so each
  // handle can go before the next check may return.
  CloseHandle(file);
  ASSERT_NE(section, nullptr);
  void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 4);
  CloseHandle(section);
  ASSERT_NE(view, nullptr);
  // Views of the same file share memory, so a reader that has it mapped sees the new word without
  // reopening. The view starts aligned, so the reader gets the old or the new word whole.
  InterlockedExchange(static_cast<volatile LONG*>(view), static_cast<LONG>(word));
  UnmapViewOfFile(view);
}

std::wstring tail_file_name(std::uint64_t tail) {
  wchar_t name[32];
  // Zero-padded uppercase digits: 0x0A1B2C3D4E5F6071 becomes 0A1B2C3D4E5F6071.bin, 20 characters
  // plus the terminator.
  std::swprintf(name, 32, L"%016llX.bin", static_cast<unsigned long long>(tail));
  return name;
}

// --- processing objects ---------------------------------------------------------------------

bool create_apo(VoiceDll& dll, const CLSID& clsid, ApoObject& out) {
  if (dll.get_class_object == nullptr) {
    ADD_FAILURE() << "the DLL or its DllGetClassObject is missing";
    return false;
  }
  Ref<IClassFactory> factory;
  HRESULT hr = dll.get_class_object(&clsid, &IID_IClassFactory, factory.out_void());
  if (FAILED(hr)) {
    ADD_FAILURE() << "DllGetClassObject: 0x" << std::hex << hr;
    return false;
  }
  // out_void releases whatever the pointer held before. If a later step fails, the interfaces
  // already obtained stay in out and are released with it.
  hr = factory->CreateInstance(nullptr, IID_IUnknown, out.unknown.out_void());
  if (FAILED(hr)) {
    ADD_FAILURE() << "CreateInstance: 0x" << std::hex << hr;
    return false;
  }
  const bool ok = SUCCEEDED(out.unknown->QueryInterface(IID_IAudioProcessingObject, out.apo.out_void())) &&
                  SUCCEEDED(out.unknown->QueryInterface(IID_IAudioProcessingObjectRT, out.rt.out_void())) &&
                  SUCCEEDED(out.unknown->QueryInterface(IID_IAudioProcessingObjectConfiguration,
                                                        out.config.out_void()));
  if (!ok) ADD_FAILURE() << "the object does not answer its interfaces";
  return ok;
}

// The descriptors store the addresses of the buffers and media types, so the vectors must never be
// resized, and a copied Stream would still describe the original's memory. out_ takes its size
// from in_, which is declared and therefore initialized first.
Stream::Stream(ApoObject& object, std::uint32_t channels, float rate, std::uint32_t max_frames)
    : object_(object),
      channels_(channels),
      in_type_(float_format(channels, rate)),
      out_type_(float_format(channels, rate)),
      in_(static_cast<std::size_t>(max_frames) * channels),
      out_(in_.size()) {
  in_descriptor_ = {APO_CONNECTION_BUFFER_TYPE_EXTERNAL, reinterpret_cast<UINT_PTR>(in_.data()), max_frames, &in_type_,
                    APO_CONNECTION_DESCRIPTOR_SIGNATURE};
  out_descriptor_ = {APO_CONNECTION_BUFFER_TYPE_EXTERNAL, reinterpret_cast<UINT_PTR>(out_.data()), max_frames,
                     &out_type_, APO_CONNECTION_DESCRIPTOR_SIGNATURE};
}

// The pointer arrays live only for the call, while the descriptors are members and can be locked
// again after an unlock.
HRESULT Stream::lock() {
  APO_CONNECTION_DESCRIPTOR* inputs[] = {&in_descriptor_};
  APO_CONNECTION_DESCRIPTOR* outputs[] = {&out_descriptor_};
  return object_.config->LockForProcess(1, inputs, 1, outputs);
}

HRESULT Stream::unlock() { return object_.config->UnlockForProcess(); }

// The copy has no bounds check, so frames must not exceed max_frames. In place, both records point
// at out_ and the result overwrites the input.
APO_CONNECTION_PROPERTY Stream::process(const float* input, std::uint32_t frames, APO_BUFFER_FLAGS flags,
                                        bool in_place) {
  std::vector<float>& target = in_place ? out_ : in_;
  std::copy(input, input + static_cast<std::size_t>(frames) * channels_, target.begin());
  APO_CONNECTION_PROPERTY in{reinterpret_cast<UINT_PTR>(target.data()), frames, flags,
                             APO_CONNECTION_PROPERTY_SIGNATURE};
  // Starts with 0 frames and BUFFER_INVALID, so a valid record in the result was written by
  // APOProcess.
  APO_CONNECTION_PROPERTY out{reinterpret_cast<UINT_PTR>(out_.data()), 0, BUFFER_INVALID,
                              APO_CONNECTION_PROPERTY_SIGNATURE};
  APO_CONNECTION_PROPERTY* inputs[] = {&in};
  APO_CONNECTION_PROPERTY* outputs[] = {&out};
  object_.rt->APOProcess(1, inputs, 1, outputs);
  return out;
}

// --- signals and checks ---------------------------------------------------------------------

Signal::Signal(std::uint32_t channels, std::uint32_t rate, float level)
    : channels_(channels), rate_(rate), level_(level) {}

// frame_ and noise_ carry over between calls, so buffers join without a jump: at 48 kHz with 480
// frames, the second call starts at t = 0.01 s.
std::vector<float> Signal::next(std::uint32_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * channels_);
  for (std::uint32_t i = 0; i < frames; ++i, ++frame_) {
    const double t = static_cast<double>(frame_) / rate_;
    for (std::uint32_t c = 0; c < channels_; ++c) {
      // Advances once per sample and wraps modulo 2^32. The upper 24 bits scale to [-0.05, 0.05),
      // so with level 0.3 a sample stays within about 0.315.
      noise_ = noise_ * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(noise_ >> 8) / 16777216.0 - 0.5) * 0.1;
      const double tone = std::sin(2.0 * 3.14159265358979 * (220.0 + 110.0 * c) * t);
      out[static_cast<std::size_t>(i) * channels_ + c] = static_cast<float>(level_ * (tone + noise));
    }
  }
  return out;
}

// A single channel always passes, since there is nothing to compare. A NaN in a multichannel
// buffer fails, as it equals nothing.
bool channels_identical(const float* samples, std::uint32_t frames, std::uint32_t channels) {
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (std::uint32_t c = 1; c < channels; ++c) {
      if (samples[i * channels + c] != samples[i * channels]) return false;
    }
  }
  return true;
}

bool all_finite(const float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) return false;
  }
  return true;
}

// Compares bits, not values: 0.0 and -0.0 differ, while identical NaN patterns match.
bool same_samples(const float* a, const float* b, std::size_t count) {
  return std::memcmp(a, b, count * sizeof(float)) == 0;
}

PeriodClock::PeriodClock(double period_s) {
  QueryPerformanceFrequency(&frequency_);
  QueryPerformanceCounter(&next_);
  period_ticks_ = static_cast<LONGLONG>(period_s * static_cast<double>(frequency_.QuadPart));
}

void PeriodClock::wait() {
  // The deadline moves on from the previous deadline, not from the current time, so delays do not
  // add up. After a late call the next waits return at once until the schedule is caught up.
  next_.QuadPart += period_ticks_;
  for (;;) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const LONGLONG left = next_.QuadPart - now.QuadPart;
    if (left <= 0) return;
    const LONGLONG ms = left * 1000 / frequency_.QuadPart;
    // Sleep can overrun, so it is asked for 1 ms less than remains: 9.7 ms left gives Sleep(8).
    // Below 2 ms the loop only yields and polls the counter.
    Sleep(ms > 1 ? static_cast<DWORD>(ms - 1) : 0);
  }
}

}  // namespace standin
