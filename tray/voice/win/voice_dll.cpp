#include "tray/voice/win/voice_dll.h"

#include <objbase.h>

#include "tray/voice/core/install_layout.h"
#include "tray/voice/win/extract_resource.h"

namespace tessaron::voice {

namespace {

constexpr DWORD kTempBufferLength = 260;

// Names written by this binding only: "{" 36 characters "}.dll".
bool is_copy_name(const wchar_t* name) {
  const std::wstring text(name);
  return text.size() == 42 && text.front() == L'{' && text.compare(37, 5, L"}.dll") == 0;
}

template <class Fn>
Fn bind(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void build(VoiceDllBinding& binding) {
  const std::wstring folder = private_copy_folder();
  if (folder.empty()) return;
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return;
  remove_stale_copies(folder);

  GUID name{};
  wchar_t text[40] = {};
  if (FAILED(CoCreateGuid(&name)) || StringFromGUID2(name, text, 40) != 39) return;
  const std::wstring path = folder + L"\\" + text + L".dll";
  if (!extract_resource(kVoiceDllResource, path.c_str())) return;
  binding.path = path;
  // The DLL's own imports are looked up in System32 only, never beside the copy.
  binding.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!binding.module) return;
  binding.meter_create = bind<MeterCreateFn>(binding.module, "TessaronMeterCreate");
  binding.meter_process = bind<MeterProcessFn>(binding.module, "TessaronMeterProcess");
  binding.meter_destroy = bind<MeterDestroyFn>(binding.module, "TessaronMeterDestroy");
  binding.preview = bind<PreviewFn>(binding.module, "TessaronPreview");
}

}  // namespace

VoiceDllBinding::~VoiceDllBinding() {
  if (module) FreeLibrary(module);
  if (!path.empty()) DeleteFileW(path.c_str());
}

std::wstring private_copy_folder() {
  wchar_t temp[kTempBufferLength] = {};
  const DWORD length = GetTempPathW(kTempBufferLength, temp);
  if (length == 0 || length >= kTempBufferLength) return {};
  std::wstring folder(temp, length);
  if (folder.back() != L'\\') folder.push_back(L'\\');
  return folder + L"Tessaron";
}

int remove_stale_copies(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"\\{*}.dll").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        is_copy_name(found.cFileName) && DeleteFileW((folder + L"\\" + found.cFileName).c_str()))
      ++removed;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

const VoiceDllBinding& voice_dll() {
  // A function-local static: built once under the compiler's guard, torn down at exit.
  struct Holder {
    VoiceDllBinding binding;
    Holder() { build(binding); }
  };
  static Holder holder;
  return holder.binding;
}

}  // namespace tessaron::voice
