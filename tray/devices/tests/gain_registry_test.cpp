// The remembered gain levels in the real registry (Wine's): written and read back, a missing
// value or key, and a value of another type planted under the same name, which must read as
// a failure and never as a level.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tray/devices/win/gain_registry_win.h"

namespace tessaron::devices {
namespace {

class GainRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    path = L"Software\\Tessaron\\Tests\\MicrophoneGain-" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }
  std::wstring path;
};

constexpr const wchar_t* kId = L"{0.0.1.00000000}.{5a1b2c3d-0000-4000-8000-000000000001}";

TEST_F(GainRegistryTest, WritesAndReadsBackThousandthsOfADecibel) {
  Win32GainRegistry registry(path);
  std::uint32_t value = 7;
  EXPECT_EQ(registry.read(kId, value), GainRegistry::Read::Missing);  // no key yet
  ASSERT_TRUE(registry.write(kId, 25000));                            // creates the key
  EXPECT_EQ(registry.read(kId, value), GainRegistry::Read::Found);
  EXPECT_EQ(value, 25000u);
  EXPECT_EQ(registry.read(L"{another}", value), GainRegistry::Read::Missing);  // key, no value
  // The value is a plain REG_DWORD named by the endpoint id, as other tools see it.
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof(data);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, path.c_str(), kId, RRF_RT_ANY, &type, &data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(data, 25000u);
  EXPECT_TRUE(save_level(registry, kId, 12.5f));
  EXPECT_EQ(registry.read(kId, value), GainRegistry::Read::Found);
  EXPECT_EQ(value, 12500u);
}

TEST_F(GainRegistryTest, AStringUnderTheSameNameIsAFailureNotALevel) {
  Win32GainRegistry registry(path);
  const wchar_t text[] = L"30000";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), kId, REG_SZ, text, sizeof(text)), ERROR_SUCCESS);
  std::uint32_t value = 7;
  EXPECT_EQ(registry.read(kId, value), GainRegistry::Read::Failed);
  EXPECT_EQ(value, 7u);
}

}  // namespace
}  // namespace tessaron::devices
