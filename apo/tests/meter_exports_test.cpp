// The export cases, run natively against the linked code and under Wine against the DLL.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "apo/tests/exports_binding.h"

namespace {

// Binds the exports anew for each test. A failed bind is a fatal failure in SetUp, so the test
// body never runs on unbound function pointers, and the message shows the reason left in `why`.
class Exports : public testing::Test {
 protected:
  void SetUp() override {
    const char* why = "";
    ASSERT_TRUE(bind_exports(api, &why)) << why;
  }
  ExportsBinding api;
};

TEST_F(Exports, MeterCreateRateBounds) {
  struct Case {
    std::uint32_t rate;
    bool handle;
  };
  // Both limits are inclusive: 8000 and 384000 give a handle, while 7999 and 384001 are refused,
  // not clamped.
  for (const Case c : {Case{0, false}, Case{7999, false}, Case{8000, true}, Case{48000, true},
                       Case{384000, true}, Case{384001, false}, Case{0xFFFFFFFFu, false}}) {
    TessaronMeter* h = api.meter_create(c.rate, 0x7F9);
    EXPECT_EQ(h != nullptr, c.handle) << c.rate;
    // Also runs with the null handle of a refused rate, so destroy has to accept null.
    api.meter_destroy(h);
  }
}

TEST_F(Exports, MeterProcessArgumentChecks) {
  TessaronMeter* h = api.meter_create(48000, 0x7F9);
  ASSERT_NE(h, nullptr);
  // One sample longer than the largest accepted count, so the call with 384001 names memory that
  // really exists.
  std::vector<float> buf(384001, 0.25f);
  EXPECT_FALSE(api.meter_process(nullptr, buf.data(), 480, 0x7F9));
  EXPECT_FALSE(api.meter_process(h, nullptr, 480, 0x7F9));
  EXPECT_FALSE(api.meter_process(h, buf.data(), 0, 0x7F9));
  EXPECT_FALSE(api.meter_process(h, buf.data(), 384001, 0x7F9));
  for (float v : buf) ASSERT_EQ(v, 0.25f) << "a refused call touched the buffer";
  EXPECT_TRUE(api.meter_process(h, buf.data(), 384000, 0x7F9));
  EXPECT_TRUE(api.meter_process(h, buf.data(), 1, 0x7F9));
  api.meter_destroy(h);
  api.meter_destroy(nullptr);  // ignored
}

TEST_F(Exports, MeterProcessTreatsNonFiniteInputAsSilence) {
  TessaronMeter* h = api.meter_create(16000, 0x7F9);
  ASSERT_NE(h, nullptr);
  std::vector<float> buf(320, 0.1f);
  buf[5] = std::numeric_limits<float>::quiet_NaN();
  buf[9] = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(api.meter_process(h, buf.data(), static_cast<std::uint32_t>(buf.size()), 0x7F9));
  // Checks the whole block, not just samples 5 and 9, because a non-finite value kept in a
  // filter's state would spread to later samples.
  for (float v : buf) EXPECT_TRUE(std::isfinite(v));
  api.meter_destroy(h);
}

TEST_F(Exports, PreviewCountBounds) {
  // One sample past the upper limit, so even the oversized request stays inside the buffer.
  std::vector<float> buf(480001, 0.0f);
  EXPECT_FALSE(api.preview(nullptr, 480, 0x7F9));
  EXPECT_FALSE(api.preview(buf.data(), 0, 0x7F9));
  EXPECT_FALSE(api.preview(buf.data(), 479, 0x7F9));
  EXPECT_FALSE(api.preview(buf.data(), 480001, 0x7F9));
  EXPECT_TRUE(api.preview(buf.data(), 480, 0x7F9));
  EXPECT_TRUE(api.preview(buf.data(), 1000, 0x7F9));
  EXPECT_TRUE(api.preview(buf.data(), 480000, 0x7F1));
}

TEST_F(Exports, PreviewStartsFreshEveryCall) {
  // Two previews of the same input give the same output: no state survives a call.
  std::vector<float> a(4800), b;
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  // The copy has to come before the first call, since preview rewrites its buffer in place.
  b = a;
  ASSERT_TRUE(api.preview(a.data(), static_cast<std::uint32_t>(a.size()), 0x7F9));
  ASSERT_TRUE(api.preview(b.data(), static_cast<std::uint32_t>(b.size()), 0x7F9));
  EXPECT_EQ(a, b);
}

}  // namespace
