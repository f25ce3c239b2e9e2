#include "apo/src/host/com/win32_settings_file.h"

#include <windows.h>

#include <bit>
#include <new>
#include <string>

namespace tessaron::host::com {
namespace {

static_assert(std::endian::native == std::endian::little, "the file holds the word little-endian");

class Win32SettingsMapping final : public SettingsMapping {
 public:
  explicit Win32SettingsMapping(const void* view) noexcept : view_(static_cast<const std::uint32_t*>(view)) {}
  ~Win32SettingsMapping() override { UnmapViewOfFile(view_); }

  // A view starts on an allocation boundary, so the word is aligned and the load is atomic.
  std::uint32_t read_word() const noexcept override { return __atomic_load_n(view_, __ATOMIC_RELAXED); }

 private:
  const std::uint32_t* view_;
};

std::wstring program_files() {
  const DWORD needed = GetEnvironmentVariableW(L"ProgramFiles", nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD written = GetEnvironmentVariableW(L"ProgramFiles", value.data(), needed);
  if (written == 0 || written >= needed) return {};
  value.resize(written);
  return value;
}

// Maps the file's 4 bytes; the handles are closed again, the view keeps the section alive.
const void* map_word(const std::wstring& path) noexcept {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const void* view = nullptr;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart == 4) {
    HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 4, nullptr);
    if (section != nullptr) {
      view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 4);
      CloseHandle(section);
    }
  }
  CloseHandle(file);
  return view;
}

class Win32SettingsOpener final : public SettingsOpener {
 public:
  std::unique_ptr<SettingsMapping> open_settings(const ClassTail& tail) noexcept override {
    try {
      const std::wstring path = settings_file_path(program_files(), tail);
      if (path.empty()) return nullptr;
      const void* view = map_word(path);
      if (view == nullptr) return nullptr;
      auto* mapping = new (std::nothrow) Win32SettingsMapping(view);
      if (mapping == nullptr) UnmapViewOfFile(view);
      return std::unique_ptr<SettingsMapping>(mapping);
    } catch (...) {
      return nullptr;  // e.g. no memory for the path: no file, as for every other failure
    }
  }
};

constinit Win32SettingsOpener g_opener;

}  // namespace

SettingsOpener& win32_settings_opener() noexcept { return g_opener; }

}  // namespace tessaron::host::com
