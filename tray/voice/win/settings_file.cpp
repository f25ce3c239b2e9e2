#include "tray/voice/win/settings_file.h"

#include <aclapi.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "tray/shell/win/unique_handle.h"
#include "tray/voice/core/install_layout.h"
#include "tray/voice/win/tray_user.h"

namespace tessaron::voice {

namespace {

enum class Fit { Refused, Ready, Empty };

// A plain file with one link: Ready at 4 bytes. Creating also takes it at any other size,
// emptied (nobody maps a file of the wrong size, so nothing reads the old bytes), and fills it
// afresh: that is how the helper repairs a settings file that was cut short or grew.
Fit fit(HANDLE file, SettingsAccess access) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return Fit::Refused;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return Fit::Refused;
  if (info.nNumberOfLinks != 1) return Fit::Refused;
  if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 4) return Fit::Ready;
  if (access != SettingsAccess::Create) return Fit::Refused;
  if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0) return Fit::Empty;
  FILE_END_OF_FILE_INFO end{};
  return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof(end)) ? Fit::Empty : Fit::Refused;
}

}  // namespace

FolderPath voice_install_dir() {
  FolderPath result;
  PWSTR folder = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &folder)) && folder) {
    result.status = kSuccess;
    result.path = std::wstring(folder) + L"\\" + std::wstring(kInstallFolderName);
  }
  CoTaskMemFree(folder);
  return result;
}

bool access_settings_file_at(const wchar_t* path, std::uint32_t& word, SettingsAccess access) {
  const bool reading = access == SettingsAccess::Read;
  DWORD rights = GENERIC_READ;
  if (!reading) rights |= GENERIC_WRITE;
  if (access == SettingsAccess::Create) rights |= WRITE_DAC;
  // The processing object keeps its own mapping open; share everything so neither side blocks.
  UniqueHandle file(CreateFileW(path, rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                access == SettingsAccess::Create ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file || fit(file.get(), access) == Fit::Refused) return false;

  // Mapping an empty file at 4 bytes extends it (only create mode gets here with one).
  UniqueHandle mapping(CreateFileMappingW(file.get(), nullptr, reading ? PAGE_READONLY : PAGE_READWRITE, 0,
                                          sizeof(std::uint32_t), nullptr));
  if (!mapping) return false;
  void* view = MapViewOfFile(mapping.get(), reading ? FILE_MAP_READ : FILE_MAP_WRITE, 0, 0, sizeof(std::uint32_t));
  if (!view) return false;
  // The view starts on a page boundary, so the word is aligned and one interlocked access is
  // all the reader in the audio engine can observe.
  auto* cell = static_cast<std::uint32_t*>(view);
  if (reading)
    word = __atomic_load_n(cell, __ATOMIC_SEQ_CST);
  else
    InterlockedExchange(reinterpret_cast<volatile LONG*>(cell), static_cast<LONG>(word));
  UnmapViewOfFile(view);
  mapping.reset();
  if (access == SettingsAccess::Create) grant_user_file_access(file.get());
  return true;
}

bool access_settings_file(const VoiceEndpointKeys& keys, std::uint32_t& word, SettingsAccess access) {
  const FolderPath dir = voice_install_dir();
  if (dir.status != kSuccess) return false;
  const std::wstring path = dir.path + L"\\" + settings_file_name(keys);
  return access_settings_file_at(path.c_str(), word, access);
}

void grant_user_file_access(HANDLE file) {
  const std::vector<BYTE> user = tray_user_sid();
  if (user.empty()) return;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return;
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = NO_INHERITANCE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
  entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<BYTE*>(user.data()));
  PACL updated = nullptr;
  if (SetEntriesInAclW(1, &entry, dacl, &updated) == ERROR_SUCCESS) {
    SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, updated, nullptr);
    LocalFree(updated);
  }
  LocalFree(descriptor);
}

}  // namespace tessaron::voice
