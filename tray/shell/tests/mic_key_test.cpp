// The microphone key's switch over a platform held in memory: start with the stored setting,
// turning it on and off, the key held by another program, and a setting that cannot be stored.

#include <gtest/gtest.h>

#include "tray/shell/core/mic_key.h"

namespace tessaron::shell {
namespace {

// Stands in for the system and the settings store, and also polices the switch: registering twice
// or releasing a key that is not held fails the running test. An empty stored value means that no
// setting was ever written.
struct FakeKeys final : MicKeyPlatform {
  bool taken_elsewhere = false;
  bool registered = false;
  std::optional<bool> stored;
  bool fail_writes = false;
  int registrations = 0;

  bool register_key() override {
    EXPECT_FALSE(registered) << "registered twice";
    // Counts attempts and not successes, so a refused registration is included.
    ++registrations;
    if (taken_elsewhere) return false;
    registered = true;
    return true;
  }
  void unregister_key() override {
    EXPECT_TRUE(registered) << "unregistered a key that is not ours";
    registered = false;
  }
  std::optional<bool> read_setting() override { return stored; }
  bool write_setting(bool on) override {
    // A failed write leaves the former value in place, so the tests can compare the switch with
    // what is really stored.
    if (fail_writes) return false;
    stored = on;
    return true;
  }
};

// The second flag of the wanted view is set only where the registration was refused. With the
// setting off or absent the key is not even tried, hence 0 registrations.
TEST(MicKey, StartAppliesTheStoredSetting) {
  struct Case {
    const char* what;
    std::optional<bool> stored;
    bool taken;
    MicKeyView want;
    int registrations;
  } cases[] = {
      {"nothing stored: off by default", std::nullopt, false, {false, false}, 0},
      {"stored off", false, false, {false, false}, 0},
      {"stored on", true, false, {true, false}, 1},
      {"stored on, held by another program", true, true, {false, true}, 1},
  };
  for (const auto& c : cases) {
    FakeKeys keys;
    keys.stored = c.stored;
    keys.taken_elsewhere = c.taken;
    MicKeySwitch s(keys);
    s.start();
    EXPECT_EQ(s.view(), c.want) << c.what;
    EXPECT_EQ(keys.registered, c.want.on) << c.what;
    EXPECT_EQ(keys.registrations, c.registrations) << c.what;
    // Holds for the refused key too: the stored "on" survives, so a later start can try again.
    EXPECT_EQ(keys.stored, c.stored) << c.what << ": start never rewrites the setting";
  }
}

TEST(MicKey, OnAndOff) {
  FakeKeys keys;
  MicKeySwitch s(keys);
  s.start();
  EXPECT_EQ(s.toggle(), MicKeySwitch::Outcome::Applied);
  EXPECT_EQ(s.view(), (MicKeyView{true, false}));
  EXPECT_TRUE(keys.registered);
  EXPECT_EQ(keys.stored, true);
  EXPECT_EQ(s.toggle(), MicKeySwitch::Outcome::Applied);
  EXPECT_EQ(s.view(), (MicKeyView{false, false}));
  EXPECT_FALSE(keys.registered);
  EXPECT_EQ(keys.stored, false);
}

TEST(MicKey, TakenKeyTurnsTheSwitchBackOff) {
  FakeKeys keys;
  keys.taken_elsewhere = true;
  MicKeySwitch s(keys);
  s.start();
  EXPECT_EQ(s.toggle(), MicKeySwitch::Outcome::Taken);
  EXPECT_EQ(s.view(), (MicKeyView{false, true}));
  // The empty value also proves that nothing was written, not even "off".
  EXPECT_EQ(keys.stored, std::nullopt) << "nothing stored for a key we do not hold";
  // The other program let go: the next press works and the subtitle is the usual one again.
  keys.taken_elsewhere = false;
  EXPECT_EQ(s.toggle(), MicKeySwitch::Outcome::Applied);
  EXPECT_EQ(s.view(), (MicKeyView{true, false}));
  EXPECT_EQ(keys.stored, true);
}

TEST(MicKey, ASettingThatCannotBeStoredLeavesTheSwitchAsItWas) {
  FakeKeys keys;
  keys.fail_writes = true;
  MicKeySwitch s(keys);
  s.start();
  // The key was free, so it is the failed write alone that stops the switch. Whether the key was
  // taken and given back or never taken is left open here; it must just not be held afterwards.
  EXPECT_EQ(s.toggle(), MicKeySwitch::Outcome::Failed);
  EXPECT_EQ(s.view(), (MicKeyView{false, false}));
  EXPECT_FALSE(keys.registered) << "no key without the setting behind it";

  keys.fail_writes = false;
  ASSERT_EQ(s.toggle(), MicKeySwitch::Outcome::Applied);
  keys.fail_writes = true;
  // The same failure in the other direction: turning off must not lose the key while the stored
  // setting still says on.
  EXPECT_EQ(s.toggle(), MicKeySwitch::Outcome::Failed);
  EXPECT_EQ(s.view(), (MicKeyView{true, false})) << "still on, as stored";
  EXPECT_TRUE(keys.registered);
  EXPECT_EQ(keys.stored, true);
}

TEST(MicKey, StopGivesTheKeyBack) {
  FakeKeys keys;
  keys.stored = true;
  {
    // Each block ends the life of its switch while the fake lives on. Here the destructor runs
    // after two stops and must not release the key a third time.
    MicKeySwitch s(keys);
    s.start();
    ASSERT_TRUE(keys.registered);
    s.stop();
    EXPECT_FALSE(keys.registered);
    s.stop();  // a second stop does not unregister again (the fake would complain)
  }
  {
    MicKeySwitch s(keys);
    // No stop in this block, so only the destructor can release the key. That it registers at all
    // shows that the first block left the setting on.
    s.start();
    ASSERT_TRUE(keys.registered);
  }
  EXPECT_FALSE(keys.registered) << "the destructor gives it back too";
  EXPECT_EQ(keys.stored, true) << "stopping keeps the setting for the next start";
}

}  // namespace
}  // namespace tessaron::shell
