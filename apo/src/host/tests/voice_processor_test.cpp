// The processing object's lifecycle and block path, driven with an in-memory settings file and
// a recording chain.
#include "apo/src/host/voice_processor.h"

#include <gtest/gtest.h>

#include <vector>

#include "apo/src/host/denormal_guard.h"
#include "apo/src/host/tests/host_fakes.h"

namespace tessaron::host {
namespace {

using testing::ChainLog;
using testing::FakeChainFactory;
using testing::lock_side;
using testing::MemorySettings;
using testing::processed;
using testing::TestConnection;
using testing::TestDescriptor;

const Guid kMicrophoneClass{0xB53E643F, 0x598A, 0x4C71, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};

// Holds the fakes and one processor at a time. The log belongs to the factory, not to a processor,
// so counts such as chains made and destroyed run on when a test replaces its processor.
class VoiceProcessorTest : public ::testing::Test {
 protected:
  // Replaces the previous processor, which invalidates references returned earlier. The old one is
  // destroyed only after the new one is constructed, and if it was still locked its chain goes
  // with it.
  VoiceProcessor& make(const Guid& id = kMicrophoneClass) {
    processor_ = std::make_unique<VoiceProcessor>(id, settings_, chains_);
    return *processor_;
  }
  // Uses EXPECT because the fatal ASSERT macros need a function returning void; the processor is
  // returned even if locking failed. Both sides get the same format, since differing rates or
  // channel counts are refused.
  VoiceProcessor& locked(const Guid& id, std::uint32_t channels, float rate, std::uint32_t max_frames) {
    VoiceProcessor& p = make(id);
    EXPECT_EQ(p.initialize(), kOk);
    EXPECT_EQ(p.lock(lock_side(channels, rate, max_frames), lock_side(channels, rate, max_frames)), kOk);
    return p;
  }
  // One APOProcess call with separate input and output buffers.
  void run(TestConnection& in, TestConnection& out) {
    TestConnection* ins[] = {&in};
    TestConnection* outs[] = {&out};
    processor_->process(1, ins, 1, outs);
  }

