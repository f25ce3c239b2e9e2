#pragma once
// The packed 32-bit voice settings word and its decoding into per-block parameters.
// Shared by the voice DLL and the tray application.

#include <cstdint>

namespace tessaron {

using VoiceSettings = std::uint32_t;

enum class VoiceProfile : std::uint32_t {
  Natural = 0,
  Communication = 1,
  Studio = 2,
  NoisyRoom = 3,
  WeakMicrophone = 4,
};

enum class NoiseEngine : std::uint32_t {
  Economy = 0,      // RNNoise
  HighQuality = 1,  // DeepFilterNet 3
};

// Bit positions of the word.
namespace voice_bits {
inline constexpr std::uint32_t profile_mask = 0x7;
inline constexpr std::uint32_t economy_engine = 1u << 3;
inline constexpr std::uint32_t noise_suppression = 1u << 4;
inline constexpr std::uint32_t quieter_keyboard = 1u << 5;
inline constexpr std::uint32_t even_loudness = 1u << 6;
inline constexpr std::uint32_t clear_speech = 1u << 7;
inline constexpr std::uint32_t soft_sibilants = 1u << 8;
inline constexpr std::uint32_t silence_in_pauses = 1u << 9;
inline constexpr std::uint32_t processing_on = 1u << 10;
}  // namespace voice_bits

// Communication, HighQuality, bits 4-10: the processing object's word under the generic class.
inline constexpr VoiceSettings kGenericClassWord = 0x7F1;
// The same with the Economy engine: the tray application's default.
inline constexpr VoiceSettings kDefaultWord = 0x7F9;

inline constexpr int kProfileCount = 5;

// The seven per-profile parameters, in the table's row order.
struct ProfileParams {
  float speech_sensitivity;
  float suppression_strength;
  float gain_db;
  float saturation;
  float air_db;
  float presence_db;
  float warmth_db;
};

// The decoded per-block record the voice chain takes.
struct VoiceParams {
  float speech_sensitivity = 0.0f;
  float suppression_strength = 0.0f;
  float gain_db = 0.0f;
  float saturation = 0.0f;
  float air_db = 0.0f;
  float presence_db = 0.0f;
  float warmth_db = 0.0f;
  bool noise_suppression = false;
  bool quieter_keyboard = false;
  bool even_loudness = false;
  bool soft_sibilants = false;
  bool silence_in_pauses = false;
  bool weak_microphone = false;

  friend bool operator==(const VoiceParams&, const VoiceParams&) = default;
};

// Column `profile` of the profile table (0..4).
const ProfileParams& profile_params(VoiceProfile profile) noexcept;

// Bits 0-2 as a profile; 5-7 read as Communication.
VoiceProfile decoded_profile(VoiceSettings word) noexcept;

VoiceParams decode_params(VoiceSettings word) noexcept;

// True when the word is 0 or has the Economy engine bit.
bool is_economy(VoiceSettings word) noexcept;

inline NoiseEngine noise_engine(VoiceSettings word) noexcept {
  return is_economy(word) ? NoiseEngine::Economy : NoiseEngine::HighQuality;
}

// The tray application's test for every word it saves or passes on.
bool is_valid_word(VoiceSettings word) noexcept;

}  // namespace tessaron
