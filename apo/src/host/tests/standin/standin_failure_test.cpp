// A chain that fails inside APOProcess, through the real COM path of the fault-injection DLL:
// the failing call's output is its input, and so is every later call's until the next
// LockForProcess.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apo/src/host/tests/standin/standin_support.h"

namespace standin {
namespace {

constexpr std::uint64_t kTail = 0x5566778899AABBCC;

VoiceDll& fault_dll() {
  static VoiceDll dll(L"TessaronVoiceFaultInjection.dll");
  return dll;
}

struct FailAt {
  explicit FailAt(int call) { SetEnvironmentVariableA("TESSARON_TEST_CHAIN_FAILS_AT", std::to_string(call).c_str()); }
  ~FailAt() { SetEnvironmentVariableA("TESSARON_TEST_CHAIN_FAILS_AT", nullptr); }
};

TEST(ChainFailure, PassesAudioThroughUntilTheNextLock) {
  ProgramFilesSandbox sandbox;
  sandbox.write_word(tail_file_name(kTail), 0x7F9);
  for (bool in_place : {false, true}) {
    ApoObject object;
    ASSERT_TRUE(create_apo(fault_dll(), voice_class(kTail), object));
    ASSERT_EQ(object.apo->Initialize(0, nullptr), S_OK);
    Stream stream(object, 2, 48000, 480);
    Signal signal(2, 48000);
    {
      const FailAt fail(5);
      ASSERT_EQ(stream.lock(), S_OK);
    }
    auto call = [&] {
      const std::vector<float> input = signal.next(480);
      const APO_CONNECTION_PROPERTY out = stream.process(input.data(), 480, BUFFER_VALID, in_place);
      EXPECT_EQ(out.u32BufferFlags, BUFFER_VALID);
      EXPECT_EQ(out.u32ValidFrameCount, 480u);
      return same_samples(stream.output(), input.data(), input.size());
    };
    for (int i = 1; i <= 4; ++i) EXPECT_FALSE(call()) << "processed call " << i << (in_place ? ", in place" : "");
    EXPECT_TRUE(call()) << "the failing call's output is its input" << (in_place ? ", in place" : "");
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(call()) << "later call " << i << (in_place ? ", in place" : "");

    ASSERT_EQ(stream.unlock(), S_OK);
    ASSERT_EQ(stream.lock(), S_OK);  // no failure requested this time
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(call()) << "processing again after relock, call " << i;
    ASSERT_EQ(stream.unlock(), S_OK);
  }
}

}  // namespace
}  // namespace standin
