/*
 * Forwards the installer's folder and file operations to Win32 and to the voice code's free
 * functions, turning Win32 failures into WinError codes where the interface carries them.
 */
#include "tray/voice/win/win32_install_files.h"

#include <windows.h>

#include "tray/voice/win/extract_resource.h"
#include "tray/voice/win/settings_file.h"
#include "tray/voice/win/win_result.h"

namespace tessaron::voice {

FolderPath Win32InstallFiles::install_dir() { return voice_install_dir(); }

WinError Win32InstallFiles::create_directory(const std::wstring& path) {
  // A folder that already exists is a failure here too, reported as ERROR_ALREADY_EXISTS.
  return CreateDirectoryW(path.c_str(), nullptr) ? kSuccess : last_error_code();
}

FolderAttributes Win32InstallFiles::attributes(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  // The flag is true for anything but a plain directory: 0x10 gives false, a junction's 0x410
  // gives true.
  return {kSuccess, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0};
}

bool Win32InstallFiles::extract_resource(int resource_id, const std::wstring& target) {
  // The qualifier is needed: unqualified, the name would find this member instead.
  return voice::extract_resource(resource_id, target.c_str());
}

bool Win32InstallFiles::access_settings_file(const VoiceEndpointKeys& keys, std::uint32_t& word,
                                             SettingsAccess access) {
  return voice::access_settings_file(keys, word, access);
}

}  // namespace tessaron::voice
