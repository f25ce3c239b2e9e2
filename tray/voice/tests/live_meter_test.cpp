/*
 * Checks the level meter in two layers, without audio hardware. The first tests push packets by
 * hand into a MeterPacketSink and read the state, peaks and recording it leaves in MeterShared.
 * The later ones run a LiveMeter whose backend feeds the same kind of sink in a loop, while the
 * test thread polls, records and stops. A fake engine that halves the samples makes input and
 * output easy to tell apart, and its counters show when chains are built and dropped.
 */
#include "tray/voice/core/live_meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <vector>

namespace tessaron::voice {
namespace {

// A meter chain that halves the signal, and can be told to fail or to be missing.
struct FakeEngine final : MeterEngine {
  bool bound = true;
  bool create_fails = false;
  bool process_fails = false;
  int creates = 0;
  int destroys = 0;
  std::vector<std::uint32_t> created_words;
  // Chains created and not yet destroyed. Zero at the end of a stream means that nothing was
  // leaked.
  int live = 0;

  bool available() override { return bound; }
  // Failed attempts are counted and recorded too. The fake hands out itself as the handle, so a
  // non-null result is all that marks a working chain.
  Handle create(std::uint32_t, VoiceSettings word) override {
    ++creates;
    created_words.push_back(word);
    if (create_fails) return nullptr;
    ++live;
    return this;
  }
  // Halves the samples in place even when it reports a failure, so a packet has to be refilled
  // before it is used again.
  bool process(Handle, float* s, std::uint32_t n, VoiceSettings) override {
    for (std::uint32_t i = 0; i < n; ++i) s[i] *= 0.5f;
    return !process_fails;
  }
  void destroy(Handle) override {
    ++destroys;
    --live;
  }
};

std::vector<float> packet(std::size_t n, float value) { return std::vector<float>(n, value); }

TEST(MeterPacketSink, ProcessesAndPublishesBothPeaks) {
  MeterShared shared;
  FakeEngine engine;
  {
    MeterPacketSink sink(shared, &engine, 48000, false);
    auto p = packet(480, 0.8f);
    // The peak is the largest magnitude, so a negative sample wins: 0.9 before, and 0.45 after
    // halving. As the engine overwrites the packet, the first peak has to be measured before
    // processing.
    p[7] = -0.9f;
    sink.process(p);
    EXPECT_EQ(shared.state(), MeterState::Processing);
    EXPECT_FLOAT_EQ(take_peak(shared.peak_before), 0.9f);
    EXPECT_FLOAT_EQ(take_peak(shared.peak_after), 0.45f);
    EXPECT_EQ(shared.capture_rate.load(), 48000u);
  }
  EXPECT_EQ(engine.live, 0);  // the chain goes with the stream
}

TEST(MeterPacketSink, RebuildsTheChainOnlyWhenTheEngineBitChanges) {
  MeterShared shared;
  FakeEngine engine;
  MeterPacketSink sink(shared, &engine, 48000, false);
  // Bit 0x8 is the engine bit here: 0x7F9 and 0x7F1 differ in nothing else. Bit 0x40 is an option,
  // and 0x7F9 ^ 0x40 = 0x7B9 keeps the chain.
  shared.meter_word = 0x7F9;
  auto p = packet(480, 0.1f);
  sink.process(p);
  shared.meter_word = 0x7F9 ^ 0x40;  // an option: same chain
  sink.process(p);
  EXPECT_EQ(engine.creates, 1);
  shared.meter_word = 0x7F1;  // the engine: a new chain
  sink.process(p);
  EXPECT_EQ(engine.creates, 2);
  EXPECT_EQ(engine.destroys, 1);
  EXPECT_EQ(engine.created_words, (std::vector<std::uint32_t>{0x7F9, 0x7F1}));
}

TEST(MeterPacketSink, ANonFiniteResultDropsTheChainUntilTheEngineBitChanges) {
  MeterShared shared;
  FakeEngine engine;
  MeterPacketSink sink(shared, &engine, 48000, false);
  shared.meter_word = 0x7F9;
  engine.process_fails = true;
  auto p = packet(480, 0.4f);
  sink.process(p);
  EXPECT_EQ(shared.state(), MeterState::InputOnly);
  EXPECT_EQ(engine.live, 0);
  // The engine would work again from here on, but the sink must not retry by itself: creates stays
  // at 1 until the engine bit changes.
  engine.process_fails = false;
  p = packet(480, 0.4f);
  sink.process(p);
  EXPECT_EQ(shared.state(), MeterState::InputOnly);
  EXPECT_EQ(engine.creates, 1);
  EXPECT_FLOAT_EQ(take_peak(shared.peak_after), 0.0f);
  EXPECT_FLOAT_EQ(take_peak(shared.peak_before), 0.4f);
  shared.meter_word = 0x7F1;
  sink.process(p);
  EXPECT_EQ(shared.state(), MeterState::Processing);
  EXPECT_EQ(engine.creates, 2);
}

TEST(MeterPacketSink, WithoutExportsOrChainTheMeterIsInputOnly) {
  for (bool bound : {false, true}) {
    MeterShared shared;
    FakeEngine engine;
    // Two ways to have no chain: with bound false the engine is not available, with bound true it
    // is but create returns null.
    engine.bound = bound;
    engine.create_fails = bound;
    MeterPacketSink sink(shared, &engine, 16000, false);
    auto p = packet(160, 0.3f);
    sink.process(p);
    EXPECT_EQ(shared.state(), MeterState::InputOnly) << bound;
    // Without a chain the samples pass through unchanged.
    EXPECT_FLOAT_EQ(p[0], 0.3f);
  }
}

TEST(MeterPacketSink, WindowsOnlyShowsTheInputAndNeverRecordsOrProcesses) {
  MeterShared shared;
  FakeEngine engine;
  MeterPacketSink sink(shared, &engine, 48000, true);
  // Asks for a recording although the sink was made with its last argument true. The empty buffer
  // shows that this mode takes precedence.
  shared.seconds_left = 5;
  auto p = packet(480, 0.2f);
  sink.process(p);
  EXPECT_EQ(shared.state(), MeterState::WindowsOnly);
  EXPECT_EQ(engine.creates, 0);
  EXPECT_TRUE(shared.capture_buffer.empty());
  EXPECT_FLOAT_EQ(take_peak(shared.peak_before), 0.2f);
}

TEST(MeterPacketSink, RecordingCountsDownByHeldSecondsAndDropsTheRestOfTheLastPacket) {
  MeterShared shared;
  MeterPacketSink sink(shared, nullptr, 44100, false);
  shared.seconds_left = 5;
  auto p = packet(44100 / 2, 0.1f);  // half a second per packet
  std::vector<int> left;
  for (int i = 0; i < 9; ++i) {
    sink.process(p);
    left.push_back(shared.seconds_left.load());
  }
  // The count is five minus the whole seconds held: half a second still shows 5, one second shows
  // 4, and nine packets (4.5 seconds) show 1.
  EXPECT_EQ(left, (std::vector<int>{5, 4, 4, 3, 3, 2, 2, 1, 1}));
  EXPECT_FALSE(shared.capture_complete);
  // Nine packets hold 198450 samples of the 220500 that five seconds need. Only the first 22050 of
  // these 44100 fit, and the rest is dropped.
  auto big = packet(44100, 0.2f);  // a packet that holds more than the last half second
  sink.process(big);
  EXPECT_EQ(shared.seconds_left.load(), 0);
  EXPECT_TRUE(shared.capture_complete);
  ASSERT_EQ(shared.capture_buffer.size(), 44100u * 5);
  EXPECT_FLOAT_EQ(shared.capture_buffer[44100 * 9 / 2 - 1], 0.1f);
  EXPECT_FLOAT_EQ(shared.capture_buffer[44100 * 9 / 2], 0.2f);
  sink.process(big);  // no recording any more: nothing is appended
  EXPECT_EQ(shared.capture_buffer.size(), 44100u * 5);
}

// A backend that feeds packets from its thread until stopped, or ends on its own.
struct ScriptedBackend final : CaptureBackend {
  FakeEngine engine;
  std::uint32_t rate = 44100;
  std::size_t frames = 441;
  float value = 0.5f;
  bool end_by_itself = false;
  bool deny = false;
  // Guards packets, which the capture thread counts up while the test thread reads it or waits on
  // it.
  std::mutex m;
  std::condition_variable cv;
  int packets = 0;

