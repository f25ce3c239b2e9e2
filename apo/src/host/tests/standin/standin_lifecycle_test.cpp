// Every HRESULT the audio engine can get from the processing object's lifecycle: initialise,
// format queries, lock with real connection descriptors, unlock, and the small queries.
#include <gtest/gtest.h>

#include <vector>

#include "apo/src/host/tests/standin/standin_support.h"

namespace standin {
namespace {

// Takes a processing object through its states, uninitialised, initialised and locked, and pins
// the result code of calls made in each. The fixture creates a new object for each test, so no
// state carries over, and a test that needs a stream calls Initialize first. Streams with good
// formats are locked through the Stream helper, while hand-built descriptors go straight to
// LockForProcess. What a refusal leaves behind is checked by a following call or by preset marker
// values.
constexpr HRESULT kAlreadyInitialized = static_cast<HRESULT>(0x887D0001);
// The literal has its top bit set and is therefore unsigned; the cast gives the negative HRESULT
// that marks a failure.
constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x887D0002);
constexpr HRESULT kFormatNotSupported = static_cast<HRESULT>(0x887D0003);
constexpr HRESULT kAlreadyUnlocked = static_cast<HRESULT>(0x887D0006);
constexpr HRESULT kNumConnectionsInvalid = static_cast<HRESULT>(0x887D0007);
constexpr HRESULT kInvalidConnectionFormat = static_cast<HRESULT>(0x887D0009);
constexpr HRESULT kApoLocked = static_cast<HRESULT>(0x887D000A);

constexpr CLSID kMicrophoneClass = voice_class(0x0102030405060708);

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(create_apo(voice_dll(), kMicrophoneClass, object_)); }
  ApoObject object_;
};

// One object walks through its states in order, so each line depends on those before it. The
// refused calls in between must not move the state: after the second lock fails, the first one
// still holds.
TEST_F(Lifecycle, InitializeLockUnlockOrder) {
  Stream stream(object_, 2, 48000, 480);
  // 77 is a marker: the refused queries must not write to it, and the first successful one
  // replaces it with 2.
  UINT32 channels = 77;
  EXPECT_EQ(object_.apo->GetInputChannelCount(&channels), kNotInitialized);
  EXPECT_EQ(channels, 77u);
  EXPECT_EQ(stream.lock(), kNotInitialized);
  EXPECT_EQ(stream.unlock(), kAlreadyUnlocked);
  std::vector<BYTE> init_data(64, 0xAB);  // system effects data: ignored
  EXPECT_EQ(object_.apo->Initialize(static_cast<UINT32>(init_data.size()), init_data.data()), S_OK);
  EXPECT_EQ(object_.apo->Initialize(0, nullptr), kAlreadyInitialized);
  EXPECT_EQ(object_.apo->GetInputChannelCount(&channels), kNotInitialized) << "not locked yet";
  EXPECT_EQ(stream.lock(), S_OK);
  EXPECT_EQ(stream.lock(), kApoLocked);
  // The lock is reported ahead of the earlier initialisation: the same call gave
  // kAlreadyInitialized before the lock.
  EXPECT_EQ(object_.apo->Initialize(0, nullptr), kApoLocked);
  // Asked while locked, where the query would otherwise succeed, so the null pointer alone
  // explains the E_POINTER.
  EXPECT_EQ(object_.apo->GetInputChannelCount(nullptr), E_POINTER);
  EXPECT_EQ(object_.apo->GetInputChannelCount(&channels), S_OK);
  EXPECT_EQ(channels, 2u);
  EXPECT_EQ(object_.apo->Reset(), S_OK);
  EXPECT_EQ(stream.unlock(), S_OK);
  EXPECT_EQ(stream.unlock(), kAlreadyUnlocked);
  EXPECT_EQ(object_.apo->Reset(), S_OK) << "also without a stream";
  EXPECT_EQ(stream.lock(), S_OK) << "locks again";
  EXPECT_EQ(stream.unlock(), S_OK);
}

