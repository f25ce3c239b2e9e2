// The remembered gain levels in the real registry (Wine's), under a key of the test's own.

#include <gtest/gtest.h>
#include <windows.h>

#include "tray/devices/win/gain_registry_win.h"

namespace tessaron::devices {
namespace {

constexpr wchar_t kTestKey[] = L"Software\\Tessaron\\Tests\\MicrophoneGain";
constexpr wchar_t kMic[] = L"{0.0.1.00000000}.{5e3c7d2a-0000-4000-8000-00000000a001}";

class GainRegistryWine : public ::testing::Test {
 protected:
  // Each test starts without the key, even after a run that was cut short. The result is ignored
  // because the key may not exist.
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey); }
  // Writes a value without going through the class under test. RegSetKeyValueW creates a missing
  // key and replaces both the type and the data of an existing value, so the cases can follow one
  // another under one name. ASSERT_EQ needs a function returning void, and its failure leaves
  // plant, not the calling test.
  void plant(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, name, type, data, size), ERROR_SUCCESS);
  }
  Win32GainRegistry registry{HKEY_CURRENT_USER, kTestKey};
};

TEST_F(GainRegistryWine, WritesCreateTheKeyAndReadBack) {
  EXPECT_EQ(registry.read(kMic).outcome, GainRegistry::Outcome::NotFound) << "no key yet";
  ASSERT_TRUE(registry.write(kMic, 25000));
  const auto v = registry.read(kMic);
  EXPECT_EQ(v.outcome, GainRegistry::Outcome::Found);
  EXPECT_EQ(v.milli_db, 25000u);
  // The key exists by now, so this reaches a missing value rather than a missing key; both must
  // give NotFound.
  EXPECT_EQ(registry.read(L"{0.0.1.00000000}.{another}").outcome, GainRegistry::Outcome::NotFound) << "key, no value";

  // The value is the documented REG_DWORD, as another reader sees it.
  DWORD type = 0, data = 0, size = sizeof data;
  // RRF_RT_ANY lets a value of any type through, so the type is judged by the check below and not
  // by the call.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kTestKey, kMic, RRF_RT_ANY, &type, &data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(data, 25000u);
  ASSERT_TRUE(registry.write(kMic, 1000000));
  EXPECT_EQ(registry.read(kMic).milli_db, 1000000u);
}

TEST_F(GainRegistryWine, AValueOfAnotherFormIsAFailureNotALevel) {
  // The string and the 64-bit number both hold 25000, which is a valid level as a REG_DWORD. A
  // reader that converted them would report Found and fail here.
  const wchar_t text[] = L"25000";
  const unsigned long long wide = 25000;
  const unsigned char two[] = {0xA8, 0x61};
  struct Case {
    const char* what;
    DWORD type;
    const void* data;
    DWORD size;
  } cases[] = {
      {"REG_SZ under the same name", REG_SZ, text, sizeof text},
      {"REG_QWORD", REG_QWORD, &wide, sizeof wide},
      {"REG_BINARY of two bytes", REG_BINARY, two, sizeof two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plant(kMic, c.type, c.data, c.size);
    EXPECT_EQ(registry.read(kMic).outcome, GainRegistry::Outcome::Failed);
  }
  // A level the user chooses replaces the planted value.
  ASSERT_TRUE(registry.write(kMic, 10000));
  EXPECT_EQ(registry.read(kMic).milli_db, 10000u);
}

TEST_F(GainRegistryWine, EraseRemovesOneValueAndAMissingOneIsGoneToo) {
  EXPECT_TRUE(registry.erase(kMic)) << "no key at all";
  ASSERT_TRUE(registry.write(kMic, 5000));
  ASSERT_TRUE(registry.write(L"{other}", 7000));
  // Two values share the key at this point, so deleting the whole key would show up in the read of
  // {other}.
  EXPECT_TRUE(registry.erase(kMic));
  EXPECT_EQ(registry.read(kMic).outcome, GainRegistry::Outcome::NotFound);
  EXPECT_EQ(registry.read(L"{other}").milli_db, 7000u) << "the others stay";
  EXPECT_TRUE(registry.erase(kMic)) << "again: nothing to remove";
}

}  // namespace
}  // namespace tessaron::devices
