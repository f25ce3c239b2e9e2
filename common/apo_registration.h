#pragma once
// What the processing object reports about itself in its registration properties, and what the
// tray application's installer writes into the class's AudioProcessingObjects entry: one set of
// values that both deliverables share.

#include <cstdint>

namespace tessaron::apo_registration {

// APO_FLAG_INPLACE | SAMPLESPERFRAME_MUST_MATCH | FRAMESPERSECOND_MUST_MATCH |
// BITSPERSAMPLE_MUST_MATCH: the object works in place and never converts the format.
inline constexpr std::uint32_t kRegistrationFlags = 0xF;
inline constexpr std::uint32_t kMajorVersion = 1;
inline constexpr std::uint32_t kMinorVersion = 0;
inline constexpr std::uint32_t kConnections = 1;  // minimum and maximum, input and output
inline constexpr std::uint32_t kMaxInstances = 0xFFFFFFFF;
inline constexpr std::uint32_t kInterfaceCount = 1;

inline constexpr const wchar_t* kFriendlyName = L"Tessaron Voice";
inline constexpr const wchar_t* kCopyrightInfo = L"Copyright (c) Tessaron. All rights reserved.";

}  // namespace tessaron::apo_registration