  void run(const std::wstring&, MeterShared& shared, const std::atomic<bool>& stop) override {
    if (deny) {
      // Sets the state and returns without a packet. The meter must not replace this with
      // Unavailable just because the stream has ended.
      shared.set_state(MeterState::AccessDenied);
      return;
    }
    // Local to run, so the engine's chain is destroyed when the stream ends, however that happens.
    MeterPacketSink sink(shared, &engine, rate, false);
    std::vector<float> p(frames);
    while (!stop.load()) {
      // Refilled each time because the engine halves the buffer in place; otherwise the second
      // packet would start at 0.25.
      std::fill(p.begin(), p.end(), value);
      sink.process(p);
      {
        std::lock_guard lock(m);
        ++packets;
      }
      cv.notify_all();
      // Read without the lock, which is fine because this thread is the only one that writes it.
      if (end_by_itself && packets >= 3) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  int count() {
    std::lock_guard lock(m);
    return packets;
  }
  // Counts from the start of the stream, not from the call. To wait for new packets, add to
  // count(). There is no timeout, so a stream that ends early would block the test.
  void wait_packets(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return packets >= n; });
  }
};

TEST(LiveMeter, RecordsFiveSecondsAt44100AndResamplesTo240000) {
  ScriptedBackend backend;
  // Declared before the meter, like the backend, so both are still alive while the meter is being
  // destroyed.
  std::uint64_t now = 1000;
  LiveMeter meter(backend, [&] { return now; });
  meter.start_live_meter(L"mic", 0x7F9);
  backend.wait_packets(1);
  EXPECT_EQ(meter.poll_meter().state, MeterState::Processing);
  ASSERT_TRUE(meter.start_recording());
  std::vector<float> out;
  // 500 packets of 441 frames fill five seconds.
  while (!meter.take_recording(out)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Five seconds at 44100 Hz are 220500 samples, and resampling to 48000 Hz makes them 240000. The
  // value is still 0.5, so the recording holds the input and not the halved output.
  ASSERT_EQ(out.size(), kRecordingSamples);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[239999], 0.5f);
  EXPECT_EQ(meter.seconds_left(), 0);
  EXPECT_FALSE(meter.take_recording(out));  // taken once
  now += 40;
  const MeterSnapshot s = meter.poll_meter();
  // Peaks of 0.5 and 0.25 are 20 * log10 = -6.02 and -12.04 dB, shown as whole numbers.
  EXPECT_EQ(s.before_db, -6);
  EXPECT_EQ(s.after_db, -12);
  meter.stop_live_meter();
  EXPECT_EQ(meter.poll_meter(), MeterSnapshot{});
  EXPECT_EQ(backend.engine.live, 0);
}

TEST(LiveMeter, A48000HzRecordingIsMovedUnchanged) {
  ScriptedBackend backend;
  backend.rate = 48000;
  backend.frames = 480;
  LiveMeter meter(backend, [] { return std::uint64_t{0}; });
  meter.start_live_meter(L"mic", 0x7F9);
  backend.wait_packets(1);
  meter.poll_meter();
  ASSERT_TRUE(meter.start_recording());
  std::vector<float> out;
  while (!meter.take_recording(out)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(out.size(), kRecordingSamples);
  // Compared exactly, without a float tolerance, so even a rounding error from an unneeded
  // resampling would show.
  EXPECT_EQ(out, std::vector<float>(kRecordingSamples, 0.5f));
}

TEST(LiveMeter, StreamEndingOnItsOwnIsUnavailableButAccessDeniedStays) {
  for (bool deny : {false, true}) {
    ScriptedBackend backend;
    backend.end_by_itself = true;
    backend.deny = deny;
    LiveMeter meter(backend, [] { return std::uint64_t{0}; });
    meter.start_live_meter(L"mic", 0x7F9);
    MeterState s = MeterState::Connecting;
    // The stream ends on another thread, so the state is polled, at most 5000 times with a pause
    // of one millisecond.
    for (int i = 0; i < 5000; ++i) {
      s = meter.poll_meter().state;
      if (s == MeterState::Unavailable || s == MeterState::AccessDenied) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(s, deny ? MeterState::AccessDenied : MeterState::Unavailable);
    EXPECT_FALSE(meter.start_recording());
  }
}

TEST(LiveMeter, StopRecordingDiscardsAndStartNeedsFlowingPackets) {
  ScriptedBackend backend;
  LiveMeter meter(backend, [] { return std::uint64_t{0}; });
  EXPECT_FALSE(meter.start_recording());  // MeterOff
  meter.start_live_meter(L"mic", 0x7F9);
  backend.wait_packets(1);
  ASSERT_TRUE(meter.start_recording());
  // Twenty packets of 441 frames are 0.2 seconds, far from the 500 packets that would complete the
  // recording, so there is something unfinished to discard.
  backend.wait_packets(20);
  meter.stop_recording();
  EXPECT_EQ(meter.seconds_left(), 0);
  std::vector<float> out;
  EXPECT_FALSE(meter.take_recording(out));
  meter.set_meter_word(0x7F1);
  // Two more packets, because one may already have been under way with the old word when it was
  // changed; the second is certain to start after the change.
  backend.wait_packets(backend.count() + 2);
  EXPECT_EQ(backend.engine.created_words.back(), 0x7F1u);
}

}  // namespace
}  // namespace tessaron::voice
