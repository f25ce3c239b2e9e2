#pragma once
// The writer's side of the endpoint settings file: a 4-byte file in the install folder that the
// processing object maps and reads on every block, so it is changed only by one aligned atomic
// 32-bit store into a mapping of the same file, never rewritten or replaced.

#include <windows.h>

#include <cstdint>

#include "tray/voice/core/install_files.h"
#include "tray/voice/core/voice_endpoint.h"

namespace tessaron::voice {

// Program Files (the known folder) + "\Tessaron Voice"; kErrorPathNotFound when unresolved.
FolderPath voice_install_dir();

// Read, Write or Create (see SettingsAccess). Refuses, on the open handle, a reparse point, a
// directory and a file with more than one hard link. Reading and writing refuse any size but
// 4 bytes; creating empties a plain file of another size and writes the word into it afresh.
bool access_settings_file(const VoiceEndpointKeys& keys, std::uint32_t& word, SettingsAccess access);

// The same on an explicit path, for the tests and for the folder above.
bool access_settings_file_at(const wchar_t* path, std::uint32_t& word, SettingsAccess access);

// Gives the user who runs the tray application read and write access to the open file, so
// that it can change the word later without elevation. Best effort: failures are ignored.
void grant_user_file_access(HANDLE file);

}  // namespace tessaron::voice