// No unlock comes before the last Release, so the object has to end a running stream by itself.
TEST_F(Lifecycle, ReleaseWhileLocked) {
  ASSERT_EQ(object_.apo->Initialize(0, nullptr), S_OK);
  Stream stream(object_, 1, 16000, 160);
  ASSERT_EQ(stream.lock(), S_OK);
  Signal signal(1, 16000);
  // 20 blocks of 160 frames at 16000 Hz are 200 ms of audio, so the release meets a stream in use
  // and not one just opened.
  for (int i = 0; i < 20; ++i) stream.process(signal.next(160).data(), 160);
  object_.apo.reset();
  object_.rt.reset();
  object_.config.reset();
  IUnknown* last = object_.unknown.get();
  // The extra reference outlives unknown.reset(), which leaves the final Release to a raw pointer
  // whose returned count can be read.
  last->AddRef();
  object_.unknown.reset();
  EXPECT_EQ(last->Release(), 0u) << "the last Release destroys the locked object and its worker";
}

TEST_F(Lifecycle, FormatQueries) {
  TestMediaType stereo(float_format(2, 48000));
  TestMediaType mono(float_format(1, 48000));
  TestMediaType stereo_44k(float_format(2, 44100));
  // The subtype, container size and valid bits change together, so the result is a consistent
  // 16-bit format and not a damaged float one.
  UNCOMPRESSEDAUDIOFORMAT pcm16 = float_format(2, 48000);
  pcm16.guidFormatType.Data1 = 1;  // KSDATAFORMAT_SUBTYPE_PCM
  pcm16.dwBytesPerSampleContainer = 2;
  pcm16.dwValidBitsPerSample = 16;
  TestMediaType pcm(pcm16);
  // 9 channels and 384001 Hz lie one step beyond the accepted 8 channels at 384000 Hz; 7999 Hz
  // probes the lower end.
  TestMediaType nine(float_format(9, 48000));
  TestMediaType slow(float_format(1, 7999));
  TestMediaType fast(float_format(1, 384001));
  // Serves on both sides of the table: as the opposite format it must not get in the way, as the
  // request it must be refused.
  TestMediaType unreadable(float_format(2, 48000), false);
  TestMediaType eight_fast(float_format(8, 384000));

  struct Case {
    const char* name;
    IAudioMediaType* opposite;
    IAudioMediaType* requested;
    HRESULT expected;
  } cases[] = {
      {"stereo, no opposite", nullptr, &stereo, S_OK},
      {"8 channels at 384000", nullptr, &eight_fast, S_OK},
      {"matching opposite", &stereo, &stereo, S_OK},
      {"unreadable opposite is ignored", &unreadable, &stereo, S_OK},
      {"16-bit PCM", nullptr, &pcm, kFormatNotSupported},
      {"9 channels", nullptr, &nine, kFormatNotSupported},
      {"7999 Hz", nullptr, &slow, kFormatNotSupported},
      {"384001 Hz", nullptr, &fast, kFormatNotSupported},
      {"unreadable request", nullptr, &unreadable, kFormatNotSupported},
      {"opposite with one channel", &mono, &stereo, kFormatNotSupported},
      {"opposite at another rate", &stereo_44k, &stereo, kFormatNotSupported},
      {"no request", &stereo, nullptr, E_POINTER},
  };
  using Query = HRESULT (STDMETHODCALLTYPE IAudioProcessingObject::*)(IAudioMediaType*, IAudioMediaType*,
                                                                      IAudioMediaType**);
  for (Query query : {&IAudioProcessingObject::IsInputFormatSupported, &IAudioProcessingObject::IsOutputFormatSupported}) {
    for (const Case& c : cases) {
      // The cast relies on each non-null request in the table being a TestMediaType; a row with
      // another implementation would break it.
      const ULONG before = c.requested != nullptr ? static_cast<TestMediaType*>(c.requested)->references() : 0;
      IAudioMediaType* supported = reinterpret_cast<IAudioMediaType*>(0x1234);
      EXPECT_EQ((object_.apo.get()->*query)(c.opposite, c.requested, &supported), c.expected) << c.name;
      if (c.expected == S_OK) {
        EXPECT_EQ(supported, c.requested) << c.name << ": the requested format itself";
        EXPECT_EQ(static_cast<TestMediaType*>(c.requested)->references(), before + 1) << c.name;
        // Success hands out the caller's own format with one reference added. Without this release
        // the count check below would fail.
        supported->Release();
      } else {
        EXPECT_EQ(supported, nullptr) << c.name << ": the out pointer is cleared";
      }
      // Without an out pointer the verdict stays the same, and as there is nowhere to hand a
      // reference, none may be taken.
      EXPECT_EQ((object_.apo.get()->*query)(c.opposite, c.requested, nullptr), c.expected) << c.name << ", no out";
      if (c.requested != nullptr) {
        EXPECT_EQ(static_cast<TestMediaType*>(c.requested)->references(), before) << c.name << ": no leak";
      }
    }
  }
  // S_OK instead of kAlreadyInitialized shows that the queries above ran on an object that was
  // still uninitialised.
  EXPECT_EQ(object_.apo->Initialize(0, nullptr), S_OK) << "format queries need no initialisation";
}

