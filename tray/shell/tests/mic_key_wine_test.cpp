// The microphone key on Wine's own implementation: RegisterHotKey with Ctrl+Alt+M, a second
// registration of the same combination refused as taken, and the "MicMuteKey" setting in the
// registry (under a key of the test's own) with only a 0/1 DWORD read as a setting.

#include <gtest/gtest.h>
#include <windows.h>

#include "tray/shell/win/mic_key_win.h"

namespace tessaron::shell {
namespace {

constexpr wchar_t kTestKey[] = L"Software\\Tessaron\\Tests\\MicKey";

HWND message_window() {
  return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

TEST(MicKeyWine, TheKeyIsOursUntilGivenBackAndTakenForOthers) {
  const HWND ours = message_window();
  const HWND other = message_window();
  ASSERT_TRUE(ours && other);
  Win32MicKeys keys(ours, HKEY_CURRENT_USER, kTestKey);
  Win32MicKeys rival(other, HKEY_CURRENT_USER, kTestKey);
  ASSERT_TRUE(keys.register_key());
  EXPECT_FALSE(rival.register_key()) << "the combination is taken";
  keys.unregister_key();
  EXPECT_TRUE(rival.register_key()) << "given back";
  // Through the switch: the key held elsewhere turns it back off and says so.
  MicKeySwitch s(keys);
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
  EXPECT_EQ(s.toggle(), MicKeySwitch::Outcome::Taken);
  EXPECT_EQ(s.view(), (MicKeyView{false, true}));
  rival.unregister_key();
  EXPECT_EQ(s.toggle(), MicKeySwitch::Outcome::Applied);
  EXPECT_EQ(s.view(), (MicKeyView{true, false}));
  EXPECT_FALSE(rival.register_key());
  s.stop();
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
  DestroyWindow(ours);
  DestroyWindow(other);
}

TEST(MicKeyWine, TheSettingIsADwordOfZeroOrOne) {
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
  Win32MicKeys keys(nullptr, HKEY_CURRENT_USER, kTestKey);
  EXPECT_EQ(keys.read_setting(), std::nullopt) << "no key";
  ASSERT_TRUE(keys.write_setting(true));
  EXPECT_EQ(keys.read_setting(), true);
  DWORD type = 0, data = 7, size = sizeof data;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kTestKey, L"MicMuteKey", RRF_RT_ANY, &type, &data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(data, 1u);
  ASSERT_TRUE(keys.write_setting(false));
  EXPECT_EQ(keys.read_setting(), false);

  const DWORD two = 2;
  const wchar_t text[] = L"1";
  const unsigned long long wide = 1;
  struct Case {
    const char* what;
    DWORD type;
    const void* data;
    DWORD size;
  } cases[] = {{"a DWORD of 2", REG_DWORD, &two, sizeof two},
               {"REG_SZ \"1\"", REG_SZ, text, sizeof text},
               {"REG_QWORD 1", REG_QWORD, &wide, sizeof wide}};
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, L"MicMuteKey", c.type, c.data, c.size), ERROR_SUCCESS);
    EXPECT_EQ(keys.read_setting(), std::nullopt) << c.what;
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
}

}  // namespace
}  // namespace tessaron::shell
