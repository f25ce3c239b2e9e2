// The processing object driven with a real signal: formats from mono 16 kHz to 8 channels at
// 96 kHz, the settings word read from the sandboxed endpoint settings file on every call and
// changed in place, the class identifier rules without a file, and silent buffers.
//
// Processing shows without knowing what the stages do: the chain mixes every frame to mono
// and writes the result to every channel, so a multichannel input with different channels
// comes out with identical ones. Pass-through is the exact input.
#include <gtest/gtest.h>

#include <vector>

#include "apo/src/host/tests/standin/standin_support.h"

namespace standin {
namespace {

constexpr std::uint64_t kTail = 0x0A1B2C3D4E5F6071;
constexpr CLSID kMicrophoneClass = voice_class(kTail);

class Processing : public ::testing::Test {
 protected:
  // A locked stream of 10 ms buffers for `clsid`.
  struct Session {
    Session(const CLSID& clsid, std::uint32_t channels, std::uint32_t rate)
        : frames(rate / 100), signal(channels, rate) {
      ok = create_apo(voice_dll(), clsid, object);
      if (!ok) return;
      stream = std::make_unique<Stream>(object, channels, static_cast<float>(rate), frames);
      ok = object.apo->Initialize(0, nullptr) == S_OK && stream->lock() == S_OK;
    }
    // One call with the next stretch of the signal; true when the output is the input.
    bool call(APO_BUFFER_FLAGS flags = BUFFER_VALID, bool in_place = false) {
      input = signal.next(frames);
      last = stream->process(input.data(), frames, flags, in_place);
      return same_samples(stream->output(), input.data(), input.size());
    }
    // One call that the chain processed: every channel carries the same samples.
    bool processed_call(APO_BUFFER_FLAGS flags = BUFFER_VALID, bool in_place = false) {
      return !call(flags, in_place) && processed_shape();
    }
    bool processed_shape() const {
      return last.u32BufferFlags == BUFFER_VALID && last.u32ValidFrameCount == frames &&
             all_finite(stream->output(), input.size()) &&
             channels_identical(stream->output(), frames, stream->channels());
    }

    bool ok = false;
    std::uint32_t frames;
    Signal signal;
    ApoObject object;
    std::unique_ptr<Stream> stream;
    std::vector<float> input;
    APO_CONNECTION_PROPERTY last{};
  };