// Rows with a bad count, array or descriptor pointer expect kNumConnectionsInvalid; rows with a
// bad format or frame maximum expect kInvalidConnectionFormat.
TEST_F(Lifecycle, LockRefusesBadDescriptors) {
  ASSERT_EQ(object_.apo->Initialize(0, nullptr), S_OK);
  // Room for 48001 stereo frames, one more than a lock at 48000 Hz accepts, so a write beyond the
  // limit lands inside the vector where it can be seen.
  std::vector<float> in(48001 * 2);
  std::vector<float> out(in.size());
  TestMediaType stereo(float_format(2, 48000));
  TestMediaType mono(float_format(1, 48000));
  TestMediaType stereo_44k(float_format(2, 44100));
  TestMediaType nine(float_format(9, 48000));
  TestMediaType unreadable(float_format(2, 48000), false);
  // The descriptor only borrows: it holds the buffer's address as an integer and the format
  // without an AddRef. The vectors must not be resized, and the formats must outlive it.
  auto descriptor = [](std::vector<float>& buffer, IAudioMediaType* format, UINT32 max_frames) {
    return APO_CONNECTION_DESCRIPTOR{APO_CONNECTION_BUFFER_TYPE_EXTERNAL, reinterpret_cast<UINT_PTR>(buffer.data()),
                                     max_frames, format, APO_CONNECTION_DESCRIPTOR_SIGNATURE};
  };
  APO_CONNECTION_DESCRIPTOR good_in = descriptor(in, &stereo, 480);
  APO_CONNECTION_DESCRIPTOR good_out = descriptor(out, &stereo, 480);

  struct Case {
    const char* name;
    UINT32 input_count;
    // Kept apart from the descriptor pointer, so that a row can pass either a null array or an
    // array holding a null descriptor.
    bool input_array;
    APO_CONNECTION_DESCRIPTOR* input;
    UINT32 output_count;
    bool output_array;
    APO_CONNECTION_DESCRIPTOR* output;
    HRESULT expected;
  };
  APO_CONNECTION_DESCRIPTOR no_format = descriptor(in, nullptr, 480);
  APO_CONNECTION_DESCRIPTOR unreadable_format = descriptor(out, &unreadable, 480);
  APO_CONNECTION_DESCRIPTOR nine_channels = descriptor(in, &nine, 480);
  APO_CONNECTION_DESCRIPTOR mono_out = descriptor(out, &mono, 480);
  APO_CONNECTION_DESCRIPTOR slower_out = descriptor(out, &stereo_44k, 480);
  APO_CONNECTION_DESCRIPTOR zero_frames = descriptor(in, &stereo, 0);
  APO_CONNECTION_DESCRIPTOR over_in = descriptor(in, &stereo, 48001);
  APO_CONNECTION_DESCRIPTOR over_out = descriptor(out, &stereo, 48001);
  const Case cases[] = {
      {"no input array", 1, false, &good_in, 1, true, &good_out, kNumConnectionsInvalid},
      {"no output array", 1, true, &good_in, 1, false, &good_out, kNumConnectionsInvalid},
      {"no inputs", 0, true, &good_in, 1, true, &good_out, kNumConnectionsInvalid},
      {"two outputs", 1, true, &good_in, 2, true, &good_out, kNumConnectionsInvalid},
      {"null input descriptor", 1, true, nullptr, 1, true, &good_out, kNumConnectionsInvalid},
      {"null output descriptor", 1, true, &good_in, 1, true, nullptr, kNumConnectionsInvalid},
      {"null format", 1, true, &no_format, 1, true, &good_out, kInvalidConnectionFormat},
      {"unreadable format", 1, true, &good_in, 1, true, &unreadable_format, kInvalidConnectionFormat},
      {"9 channels", 1, true, &nine_channels, 1, true, &good_out, kInvalidConnectionFormat},
      {"channel counts differ", 1, true, &good_in, 1, true, &mono_out, kInvalidConnectionFormat},
      {"rates differ", 1, true, &good_in, 1, true, &slower_out, kInvalidConnectionFormat},
      {"no frames", 1, true, &zero_frames, 1, true, &good_out, kInvalidConnectionFormat},
      {"48001 frames at 48000 Hz", 1, true, &over_in, 1, true, &over_out, kInvalidConnectionFormat},
  };
  for (const Case& c : cases) {
    // Two entries, because one row announces two outputs; a callee that reads the second finds the
    // same descriptor and not stray memory.
    APO_CONNECTION_DESCRIPTOR* inputs[2] = {c.input, c.input};
    APO_CONNECTION_DESCRIPTOR* outputs[2] = {c.output, c.output};
    EXPECT_EQ(object_.config->LockForProcess(c.input_count, c.input_array ? inputs : nullptr, c.output_count,
                                             c.output_array ? outputs : nullptr),
              c.expected)
        << c.name;
    // Shows that the refused lock left nothing locked, so the next row starts from the same state.
    EXPECT_EQ(object_.config->UnlockForProcess(), kAlreadyUnlocked) << c.name << ": not locked";
  }

  // Exactly one second is accepted; the smaller maximum of the two sides counts.
  APO_CONNECTION_DESCRIPTOR second_in = descriptor(in, &stereo, 48000);
  APO_CONNECTION_DESCRIPTOR* inputs[] = {&second_in};
  // This output alone allows 48001 frames, but the input's 48000 is the smaller and decides. In
  // the table the same descriptor was refused because both sides allowed 48001.
  APO_CONNECTION_DESCRIPTOR* outputs[] = {&over_out};
  EXPECT_EQ(object_.config->LockForProcess(1, inputs, 1, outputs), S_OK);
  Signal signal(2, 48000);
  const std::vector<float> block = signal.next(48000);
  std::copy(block.begin(), block.end(), in.begin());
  APO_CONNECTION_PROPERTY in_prop{reinterpret_cast<UINT_PTR>(in.data()), 48001, BUFFER_VALID,
                                  APO_CONNECTION_PROPERTY_SIGNATURE};
  APO_CONNECTION_PROPERTY out_prop{reinterpret_cast<UINT_PTR>(out.data()), 0, BUFFER_INVALID,
                                   APO_CONNECTION_PROPERTY_SIGNATURE};
  APO_CONNECTION_PROPERTY* in_props[] = {&in_prop};
  APO_CONNECTION_PROPERTY* out_props[] = {&out_prop};
  // 48000 frames x 2 channels = 96000, so this index is the first sample after the locked maximum.
  // The marker would change if the 48001st frame offered by the input were written.
  out[96000] = 5.0f;
  object_.rt->APOProcess(1, in_props, 1, out_props);
  EXPECT_EQ(out_prop.u32ValidFrameCount, 48000u) << "never more than the locked maximum";
  EXPECT_EQ(out[96000], 5.0f);
  EXPECT_EQ(object_.config->UnlockForProcess(), S_OK);
}

