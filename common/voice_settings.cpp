/*
 * Turns the packed settings word into the parameters of the voice chain. The low three bits pick a
 * column of a constant table, the flag bits are copied or used to admit the tone values, and two
 * separate tests answer which engine is meant and whether a word may be stored. Decoding accepts
 * any word; only the validity test is strict.
 */
#include "common/voice_settings.h"

namespace tessaron {
namespace {

// Rows: speech_sensitivity, suppression_strength, gain_db, saturation, air_db, presence_db,
// warmth_db. Columns are the five profiles in index order.
constexpr ProfileParams kProfiles[kProfileCount] = {
    {0.76f, 0.55f, 0.0f, 0.0f, 0.0f, 0.7f, 0.0f},   // Natural
    {0.6f, 0.86f, 0.0f, 0.1f, 0.5f, 2.2f, 0.5f},    // Communication
    {0.65f, 0.74f, 0.0f, 0.32f, 1.0f, 2.7f, 3.0f},  // Studio
    {0.38f, 1.0f, 0.0f, 0.0f, 0.0f, 2.5f, -1.0f},   // NoisyRoom
    {0.85f, 0.83f, 6.0f, 0.1f, 0.0f, 2.0f, 1.0f},   // WeakMicrophone
};

}  // namespace

const ProfileParams& profile_params(VoiceProfile profile) noexcept {
  const auto index = static_cast<std::uint32_t>(profile);
  // An index outside the table falls back to Communication, so the returned reference is always to
  // a real row.
  return kProfiles[index < kProfileCount ? index : 1];
}

VoiceProfile decoded_profile(VoiceSettings word) noexcept {
  const std::uint32_t p = word & voice_bits::profile_mask;
  return p <= 4 ? static_cast<VoiceProfile>(p) : VoiceProfile::Communication;
}

VoiceParams decode_params(VoiceSettings word) noexcept {
  const VoiceProfile profile = decoded_profile(word);
  const ProfileParams& column = profile_params(profile);
  VoiceParams params;
  params.speech_sensitivity = column.speech_sensitivity;
  params.suppression_strength = column.suppression_strength;
  params.gain_db = column.gain_db;
  // Without clear speech the four tone values keep their default of 0, while gain still applies:
  // 0x0F4 and 0x074 both give 6 dB, but only the first gets saturation 0.1.
  if ((word & voice_bits::clear_speech) != 0) {
    params.saturation = column.saturation;
    params.air_db = column.air_db;
    params.presence_db = column.presence_db;
    params.warmth_db = column.warmth_db;
  }
  params.noise_suppression = (word & voice_bits::noise_suppression) != 0;
  params.quieter_keyboard = (word & voice_bits::quieter_keyboard) != 0;
  params.even_loudness = (word & voice_bits::even_loudness) != 0;
  params.soft_sibilants = (word & voice_bits::soft_sibilants) != 0;
  params.silence_in_pauses = (word & voice_bits::silence_in_pauses) != 0;
  // Only the raw value 4 is WeakMicrophone; 5-7 decode as Communication.
  params.weak_microphone = (word & voice_bits::profile_mask) == 4;
  return params;
}

bool is_economy(VoiceSettings word) noexcept {
  // The zero test covers the whole word, so 0x800 is not Economy although decoding ignores that
  // bit.
  return word == 0 || (word & voice_bits::economy_engine) != 0;
}

bool is_valid_word(VoiceSettings word) noexcept {
  // Together the last two conditions confine valid words to 1024..2047: 0x7F9 passes, 0x3F9 lacks
  // the processing bit and 0x405 has profile 5.
  return (word & voice_bits::profile_mask) <= 4 && word < 2048 &&
         (word & voice_bits::processing_on) != 0;
}

}  // namespace tessaron
