/*
 * Runs voice chains for callers outside the DLL, either through a handle that keeps its chain
 * between calls or through a chain that lasts for one preview. Both paths check their arguments,
 * process the caller's buffer in place and then scan it for non-finite samples. A handle goes
 * through create, any number of process calls and one destroy.
 */
#include "apo/src/exports/meter_exports.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "apo/src/dsp/voice_chain.h"
#include "apo/src/protection/frame_processing.h"
#include "common/voice_settings.h"

// The handle is the chain itself; the opaque type only exists for the C signature.
struct TessaronMeter {
  tessaron::dsp::VoiceChain chain;
  // `word` picks the tuning here, once; later process calls pass only decoded parameters to the
  // existing chain.
  TessaronMeter(std::uint32_t rate, std::uint32_t word)
      : chain(rate, 1, false, tessaron::denoise::make_tuning(tessaron::is_economy(word)),
              &tessaron::protection::make_frame_processor) {}
};

namespace {

bool all_finite(const float* samples, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" {

TessaronMeter* TESSARON_EXPORT_CALL TessaronMeterCreate(std::uint32_t sample_rate, std::uint32_t word) {
  if (sample_rate < tessaron::kMeterMinRate || sample_rate > tessaron::kMeterMaxRate) return nullptr;
  try {
    // A failed allocation of the handle gives null directly, while an exception from building the
    // chain reaches the catch; the caller sees null either way.
    return new (std::nothrow) TessaronMeter(sample_rate, word);
  } catch (...) {
    return nullptr;
  }
}

bool TESSARON_EXPORT_CALL TessaronMeterProcess(TessaronMeter* handle, float* samples, std::uint32_t count,
                                               std::uint32_t word) {
  if (handle == nullptr || samples == nullptr || count == 0 || count > tessaron::kMeterMaxCount) {
    return false;
  }
  try {
    handle->chain.process(samples, count, tessaron::decode_params(word));
    // False here comes after processing, so the buffer has already been overwritten.
    return all_finite(samples, count);
  } catch (...) {
    return false;
  }
}

void TESSARON_EXPORT_CALL TessaronMeterDestroy(TessaronMeter* handle) {
  try {
    delete handle;
  } catch (...) {
  }
}

bool TESSARON_EXPORT_CALL TessaronPreview(float* samples, std::uint32_t count, std::uint32_t word) {
  if (samples == nullptr || count < tessaron::kPreviewMinCount || count > tessaron::kPreviewMaxCount) {
    return false;
  }
  try {
    const tessaron::VoiceParams params = tessaron::decode_params(word);
    auto chain = std::make_unique<tessaron::dsp::VoiceChain>(
        tessaron::kPreviewRate, 1, false, tessaron::denoise::make_tuning(tessaron::is_economy(word)),
        &tessaron::protection::make_frame_processor);
    for (std::uint32_t start = 0; start < count; start += tessaron::kPreviewBlock) {
      // The last block may be short: 1000 samples run as 480, 480 and 40.
      const std::uint32_t block = std::min(tessaron::kPreviewBlock, count - start);
      chain->process(samples + start, block, params);
    }
    return all_finite(samples, count);
  } catch (...) {
    return false;
  }
}
}
