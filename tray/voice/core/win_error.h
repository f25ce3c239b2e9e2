#pragma once
// The Windows error codes that the voice store and the voice helper decide on. They are plain
// numbers here so that the decisions build and run without <windows.h>; the helper's exit code
// is one of them.

#include <cstdint>

namespace tessaron::voice {

using WinError = std::uint32_t;

inline constexpr WinError kSuccess = 0;
inline constexpr WinError kErrorFileNotFound = 2;      // a missing key or value
inline constexpr WinError kErrorPathNotFound = 3;      // Program Files cannot be resolved
inline constexpr WinError kErrorAccessDenied = 5;      // the install folder is a reparse point
inline constexpr WinError kErrorInvalidData = 13;      // mode list above 64 KiB
inline constexpr WinError kErrorWriteFault = 29;       // a file could not be written or verified
inline constexpr WinError kErrorGenFailure = 31;       // a failure that carried no code
inline constexpr WinError kErrorInvalidParameter = 87; // a command or endpoint id we do not take
inline constexpr WinError kErrorAlreadyExists = 183;   // a conflict with something not ours
inline constexpr WinError kErrorMoreData = 234;        // a value larger than the reader's buffer
inline constexpr WinError kErrorKeyDeleted = 1018;     // a handle to a key deleted meanwhile
inline constexpr WinError kErrorNotFound = 1168;       // removal of a class that is not listed
inline constexpr WinError kErrorCancelled = 1223;      // the user declined the elevation prompt
inline constexpr WinError kErrorTimeout = 1460;        // the helper ran longer than we wait

}  // namespace tessaron::voice
