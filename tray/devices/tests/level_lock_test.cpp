// The microphone level lock over fake microphones, a fake timer and a clock the test moves:
// the debounce, the rate limit, the own-context filter, held-level updates from the device
// page, the memory at start and after device changes, and the gain page's switch.

#include <gtest/gtest.h>

#include <map>

#include "tray/devices/core/level_lock.h"
#include "tray/devices/core/memory_gain_registry.h"

namespace tessaron::devices {
namespace {

// A microphone's level as a fake device keeps it; opened levels share it.
struct FakeMic {
  std::optional<std::uint32_t> level = 5000;
  HResult restore_result = kOk;
  int restores = 0;
};

class FakeLevel final : public MicrophoneLevel {
 public:
  explicit FakeLevel(FakeMic& mic) : mic_(mic) {}
  std::optional<std::uint32_t> hundredths() const override { return mic_.level; }
  HResult restore(std::uint32_t v) override {
    if (!succeeded(mic_.restore_result)) return mic_.restore_result;
    mic_.level = v;
    ++mic_.restores;
    return kOk;
  }

 private:
  FakeMic& mic_;
};

struct FakePort final : LevelLockPort {
  std::map<std::wstring, FakeMic> mics;
  std::map<std::wstring, std::uint32_t> cookies;  // the last cookie each microphone was opened with
  const LockTickMs* clock = nullptr;
  std::optional<LockTickMs> timer;  // when the armed timer fires; arming again replaces it
  std::unique_ptr<MicrophoneLevel> open(const Endpoint& e, std::uint32_t cookie) override {
    const auto it = mics.find(e.id);
    if (it == mics.end()) return nullptr;
    cookies[e.id] = cookie;
    return std::make_unique<FakeLevel>(it->second);
  }
  std::optional<std::vector<Endpoint>> microphones() override { return std::nullopt; }
  void arm_timer(unsigned ms) override { timer = *clock + ms; }
  void kill_timer() override { timer.reset(); }
};

Endpoint mic(std::wstring id) { return Endpoint{std::move(id), L"Микрофон", L"Микрофон", L""}; }

struct LockRun {
  FakePort port;
  MemoryGainRegistry registry;
  LevelLockStore store{port, registry};
  LockTickMs now = 10'000;

