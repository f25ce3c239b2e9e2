#include "common/voice_settings.h"

#include <gtest/gtest.h>

namespace tessaron {
namespace {

struct WordCase {
  VoiceSettings word;
  VoiceParams expected;
  bool economy;
};

VoiceParams make(float sens, float strength, float gain, float sat, float air, float presence,
                 float warmth, bool ns, bool kb, bool even, bool sib, bool pauses, bool weak) {
  return VoiceParams{sens, strength, gain, sat, air, presence, warmth, ns, kb, even, sib, pauses, weak};
}

TEST(DecodeParams, WordTable) {
  const WordCase cases[] = {
      // Word 0: Natural, tone forced to 0, all flags off, Economy.
      {0x000, make(0.76f, 0.55f, 0, 0, 0, 0, 0, false, false, false, false, false, false), true},
      // Generic-class word: Communication, HighQuality, every option.
      {0x7F1, make(0.6f, 0.86f, 0, 0.1f, 0.5f, 2.2f, 0.5f, true, true, true, true, true, false), false},
      {0x7F9, make(0.6f, 0.86f, 0, 0.1f, 0.5f, 2.2f, 0.5f, true, true, true, true, true, false), true},
      // Profile 4 with and without clear speech: gain 6 dB either way.
      {0x0F4, make(0.85f, 0.83f, 6.0f, 0.1f, 0, 2.0f, 1.0f, true, true, true, false, false, true), false},
      {0x074, make(0.85f, 0.83f, 6.0f, 0, 0, 0, 0, true, true, true, false, false, true), false},
      // 5 and 7 decode as Communication, never WeakMicrophone.
      {0x085, make(0.6f, 0.86f, 0, 0.1f, 0.5f, 2.2f, 0.5f, false, false, false, false, false, false), false},
      {0x08F, make(0.6f, 0.86f, 0, 0.1f, 0.5f, 2.2f, 0.5f, false, false, false, false, false, false), true},
      // Studio and NoisyRoom columns.
      {0x082, make(0.65f, 0.74f, 0, 0.32f, 1.0f, 2.7f, 3.0f, false, false, false, false, false, false), false},
      {0x083, make(0.38f, 1.0f, 0, 0, 0, 2.5f, -1.0f, false, false, false, false, false, false), false},
      // Keyboard and pauses without suppression are carried as they are.
      {0x221, make(0.6f, 0.86f, 0, 0, 0, 0, 0, false, true, false, false, true, false), false},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << c.word);
    EXPECT_EQ(decode_params(c.word), c.expected);
    EXPECT_EQ(is_economy(c.word), c.economy);
  }
}

TEST(DecodeParams, BitsAbove10AreIgnored) {
  for (VoiceSettings low : {0x000u, 0x7F1u, 0x7F9u, 0x0F4u, 0x3FFu}) {
    for (VoiceSettings high : {0x800u, 0x1000u, 0x80000000u, 0xFFFFF800u}) {
      EXPECT_EQ(decode_params(low | high), decode_params(low)) << std::hex << low << " " << high;
    }
  }
  // Only a whole-zero word means Economy without bit 3.
  EXPECT_FALSE(is_economy(0x800));
}

TEST(DecodeParams, ProfileTableIsTheNearestFloats) {
  EXPECT_EQ(profile_params(VoiceProfile::Studio).saturation, 0.32f);
  EXPECT_EQ(profile_params(VoiceProfile::NoisyRoom).warmth_db, -1.0f);
  EXPECT_EQ(decoded_profile(6), VoiceProfile::Communication);
  EXPECT_EQ(decoded_profile(4), VoiceProfile::WeakMicrophone);
}

TEST(IsValidWord, Edges) {
  struct Case {
    VoiceSettings word;
    bool valid;
  };
  const Case cases[] = {
      {0x000, false},  // remove-processing word is not a stored word
      {0x400, true},   {0x404, true},  {0x405, false}, {0x407, false},
      {0x7F9, true},   {0x7FC, true},  {0x3F9, false},  // processing off
      {0x7FF, false},  {0x800, false}, {0xBF9, false},  // 2048 and above
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_word(c.word), c.valid) << std::hex << c.word;
}

}  // namespace
}  // namespace tessaron
