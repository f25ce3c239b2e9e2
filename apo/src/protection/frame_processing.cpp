#include "apo/src/protection/frame_processing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "apo/src/engines/deepfilter/df_model.h"
#include "apo/src/engines/rnnoise/rnnoise_engine.h"
#include "apo/src/protection/denoise_frame_processor.h"
#include "apo/src/protection/economy_engine.h"
#include "apo/src/protection/high_quality_engine.h"

namespace tessaron::protection {

float sanitized_speech_limit_db(float speech_limit_db) noexcept {
  if (!std::isfinite(speech_limit_db)) return 6.0f;
  return std::clamp(speech_limit_db, 0.5f, 100.0f);
}

std::unique_ptr<FrameEngine> make_frame_engine(const denoise::EngineTuning& tuning) {
  if (tuning.economy) return std::make_unique<EconomyEngine>();
  // A model that does not load leaves HighQuality without one; the denoiser then passes the
  // signal through (inline) or stops (threaded).
  std::unique_ptr<deepfilter::DfEngine> model;
  auto loaded = deepfilter::load_embedded_model();
  if (loaded) model = std::move(*loaded);
  return std::make_unique<HighQualityEngine>(tuning, std::move(model));
}

// The composition roots hand this function to the chain as the denoiser's factory.
static_assert(std::is_same_v<decltype(&make_frame_processor), denoise::FrameProcessorFactory>);

std::unique_ptr<denoise::FrameProcessor> make_frame_processor(const denoise::EngineTuning& tuning,
                                                              std::shared_ptr<denoise::VoiceActivity> voice) {
  auto engine = make_frame_engine(tuning);
  return std::make_unique<DenoiseFrameProcessor>(tuning, std::move(voice), rnnoise::RnnoiseEngine::create(),
                                                 std::move(engine));
}

}  // namespace tessaron::protection
