#pragma once
// What the application's update check reads from its own process and the system: the running
// executable's path, the update server's host, the built-in public key and the Windows build.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "tray/update/core/update_check.h"

namespace tessaron::update {

// The build's update server, unless HKEY_LOCAL_MACHINE "Software\Tessaron" holds a string
// value "UpdateHost" (for staging and tests; only an administrator can set it). A value that is not a plain host name gives an
// empty host, so that every check fails visibly instead of going somewhere unintended.
std::wstring update_host();

// GetModuleFileNameW of the process into 32768 characters; empty when it fails or does not fit.
std::wstring running_executable_path();

// Resource 3 (RCDATA) of module: the PEM text of the release public key. Empty when missing.
std::span<const std::uint8_t> release_key_resource(HMODULE module);

// VerifyVersionInfoW: the running Windows build is at least build.
bool windows_build_at_least(std::uint32_t build);

// One whole check as the background thread runs it: in the multithreaded apartment, with
// WinHTTP, BCrypt and the tick count. The deadlines are the application's unless a test
// shortens them.
CheckOutcome run_windows_update_check(const std::wstring& host, std::span<const std::uint8_t> key_pem,
                                      std::atomic<int>& progress, RequestDeadlines deadlines = {});

}  // namespace tessaron::update
