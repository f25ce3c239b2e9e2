#pragma once
// The file side of an installation, as the helper's decisions need it: the install folder and
// the three files written into it. The Win32 side refuses reparse points and never overwrites
// a file that is not byte-identical; an in-memory double stands in for the tests.

#include <cstdint>
#include <string>

#include "tray/voice/core/voice_endpoint.h"
#include "tray/voice/core/win_error.h"

namespace tessaron::voice {

enum class SettingsAccess {
  Read,    // open existing, read the word
  Write,   // open existing, store the word in place
  Create,  // open or create, store the word, grant the tray user access
};

struct FolderPath {
  WinError status = kErrorPathNotFound;
  std::wstring path;
};

struct FolderAttributes {
  WinError status = kErrorAccessDenied;
  bool reparse_point = false;
};

class InstallFiles {
 public:
  virtual ~InstallFiles() = default;
  // Program Files + "\Tessaron Voice"; kErrorPathNotFound when the known folder is unknown.
  virtual FolderPath install_dir() = 0;
  // kErrorAlreadyExists when the folder is already there.
  virtual WinError create_directory(const std::wstring& path) = 0;
  virtual FolderAttributes attributes(const std::wstring& path) = 0;
  // Writes the executable's resource to a new file, or accepts a byte-identical existing one.
  virtual bool extract_resource(int resource_id, const std::wstring& target) = 0;
  virtual bool access_settings_file(const VoiceEndpointKeys& keys, std::uint32_t& word, SettingsAccess access) = 0;
};

}  // namespace tessaron::voice
