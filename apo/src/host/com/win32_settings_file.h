#pragma once
// The endpoint settings file through Win32: found through the reading process's "ProgramFiles"
// variable, opened sharing read, write and delete, exactly 4 bytes, mapped read-only.

#include "apo/src/host/settings_source.h"

namespace tessaron::host::com {

SettingsOpener& win32_settings_opener() noexcept;

}  // namespace tessaron::host::com
