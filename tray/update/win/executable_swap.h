#pragma once
// Replacing the running executable and starting its successor: the Win32 side of the install
// and of the restart after the application has ended.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessaron::update {

// Writes installer to a new temporary file beside exe_path, reads it back, and swaps it in
// with ReplaceFileW, keeping the old executable as the returned backup file. On failure the
// old executable is in place (moved back from the backup if the swap lost it) and no
// temporary file is left.
std::optional<std::wstring> install_executable(const std::wstring& exe_path, std::span<const std::uint8_t> installer);

// Starts path with arguments (after checking, with expected, that the file holds exactly those
// bytes) and watches it for up to 5 s: it counts as started once a window of the
// application's class belongs to it, when it exits with code 0, or when it is still running
// without a window after 5 s.
bool launch_executable(const std::wstring& path, const std::wstring& arguments,
                       std::optional<std::span<const std::uint8_t>> expected);

bool move_replacing(const std::wstring& from, const std::wstring& to);

}  // namespace tessaron::update
