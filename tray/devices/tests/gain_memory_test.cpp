#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "tray/devices/core/gain_memory.h"
#include "tray/devices/core/memory_devices.h"
#include "tray/devices/core/memory_gain_registry.h"

namespace tessaron::devices {
namespace {

using Timer = GainTimers::Timer;

// The window's timers on a clock of our own: armed timers fire, in time order, what the
// application's window procedure runs for them.
class FakeClock final : public GainTimers {
 public:
  void arm(Timer timer, unsigned period_ms) override {
    due_[timer] = now_ms + period_ms;
    arms.push_back({timer, now_ms, period_ms});
  }
  void kill(Timer timer) override { due_.erase(timer); }
  bool armed(Timer timer) const { return due_.count(timer) != 0; }

  // Advances to `until`, firing each timer when it falls due (a window timer repeats until it
  // is killed; the store kills its timers when they fire).
  void run_until(long until, MicrophoneGainStore& store) {
    for (;;) {
      auto next = due_.end();
      for (auto it = due_.begin(); it != due_.end(); ++it) {
        if (it->second <= until && (next == due_.end() || it->second < next->second)) next = it;
      }
      if (next == due_.end()) break;
      now_ms = next->second;
      next->second += 1000000;  // a timer that is not killed would fire again much later
      if (next->first == Timer::Restore) {
        store.start_pass();
        passes_at.push_back(now_ms);
      } else {
        store.remember_changes();
      }
    }
    now_ms = until;
  }

  struct Arm {
    Timer timer;
    long at_ms;
    unsigned period_ms;
  };
  long now_ms = 0;
  std::vector<Arm> arms;
  std::vector<long> passes_at;

 private:
  std::map<Timer, long> due_;
};

const std::wstring kMic = L"{0.0.1.00000000}.{mic-a}";

struct Rig {
  MemoryEndpointSource source;
  MemoryGainRegistry registry;
  FakeClock clock;
  MicrophoneGainStore store{source, registry, clock};
  MemoryDevice& mic;

