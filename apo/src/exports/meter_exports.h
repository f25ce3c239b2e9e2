#pragma once
// Room apo/src/exports: the meter and preview exports. A composition root like the host: it
// builds inline chains with the product's frame processing. Depends on apo/src/dsp,
// apo/src/denoise and apo/src/protection.
//
// The voice DLL's plain exports for the tray application's voice check. Sample buffers belong
// to the caller; a meter handle belongs to the DLL from create until destroy. No error or
// exception crosses these functions: failures are null or false.

#include <cstdint>

#if defined(_WIN32)
#define TESSARON_EXPORT_CALL __stdcall
#else
#define TESSARON_EXPORT_CALL
#endif

extern "C" {

typedef struct TessaronMeter TessaronMeter;

// A new chain for `sample_rate` (8000..384000 Hz) with the engine of `word`, or null.
TessaronMeter* TESSARON_EXPORT_CALL TessaronMeterCreate(std::uint32_t sample_rate, std::uint32_t word);

// Processes `count` mono samples in place as one block; true when every sample is finite after.
bool TESSARON_EXPORT_CALL TessaronMeterProcess(TessaronMeter* handle, float* samples, std::uint32_t count,
                                               std::uint32_t word);

void TESSARON_EXPORT_CALL TessaronMeterDestroy(TessaronMeter* handle);

// Processes 480..480000 mono samples at 48000 Hz through a fresh chain in 480-sample blocks.
bool TESSARON_EXPORT_CALL TessaronPreview(float* samples, std::uint32_t count, std::uint32_t word);
}

namespace tessaron {
inline constexpr std::uint32_t kMeterMinRate = 8000;
inline constexpr std::uint32_t kMeterMaxRate = 384000;
inline constexpr std::uint32_t kMeterMaxCount = 384000;
inline constexpr std::uint32_t kPreviewRate = 48000;
inline constexpr std::uint32_t kPreviewBlock = 480;
inline constexpr std::uint32_t kPreviewMinCount = 480;
inline constexpr std::uint32_t kPreviewMaxCount = 480000;
}  // namespace tessaron