  LockRun() {
    port.clock = &now;
    port.mics[L"a"].level = 6000;
  }
  FakeMic& a() { return port.mics[L"a"]; }
  std::uint32_t cookie() { return port.cookies[L"a"]; }
  // Another program moves the level.
  void outside(std::uint32_t level) {
    a().level = level;
    store.changed(cookie(), VolumeChangeBy::Other, now);
  }
  // Time passes with the timer firing as the store armed it.
  void run(LockTickMs ms) {
    const LockTickMs end = now + ms;
    while (port.timer && *port.timer <= end) {
      now = *port.timer;
      store.tick(now);
    }
    now = end;
  }
};

TEST(LevelLock, LockHoldsTheCurrentLevelAndStoresIt) {
  LockRun r;
  ASSERT_TRUE(r.store.lock(mic(L"a")));
  EXPECT_EQ(r.store.held(L"a"), 6000u);
  ASSERT_TRUE(r.registry.values.count(L"a"));
  EXPECT_EQ(r.registry.values[L"a"].milli_db, 6000u) << "hundredths of a percent";
  EXPECT_FALSE(r.port.timer) << "nothing to do until something moves it";
}

TEST(LevelLock, ABurstIsAnsweredOnceAfterQuiet) {
  LockRun r;
  ASSERT_TRUE(r.store.lock(mic(L"a")));
  // A call program ramps the level down in steps 100 ms apart.
  for (std::uint32_t level : {5500u, 5000u, 4500u, 4000u}) {
    r.outside(level);
    r.run(100);
    EXPECT_EQ(r.a().restores, 0) << "still within the burst";
  }
  r.run(199);
  EXPECT_EQ(r.a().restores, 0) << "299 ms of quiet are not enough";
  r.run(1);
  EXPECT_EQ(r.a().restores, 1);
  EXPECT_EQ(r.a().level, 6000u);
  EXPECT_FALSE(r.port.timer) << "the timer goes once nothing waits";
}

TEST(LevelLock, AProgramThatFightsBackMeetsOneRestoreASecond) {
  LockRun r;
  ASSERT_TRUE(r.store.lock(mic(L"a")));
  // The program sets its own level again 50 ms after every restore, for ten seconds.
  std::vector<LockTickMs> restores;
  r.outside(3000);
  const LockTickMs start = r.now;
  int seen = 0;
  while (r.now - start < 10'000) {
    r.run(10);
    if (r.a().restores != seen) {
      seen = r.a().restores;
      restores.push_back(r.now);
      r.run(50);
      r.outside(3000);
    }
  }
  ASSERT_GE(restores.size(), 5u);
  EXPECT_LE(restores.size(), 10u) << "at most one a second";
  EXPECT_EQ(restores[0] - start, kLevelQuietMs);
  for (std::size_t i = 1; i < restores.size(); ++i) {
    EXPECT_GE(restores[i] - restores[i - 1], kLevelRestoreGapMs) << i;
  }
}

TEST(LevelLock, OwnRestoresAndUnchangedLevelsDoNothing) {
  LockRun r;
  ASSERT_TRUE(r.store.lock(mic(L"a")));
  // The notification of our own restore, even reporting another level, is not answered.
  r.a().level = 2000;
  r.store.changed(r.cookie(), VolumeChangeBy::LevelLock, r.now);
  EXPECT_FALSE(r.port.timer);
  r.run(5000);
  EXPECT_EQ(r.a().restores, 0);
  // A change that ends where the held level is (a mute, a program setting the same level)
  // is waited out and costs no restore.
  r.a().level = 6000;
  r.store.changed(r.cookie(), VolumeChangeBy::QuickAction, r.now);
  EXPECT_TRUE(r.port.timer);
  r.run(kLevelQuietMs);
  EXPECT_EQ(r.a().restores, 0);
  // A cookie of no watched microphone (a level closed since) is ignored.
  r.store.changed(r.cookie() + 100, VolumeChangeBy::Other, r.now);
  EXPECT_FALSE(r.port.timer);
}

TEST(LevelLock, TheDevicePageSliderSetsTheNewHeldLevel) {
  LockRun r;
  ASSERT_TRUE(r.store.lock(mic(L"a")));
  r.outside(3000);  // a program moved it and waits for the answer...
  r.a().level = 7250;  // ...when the user drags the device page's slider
  r.store.changed(r.cookie(), VolumeChangeBy::DevicePage, r.now);
  EXPECT_EQ(r.store.held(L"a"), 7250u);
  EXPECT_EQ(r.registry.values[L"a"].milli_db, 7250u);
  EXPECT_FALSE(r.port.timer) << "the user's level is not undone";
  r.run(2000);
  EXPECT_EQ(r.a().restores, 0);
  r.outside(1000);
  r.run(kLevelQuietMs);
  EXPECT_EQ(r.a().level, 7250u) << "the new level is the one put back";

  // A slider level that cannot be stored keeps the old held level.
  r.registry.fail_writes = true;
  r.a().level = 100;
  r.store.changed(r.cookie(), VolumeChangeBy::DevicePage, r.now);
  EXPECT_EQ(r.store.held(L"a"), 7250u);
}

TEST(LevelLock, MemoryAtStartAndAfterDeviceChanges) {
  LockRun r;
  r.port.mics[L"b"].level = 2500;
  r.port.mics[L"c"].level = 1000;
  r.registry.values[L"a"] = {GainRegistry::Outcome::Found, 8000};
  r.registry.values[L"b"] = {GainRegistry::Outcome::Found, 2500};
  r.registry.values[L"c"] = {GainRegistry::Outcome::Found, 10001};  // beyond full scale: not ours
  r.registry.values[L"d"] = {GainRegistry::Outcome::Failed, 0};
  r.store.apply({mic(L"a"), mic(L"b"), mic(L"c"), mic(L"d"), mic(L"gone")}, r.now);
  EXPECT_EQ(r.a().level, 8000u) << "put back at start";
  EXPECT_EQ(r.a().restores, 1);
  EXPECT_EQ(r.port.mics[L"b"].restores, 0) << "already at its level";
  EXPECT_EQ(r.port.mics[L"c"].level, 1000u);
  EXPECT_EQ(r.store.held(L"c"), std::nullopt);
  EXPECT_EQ(r.store.held(L"d"), std::nullopt);
  EXPECT_EQ(r.store.watched_count(), 2u);

  // After a device change only the listed microphones stay watched; old cookies go.
  const std::uint32_t old_cookie = r.cookie();
  r.store.apply({mic(L"b")}, r.now);
  EXPECT_EQ(r.store.watched_count(), 1u);
  r.a().level = 100;
  r.store.changed(old_cookie, VolumeChangeBy::Other, r.now);
  r.run(2000);
  EXPECT_EQ(r.a().level, 100u) << "a microphone no longer listed is not touched";
}

TEST(LevelLock, UnlockForgetsAndFailuresLoseNothing) {
  LockRun r;
  ASSERT_TRUE(r.store.lock(mic(L"a")));
  ASSERT_TRUE(r.store.unlock(L"a"));
  EXPECT_EQ(r.store.held(L"a"), std::nullopt);
  EXPECT_FALSE(r.registry.values.count(L"a"));
  r.outside(1000);
  r.run(2000);
  EXPECT_EQ(r.a().restores, 0);

  // Locking a microphone whose level cannot be read, or cannot be stored, holds nothing.
  r.a().level.reset();
  EXPECT_FALSE(r.store.lock(mic(L"a")));
  EXPECT_EQ(r.store.watched_count(), 0u);
  r.a().level = 4000;
  r.registry.fail_writes = true;
  EXPECT_FALSE(r.store.lock(mic(L"a")));
  EXPECT_EQ(r.store.watched_count(), 0u);
  EXPECT_FALSE(r.store.lock(mic(L"nobody"))) << "no such endpoint";
  // Unlocking when the value cannot be removed keeps the lock: it would come back at start.
  r.registry.fail_writes = false;
  ASSERT_TRUE(r.store.lock(mic(L"a")));
  r.registry.fail_writes = true;
  EXPECT_FALSE(r.store.unlock(L"a"));
  EXPECT_EQ(r.store.held(L"a"), 4000u);
  // A restore the device refuses is tried again on the next burst, not in a loop.
  r.a().restore_result = kFail;
  r.outside(1000);
  r.run(5000);
  EXPECT_FALSE(r.port.timer);
  r.a().restore_result = kOk;
  r.outside(1000);
  r.run(kLevelQuietMs);
  EXPECT_EQ(r.a().level, 4000u);
  r.store.stop();
  EXPECT_EQ(r.store.watched_count(), 0u);
}

TEST(LevelLock, GainPageSwitch) {
  struct Case {
    bool locked;
    std::uint32_t level;
    std::wstring_view subtitle;
  } cases[] = {
      {true, 6000, L"Tessaron вернёт уровень 60 %, если его изменит другая программа."},
      {false, 7349, L"Tessaron вернёт уровень 73 %, если его изменит другая программа."},
      {false, 7350, L"Tessaron вернёт уровень 74 %, если его изменит другая программа."},
      {true, 0, L"Tessaron вернёт уровень 0 %, если его изменит другая программа."},
      {true, 10000, L"Tessaron вернёт уровень 100 %, если его изменит другая программа."},
  };
  for (const auto& c : cases) {
    const shell::ItemSpec s = level_lock_item(200, c.locked, c.level);
    EXPECT_EQ(s.id, kLevelLockId);
    EXPECT_EQ(s.kind, shell::PageItemKind::Switch);
    EXPECT_EQ(s.title, L"Не давать программам менять громкость");
    EXPECT_EQ(s.subtitle, c.subtitle);
    EXPECT_EQ(s.checked, c.locked);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.top_dip, 200);
  }
  EXPECT_EQ(level_hundredths(0.0f), 0u);
  EXPECT_EQ(level_hundredths(0.73495f), 7350u);
  EXPECT_EQ(level_hundredths(1.5f), 10000u);
  EXPECT_EQ(level_hundredths(-0.5f), 0u);
  EXPECT_EQ(level_hundredths(std::numeric_limits<float>::quiet_NaN()), 0u);
}

}  // namespace
}  // namespace tessaron::devices