  explicit Rig(LevelRange boost = {0, 30, 10}, float gain_db = 0) : mic(source.add(Flow::Capture, {kMic, L"Mic", L"Mic", L""})) {
    source.can_watch = true;
    mic.boost = boost;
    mic.gain_db = gain_db;
  }
  // What happens at window creation, then the clock runs.
  void start_and_run(long until_ms) {
    store.start_pass();
    clock.passes_at.push_back(0);
    clock.run_until(until_ms, store);
  }
};

TEST(MicrophoneGainStore, RestoresTheRememberedLevelTwiceAndTracksFromTheSecondPass) {
  struct Case {
    const char* what;
    LevelRange boost;
    std::optional<std::uint32_t> stored;
    float start_db;
    float expected_db;
  };
  const Case cases[] = {
      {"nothing stored: the highest level", {0, 30, 10}, std::nullopt, 0, 30},
      {"25 dB snaps to the grid, the half away from zero", {0, 30, 10}, 25000, 0, 30},
      {"a stored level below the range is clamped to it", {6, 30, 6}, 0, 18, 6},
      {"a stored level above the range is clamped to it", {0, 30, 10}, 2000000, 0, 30},
      {"already at the stored level: left alone", {0, 30, 10}, 10000, 10, 10},
      {"within half a step of the stored level: left alone", {0, 30, 10}, 14000, 10, 10},
      {"a fine grid: the nearest step", {0, 36, 1.5f}, 7600, 0, 7.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.boost, c.start_db);
    if (c.stored) rig.registry.values[kMic] = {GainRegistry::Outcome::Found, *c.stored};
    rig.store.start_pass();
    EXPECT_EQ(rig.mic.gain_db, c.expected_db);
    EXPECT_EQ(rig.store.tracked_count(), 0u) << "the first pass tracks nothing";
    ASSERT_TRUE(rig.clock.armed(Timer::Restore));
    EXPECT_EQ(rig.clock.arms.back().period_ms, 1200u);

    rig.mic.gain_db = c.start_db;  // a driver that resets the level right after start
    rig.clock.run_until(5000, rig.store);
    EXPECT_EQ(rig.clock.passes_at, (std::vector<long>{1200}));
    EXPECT_EQ(rig.mic.gain_db, c.expected_db);
    EXPECT_TRUE(rig.store.tracks(kMic));
    EXPECT_FALSE(rig.clock.armed(Timer::Restore)) << "a good second pass arms nothing";
    EXPECT_EQ(rig.registry.writes, 0) << "restoring never writes";
    EXPECT_EQ(rig.source.live_controls, 1) << "only the tracked control stays open";
  }
}

TEST(MicrophoneGainStore, AChangeMadeElsewhereIsRememberedOnceTrackingHasStarted) {
  Rig rig({0, 30, 10}, 0);
  rig.store.start_pass();
  // Before the second pass nothing is tracked: a change now is not written.
  rig.mic.gain_db = 20;
  rig.store.level_changed();
  rig.clock.run_until(400, rig.store);
  EXPECT_EQ(rig.registry.writes, 0);

  rig.clock.run_until(1300, rig.store);  // second pass: back to 30, tracking
  ASSERT_TRUE(rig.store.tracks(kMic));
  EXPECT_EQ(rig.mic.gain_db, 30);

  // Lowered to 10 dB in the system's settings: a burst of notifications, one write 300 ms
  // after the last of them.
  rig.mic.gain_db = 10;
  for (long t : {2000, 2100, 2200}) {
    rig.clock.run_until(t, rig.store);
    rig.store.level_changed();
  }
  rig.clock.run_until(2499, rig.store);
  EXPECT_EQ(rig.registry.writes, 0);
  rig.clock.run_until(2500, rig.store);
  EXPECT_EQ(rig.registry.writes, 1);
  EXPECT_EQ(rig.registry.values[kMic].milli_db, 10000u);

  // The same level again, or less than half a step away: nothing more is written.
  rig.mic.gain_db = 12;
  rig.store.level_changed();
  rig.clock.run_until(4000, rig.store);
  EXPECT_EQ(rig.registry.writes, 1);

  // A failed write keeps the old remembered level, so the next change tries again.
  rig.mic.gain_db = 20;
  rig.registry.fail_writes = true;
  rig.store.level_changed();
  rig.clock.run_until(5000, rig.store);
  rig.registry.fail_writes = false;
  rig.store.level_changed();
  rig.clock.run_until(6000, rig.store);
  EXPECT_EQ(rig.registry.values[kMic].milli_db, 20000u);

  // A microphone that left the list is not written for.
  rig.source.remove(kMic);
  rig.mic.gain_db = 0;
  rig.store.level_changed();
  rig.clock.run_until(7000, rig.store);
  EXPECT_EQ(rig.registry.values[kMic].milli_db, 20000u);
}

TEST(MicrophoneGainStore, LevelsThatMayNotBeStoredAreNeverWritten) {
  // A control whose range reaches past the stored bound, and values that are not numbers.
  Rig rig({0, 2000, 500}, 0);
  rig.registry.values[kMic] = {GainRegistry::Outcome::Found, 500000};
  rig.start_and_run(1300);
  ASSERT_TRUE(rig.store.tracks(kMic));
  rig.mic.gain_db = 1500;
  rig.store.level_changed();
  rig.clock.run_until(2000, rig.store);
  EXPECT_EQ(rig.registry.writes, 0);

  EXPECT_FALSE(rig.store.save_level(kMic, 1000.5f));
  EXPECT_FALSE(rig.store.save_level(kMic, -0.5f));
  EXPECT_FALSE(rig.store.save_level(kMic, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(rig.store.save_level(kMic, std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(rig.store.save_level(L"", 10));
  EXPECT_EQ(rig.registry.writes, 0);
  EXPECT_TRUE(rig.store.save_level(kMic, 1000));
  EXPECT_EQ(rig.registry.values[kMic].milli_db, 1000000u);
  EXPECT_TRUE(rig.store.save_level(kMic, 12.3456f));
  EXPECT_EQ(rig.registry.values[kMic].milli_db, 12346u);
}

TEST(MicrophoneGainStore, AFailedPassRetriesAtDoublingIntervalsAndThenStops) {
  struct Case {
    const char* what;
    void (*fault)(Rig&);
    bool level_left_alone;
  };
  const Case cases[] = {
      {"the capture list cannot be read", [](Rig& r) { r.source.enumerate_result = kFail; }, true},
      {"the notifier cannot be registered", [](Rig& r) { r.source.can_watch = false; }, false},
      {"the remembered value cannot be read",
       [](Rig& r) { r.registry.values[kMic] = {GainRegistry::Outcome::Failed, 0}; }, true},
      {"the device vanished before set_gain", [](Rig& r) { r.mic.set_gain_result = kDeviceNotConnected; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig({0, 30, 10}, 0);
    c.fault(rig);
    rig.start_and_run(60000);
    EXPECT_EQ(rig.clock.passes_at, (std::vector<long>{0, 1200, 3600, 8400, 18000}));
    EXPECT_FALSE(rig.clock.armed(Timer::Restore));
    EXPECT_EQ(rig.store.pass_count(), 5);
    EXPECT_EQ(rig.registry.writes, 0) << "a failure never writes";
    EXPECT_EQ(rig.mic.gain_db, c.level_left_alone ? 0.0f : 30.0f);
    if (rig.source.enumerate_result != kOk) {
      EXPECT_FALSE(rig.source.watching) << "notifier released";
    }
  }
}

TEST(MicrophoneGainStore, RestartAfterResumeOrADeviceChange) {
  Rig rig({0, 30, 10}, 0);
  rig.registry.values[kMic] = {GainRegistry::Outcome::Found, 20000};
  rig.start_and_run(2000);
  ASSERT_TRUE(rig.store.tracks(kMic));

  // The PC resumed and the driver reset the boost; the store restarts, more notifications
  // arrive while its passes run.
  rig.mic.gain_db = 0;
  rig.store.level_changed();
  rig.store.restart();
  EXPECT_FALSE(rig.clock.armed(Timer::Remember)) << "a pending remember is dropped";
  EXPECT_EQ(rig.store.tracked_count(), 0u);
  EXPECT_EQ(rig.source.live_controls, 0);
  rig.clock.run_until(2179, rig.store);
  EXPECT_EQ(rig.mic.gain_db, 0);
  rig.clock.run_until(2180, rig.store);
  EXPECT_EQ(rig.mic.gain_db, 20) << "restored 180 ms after the resume";
  rig.clock.run_until(2500, rig.store);
  rig.store.restart();  // a device arrived during the passes
  rig.clock.run_until(10000, rig.store);
  EXPECT_EQ(rig.clock.passes_at, (std::vector<long>{0, 1200, 2180, 2680, 3880}));
  EXPECT_TRUE(rig.store.tracks(kMic));
  EXPECT_EQ(rig.registry.writes, 0);
  EXPECT_EQ(rig.source.live_controls, 1);

  rig.store.stop();
  EXPECT_FALSE(rig.clock.armed(Timer::Restore));
  EXPECT_FALSE(rig.clock.armed(Timer::Remember));
  EXPECT_EQ(rig.source.live_controls, 0);
  EXPECT_FALSE(rig.source.watching);
}

TEST(MicrophoneGainStore, MicrophonesWithoutBoostAreNeitherSetNorTracked) {
  Rig rig({0, 30, 10}, 0);
  MemoryDevice& plain = rig.source.add(Flow::Capture, {L"{0.0.1.00000000}.{plain}", L"Plain", L"Plain", L""});
  rig.start_and_run(2000);
  EXPECT_FALSE(plain.boost);
  EXPECT_FALSE(rig.store.tracks(plain.endpoint.id));
  EXPECT_TRUE(rig.store.tracks(kMic));
  EXPECT_EQ(rig.source.live_controls, 1);
}

}  // namespace
}  // namespace tessaron::devices