  // Members are destroyed in reverse order, so processor_ has to stay last: it goes first, while
  // the settings and the factory it was given still exist.
  MemorySettings settings_;
  FakeChainFactory chains_;
  ChainLog& log_ = chains_.log;
  std::unique_ptr<VoiceProcessor> processor_;
};

// A block of `frames` frames with distinct values and its connection record.
struct Block {
  Block(std::size_t frames, std::uint64_t channels) : samples(frames * channels) {
    // A ramp from -0.2 at index 0 to 0.299 at index 499, which then repeats. Nearly all samples
    // are non-zero, so an output of zeros can't be mistaken for a copy.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.001f * static_cast<float>(i % 500) - 0.2f;
    // The record points into this block's own vector, so anything that reallocates `samples` would
    // leave the address stale.
    connection.pBuffer = reinterpret_cast<std::uintptr_t>(samples.data());
    connection.u32ValidFrameCount = static_cast<std::uint32_t>(frames);
  }
  std::vector<float> samples;
  TestConnection connection;
};

// Takes one object through its states in order; each expectation depends on the calls before it.
TEST_F(VoiceProcessorTest, LifecycleResults) {
  VoiceProcessor& p = make();
  const LockSide side = lock_side(2, 48000, 480);
  // 99 is a marker: a refused query must leave the caller's variable as it was.
  std::uint32_t channels = 99;
  EXPECT_EQ(p.input_channel_count(&channels), kNotInitialized);
  EXPECT_EQ(channels, 99u);
  EXPECT_EQ(p.lock(side, side), kNotInitialized);
  EXPECT_EQ(p.unlock(), kAlreadyUnlocked);
  EXPECT_EQ(p.reset(), kOk);
  EXPECT_EQ(p.initialize(), kOk);
  EXPECT_EQ(p.initialize(), kAlreadyInitialized);
  EXPECT_EQ(p.lock(side, side), kOk);
  EXPECT_EQ(p.lock(side, side), kApoLocked);
  // Being locked takes precedence over being already initialized, so the result differs from the
  // second initialize() above.
  EXPECT_EQ(p.initialize(), kApoLocked);
  EXPECT_EQ(p.input_channel_count(nullptr), kPointer);
  EXPECT_EQ(p.input_channel_count(&channels), kOk);
  EXPECT_EQ(channels, 2u);
  EXPECT_EQ(p.reset(), kOk);
  // Of the two resets only the one made under the lock reached a chain; the earlier one succeeded
  // with no chain to reset.
  EXPECT_EQ(log_.resets, 1);
  EXPECT_EQ(p.unlock(), kOk);
  EXPECT_EQ(log_.destroyed, 1) << "unlock destroys the chain";
  EXPECT_EQ(p.unlock(), kAlreadyUnlocked);
  // The channel count is available only while locked, and the result is the same as before
  // initialization. The object itself stays initialized, as the next lock shows.
  EXPECT_EQ(p.input_channel_count(&channels), kNotInitialized);
  EXPECT_EQ(p.lock(side, side), kOk) << "a stream can be locked again";
  EXPECT_EQ(log_.made, 2);
  // This is the unique_ptr's reset, which destroys the processor, not the processor's own reset().
  processor_.reset();
  EXPECT_EQ(log_.destroyed, 2) << "release while locked destroys the chain";
}

// Each row departs from a valid pair of sides in one respect, so a wrong result points at the
// check for that respect.
TEST_F(VoiceProcessorTest, LockRefusesBadConnections) {
  const LockSide good = lock_side(2, 48000, 480);
  // Works on a copy of the good side, so one row's change can't leak into another.
  auto with = [&](auto change) {
    LockSide s = good;
    change(s);
    return s;
  };
  // The last row raises both sides to 48001 frames because the smaller maximum is the one that
  // counts; with one side at 48000 the lock succeeds, as the end of the test shows.
  struct Case {
    const char* name;
    LockSide input;
    LockSide output;
    HResult expected;
  } cases[] = {
      {"no input array", with([](LockSide& s) { s.array_present = false; }), good, kNumConnectionsInvalid},
      {"no output array", good, with([](LockSide& s) { s.array_present = false; }), kNumConnectionsInvalid},
      {"two inputs", with([](LockSide& s) { s.count = 2; }), good, kNumConnectionsInvalid},
      {"no outputs", good, with([](LockSide& s) { s.count = 0; }), kNumConnectionsInvalid},
      {"null first input", with([](LockSide& s) { s.first_present = false; }), good, kNumConnectionsInvalid},
      {"null input format", with([](LockSide& s) { s.format.state = FormatState::Missing; }), good,
       kInvalidConnectionFormat},
      {"unreadable output format", good, with([](LockSide& s) { s.format.state = FormatState::Unreadable; }),
       kInvalidConnectionFormat},
      {"16-bit input", with([](LockSide& s) { s.format.format.valid_bits_per_sample = 16; }), good,
       kInvalidConnectionFormat},
      {"channel counts differ", good, lock_side(1, 48000, 480), kInvalidConnectionFormat},
      {"rates differ", good, lock_side(2, 44100, 480), kInvalidConnectionFormat},
      {"no frames", with([](LockSide& s) { s.max_frames = 0; }), good, kInvalidConnectionFormat},
      {"more than a second", lock_side(2, 48000, 48001), lock_side(2, 48000, 48001), kInvalidConnectionFormat},
  };
  for (const Case& c : cases) {
    // A new processor for each row keeps one refusal from influencing the next.
    VoiceProcessor& p = make();
    ASSERT_EQ(p.initialize(), kOk);
    EXPECT_EQ(p.lock(c.input, c.output), c.expected) << c.name;
    EXPECT_FALSE(p.locked()) << c.name;
  }
  // These totals cover all rows, and they are checked before the accepted lock below, which does
  // build a chain.
  EXPECT_EQ(log_.made, 0);
  EXPECT_EQ(settings_.opens, 0) << "nothing is opened for a refused lock";

  // The smaller of the two maxima counts; exactly one second is accepted.
  VoiceProcessor& p = make();
  ASSERT_EQ(p.initialize(), kOk);
  EXPECT_EQ(p.lock(lock_side(2, 48000, 48000), lock_side(2, 48000, 48001)), kOk);
  EXPECT_EQ(p.max_frames(), 48000u);
}

// An allocation failure while the chain is being built has to come back as a result code, not as
// an exception, and leave the object unlocked.
TEST_F(VoiceProcessorTest, LockReportsAChainThatCannotBeBuilt) {
  chains_.throw_bad_alloc = true;
  VoiceProcessor& p = make();
  ASSERT_EQ(p.initialize(), kOk);
  EXPECT_EQ(p.lock(lock_side(1, 16000, 160), lock_side(1, 16000, 160)), kOutOfMemory);
  EXPECT_FALSE(p.locked());
  EXPECT_FALSE(p.has_settings_file());
  chains_.throw_bad_alloc = false;
  // Locks the same object with no second initialize(), so the failed attempt must not have cost it
  // its initialized state.
  EXPECT_EQ(p.lock(lock_side(1, 16000, 160), lock_side(1, 16000, 160)), kOk);
}

// Covers both sources of the word, the file and the default for the class, and the engine each one
// leads to. 0x7F9 and 0x7F1 differ only in bit 3, and the one with the bit set gets the economy
// engine; word 0 gets it as well, with the bit clear.
TEST_F(VoiceProcessorTest, TheWordAtLockTimeChoosesTheEngine) {
  const Guid lower_case_tail{0xB53E643F, 0x598A, 0x4C71, {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18}};
  struct Case {
    const char* name;
    Guid id;
    std::optional<std::uint32_t> file_word;
    bool economy;
    std::uint32_t word;
  } cases[] = {
      {"generic class, no file: 0x7F1, high quality", kGenericVoiceClass, std::nullopt, false, 0x7F1},
      {"microphone class, no file: 0, economy", kMicrophoneClass, std::nullopt, true, 0},
      {"file 0x7F9: economy", kMicrophoneClass, 0x7F9, true, 0x7F9},
      {"file 0x7F1: high quality", lower_case_tail, 0x7F1, false, 0x7F1},
      {"generic class with a file uses the file", kGenericVoiceClass, 0x3F9, true, 0x3F9},
  };
  for (const Case& c : cases) {
    // The settings object is shared by all rows, so a file left by the row before would hide the
    // no-file defaults.
    settings_.remove_file();
    if (c.file_word) settings_.create_file(class_tail(c.id), *c.file_word);
    VoiceProcessor& p = locked(c.id, 2, 44100, 441);
    // The fakes report the most recent lock, so these checks have to follow this row's lock
    // directly.
    EXPECT_EQ(settings_.last_tail, class_tail(c.id)) << c.name;
    EXPECT_EQ(p.has_settings_file(), c.file_word.has_value()) << c.name;
    EXPECT_EQ(log_.economy, c.economy) << c.name;
    EXPECT_EQ(log_.rate, 44100u) << c.name;
    EXPECT_EQ(log_.channels, 2u) << c.name;
    EXPECT_EQ(p.current_word(), c.word) << c.name;
  }
}

// One lock sees three words in turn. The parameters are decoded from the word current at each
// call, while the engine is the one chosen when locking.
TEST_F(VoiceProcessorTest, TheWordIsReadOnEveryCall) {
  settings_.create_file(class_tail(kMicrophoneClass), 0x7F9);
  locked(kMicrophoneClass, 1, 48000, 480);
  Block in(480, 1);
  Block out(480, 1);
  // Kept as the reference for both the processed and the copied output.
  const std::vector<float> input = in.samples;

  run(in.connection, out.connection);
  EXPECT_EQ(log_.calls, 1);
  EXPECT_EQ(log_.last_params, decode_params(0x7F9));
  EXPECT_EQ(out.samples[7], processed(input[7]));

  settings_.store(0x3F9);  // bit 10 cleared in place
  run(in.connection, out.connection);
  EXPECT_EQ(log_.calls, 1) << "the chain is not called while processing is off";
  // With processing off the whole block is a plain copy. The output buffer still held the first
  // call's processed samples, so a call that wrote nothing would show.
  EXPECT_EQ(out.samples, input);

  settings_.store(0x7FA);  // back on, other profile
  run(in.connection, out.connection);
  EXPECT_EQ(log_.calls, 2);
  EXPECT_EQ(log_.last_params, decode_params(0x7FA));
  EXPECT_EQ(out.samples[7], processed(input[7]));
  EXPECT_EQ(log_.economy, true) << "the engine stays as locked";
}

// The generic class falls back to 0x7F1, which has bit 10 set, and the microphone class to 0,
// which has it clear; only the first therefore reaches the chain.
TEST_F(VoiceProcessorTest, WithoutAFileOnlyTheGenericClassProcesses) {
  for (const Guid& id : {kGenericVoiceClass, kMicrophoneClass}) {
    locked(id, 2, 48000, 480);
    Block in(480, 2);
    Block out(480, 2);
    // The log is shared by both processors, so the count before the call is the baseline rather
    // than zero.
    const int calls = log_.calls;
    run(in.connection, out.connection);
    if (id == kGenericVoiceClass) {
      EXPECT_EQ(log_.calls, calls + 1);
      EXPECT_EQ(log_.last_params, decode_params(0x7F1));
    } else {
      EXPECT_EQ(log_.calls, calls);
      EXPECT_EQ(out.samples, in.samples);
    }
  }
}

// Offers 150 frames to a stream locked for 100: the call is cut to 100 frames, which at 3 channels
// makes 300 samples, so index 299 is the last one written and 300 the first left alone.
TEST_F(VoiceProcessorTest, BlockSizeAndFlags) {
  settings_.create_file(class_tail(kMicrophoneClass), 0x7F9);
  locked(kMicrophoneClass, 3, 48000, 100);
  Block in(150, 3);
  Block out(150, 3);
  // The output record starts with a wrong count and flag, so the checks pass only if process()
  // sets both.
  out.connection.u32ValidFrameCount = 0;
  out.connection.u32BufferFlags = kBufferInvalid;
  // 9.0 lies far outside the input ramp, so a copy running past the limit would be noticed.
  std::fill(out.samples.begin(), out.samples.end(), 9.0f);

  run(in.connection, out.connection);  // more valid frames than the locked maximum
  EXPECT_EQ(out.connection.u32ValidFrameCount, 100u);
  EXPECT_EQ(out.connection.u32BufferFlags, kBufferValid);
  EXPECT_EQ(log_.last_count, 300u);
  EXPECT_EQ(out.samples[299], processed(in.samples[299]));
  EXPECT_EQ(out.samples[300], 9.0f) << "nothing past the processed frames is written";

  // A short block is taken as it is: 7 frames of 3 channels are 21 samples.
  in.connection.u32ValidFrameCount = 7;
  run(in.connection, out.connection);
  EXPECT_EQ(out.connection.u32ValidFrameCount, 7u);
  EXPECT_EQ(log_.last_count, 21u);
}

// The chain still runs for such input, on zeros, and the output is flagged valid rather than
// silent.
TEST_F(VoiceProcessorTest, SilentOrInvalidInputIsZerosThroughTheChain) {
  settings_.create_file(class_tail(kMicrophoneClass), 0x7F9);
  locked(kMicrophoneClass, 2, 48000, 480);
  for (std::uint32_t flags : {kBufferSilent, kBufferInvalid}) {
    Block in(480, 2);
    Block out(480, 2);
    // The buffer keeps its non-zero ramp, so reading it despite the flag would change the output.
    in.connection.u32BufferFlags = flags;
    run(in.connection, out.connection);
    EXPECT_EQ(out.connection.u32BufferFlags, kBufferValid) << flags;
    EXPECT_EQ(out.connection.u32ValidFrameCount, 480u);
    EXPECT_EQ(out.samples, std::vector<float>(960, processed(0.0f))) << flags;
  }
  // A valid flag with no buffer counts as silence too.
  Block out(480, 2);
  TestConnection no_buffer;
  no_buffer.u32ValidFrameCount = 480;
  // Processing is switched off for this last case, so the expected output is plain zeros rather
  // than the chain's answer to zeros.
  settings_.store(0x3F9);
  run(no_buffer, out.connection);
  EXPECT_EQ(out.samples, std::vector<float>(960, 0.0f));
}

// process() has no result to report a refusal with, so the test looks for traces instead: samples,
// frame count and flags must stay as they were. The calls run through every state, from before
// initialization to after unlocking.
TEST_F(VoiceProcessorTest, BadArgumentsLeaveEverythingUntouched) {
  settings_.create_file(class_tail(kMicrophoneClass), 0x7F9);
  VoiceProcessor& p = make();
  Block in(480, 1);
  Block out(480, 1);
  // A call that went through would leave 480 and the valid flag, so 5 and invalid reveal any write
  // to the record.
  out.connection.u32ValidFrameCount = 5;
  out.connection.u32BufferFlags = kBufferInvalid;
  const std::vector<float> before = out.samples;
  auto untouched = [&](const char* name) {
    EXPECT_EQ(out.samples, before) << name;
    EXPECT_EQ(out.connection.u32ValidFrameCount, 5u) << name;
    EXPECT_EQ(out.connection.u32BufferFlags, kBufferInvalid) << name;
  };
  TestConnection* ins[] = {&in.connection};
  TestConnection* outs[] = {&out.connection};
  TestConnection* null_entry[] = {nullptr};

  p.process(1, ins, 1, outs);
  untouched("not initialised");
  ASSERT_EQ(p.initialize(), kOk);
  p.process(1, ins, 1, outs);
  untouched("not locked");
  ASSERT_EQ(p.lock(lock_side(1, 48000, 480), lock_side(1, 48000, 480)), kOk);
  p.process(0, ins, 1, outs);
  untouched("no input");
  p.process(1, ins, 2, outs);
  untouched("two outputs");
  // The cast gives the null a connection type, which a bare nullptr lacks.
  p.process(1, static_cast<TestConnection**>(nullptr), 1, outs);
  untouched("null input array");
  p.process(1, ins, 1, static_cast<TestConnection**>(nullptr));
  untouched("null output array");
  p.process(1, null_entry, 1, outs);
  untouched("null input record");
  p.process(1, ins, 1, null_entry);
  untouched("null output record");
  const std::uintptr_t buffer = out.connection.pBuffer;
  out.connection.pBuffer = 0;
  p.process(1, ins, 1, outs);
  // The address is put back so that the final call after unlocking has a usable buffer and can
  // only be refused for its state.
  out.connection.pBuffer = buffer;
  untouched("null output buffer");
  EXPECT_EQ(log_.calls, 0);
  ASSERT_EQ(p.unlock(), kOk);
  p.process(1, ins, 1, outs);
  untouched("unlocked");
}

// After a chain has thrown, the stream goes on with its input copied to the output, or zeros if
// the input is silent, until an unlock and a new lock replace the chain.
TEST_F(VoiceProcessorTest, AFailedChainPassesAudioThroughUntilTheNextLock) {
  settings_.create_file(class_tail(kMicrophoneClass), 0x7F9);
  struct Case {
    const char* name;
    bool in_place;
    std::uint32_t flags;
  } cases[] = {
      {"separate buffers", false, kBufferValid},
      {"in place", true, kBufferValid},
      {"silent input", false, kBufferSilent},
  };
  for (const Case& c : cases) {
    // The first call has to succeed and the second to throw, so the failure hits a stream already
    // running.
    log_.throw_on_call = 2;
    VoiceProcessor& p = locked(kMicrophoneClass, 2, 48000, 480);
    Block in(480, 2);
    Block out(480, 2);
    in.connection.u32BufferFlags = c.flags;
    // In place, the same record serves as input and output, so the output checks below look at the
    // input block.
    TestConnection& out_connection = c.in_place ? in.connection : out.connection;
    std::vector<float>& out_samples = c.in_place ? in.samples : out.samples;
    auto expected_dry = [&](const std::vector<float>& input) {
      return c.flags == kBufferValid ? input : std::vector<float>(input.size(), 0.0f);
    };

    std::vector<float> input = in.samples;
    run(in.connection, out_connection);
    EXPECT_EQ(out_samples[3], processed(c.flags == kBufferValid ? input[3] : 0.0f)) << c.name;
    // The first call wrote its result over the input. The saved samples have the same size, so the
    // assignment reuses the storage that the record points at.
    if (c.in_place) in.samples = input;

    run(in.connection, out_connection);  // throws after changing the block
    EXPECT_TRUE(p.failed()) << c.name;
    // In place there is only one buffer, so the dry samples must survive the chain's partial
    // changes somewhere for this to hold.
    EXPECT_EQ(out_samples, expected_dry(input)) << c.name << ": the failing call's output is its input";
    EXPECT_EQ(out_connection.u32BufferFlags, kBufferValid);
    const int calls_at_failure = log_.calls;

    for (int i = 0; i < 3; ++i) {
      // Changing the input before each call exposes an output that merely repeats an older block.
      for (float& x : in.samples) x += 0.01f;
      input = in.samples;
      run(in.connection, out_connection);
      EXPECT_EQ(out_samples, expected_dry(input)) << c.name << ": later call " << i;
    }
    EXPECT_EQ(log_.calls, calls_at_failure) << "the chain is not called after its failure";

    ASSERT_EQ(p.unlock(), kOk);
    // Throwing is turned off before the new lock, so that the fresh chain can show that processing
    // resumes.
    log_.throw_on_call = 0;
    ASSERT_EQ(p.lock(lock_side(2, 48000, 480), lock_side(2, 48000, 480)), kOk);
    EXPECT_FALSE(p.failed());
    input = in.samples;
    run(in.connection, out_connection);
    EXPECT_EQ(out_samples[3], processed(c.flags == kBufferValid ? input[3] : 0.0f)) << c.name << ": relocked";
  }
}

// The flush bits belong to the calling thread, which is the host's, so process() may set them for
// the chain's work but has to give the thread its own settings back.
TEST_F(VoiceProcessorTest, DenormalsAreFlushedDuringTheCallOnly) {
  settings_.create_file(class_tail(kMicrophoneClass), 0x7F9);
  locked(kMicrophoneClass, 1, 48000, 480);
  Block in(480, 1);
  Block out(480, 1);
  const unsigned before = _mm_getcsr();
  // If the thread already flushed denormals, the check after the call would prove nothing.
  ASSERT_NE(before & kFlushDenormalsBits, kFlushDenormalsBits) << "the test thread starts without flushing";
  run(in.connection, out.connection);
  EXPECT_EQ(log_.last_mxcsr & kFlushDenormalsBits, kFlushDenormalsBits);
  // The whole register is compared, including its sticky exception flags, so clearing just the
  // flush bits afterwards would not be enough.
  EXPECT_EQ(_mm_getcsr(), before);

  // Restored also when the chain fails.
  log_.throw_on_call = 2;
  // The second call throws inside the chain, so the restore has to happen on the exception path
  // too.
  run(in.connection, out.connection);
  EXPECT_TRUE(processor_->failed());
  EXPECT_EQ(_mm_getcsr(), before);
}

// Latency can be asked for in any state; before a lock it is 600000 units of 100 ns, which is 60
// ms.
TEST_F(VoiceProcessorTest, LatencyFollowsTheLockedRate) {
  VoiceProcessor& p = make();
  EXPECT_EQ(p.latency_100ns(nullptr), kPointer);
  std::int64_t t = 0;
  EXPECT_EQ(p.latency_100ns(&t), kOk);
  EXPECT_EQ(t, 600000);
  ASSERT_EQ(p.initialize(), kOk);
  ASSERT_EQ(p.lock(lock_side(1, 11025, 110), lock_side(1, 11025, 110)), kOk);
  EXPECT_EQ(p.latency_100ns(&t), kOk);
  // 60 ms at 11025 Hz is 661.5 frames. Rounded up to 662 frames, that lasts 600453.5 units, and
  // the fraction is dropped.
  EXPECT_EQ(t, 600453);
}

// Describing a side must not follow a pointer it hasn't checked, and it must keep the kinds of
// malformed side apart so that lock() can answer each with its own result.
TEST(DescribeLockSide, ReadsOnlyWellFormedSides) {
  const FormatView format{FormatState::Readable, testing::float_format(2, 48000)};
  TestDescriptor descriptor{480, &format};
  TestDescriptor no_format{480, nullptr};
  TestDescriptor* one[] = {&descriptor};
  TestDescriptor* null_first[] = {nullptr};
  TestDescriptor* without_format[] = {&no_format};
  int reads = 0;
  // Counts its calls, so the test can tell whether a format was read at all.
  auto read = [&](const FormatView* f) {
    ++reads;
    return *f;
  };

  LockSide s = describe_lock_side(1, one, read);
  EXPECT_TRUE(s.array_present && s.first_present);
  EXPECT_EQ(s.max_frames, 480u);
  EXPECT_EQ(s.format.state, FormatState::Readable);
  EXPECT_EQ(reads, 1);

  // With a count other than one the first entry is not reported as present, although the array
  // does hold a good one.
  s = describe_lock_side(2, one, read);
  EXPECT_FALSE(s.first_present);
  s = describe_lock_side(1, static_cast<TestDescriptor**>(nullptr), read);
  EXPECT_FALSE(s.array_present);
  s = describe_lock_side(1, null_first, read);
  // The array exists but its entry is null, which is told apart from having no array.
  EXPECT_TRUE(s.array_present);
  EXPECT_FALSE(s.first_present);
  s = describe_lock_side(1, without_format, read);
  EXPECT_TRUE(s.first_present);
  EXPECT_EQ(s.format.state, FormatState::Missing);
  // The single read is still the one from the well-formed side at the top.
  EXPECT_EQ(reads, 1) << "malformed sides are not read";
}

}  // namespace
}  // namespace tessaron::host