TEST_F(Lifecycle, LatencyAndFrameCounts) {
  EXPECT_EQ(object_.apo->GetLatency(nullptr), E_POINTER);
  HNSTIME latency = 0;
  EXPECT_EQ(object_.apo->GetLatency(&latency), S_OK);
  EXPECT_EQ(latency, 600000) << "60 ms before any stream";
  ASSERT_EQ(object_.apo->Initialize(0, nullptr), S_OK);
  struct Case {
    float rate;
    // In units of 100 ns, so 600000 is 60 ms. That is 2880 samples at 48000 Hz and 2646 at 44100
    // Hz, but 661.5 at 11025 Hz; 662 samples there last 60.0453 ms, hence 600453.
    HNSTIME expected;
  } cases[] = {{48000, 600000}, {44100, 600000}, {11025, 600453}};
  for (const Case& c : cases) {
    // A period of 10 ms in whole frames; the integer division gives 110 at 11025 Hz.
    Stream stream(object_, 1, c.rate, static_cast<std::uint32_t>(c.rate) / 100);
    ASSERT_EQ(stream.lock(), S_OK);
    EXPECT_EQ(object_.apo->GetLatency(&latency), S_OK);
    EXPECT_EQ(latency, c.expected) << c.rate;
    // The object is shared by all rates, so without this unlock the next lock would fail with
    // kApoLocked.
    ASSERT_EQ(stream.unlock(), S_OK);
  }
  // Frame counts map one to one, also at 0 and at the 32-bit maximum, where an added latency or
  // rounding step would wrap.
  for (UINT32 n : {0u, 1u, 480u, 0xFFFFFFFFu}) {
    EXPECT_EQ(object_.rt->CalcInputFrames(n), n);
    EXPECT_EQ(object_.rt->CalcOutputFrames(n), n);
  }
}