  ProgramFilesSandbox sandbox_;
};

TEST_F(Processing, RealSignalAcrossFormats) {
  sandbox_.write_word(tail_file_name(kTail), 0x7F9);
  struct Format {
    std::uint32_t channels;
    std::uint32_t rate;
  } formats[] = {{1, 16000}, {2, 44100}, {2, 48000}, {6, 48000}, {8, 96000}};
  for (const Format& f : formats) {
    Session s(kMicrophoneClass, f.channels, f.rate);
    ASSERT_TRUE(s.ok) << f.channels << " x " << f.rate;
    PeriodClock clock(0.01);
    int misshapen = 0;
    for (int call = 0; call < 150; ++call) {
      if (f.channels > 1) {
        misshapen += s.processed_call() ? 0 : 1;
      } else {
        s.call();
        misshapen += s.processed_shape() ? 0 : 1;
      }
      clock.wait();
    }
    EXPECT_EQ(misshapen, 0) << f.channels << " x " << f.rate << ": finite, flagged valid, one result on every channel";
    EXPECT_EQ(s.stream->unlock(), S_OK);
  }
}

TEST_F(Processing, WithoutAFileTheClassIdentifierDecides) {
  Session generic(kGenericClass, 2, 48000);
  Session microphone(kMicrophoneClass, 2, 48000);
  ASSERT_TRUE(generic.ok && microphone.ok);
  for (int call = 0; call < 100; ++call) {
    EXPECT_TRUE(generic.processed_call()) << "generic class: processing with 0x7F1";
    EXPECT_TRUE(microphone.call()) << "microphone class: pass-through";
    EXPECT_EQ(microphone.last.u32ValidFrameCount, microphone.frames);
  }
}

TEST_F(Processing, TheWordChangesInPlaceWithinOneCall) {
  const std::wstring file = tail_file_name(kTail);
  sandbox_.write_word(file, 0x7F9);
  Session s(kMicrophoneClass, 2, 48000);
  ASSERT_TRUE(s.ok);
  for (int round = 0; round < 3; ++round) {
    for (int call = 0; call < 30; ++call) EXPECT_TRUE(s.processed_call()) << "on, round " << round;
    sandbox_.store_word_in_place(file, 0x3F9);  // bit 10 cleared
    for (int call = 0; call < 30; ++call) {
      EXPECT_TRUE(s.call()) << "off, round " << round << ", call " << call;
      EXPECT_EQ(s.last.u32BufferFlags, BUFFER_VALID);
    }
    sandbox_.store_word_in_place(file, 0x7F9);
    EXPECT_TRUE(s.processed_call()) << "processing resumes on the very next call";
  }
}

TEST_F(Processing, UnusableFilesAreIgnored) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"5 bytes", {0xF9, 0x07, 0x00, 0x00, 0x00}},
      {"empty", {}},
      {"3 bytes", {0xF9, 0x07, 0x00}},
      {"the word 0", {0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    sandbox_.write_file(tail_file_name(kTail), c.bytes);
    Session s(kMicrophoneClass, 2, 48000);
    ASSERT_TRUE(s.ok) << c.name;
    for (int call = 0; call < 20; ++call) EXPECT_TRUE(s.call()) << c.name << ": pass-through";
  }
  // A usable file at the next lock is found.
  sandbox_.write_word(tail_file_name(kTail), 0x7F9);
  Session s(kMicrophoneClass, 2, 48000);
  ASSERT_TRUE(s.ok);
  EXPECT_TRUE(s.processed_call());
}

TEST_F(Processing, ADeletedFileIsOnlyNoticedAtTheNextLock) {
  const std::wstring file = tail_file_name(kTail);
  sandbox_.write_word(file, 0x7F9);
  Session s(kMicrophoneClass, 2, 48000);
  ASSERT_TRUE(s.ok);
  EXPECT_TRUE(s.processed_call());
  sandbox_.remove_file(file);  // allowed while mapped: the reader shares delete access
  for (int call = 0; call < 10; ++call) EXPECT_TRUE(s.processed_call()) << "still the mapped word";
  ASSERT_EQ(s.stream->unlock(), S_OK);
  // The name is free once the mapping is closed; a file with other content is read at the
  // next lock.
  sandbox_.write_word(file, 0x3F9);
  ASSERT_EQ(s.stream->lock(), S_OK);
  EXPECT_TRUE(s.call()) << "the new word at the next lock";
}

TEST_F(Processing, SilentBuffersComeOutValid) {
  const std::wstring file = tail_file_name(kTail);
  sandbox_.write_word(file, 0x7F9);
  Session s(kMicrophoneClass, 2, 48000);
  ASSERT_TRUE(s.ok);
  for (int call = 0; call < 20; ++call) s.call();
  for (APO_BUFFER_FLAGS flags : {BUFFER_SILENT, BUFFER_INVALID}) {
    // The input buffer holds a loud signal with different channels that must not be used.
    EXPECT_TRUE(s.processed_call(flags)) << flags << ": the chain's response to silence, flagged valid";
  }
  sandbox_.store_word_in_place(file, 0x3F9);
  s.call(BUFFER_SILENT);
  EXPECT_EQ(s.last.u32BufferFlags, BUFFER_VALID);
  EXPECT_EQ(std::vector<float>(s.stream->output(), s.stream->output() + s.input.size()),
            std::vector<float>(s.input.size(), 0.0f))
      << "pass-through of silence is zeros";
}

TEST_F(Processing, InPlaceBuffers) {
  sandbox_.write_word(tail_file_name(kTail), 0x7F9);
  Session s(kMicrophoneClass, 4, 48000);
  ASSERT_TRUE(s.ok);
  for (int call = 0; call < 50; ++call) EXPECT_TRUE(s.processed_call(BUFFER_VALID, /*in_place=*/true));
}

TEST_F(Processing, LowercaseIdentifierDigitsFindTheUppercaseFile) {
  CLSID lower{};
  ASSERT_EQ(CLSIDFromString(L"{b53e643f-598a-4c71-a1b2-c3d4e5f60718}", &lower), S_OK);
  Session without(lower, 2, 48000);
  ASSERT_TRUE(without.ok);
  EXPECT_TRUE(without.call()) << "no file yet";
  sandbox_.write_word(L"A1B2C3D4E5F60718.bin", 0x7F9);
  Session with(lower, 2, 48000);
  ASSERT_TRUE(with.ok);
  EXPECT_TRUE(with.processed_call());
}

TEST_F(Processing, EachMicrophoneReadsItsOwnFile) {
  constexpr std::uint64_t kOtherTail = 0x1122334455667788;
  sandbox_.write_word(tail_file_name(kTail), 0x7F9);
  sandbox_.write_word(tail_file_name(kOtherTail), 0x3F9);
  Session on(kMicrophoneClass, 2, 48000);
  Session off(voice_class(kOtherTail), 2, 48000);
  ASSERT_TRUE(on.ok && off.ok);
  for (int call = 0; call < 20; ++call) {
    EXPECT_TRUE(on.processed_call());
    EXPECT_TRUE(off.call());
  }
}

}  // namespace
}  // namespace standin
