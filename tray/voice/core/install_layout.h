#pragma once
// What an installation puts where: file names in the install folder, registry paths and value
// names, and the registration values that match what the processing object reports itself.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaron::voice {

#define TESSARON_WIDEN_(text) L##text
#define TESSARON_WIDEN(text) TESSARON_WIDEN_(text)

// The product version (from the build) names both installed files, so that an update installs
// beside, never over, a DLL the audio engine may hold open.
inline constexpr std::wstring_view kInstalledDllName = L"TessaronVoice-" TESSARON_WIDEN(TESSARON_VERSION) L".dll";
inline constexpr std::wstring_view kInstalledNoticesName = L"Notices-" TESSARON_WIDEN(TESSARON_VERSION) L".txt";
inline constexpr std::wstring_view kInstallFolderName = L"Tessaron Voice";

// Resources of the tray executable that an installation writes out.
inline constexpr int kVoiceDllResource = 4;
inline constexpr int kNoticesResource = 5;

// FxProperties values (the system's property keys as value names).
inline constexpr std::wstring_view kModeListValue = L"{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},14";
inline constexpr std::wstring_view kDriverModeEffectValue = L"{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},6";
inline constexpr std::wstring_view kModeSetValue = L"{d3993a3f-99c2-4402-b5ec-a92a0367664b},6";
inline constexpr std::wstring_view kSystemEffectsOffValue = L"{1da5d803-d492-4edd-8c23-e0c0ffee7f0e},5";

inline constexpr std::uint32_t kMaxModeListBytes = 65536;

inline constexpr std::wstring_view kClassesKey = L"SOFTWARE\\Classes\\CLSID\\";
inline constexpr std::wstring_view kProcessingObjectsKey = L"SOFTWARE\\Classes\\AudioEngine\\AudioProcessingObjects\\";
inline constexpr std::wstring_view kEndpointMarkerValue = L"Endpoint";
inline constexpr std::wstring_view kAddedModesValue = L"AddedModes";
inline constexpr std::wstring_view kClassName = L"Tessaron Voice";

// Default, speech and communications processing modes, in that order.
inline constexpr std::wstring_view kProcessingModes[] = {
    L"{C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}",
    L"{FC1CFC9B-B9D6-4CFA-B5E0-4BB2166878B2}",
    L"{98951333-B9CD-48B1-A0A3-FF40682D73F7}",
};
// Three 38-character strings with their NULs and the closing NUL, as UTF-16.
inline constexpr std::uint32_t kModeSetBytes = (3 * 39 + 1) * 2;
static_assert(kModeSetBytes == 236);

}  // namespace tessaron::voice
