/*
 * Checks how microphone boost levels are restored, remembered and shown, with devices, registry
 * and clock all held in memory. The fixture's run_until moves the fake clock, and each timer that
 * comes due is routed back into the store as a restore pass or a check for changes. A test
 * therefore alters the device or registry, notifies the store where needed, advances time, and
 * then looks at gain, write count and pass count. The last tests need no clock: they call the
 * saving function and the gain page's layout and command functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "tray/devices/core/endpoint_naming.h"
#include "tray/devices/core/gain_page.h"
#include "tray/devices/core/gain_store.h"
#include "tray/devices/core/memory_devices.h"

namespace tessaron::devices {
namespace {

class FakeRegistry final : public GainRegistry {
 public:
  std::map<std::wstring, std::uint32_t> values;
  // Presence alone makes an id unreadable; the mapped bool is not looked at. This is tested before
  // values, so it also hides a stored level.
  std::map<std::wstring, bool> unreadable;  // e.g. a REG_SZ under the same name
  bool write_fails = false;
  int writes = 0;
  Read read(std::wstring_view id, std::uint32_t& milli_db) override {
    if (unreadable.count(std::wstring(id))) return Read::Failed;
    const auto it = values.find(std::wstring(id));
    if (it == values.end()) return Read::Missing;
    milli_db = it->second;
    return Read::Found;
  }
  bool write(std::wstring_view id, std::uint32_t milli_db) override {
    // Counted before the failure check, so writes is the number of attempts, not of stored values.
    ++writes;
    if (write_fails) return false;
    values[std::wstring(id)] = milli_db;
    return true;
  }
};

// Timers on a fake clock: run_until fires what is due, in order, as the window would.
class FakeTimers final : public GainTimers {
 public:
  // One deadline per id: arming an id again replaces its earlier deadline, as SetTimer does for a
  // window. The armed list below keeps the whole history instead.
  std::map<unsigned, unsigned> due;  // id -> time
  unsigned now = 0;
  std::vector<std::pair<unsigned, unsigned>> armed;  // (id, period)
  void arm(unsigned id, unsigned ms) override {
    due[id] = now + ms;
    armed.emplace_back(id, ms);
  }
  void kill(unsigned id) override { due.erase(id); }
  template <class Fire>
  void run_until(unsigned t, Fire fire) {
    for (;;) {
      unsigned id = 0;
      // With nothing due, this maximum stays in place and ends the loop for any smaller t. The
      // strict comparison gives a tie to the lower id, since the map is ordered.
      unsigned when = ~0u;
      for (const auto& [i, w] : due) {
        if (w < when) when = w, id = i;
      }
      if (when > t) break;
      // The clock moves to the deadline before the callback, so a timer armed inside it counts
      // from its firing time and can still fire within the same run.
      now = when;
      due.erase(id);  // a window timer fires again unless killed; the store kills it first
      fire(id);
    }
    now = t;
  }
};

class GainStore : public testing::Test {
 protected:
  GainStore() {
    MemoryDevice& mic = source.add(Flow::Capture, name_endpoint(L"mic", L"Микрофон", L"", Flow::Capture));
    // The grid is 0, 10, 20 and 30 dB, which the expected levels in the tests below rely on.
    mic.boost = LevelRange{0, 30, 10};
    source.add(Flow::Capture, name_endpoint(L"plain", L"Веб-камера", L"", Flow::Capture));  // no boost
  }
  void fire(unsigned id) {
    if (id == kGainRestoreTimer) store.start_pass();
    if (id == kGainRememberTimer) store.remember_changes();
  }
  void run_until(unsigned t) { timers.run_until(t, [this](unsigned id) { fire(id); }); }
  MemoryDevice& mic() { return *source.find(L"mic"); }

  MemoryEndpointSource source;
  FakeRegistry registry;
  FakeTimers timers;
  // Declared last because it is built from the three members above: it is constructed after them
  // and destroyed before them.
  MicrophoneGainStore store{source, registry, timers};
};

TEST_F(GainStore, NothingStoredSetsTheHighestLevelAndWritesNothing) {
  store.start_pass();
  EXPECT_FLOAT_EQ(mic().gain_db, 30.0f);
  EXPECT_EQ(registry.writes, 0);
  EXPECT_EQ(store.tracked_count(), 0u);  // not on the first pass
  run_until(1200);
  EXPECT_EQ(store.pass_count(), 2);
  EXPECT_EQ(store.tracked_count(), 1u);  // the boost microphone only
  run_until(60000);
  EXPECT_EQ(store.pass_count(), 2);  // both passes went well: no retries
  EXPECT_EQ(registry.writes, 0);
}

TEST_F(GainStore, AStoredLevelIsClampedAndSnappedToTheGrid) {
  struct Case {
    std::uint32_t stored;
    float want;
  };
  // 25000 is 25 dB, halfway between two steps, and goes up to 30; 24 dB goes down to 20. The last
  // value is 4,000,000 dB and is clamped to the maximum.
  for (const Case c : {Case{25000, 30.0f}, Case{24000, 20.0f}, Case{0, 0.0f}, Case{4000000000u, 30.0f}}) {
    registry.values[L"mic"] = c.stored;
    // 10 dB is none of the expected results, so a pass that set nothing would fail each case.
    mic().gain_db = 10;
    MicrophoneGainStore fresh(source, registry, timers);
    fresh.start_pass();
    EXPECT_FLOAT_EQ(mic().gain_db, c.want) << c.stored;
  }
}

TEST_F(GainStore, AChangeElsewhereIsWrittenOnceTrackingHasStarted) {
  store.start_pass();
  mic().gain_db = 10;  // before the second pass: the pass puts 30 back, nothing is written
  store.level_changed();
  // The change timer fires at 300 ms, but tracking begins with the second pass at 1200 ms, so
  // there is no remembered level to compare with.
  run_until(300);
  EXPECT_EQ(registry.writes, 0);
  run_until(1200);
  EXPECT_FLOAT_EQ(mic().gain_db, 30.0f);
  mic().gain_db = 10;
  store.level_changed();
  store.level_changed();  // a burst collapses into one run
  run_until(1200 + 299);
  EXPECT_EQ(registry.writes, 0);
  run_until(1200 + 300);
  EXPECT_EQ(registry.writes, 1);
  EXPECT_EQ(registry.values[L"mic"], 10000u);
  // A failed write leaves the remembered level, so the next change tries again.
  mic().gain_db = 20;
  registry.write_fails = true;
  store.level_changed();
  run_until(2000);
  registry.write_fails = false;
  // The device still stands at 20 dB. This run writes because the remembered level is still 10;
  // had the failed write updated it, no difference would be seen.
  store.level_changed();
  run_until(2400);
  EXPECT_EQ(registry.values[L"mic"], 20000u);
}

TEST_F(GainStore, AFailedPassRetriesAtDoublingDelaysAndStopsAfterFivePasses) {
  registry.unreadable[L"mic"] = true;
  store.start_pass();
  run_until(100000);
  EXPECT_EQ(store.pass_count(), 5);
  std::vector<unsigned> periods;
  for (const auto& [id, ms] : timers.armed) periods.push_back(ms);
  // Passes run at 0, 1200, 3600, 8400 and 18000 ms. Five passes need four timers, and running on
  // to 100000 ms shows that no sixth follows.
  EXPECT_EQ(periods, (std::vector<unsigned>{1200, 2400, 4800, 9600}));
  EXPECT_FLOAT_EQ(mic().gain_db, 0.0f);  // an unreadable value is never acted on
  EXPECT_EQ(registry.writes, 0);
}

TEST_F(GainStore, AFailingEnumerationReleasesTheWatchAndRetries) {
  source.enumerate_result = kFail;
  store.start_pass();
  EXPECT_FALSE(source.watching);
  // Failed passes at 0, 1200 and 3600 ms make three. The next is due 4800 ms later, by which time
  // enumeration works again.
  run_until(1200 + 2400);
  EXPECT_EQ(store.pass_count(), 3);
  source.enumerate_result = kOk;
  run_until(100000);
  EXPECT_FLOAT_EQ(mic().gain_db, 30.0f);
  EXPECT_EQ(store.pass_count(), 4);
  EXPECT_TRUE(source.watching);
  store.stop();
  EXPECT_FALSE(source.watching);
}

TEST_F(GainStore, ANotifierThatCannotRegisterIsRetriedButTheLevelsAreStillSet) {
  source.watch_result = false;
  store.start_pass();
  EXPECT_FLOAT_EQ(mic().gain_db, 30.0f);
  run_until(100000);
  // Setting the level succeeds each time, yet a missing watch counts as a failed pass, so all five
  // are used up.
  EXPECT_EQ(store.pass_count(), 5);
}

TEST_F(GainStore, ResumeRestoresAfterOneHundredEightyMillisecondsAndOnePass) {
  store.start_pass();
  run_until(5000);
  mic().gain_db = 0;  // the driver reset the boost during sleep
  store.restart();
  // Restarting drops the tracked levels at once; they come back with the second pass, 1200 ms
  // after the one at 180 ms.
  EXPECT_EQ(store.tracked_count(), 0u);
  run_until(5000 + 179);
  EXPECT_FLOAT_EQ(mic().gain_db, 0.0f);
  run_until(5000 + 180);
  EXPECT_FLOAT_EQ(mic().gain_db, 30.0f);
  run_until(5000 + 180 + 1200);
  EXPECT_EQ(store.tracked_count(), 1u);
}

TEST_F(GainStore, AVanishedDeviceIsSkippedQuietly) {
  store.start_pass();
  run_until(1200);
  source.remove(L"mic");
  // The lookup still finds the microphone after remove, which is why its gain can be changed here.
  mic().gain_db = 10;  // cannot be read any more through an inactive device's list
  store.level_changed();
  run_until(1600);
  EXPECT_EQ(registry.writes, 0);
  // Stopping must leave no timer armed, or a later tick would call into a stopped store.
  store.stop();
  EXPECT_EQ(store.tracked_count(), 0u);
  EXPECT_TRUE(timers.due.empty());
}

TEST(SaveLevel, WritesOnlyWhatTheUserCanHaveChosen) {
  FakeRegistry r;
  EXPECT_TRUE(save_level(r, L"mic", 12.5f));
  EXPECT_EQ(r.values[L"mic"], 12500u);
  EXPECT_TRUE(save_level(r, L"mic", 1000.0f));
  EXPECT_FALSE(save_level(r, L"", 10.0f));
  EXPECT_FALSE(save_level(r, L"mic", -0.5f));
  EXPECT_FALSE(save_level(r, L"mic", 1000.5f));
  // Comparisons with NaN are false, so a test for below 0 or above 1000 would let it through.
  EXPECT_FALSE(save_level(r, L"mic", std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(save_level(r, L"mic", std::numeric_limits<float>::infinity()));
  // Two accepted levels give two attempts: the rejected ones do not reach the registry.
  EXPECT_EQ(r.writes, 2);
}

EndpointState boost(float max, float step, float gain) {
  EndpointState s;
  s.gainMinDb = 0;
  s.gainMaxDb = max;
  s.gainStepDb = step;
  s.gainDb = gain;
  return s;
}

TEST(GainPage, UnavailableWithoutARowOrABoost) {
  for (const auto& state : {std::optional<EndpointState>{}, std::optional<EndpointState>{EndpointState{}}}) {
    const auto items = gain_page_items(state, 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, kGainUnavailable);
    EXPECT_EQ(items[0].height_dip, 48);
    // 500 is the first level's id on a page with levels, so a stale click must do nothing here.
    EXPECT_EQ(gain_command(500, state, 0).kind, GainCommand::Kind::None);
  }
}

TEST(GainPage, FortyLevelsPageAsThirtyTwoAndEight) {
  const EndpointState s = boost(39, 1, 33);  // levels 0..39
  const auto first = gain_page_items(s, 0);
  ASSERT_EQ(first.size(), 1u + 32u + 1u);
  EXPECT_EQ(first[1].id, 500);
  EXPECT_EQ(first[1].top_dip, 42);
  EXPECT_EQ(first[32].id, 531);
  EXPECT_EQ(first[33].id, kGainNextId);
  // Rows are 46 apart from 42 down, so the Next row after 32 levels starts at 1514.
  EXPECT_EQ(first[33].top_dip, 42 + 32 * 46);
  for (const auto& i : first) EXPECT_FALSE(i.checked);  // 33 dB is on the next page

  const GainCommand next = gain_command(kGainNextId, s, 0);
  ASSERT_EQ(next.kind, GainCommand::Kind::Page);
  const auto second = gain_page_items(s, next.offset);
  ASSERT_EQ(second.size(), 1u + 1u + 8u);
  EXPECT_EQ(second[1].id, kGainPreviousId);
  EXPECT_EQ(second[2].top_dip, 80);
  EXPECT_EQ(second[2].title, L"+32 дБ");
  EXPECT_EQ(second[9].title, L"+39 дБ");
  EXPECT_TRUE(second[3].checked);
  EXPECT_EQ(gain_command(kGainPreviousId, s, 32).offset, 0);
  // Ids count from the top of the page: 503 is the fourth row, and with offset 32 it means level
  // 35.
  const GainCommand set = gain_command(503, s, 32);
  EXPECT_EQ(set.kind, GainCommand::Kind::SetLevel);
  EXPECT_FLOAT_EQ(set.level, 35.0f);
}

TEST(GainPage, TheCheckedLevelIsWithinHalfAStep) {
  // 14.9 is 4.9 above 10 and 5.1 below 20. Half a step is 5, so 10 is the checked row.
  const auto items = gain_page_items(boost(30, 10, 14.9f), 0);
  ASSERT_EQ(items.size(), 1u + 4u);
  EXPECT_EQ(items[0].title, kGainRememberNote);
  EXPECT_FALSE(items[1].checked);
  EXPECT_TRUE(items[2].checked);  // +10 dB
  EXPECT_EQ(items[2].title, L"+10 дБ");
  EXPECT_FALSE(items[3].checked);
  // A range that is not a whole number of steps ends at its maximum.
  const auto odd = gain_page_items(boost(25, 10, 25), 0);
  EXPECT_EQ(odd.back().title, L"+25 дБ");
  EXPECT_TRUE(odd.back().checked);
}

}  // namespace
}  // namespace tessaron::devices
