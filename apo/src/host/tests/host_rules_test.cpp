// Class identifier and COM rules, the settings file path, the format test and the latency
// arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "apo/src/host/class_identifier.h"
#include "apo/src/host/com_rules.h"
#include "apo/src/host/settings_source.h"
#include "apo/src/host/stream_format.h"

namespace tessaron::host {
namespace {

// Drives the host's rule functions with plain values and compares what they return, so no COM
// object is created and no stream is locked. Larger groups of cases sit in local tables walked by
// one loop, which streams the case's name or key value into the failure message so that the row
// can be identified. The tests share no state and can run in any order. The format tests build
// their inputs with float_format and then alter single fields.
TEST(ClassIdentifier, OnlyTheFirstHalfDecidesWhetherTheClassIsOurs) {
  // The negative rows with our prefix change one of the first three fields by one (0x4C72, 0x598B,
  // 0xB53E6440), so a comparison that skipped a field would fail here. The tail ending in 1 shows
  // that even the last byte decides between generic and specific.
  struct Case {
    Guid id;
    bool ours;
    bool generic;
  } cases[] = {
      {kGenericVoiceClass, true, true},
      {{0xB53E643F, 0x598A, 0x4C71, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}, true, false},
      {{0xB53E643F, 0x598A, 0x4C71, {0, 0, 0, 0, 0, 0, 0, 1}}, true, false},
      {{0xB53E643F, 0x598A, 0x4C72, {}}, false, false},
      {{0xB53E643F, 0x598B, 0x4C71, {}}, false, false},
      {{0xB53E6440, 0x598A, 0x4C71, {}}, false, false},
      {{}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_voice_class(c.id), c.ours) << std::hex << c.id.data1 << "-" << c.id.data2 << "-" << c.id.data3;
    EXPECT_EQ(is_generic_voice_class(c.id), c.generic);
  }
}

TEST(SettingsFilePath, NamesTheFileByTheClassTailInUppercase) {
  // {B53E643F-598A-4C71-a1b2-c3d4e5f60718}: lowercase in the registry, the same bytes here.
  const Guid mixed_case{0xB53E643F, 0x598A, 0x4C71, {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18}};
  EXPECT_EQ(settings_file_path(L"C:\\Program Files", class_tail(mixed_case)),
            L"C:\\Program Files\\Tessaron Voice\\A1B2C3D4E5F60718.bin");
  EXPECT_EQ(settings_file_path(L"D:\\PF", class_tail(kGenericVoiceClass)),
            L"D:\\PF\\Tessaron Voice\\0000000000000000.bin");
  EXPECT_EQ(settings_file_path(L"", class_tail(mixed_case)), L"");
}

// Baseline for the format tests: supported as long as the channel count and rate are within
// limits, so a case that changes one field tests that field alone. The mask stays 0x3 for every
// channel count, which does no harm because the format test ignores it.
StreamFormat float_format(std::uint32_t channels, float rate) {
  StreamFormat f;
  f.format_type = kFloatSubtype;
  f.samples_per_frame = channels;
  f.bytes_per_sample_container = 4;
  f.valid_bits_per_sample = 32;
  f.frames_per_second = rate;
  f.channel_mask = 0x3;
  return f;
}

TEST(StreamFormat, AcceptsOnlyFloat32WithinTheChannelAndRateLimits) {
  const Guid pcm{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  StreamFormat pcm16 = float_format(2, 48000);
  pcm16.format_type = pcm;
  pcm16.bytes_per_sample_container = 2;
  pcm16.valid_bits_per_sample = 16;
  // Only the subtype differs from the baseline. pcm16 also has the wrong container and bit count,
  // so its rejection alone would not prove that the subtype is checked.
  StreamFormat pcm_container = float_format(2, 48000);
  pcm_container.format_type = pcm;
  StreamFormat float24 = float_format(2, 48000);
  float24.valid_bits_per_sample = 24;
  StreamFormat wide_container = float_format(2, 48000);
  wide_container.bytes_per_sample_container = 8;
  StreamFormat any_mask = float_format(2, 48000);
  any_mask.channel_mask = 0xFFFFFFFF;

  // Both limits are inclusive: 1 to 8 channels, 8000 to 384000 Hz. The rates just outside are
  // exact as floats, so rounding cannot hide an off-by-one limit. NaN has its own row because
  // every ordered comparison with it is false: a test that only rejected "below minimum or above
  // maximum" would let it through.
  struct Case {
    const char* name;
    StreamFormat format;
    bool supported;
  } cases[] = {
      {"stereo 48000", float_format(2, 48000), true},
      {"mono 8000", float_format(1, 8000), true},
      {"8 channels 384000", float_format(8, 384000), true},
      {"fractional 8000.5", float_format(1, 8000.5f), true},
      {"channel mask ignored", any_mask, true},
      {"16-bit PCM", pcm16, false},
      {"PCM subtype in a float container", pcm_container, false},
      {"24 valid bits", float24, false},
      {"8-byte container", wide_container, false},
      {"0 channels", float_format(0, 48000), false},
      {"9 channels", float_format(9, 48000), false},
      {"7999 Hz", float_format(1, 7999), false},
      {"384001 Hz", float_format(1, 384001), false},
      {"NaN rate", float_format(1, std::numeric_limits<float>::quiet_NaN()), false},
      {"infinite rate", float_format(1, std::numeric_limits<float>::infinity()), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_supported_format(c.format), c.supported) << c.name;
}

TEST(StreamFormat, FormatQueryAnswers) {
  auto readable = [](const StreamFormat& f) { return FormatView{FormatState::Readable, f}; };
  const FormatView missing{FormatState::Missing, {}};
  const FormatView unreadable{FormatState::Unreadable, {}};
  const FormatView stereo = readable(float_format(2, 48000));
  const FormatView mono = readable(float_format(1, 48000));
  const FormatView stereo_44k = readable(float_format(2, 44100));
  const FormatView nine = readable(float_format(9, 48000));
  // Shares channel count and rate with the stereo format but would itself be refused as a request.
  // As the opposite side it must still be accepted.
  StreamFormat pcm = float_format(2, 48000);
  pcm.format_type.data1 = 1;
  pcm.bytes_per_sample_container = 2;
  pcm.valid_bits_per_sample = 16;
  const FormatView pcm_stereo = readable(pcm);

  // The two sides are treated differently. An opposite that is missing or unreadable sets no
  // condition, while a missing request is a pointer error and an unreadable one an unsupported
  // format. 44100 Hz is a supported rate, so that row fails only through the comparison with the
  // opposite.
  struct Case {
    const char* name;
    FormatView opposite;
    FormatView requested;
    HResult expected;
  } cases[] = {
      {"no opposite", missing, stereo, kOk},
      {"matching opposite", stereo, stereo, kOk},
      {"unreadable opposite is ignored", unreadable, stereo, kOk},
      {"opposite channel count differs", mono, stereo, kFormatNotSupported},
      {"opposite rate differs", stereo_44k, stereo, kFormatNotSupported},
      {"unsupported requested", missing, nine, kFormatNotSupported},
      {"only the opposite's layout is compared", pcm_stereo, stereo, kOk},
      {"unreadable requested", stereo, unreadable, kFormatNotSupported},
      {"null requested", stereo, missing, kPointer},
  };
  for (const Case& c : cases) EXPECT_EQ(check_format_query(c.opposite, c.requested), c.expected) << c.name;
}

// Converting NaN, a negative value such as -5 or one beyond 32 bits straight to an unsigned
// integer is undefined in C++, so the function has to settle these before it casts. Fractions are
// cut, not rounded: 44100.9 gives 44100.
TEST(StreamFormat, FrameRateBecomesAnIntegerBySaturatingTruncation) {
  EXPECT_EQ(frame_rate_to_integer(48000.0f), 48000u);
  EXPECT_EQ(frame_rate_to_integer(44100.9f), 44100u);
  EXPECT_EQ(frame_rate_to_integer(-5.0f), 0u);
  EXPECT_EQ(frame_rate_to_integer(std::numeric_limits<float>::quiet_NaN()), 0u);
  EXPECT_EQ(frame_rate_to_integer(1e12f), 0xFFFFFFFFu);
}

TEST(StreamFormat, LatencyIsSixtyMillisecondsOfWholeFrames) {
  // The frame count is rounded up, then the time is cut to whole 100 ns units. At 11025 Hz, 661.5
  // frames become 662, which last 600453.5 units and are reported as 600453.
  struct Case {
    std::uint32_t rate;
    std::int64_t expected;
  } cases[] = {
      {0, 600000},  // not locked yet: as at 48000 Hz
      {48000, 600000}, {44100, 600000}, {11025, 600453}, {8000, 600000}, {22050, 600000}, {384000, 600000},
      {8001, 601174},  // ceil(480.06) = 481 frames
  };
  for (const Case& c : cases) EXPECT_EQ(reported_latency_100ns(c.rate), c.expected) << c.rate;
}


TEST(ComRules, TheObjectAnswersItsFiveEntryPointsOnly) {
  const Guid imarshal{0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  const Guid iagile{0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
  const Guid iclassfactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  // The last row passes a class identifier where an interface identifier belongs. The class
  // factory interface is refused too, because it belongs to the class object and not to the object
  // it creates.
  struct Case {
    Guid iid;
    ApoEntry entry;
  } cases[] = {
      {kIidUnknown, ApoEntry::Identity},
      {kIidAudioProcessingObject, ApoEntry::ProcessingObject},
      {kIidAudioProcessingObjectRT, ApoEntry::RealTime},
      {kIidAudioProcessingObjectConfiguration, ApoEntry::Configuration},
      {kIidAudioSystemEffects, ApoEntry::SystemEffects},
      {imarshal, ApoEntry::None},
      {iagile, ApoEntry::None},
      {iclassfactory, ApoEntry::None},
      {kGenericVoiceClass, ApoEntry::None},
  };
  for (const Case& c : cases) EXPECT_EQ(find_apo_entry(c.iid), c.entry) << std::hex << c.iid.data1;
}

TEST(ComRules, ClassObjectAndCreationChecks) {
  const Guid other{0xB53E643F, 0x598A, 0x4C72, {}};
  // A non-zero tail, so the class object must be available for the whole family of classes and not
  // just the generic one.
  const Guid microphone{0xB53E643F, 0x598A, 0x4C71, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
  EXPECT_EQ(class_object_check(nullptr), kPointer);
  EXPECT_EQ(class_object_check(&kGenericVoiceClass), kOk);
  EXPECT_EQ(class_object_check(&microphone), kOk);
  EXPECT_EQ(class_object_check(&other), kClassNotAvailable);

  EXPECT_EQ(create_instance_check(nullptr, false), kPointer);
  EXPECT_EQ(create_instance_check(&kIidAudioProcessingObject, false), kOk);
  // COM allows an aggregated object to be created only through IUnknown, as the outer object needs
  // the inner one's own identity. The same interface that succeeds without aggregation is
  // therefore refused with it.
  EXPECT_EQ(create_instance_check(&kIidAudioProcessingObject, true), kNoAggregation);
  EXPECT_EQ(create_instance_check(&kIidUnknown, true), kOk);
}

}  // namespace
}  // namespace tessaron::host
