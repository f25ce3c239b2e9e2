#pragma once
// The HRESULT values the processing object and its class factory return, as plain integers so
// that the decisions can live in portable code. The COM shell checks them against the
// platform's own definitions at compile time.

#include <cstdint>

namespace tessaron::host {

using HResult = std::int32_t;

constexpr HResult make_result(std::uint32_t bits) noexcept { return static_cast<HResult>(bits); }

inline constexpr HResult kOk = 0;                                     // S_OK
inline constexpr HResult kFalse = 1;                                  // S_FALSE
inline constexpr HResult kPointer = make_result(0x80004003);          // E_POINTER
inline constexpr HResult kNoInterface = make_result(0x80004002);      // E_NOINTERFACE
inline constexpr HResult kOutOfMemory = make_result(0x8007000E);      // E_OUTOFMEMORY
inline constexpr HResult kFail = make_result(0x80004005);             // E_FAIL
inline constexpr HResult kNoAggregation = make_result(0x80040110);    // CLASS_E_NOAGGREGATION
inline constexpr HResult kClassNotAvailable = make_result(0x80040111);  // CLASS_E_CLASSNOTAVAILABLE

// The audio engine's own codes (facility 0x87D).
inline constexpr HResult kAlreadyInitialized = make_result(0x887D0001);     // APOERR_ALREADY_INITIALIZED
inline constexpr HResult kNotInitialized = make_result(0x887D0002);         // APOERR_NOT_INITIALIZED
inline constexpr HResult kFormatNotSupported = make_result(0x887D0003);     // APOERR_FORMAT_NOT_SUPPORTED
inline constexpr HResult kAlreadyUnlocked = make_result(0x887D0006);        // APOERR_ALREADY_UNLOCKED
inline constexpr HResult kNumConnectionsInvalid = make_result(0x887D0007);  // APOERR_NUM_CONNECTIONS_INVALID
inline constexpr HResult kInvalidConnectionFormat = make_result(0x887D0009);  // APOERR_INVALID_CONNECTION_FORMAT
inline constexpr HResult kApoLocked = make_result(0x887D000A);              // APOERR_APO_LOCKED

}  // namespace tessaron::host