// APOProcess returns no result, so a refusal shows only in what it leaves alone. The samples at
// 9.0, the count of 3 and BUFFER_SILENT are markers that a processed block of 480 valid frames
// would replace.
TEST_F(Lifecycle, ProcessWithBadArgumentsTouchesNothing) {
  ASSERT_EQ(object_.apo->Initialize(0, nullptr), S_OK);
  std::vector<float> in(480, 0.5f);
  std::vector<float> out(480, 9.0f);
  APO_CONNECTION_PROPERTY in_prop{reinterpret_cast<UINT_PTR>(in.data()), 480, BUFFER_VALID,
                                  APO_CONNECTION_PROPERTY_SIGNATURE};
  APO_CONNECTION_PROPERTY out_prop{reinterpret_cast<UINT_PTR>(out.data()), 3, BUFFER_SILENT,
                                   APO_CONNECTION_PROPERTY_SIGNATURE};
  APO_CONNECTION_PROPERTY* ins[] = {&in_prop};
  APO_CONNECTION_PROPERTY* outs[] = {&out_prop};
  APO_CONNECTION_PROPERTY* none[] = {nullptr};
  auto untouched = [&](const char* name) {
    EXPECT_EQ(out, std::vector<float>(480, 9.0f)) << name;
    EXPECT_EQ(out_prop.u32ValidFrameCount, 3u) << name;
    EXPECT_EQ(out_prop.u32BufferFlags, BUFFER_SILENT) << name;
  };
  object_.rt->APOProcess(1, ins, 1, outs);
  untouched("before LockForProcess");

  Stream stream(object_, 1, 48000, 480);  // same format as the buffers above
  // From here to the unlock the state is right, so each refusal comes from the one bad argument of
  // its call.
  ASSERT_EQ(stream.lock(), S_OK);
  object_.rt->APOProcess(0, ins, 1, outs);
  untouched("no input");
  object_.rt->APOProcess(1, ins, 2, outs);
  untouched("two outputs");
  object_.rt->APOProcess(1, nullptr, 1, outs);
  untouched("null input array");
  object_.rt->APOProcess(1, ins, 1, nullptr);
  untouched("null output array");
  object_.rt->APOProcess(1, none, 1, outs);
  untouched("null input record");
  object_.rt->APOProcess(1, ins, 1, none);
  untouched("null output record");
  out_prop.pBuffer = 0;
  object_.rt->APOProcess(1, ins, 1, outs);
  // Restored before the remaining checks: the last call needs good arguments, so that only the
  // missing lock can stop it.
  out_prop.pBuffer = reinterpret_cast<UINT_PTR>(out.data());
  untouched("null output buffer");
  ASSERT_EQ(stream.unlock(), S_OK);
  object_.rt->APOProcess(1, ins, 1, outs);
  untouched("after UnlockForProcess");
}

}  // namespace
}  // namespace standin
