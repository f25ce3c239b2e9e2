#pragma once
// Where the processing object gets its voice settings word: the microphone's endpoint settings
// file, mapped read-only when a stream is locked and read on every processing call. The file
// access itself is platform code behind SettingsOpener; tests use an in-memory one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/settings_file_name.h"

namespace tessaron::host {

// A read-only view of the 4-byte word. Closing (destroying) it releases whatever it holds.
class SettingsMapping {
 public:
  virtual ~SettingsMapping() = default;
  // Real-time: one aligned 32-bit load from the view, never cached. The writer replaces the
  // word with one atomic store, so the value is never torn.
  virtual std::uint32_t read_word() const noexcept = 0;
};

class SettingsOpener {
 public:
  virtual ~SettingsOpener() = default;
  // Not real-time (lock time). Null when there is no usable file: no "ProgramFiles"
  // variable, no file, no access, a size other than 4 bytes, or a refused mapping.
  virtual std::unique_ptr<SettingsMapping> open_settings(const ClassTail& tail) noexcept = 0;
};

// "<program_files>\Tessaron Voice\<16 uppercase hex digits>.bin". Empty when program_files
// is empty: a path relative to the current drive's root is never what the writer used.
std::wstring settings_file_path(std::wstring_view program_files, const ClassTail& tail);

}  // namespace tessaron::host
